// The primary output of a Wayland desktop, measured from the wl_output
// globals on an event queue of our own, so that GDK's listeners on the same
// connection never see our objects; for an X11 client of Xwayland, over a
// connection of our own.

#include "platform/linux/Wayland.h"

#include <gdk/gdkwayland.h>
#include <gio/gio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "kde-output-order-v1-client-protocol.h"
#include "platform/linux/Toolkit.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace Platform::Wayland {

namespace {

using Linux::Owned;

// The name of an output arrived with version 4.
constexpr std::uint32_t OutputVersion = 4;
constexpr std::uint32_t XdgOutputVersion = 3;
// mutter answers within milliseconds; a bus that does not is given up on
// long before the wait could be noticed.
constexpr int BusTimeoutMs = 400;

constexpr const char* MutterStateType =
    "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

void ReleaseOutput(wl_output* output) {
  if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(output);
  else wl_output_destroy(output);
}

void DestroySource(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}

struct Session;

struct BoundOutput {
  Session* session = nullptr;
  Owned<wl_output, ReleaseOutput> output;
  Owned<zxdg_output_v1, zxdg_output_v1_destroy> xdgOutput;
  bool hasMode = false;
  Output seen;
};

// mutter's answer, asked on a main context of our own.
struct BusCall {
  Owned<GMainContext, g_main_context_unref> context;
  Owned<GMainContext, g_main_context_pop_thread_default> pushed;
  Owned<GCancellable, g_object_unref> cancellable;
  Owned<GSource, DestroySource> timeout;
  Owned<GDBusConnection, g_object_unref> bus;
  Owned<GVariant, g_variant_unref> reply;
  bool done = false;
};

// What one measurement holds, released in the reverse order: the bound
// objects before the registry, every proxy before the queue, and a
// connection of our own last.
struct Session {
  Owned<wl_display, wl_display_disconnect> own;
  Owned<wl_event_queue, wl_event_queue_destroy> queue;
  Owned<wl_display, wl_proxy_wrapper_destroy> wrapper;
  Owned<wl_registry, wl_registry_destroy> registry;
  Owned<zxdg_output_manager_v1, zxdg_output_manager_v1_destroy> xdgManager;
  Owned<kde_output_order_v1, kde_output_order_v1_destroy> order;
  // Listeners hold pointers to the elements, so they must not move.
  std::vector<std::unique_ptr<BoundOutput>> outputs;
  std::vector<std::string> orderNames;
  std::vector<std::string> orderPending;
  // What a listener could not do, raised once the dispatch has returned:
  // no exception may unwind through libwayland's frames.
  std::exception_ptr failure;
  BusCall mutter;
  std::vector<Output> announced;
  std::optional<Primary> primary;
};

std::optional<Session> current;

// Does a listener's work, keeping any exception for after the dispatch.
template <typename Work>
void Record(Session& session, Work&& work) noexcept {
  if (session.failure) return;
  try {
    work();
  } catch (...) {
    session.failure = std::current_exception();
  }
}

template <typename T>
T* Made(T* object) {
  // libwayland hands back null only when memory ran out.
  if (object == nullptr) throw std::bad_alloc();
  return object;
}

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
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* bound = static_cast<BoundOutput*>(data);
  bound->seen.mode = {width, height};
  bound->hasMode = true;
}

void OnOutputName(void* data, wl_output*, const char* name) noexcept {
  auto* bound = static_cast<BoundOutput*>(data);
  if (name != nullptr) Record(*bound->session, [&] { bound->seen.name = name; });
}

void Ignore(void*, wl_output*) noexcept {}
void IgnoreScale(void*, wl_output*, std::int32_t) noexcept {}
void IgnoreText(void*, wl_output*, const char*) noexcept {}

constexpr wl_output_listener OutputListener = {
    OnGeometry, OnMode, Ignore, IgnoreScale, OnOutputName, IgnoreText,
};

void OnXdgName(void* data, zxdg_output_v1*, const char* name) noexcept {
  auto* bound = static_cast<BoundOutput*>(data);
  if (name != nullptr && bound->seen.name.empty()) {
    Record(*bound->session, [&] { bound->seen.name = name; });
  }
}

