// The outputs of a Wayland compositor, asked on an event queue of our own,
// so that GDK's listeners on the same connection never see our objects, and
// the primary among them as the compositor's desktop names it.

#include "platform/linux/Wayland.h"

#include <gdk/gdkwayland.h>
#include <poll.h>
#include <sys/socket.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "kde-output-order-v1-client-protocol.h"
#include "platform/linux/Mutter.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace Platform::Wayland {

namespace {

using Linux::Owned;

// The name of an output arrived with version 4.
constexpr std::uint32_t OutputVersion = 4;
// Like OutputVersion, a ceiling: OnGlobal binds the lower of this and the version the compositor
// advertises, so a compositor offering version 2 is bound at 2.
constexpr std::uint32_t XdgOutputVersion = 3;
// mutter's own protocol for GTK; no other compositor offers it.
constexpr const char* MutterShellInterface = "gtk_shell1";

// From the version that has the release request, the compositor is told the output is let go;
// below it the proxy can only be destroyed on this side.
void ReleaseOutput(wl_output* output) {
  if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(output);
  else wl_output_destroy(output);
}

struct Session;

// One per wl_output global, owned by Session::outputs and handed to its listeners as their data
// pointer; the fields fill in while the second round trip is dispatched.
struct BoundOutput {
  Session* session = nullptr;
  std::uint32_t global = 0;
  Owned<wl_output, ReleaseOutput> output;
  Owned<zxdg_output_v1, zxdg_output_v1_destroy> xdgOutput;
  // Set by OnGlobalRemove; the entry stays in place so that pointers held by listeners remain
  // valid, but Survey skips it.
  bool removed = false;
  // Only a current mode sets this, and Survey leaves out any output without one.
  bool hasMode = false;
  std::optional<std::pair<std::int32_t, std::int32_t>> logicalPosition;
  // Survey combines the two into Output::logical only when both arrived and the size is positive
  // on both sides.
  std::optional<std::pair<std::int32_t, std::int32_t>> logicalSize;
  Output seen;
};

// What one survey holds, released in the reverse order: the bound objects
// before the registry, every proxy before the queue.
struct Session {
  Owned<wl_event_queue, wl_event_queue_destroy> queue;
  Owned<wl_display, wl_proxy_wrapper_destroy> wrapper;
  Owned<wl_registry, wl_registry_destroy> registry;
  Owned<wl_callback, wl_callback_destroy> sync;
  Owned<zxdg_output_manager_v1, zxdg_output_manager_v1_destroy> xdgManager;
  Owned<kde_output_order_v1, kde_output_order_v1_destroy> order;
  // Reset by each RoundTrip and set by OnSynced once the compositor answers the sync.
  bool synced = false;
  // gtk_shell1 is never bound; its presence alone selects Shell::Mutter.
  bool mutterShell = false;
  // Listeners hold pointers to the elements, so they must not move.
  std::vector<std::unique_ptr<BoundOutput>> outputs;
  // The last complete list from kde_output_order_v1; orderPending collects names until the done
  // event moves them here.
  std::vector<std::string> orderNames;
  std::vector<std::string> orderPending;
  // What a listener could not do, raised once the dispatch has returned:
  // no exception may unwind through libwayland's frames.
  std::exception_ptr failure;
};

// Survey's session lives here, entered through Linux::SessionScope; the listeners reach it only
// through the data pointer they were given.
std::optional<Session> current;

// Does a listener's work, keeping any exception for after the dispatch.
template <typename Work>
void Record(Session& session, Work&& work) noexcept {
  // After the first failure, later work is skipped, so the exception RoundTrip rethrows is the
  // first one.
  if (session.failure) return;
  try {
    work();
  } catch (...) {
    session.failure = std::current_exception();
  }
}

// Wraps each libwayland constructor, so a null result becomes the std::bad_alloc that Survey is
// declared to raise.
template <typename T>
T* Made(T* object) {
  // libwayland hands back null only when memory ran out.
  if (object == nullptr) throw std::bad_alloc();
  return object;
}

// The position is in the compositor's global space. The transform is stored as sent, and
// Believable rejects values outside the protocol's range.
void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                std::int32_t, std::int32_t, const char*, const char*,
                std::int32_t transform) noexcept {
  auto* bound = static_cast<BoundOutput*>(data);
  bound->seen.x = x;
  bound->seen.y = y;
  bound->seen.transform = transform;
}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) noexcept {
  // A mode event comes for each mode the output lists; only the one flagged current is kept.
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* bound = static_cast<BoundOutput*>(data);
  bound->seen.mode = {width, height};
  bound->hasMode = true;
}

void OnOutputName(void* data, wl_output*, const char* name) noexcept {
  auto* bound = static_cast<BoundOutput*>(data);
  // Copying the string can throw, so the work goes through Record, which needs the session pointer
  // each BoundOutput carries.
  if (name != nullptr) Record(*bound->session, [&] { bound->seen.name = name; });
}

void Ignore(void*, wl_output*) noexcept {}
void IgnoreScale(void*, wl_output*, std::int32_t) noexcept {}
void IgnoreText(void*, wl_output*, const char*) noexcept {}

// The members follow the order of wl_output's events: geometry, mode, done, scale, name,
// description.
constexpr wl_output_listener OutputListener = {
    OnGeometry, OnMode, Ignore, IgnoreScale, OnOutputName, IgnoreText,
};

void OnXdgPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) noexcept {
  static_cast<BoundOutput*>(data)->logicalPosition = {x, y};
}

void OnXdgSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) noexcept {
  static_cast<BoundOutput*>(data)->logicalSize = {width, height};
}

void OnXdgName(void* data, zxdg_output_v1*, const char* name) noexcept {
  auto* bound = static_cast<BoundOutput*>(data);
  // xdg-output's name only fills in where wl_output gave none, as with an output bound below
  // version 4.
  if (name != nullptr && bound->seen.name.empty()) {
    Record(*bound->session, [&] { bound->seen.name = name; });
  }
}

void IgnoreXdg(void*, zxdg_output_v1*) noexcept {}
void IgnoreXdgText(void*, zxdg_output_v1*, const char*) noexcept {}

constexpr zxdg_output_v1_listener XdgOutputListener = {
    OnXdgPosition, OnXdgSize, IgnoreXdg, OnXdgName, IgnoreXdgText,
};

void OnOrderOutput(void* data, kde_output_order_v1*, const char* name) noexcept {
  auto* session = static_cast<Session*>(data);
  if (name != nullptr) Record(*session, [&] { session->orderPending.emplace_back(name); });
}

// The list is cleared after the move so the next batch starts empty. Example: "DP-1", "HDMI-A-1",
// then done gives orderNames {DP-1, HDMI-A-1}, and FirstInOrder picks DP-1.
void OnOrderDone(void* data, kde_output_order_v1*) noexcept {
  auto* session = static_cast<Session*>(data);
  session->orderNames = std::move(session->orderPending);
  session->orderPending.clear();
}

constexpr kde_output_order_v1_listener OrderListener = {OnOrderOutput, OnOrderDone};

void BindOutput(Session& session, wl_registry* registry, std::uint32_t name,
                std::uint32_t version) {
  // Heap-allocated, so the address passed to the listener stays fixed while the vector grows.
  auto bound = std::make_unique<BoundOutput>();
  bound->session = &session;
  bound->global = name;
  bound->output.reset(static_cast<wl_output*>(Made(wl_registry_bind(
      registry, name, &wl_output_interface, std::min(version, OutputVersion)))));
  // Proxies made from the registry share its queue, so this output's events are also dispatched
  // only on ours.
  wl_output_add_listener(bound->output.get(), &OutputListener, bound.get());
  session.outputs.push_back(std::move(bound));
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) noexcept {
  auto* session = static_cast<Session*>(data);
  Record(*session, [&] {
    // The xdg manager and the order object are bound only once, from the first global of each kind
    // announced; every wl_output is bound.
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
      BindOutput(*session, registry, name, version);
    } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
               !session->xdgManager) {
      session->xdgManager.reset(static_cast<zxdg_output_manager_v1*>(
          Made(wl_registry_bind(registry, name, &zxdg_output_manager_v1_interface,
                                std::min(version, XdgOutputVersion)))));
    } else if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0 &&
               !session->order) {
      session->order.reset(static_cast<kde_output_order_v1*>(
          Made(wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1))));
      kde_output_order_v1_add_listener(session->order.get(), &OrderListener, session);
    } else if (std::strcmp(interface, MutterShellInterface) == 0) {
      session->mutterShell = true;
    }
  });
}

// An output that goes while it is asked about is no output to measure; what
// it still says arrives at a destroyed proxy, which libwayland drops.
void OnGlobalRemove(void* data, wl_registry*, std::uint32_t name) noexcept {
  // The xdg output is reset first because it was made from the wl_output.
  auto* session = static_cast<Session*>(data);
  for (auto& bound : session->outputs) {
    if (bound->global != name || bound->removed) continue;
    bound->removed = true;
    bound->xdgOutput.reset();
    bound->output.reset();
  }
}