void IgnoreXdgPoint(void*, zxdg_output_v1*, std::int32_t, std::int32_t) noexcept {}
void IgnoreXdg(void*, zxdg_output_v1*) noexcept {}
void IgnoreXdgText(void*, zxdg_output_v1*, const char*) noexcept {}

constexpr zxdg_output_v1_listener XdgOutputListener = {
    IgnoreXdgPoint, IgnoreXdgPoint, IgnoreXdg, OnXdgName, IgnoreXdgText,
};

void OnOrderOutput(void* data, kde_output_order_v1*, const char* name) noexcept {
  auto* session = static_cast<Session*>(data);
  if (name != nullptr) Record(*session, [&] { session->orderPending.emplace_back(name); });
}

void OnOrderDone(void* data, kde_output_order_v1*) noexcept {
  auto* session = static_cast<Session*>(data);
  session->orderNames = std::move(session->orderPending);
  session->orderPending.clear();
}

constexpr kde_output_order_v1_listener OrderListener = {OnOrderOutput, OnOrderDone};

void BindOutput(Session& session, wl_registry* registry, std::uint32_t name,
                std::uint32_t version) {
  auto bound = std::make_unique<BoundOutput>();
  bound->session = &session;
  bound->output.reset(static_cast<wl_output*>(Made(wl_registry_bind(
      registry, name, &wl_output_interface, std::min(version, OutputVersion)))));
  wl_output_add_listener(bound->output.get(), &OutputListener, bound.get());
  session.outputs.push_back(std::move(bound));
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) noexcept {
  auto* session = static_cast<Session*>(data);
  Record(*session, [&] {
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
    }
  });
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) noexcept {}

constexpr wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

// One round trip on our queue; false when the connection failed. What a
// listener could not do is raised here, after the dispatch.
bool RoundTrip(Session& session, wl_display* display) {
  const bool answered = wl_display_roundtrip_queue(display, session.queue.get()) >= 0;
  if (session.failure) std::rethrow_exception(session.failure);
  return answered;
}

void OnMutterState(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto* call = static_cast<BusCall*>(data);
  call->reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
  call->done = true;
}

void OnBus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  auto* call = static_cast<BusCall*>(data);
  call->bus.reset(g_bus_get_finish(result, nullptr));
  if (!call->bus) {
    call->done = true;
    return;
  }
  // Never started for us: on other desktops the name simply has no owner.
  g_dbus_connection_call(call->bus.get(), "org.gnome.Mutter.DisplayConfig",
                         "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                         "GetCurrentState", nullptr, G_VARIANT_TYPE(MutterStateType),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, BusTimeoutMs, call->cancellable.get(),
                         OnMutterState, call);
}

gboolean OnBusTimeout(gpointer data) noexcept {
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

// mutter's primary, asked on a main context of our own so that nothing of
// GTK's runs meanwhile, and given up on after a bounded wait.
std::optional<Primary> AskMutter(BusCall& call) {
  if (!Linux::SessionBusConfigured()) return std::nullopt;
  call.context.reset(g_main_context_new());
  g_main_context_push_thread_default(call.context.get());
  call.pushed.reset(call.context.get());
  call.cancellable.reset(g_cancellable_new());
  call.timeout.reset(g_timeout_source_new(BusTimeoutMs));
  g_source_set_callback(call.timeout.get(), OnBusTimeout, call.cancellable.get(), nullptr);
  g_source_attach(call.timeout.get(), call.context.get());
  g_bus_get(G_BUS_TYPE_SESSION, call.cancellable.get(), OnBus, &call);
  while (!call.done) g_main_context_iteration(call.context.get(), TRUE);
  call.pushed.reset();
  return MutterPrimary(call.reply.get());
}

// The measurement over a connection, GDK's or our own.
Size Measure(Session& session, wl_display* display) {
  if (display == nullptr) return {};
  session.queue.reset(Made(wl_display_create_queue(display)));
  session.wrapper.reset(static_cast<wl_display*>(Made(wl_proxy_create_wrapper(display))));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(session.wrapper.get()), session.queue.get());
  session.registry.reset(Made(wl_display_get_registry(session.wrapper.get())));
  wl_registry_add_listener(session.registry.get(), &RegistryListener, &session);
  // The first round trip announces the globals, the second what the bound
  // objects say about themselves.
  if (!RoundTrip(session, display)) return {};
  if (session.xdgManager) {
    for (auto& bound : session.outputs) {
      if (wl_output_get_version(bound->output.get()) >= WL_OUTPUT_NAME_SINCE_VERSION) continue;
      bound->xdgOutput.reset(Made(zxdg_output_manager_v1_get_xdg_output(
          session.xdgManager.get(), bound->output.get())));
      zxdg_output_v1_add_listener(bound->xdgOutput.get(), &XdgOutputListener, bound.get());
    }
  }
  if (!RoundTrip(session, display)) return {};

  for (const auto& bound : session.outputs) {
    if (bound->hasMode) session.announced.push_back(bound->seen);
  }
  if (session.announced.empty()) return {};
  session.primary = session.order ? FirstInOrder(session.orderNames) : AskMutter(session.mutter);
  const Output& chosen = session.announced[ChooseOutput(session.announced, session.primary)];
  return DeviceSize(chosen.mode, chosen.transform);
}