constexpr wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void OnSynced(void* data, wl_callback*, std::uint32_t) noexcept {
  static_cast<Session*>(data)->synced = true;
}

constexpr wl_callback_listener SyncListener = {OnSynced};

// Waits until fd is ready for events, or the deadline passes.
bool Wait(int fd, short events, const Deadline& deadline) {
  for (;;) {
    // -1 makes poll wait without limit when there is no deadline.
    int timeout = -1;
    if (deadline) {
      // Rounded up, so a deadline 2.3 ms away gives a 3 ms timeout, and a fraction of a
      // millisecond does not become a zero-timeout spin.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                            *deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      timeout = static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd watched{fd, events, 0};
    const int ready = poll(&watched, 1, timeout);
    if (ready > 0) return true;  // ready, or hung up: the read tells which
    // An interrupted poll loops back and recomputes what is left of the deadline.
    if (ready == 0 || errno != EINTR) return false;
  }
}

bool Flush(wl_display* display, const Deadline& deadline) {
  // EAGAIN means the socket's buffer is full: wait until it is writable, then flush the rest.
  while (wl_display_flush(display) < 0) {
    if (errno != EAGAIN || !Wait(wl_display_get_fd(display), POLLOUT, deadline)) return false;
  }
  return true;
}

// One round trip on our queue: everything the compositor says before it
// answers our sync is dispatched. False when the connection failed or the
// deadline passed first. What a listener could not do is raised here, after
// the dispatch.
bool RoundTrip(Session& session, wl_display* display, const Deadline& deadline) {
  session.synced = false;
  // Made on the wrapper, so the answer lands on our queue and not on GDK's.
  session.sync.reset(Made(wl_display_sync(session.wrapper.get())));
  wl_callback_add_listener(session.sync.get(), &SyncListener, &session);
  wl_event_queue* queue = session.queue.get();
  bool alive = true;
  while (alive && !session.synced) {
    // Nonzero when events are already queued for us; they must be dispatched before a read can be
    // prepared.
    if (wl_display_prepare_read_queue(display, queue) != 0) {
      alive = wl_display_dispatch_queue_pending(display, queue) >= 0;
      continue;
    }
    if (!Flush(display, deadline) || !Wait(wl_display_get_fd(display), POLLIN, deadline)) {
      // A prepared read must be either read or cancelled, or other readers of the connection would
      // wait on it.
      wl_display_cancel_read(display);
      alive = false;
      break;
    }
    alive = wl_display_read_events(display) >= 0 &&
            wl_display_dispatch_queue_pending(display, queue) >= 0;
  }
  // Dropped even when no answer came, so a late answer reaches a destroyed proxy.
  session.sync.reset();
  if (session.failure) std::rethrow_exception(session.failure);
  return alive;
}

// The process at the socket's other end, as the kernel recorded it; 0 when
// it is not known.
int PeerProcess(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // SO_PEERCRED fills in the credentials of the peer of a Unix socket.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return 0;
  return credentials.pid;
}

// A logical position in device pixels, by the output's own ratio of the two.
std::int32_t Scaled(std::int32_t position, std::int32_t device, std::int32_t logical) {
  // A nonpositive logical size would divide by zero; the position is then left unscaled.
  if (logical <= 0) return position;
  // Example: logical x 1707 on an output of device width 2560 and logical width 1707 becomes 2560.
  const double scaled = std::round(static_cast<double>(position) * device / logical);
  return static_cast<std::int32_t>(std::clamp<double>(scaled, INT32_MIN, INT32_MAX));
}

}  // namespace

Size DeviceSize(Size mode, std::int32_t transform) {
  // The odd transforms, 90, 270, flipped 90 and flipped 270, are the quarter turns. A 1920x1080
  // mode with transform 1 gives 1080x1920.
  const bool quarterTurn = transform >= WL_OUTPUT_TRANSFORM_NORMAL &&
                           transform <= WL_OUTPUT_TRANSFORM_FLIPPED_270 && (transform & 1) != 0;
  return quarterTurn ? Size{mode.height, mode.width} : mode;
}

bool Believable(const Output& output) {
  return output.mode.width > 0 && output.mode.height > 0 &&
         output.transform >= WL_OUTPUT_TRANSFORM_NORMAL &&
         output.transform <= WL_OUTPUT_TRANSFORM_FLIPPED_270;
}

Rect LogicalRect(const Output& output) {
  if (output.logical) return *output.logical;
  const Size device = DeviceSize(output.mode, output.transform);
  return {output.x, output.y, device.width, device.height};
}

Rect DeviceRect(const Output& output) {
  const Rect logical = LogicalRect(output);
  const Size device = DeviceSize(output.mode, output.transform);
  // Each axis is scaled by its own ratio of device to logical size.
  return {Scaled(logical.x, device.width, logical.width),
          Scaled(logical.y, device.height, logical.height), device.width, device.height};
}

std::optional<Primary> FirstInOrder(const std::vector<std::string>& order) {
  if (order.empty()) return std::nullopt;
  Primary primary;
  primary.names.push_back(order.front());
  return primary;
}

std::size_t ChooseOutput(const std::vector<Output>& outputs,
                         const std::optional<Primary>& primary) {
  if (!primary) return 0;
  // Names are tried in order of preference; an empty name never matches, so nameless outputs are
  // left to the position test.
  for (const std::string& name : primary->names) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (!name.empty() && outputs[i].name == name) return i;
    }
  }
  // FirstInOrder never sets a position; only a Primary from elsewhere can carry one.
  if (primary->position) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i].name.empty() && outputs[i].x == primary->position->first &&
          outputs[i].y == primary->position->second) {
        return i;
      }
    }
  }
  return 0;
}

std::optional<Compositor> Survey(wl_display* display, Deadline deadline) {
  if (display == nullptr) return std::nullopt;
  Linux::SessionScope session(current);
  session->queue.reset(Made(wl_display_create_queue(display)));
  session->wrapper.reset(static_cast<wl_display*>(Made(wl_proxy_create_wrapper(display))));
  // Objects created from the wrapper, the registry and every sync, are put on our queue.
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(session->wrapper.get()), session->queue.get());
  session->registry.reset(Made(wl_display_get_registry(session->wrapper.get())));
  wl_registry_add_listener(session->registry.get(), &RegistryListener, &*session);
  // The first round trip announces the globals, the second what the bound
  // objects say about themselves.
  if (!RoundTrip(*session, display, deadline)) return std::nullopt;
  // xdg outputs are asked only for outputs that survived the first round trip; their events come
  // in the second, together with wl_output's.
  if (session->xdgManager) {
    for (auto& bound : session->outputs) {
      if (bound->removed) continue;
      bound->xdgOutput.reset(Made(zxdg_output_manager_v1_get_xdg_output(
          session->xdgManager.get(), bound->output.get())));
      zxdg_output_v1_add_listener(bound->xdgOutput.get(), &XdgOutputListener, bound.get());
    }
  }
  if (!RoundTrip(*session, display, deadline)) return std::nullopt;

  Compositor compositor;
  // kde_output_order_v1 decides before gtk_shell1 when a compositor offers both.
  if (session->order) {
    compositor.shell = Shell::Plasma;
    compositor.order = session->orderNames;
  } else if (session->mutterShell) {
    compositor.shell = Shell::Mutter;
  }
  for (const auto& bound : session->outputs) {
    if (bound->removed || !bound->hasMode) continue;
    Output output = bound->seen;
    if (bound->logicalPosition && bound->logicalSize && bound->logicalSize->first > 0 &&
        bound->logicalSize->second > 0) {
      output.logical = Rect{bound->logicalPosition->first, bound->logicalPosition->second,
                            bound->logicalSize->first, bound->logicalSize->second};
    }
    // Outputs that fail Believable are dropped, so the indices ChooseOutput returns refer to
    // believed outputs only.
    if (Believable(output)) compositor.outputs.push_back(std::move(output));
  }
  // PrimarySize hands this to Mutter::AskPrimary.
  compositor.process = PeerProcess(wl_display_get_fd(display));
  return compositor;
}

Size PrimarySize(const Compositor& compositor) {
  // No believed output: a zero size, with no index to choose.
  if (compositor.outputs.empty()) return {};
  std::optional<Primary> primary;
  if (compositor.shell == Shell::Plasma) primary = FirstInOrder(compositor.order);
  if (compositor.shell == Shell::Mutter) primary = Mutter::AskPrimary(compositor.process);
  const Output& chosen = compositor.outputs[ChooseOutput(compositor.outputs, primary)];
  return DeviceSize(chosen.mode, chosen.transform);
}

bool IsWaylandDisplay(GdkDisplay* display) { return GDK_IS_WAYLAND_DISPLAY(display); }

Size MeasureOnToolkitConnection(GdkDisplay* display) {
  // No deadline: on GDK's own connection, the survey waits as long as the connection lives.
  const auto compositor = Survey(gdk_wayland_display_get_wl_display(display), std::nullopt);
  return compositor ? PrimarySize(*compositor) : Size{};
}

}  // namespace Platform::Wayland