// The compositor's socket, as a client finds it by default.
bool CompositorSocket(char (&path)[Linux::SocketPathSize]) {
  const char* name = g_getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') name = "wayland-0";
  return Linux::SocketPath(name, g_getenv("XDG_RUNTIME_DIR"), path) && Linux::IsSocket(path);
}

// A connection of our own to the socket at path; null when none is made.
wl_display* Connect(const char* path) {
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return nullptr;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path, std::strlen(path) + 1);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return nullptr;
  }
  // Takes the socket, and closes it should the connection fail.
  return wl_display_connect_to_fd(socket);
}

}  // namespace

Size DeviceSize(Size mode, std::int32_t transform) {
  const bool quarterTurn = transform >= WL_OUTPUT_TRANSFORM_NORMAL &&
                           transform <= WL_OUTPUT_TRANSFORM_FLIPPED_270 && (transform & 1) != 0;
  return quarterTurn ? Size{mode.height, mode.width} : mode;
}

std::optional<Primary> MutterPrimary(GVariant* state) {
  if (state == nullptr || !g_variant_is_of_type(state, G_VARIANT_TYPE(MutterStateType))) {
    return std::nullopt;
  }
  const Owned<GVariant, g_variant_unref> logicalMonitors(g_variant_get_child_value(state, 2));
  GVariantIter iter;
  g_variant_iter_init(&iter, logicalMonitors.get());
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 0;
  std::uint32_t transform = 0;
  gboolean isPrimary = FALSE;
  GVariantIter* next = nullptr;
  while (g_variant_iter_next(&iter, "(iiduba(ssss)@a{sv})", &x, &y, &scale, &transform,
                             &isPrimary, &next, nullptr)) {
    const Owned<GVariantIter, g_variant_iter_free> monitors(next);
    if (!isPrimary) continue;
    Primary primary;
    primary.position = {{x, y}};
    const char* connector = nullptr;
    while (g_variant_iter_next(monitors.get(), "(&s&s&s&s)", &connector, nullptr, nullptr,
                               nullptr)) {
      primary.names.emplace_back(connector);
    }
    return primary;
  }
  return std::nullopt;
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
  for (const std::string& name : primary->names) {
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (!name.empty() && outputs[i].name == name) return i;
    }
  }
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

bool IsWaylandDisplay(GdkDisplay* display) { return GDK_IS_WAYLAND_DISPLAY(display); }

Size MeasureOnToolkitConnection(GdkDisplay* display) {
  Linux::SessionScope session(current);
  return Measure(*session, gdk_wayland_display_get_wl_display(display));
}

bool CompositorSocketOffered() {
  char path[Linux::SocketPathSize];
  return CompositorSocket(path);
}

std::optional<Size> MeasureOverOwnConnection() {
  char path[Linux::SocketPathSize];
  if (!CompositorSocket(path)) return std::nullopt;
  Linux::SessionScope session(current);
  session->own.reset(Connect(path));
  if (!session->own) return std::nullopt;
  const Size size = Measure(*session, session->own.get());
  if (size.width <= 0 || size.height <= 0) return std::nullopt;
  return size;
}

}  // namespace Platform::Wayland
