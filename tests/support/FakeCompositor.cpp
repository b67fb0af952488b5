// The in-process compositor: libwayland-server's display with a client on
// one end of a socket pair, its event loop on a thread of its own so that the
// client under test can block on its round trips as it does with a real one.

#include "tests/support/FakeCompositor.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "kde-output-order-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

namespace TestSupport {

namespace {

// mutter's protocol for GTK, of which only the name matters here: no client
// under test binds it.
const wl_interface MutterShellInterface = {"gtk_shell1", 1, 0, nullptr, 0, nullptr};

// Serves as the request that ends each object below: wl_output's release and the destroy of the
// xdg-output, its manager and the output order.
void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// wl_output's only request is release, so one entry fills the implementation.
const struct wl_output_interface OutputImplementation = {DestroyResource};

}  // namespace

// All the fake's state. Once Start has spawned the thread, the loop thread alone uses the display
// and client. The test thread only sets stop and takes clientSocket.
struct FakeCompositor::State {
  // Told when the client goes, whoever ends it.
  struct ClientWatch {
    // The listener is embedded so OnClientGone can get from the listener pointer back to its
    // ClientWatch.
    wl_listener listener{};
    State* state = nullptr;
  };

  FakeDesktop desktop;
  wl_display* display = nullptr;
  wl_client* client = nullptr;
  ClientWatch clientGone;
  wl_protocol_logger* logger = nullptr;
  // One global per FakeOutput in desktop order, indexed by FakeRemoval::output; set to null once
  // destroyed.
  std::vector<wl_global*> outputGlobals;
  // Parallel to outputGlobals, so each output is withdrawn at most once.
  std::vector<bool> removed;
  // Counts requests from 1, so the first request the client sends is request 1.
  unsigned requests = 0;
  // Set inside the logger callback and acted on by Run after the dispatch, since the client cannot
  // be destroyed mid-request.
  bool hangUp = false;
  int clientSocket = -1;
  // Written by the test thread while the loop thread reads it, hence atomic.
  std::atomic<bool> stop{false};
  std::thread loop;

  explicit State(FakeDesktop described) : desktop(std::move(described)) {}

  static State* Of(void* data) { return static_cast<State*>(data); }

  // BindOutput stored the FakeOutput pointer as the wl_output resource's user data.
  const FakeOutput* OutputOf(wl_resource* output) {
    return static_cast<const FakeOutput*>(wl_resource_get_user_data(output));
  }

  // data points into desktop.outputs, which is not resized after Start, so the pointer stays valid
  // while the display lives.
  static void BindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    const auto* output = static_cast<const FakeOutput*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface,
                                               static_cast<int>(version), id);
    if (resource == nullptr) {
      wl_client_post_no_memory(client);
      return;
    }
    wl_resource_set_implementation(resource, &OutputImplementation, const_cast<FakeOutput*>(output),
                                   nullptr);
    // The geometry event carries the place and transform. The physical size, subpixel, make and
    // model are fixed.
    wl_output_send_geometry(resource, output->x, output->y, 600, 340, WL_OUTPUT_SUBPIXEL_UNKNOWN,
                            "Fake", "Output", output->transform);
    // A mode that is not the current one first, as real compositors list
    // every mode they have.
    wl_output_send_mode(resource, 0, 640, 480, 60000);
    wl_output_send_mode(resource, output->current ? WL_OUTPUT_MODE_CURRENT : 0, output->width,
                        output->height, 60000);
    // Events newer than the bound version are withheld. A version-3 bind therefore gets no name,
    // so its name must come from xdg-output.
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(resource, 1);
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) {
      wl_output_send_name(resource, output->name.c_str());
      wl_output_send_description(resource, "A fake output");
    }
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
  }

  // Sends the logical place and size only when the FakeOutput has them, and the name from
  // xdg-output version 2. A done from the xdg-output goes out only below version 3. The
  // wl_output's own done closes the set for a wl_output of version 2 or later.
  static void GetXdgOutput(wl_client* client, wl_resource* manager, std::uint32_t id,
                           wl_resource* output) {
    // The manager's user data is the State: BindXdgManager passes on the data Start gave
    // wl_global_create.
    State* state = Of(wl_resource_get_user_data(manager));
    wl_resource* resource = wl_resource_create(client, &zxdg_output_v1_interface,
                                               wl_resource_get_version(manager), id);
    if (resource == nullptr) {
      wl_client_post_no_memory(client);
      return;
    }
    static const struct zxdg_output_v1_interface implementation = {DestroyResource};
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
    // The output resource came from BindOutput, so its user data is its FakeOutput.
    const FakeOutput* described = state->OutputOf(output);
    if (described->logical) {
      const auto& [x, y, width, height] = *described->logical;
      zxdg_output_v1_send_logical_position(resource, x, y);
      zxdg_output_v1_send_logical_size(resource, width, height);
    }
    if (wl_resource_get_version(resource) >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) {
      zxdg_output_v1_send_name(resource, described->name.c_str());
    }
    if (wl_resource_get_version(resource) < 3) zxdg_output_v1_send_done(resource);
    if (wl_resource_get_version(output) >= WL_OUTPUT_DONE_SINCE_VERSION) {
      wl_output_send_done(output);
    }
  }

  static void BindXdgManager(wl_client* client, void* data, std::uint32_t version,
                             std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &zxdg_output_manager_v1_interface,
                                               static_cast<int>(version), id);
    if (resource == nullptr) {
      wl_client_post_no_memory(client);
      return;
    }
    static const struct zxdg_output_manager_v1_interface implementation = {DestroyResource,
                                                                           GetXdgOutput};
    wl_resource_set_implementation(resource, &implementation, data, nullptr);
  }

  // The global exists only when desktop.outputOrder has a value, so the dereference has one. Each
  // name goes out as one output event, then done.
  static void BindOrder(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &kde_output_order_v1_interface,
                                               static_cast<int>(version), id);
    if (resource == nullptr) {
      wl_client_post_no_memory(client);
      return;
    }
    static const struct kde_output_order_v1_interface implementation = {DestroyResource};
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
    for (const std::string& name : *Of(data)->desktop.outputOrder) {
      kde_output_order_v1_send_output(resource, name.c_str());
    }
    kde_output_order_v1_send_done(resource);
  }

  // Creates the object only so the bind succeeds; no implementation is set.
  static void BindNothing(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    if (wl_resource_create(client, &MutterShellInterface, static_cast<int>(version), id) ==
        nullptr) {
      wl_client_post_no_memory(client);
    }
  }

  // Counts the client's requests and withdraws globals at the counts asked
  // for. A protocol logger sees each request before it is carried out.
  static void OnMessage(void* data, wl_protocol_logger_type direction,
                        const wl_protocol_logger_message*) {
    // The logger sees events as well as requests; only requests are counted.
    State* state = Of(data);
    if (direction != WL_PROTOCOL_LOGGER_REQUEST) return;
    ++state->requests;
    // Removals for an unknown index or an output already withdrawn are skipped. wl_global_remove
    // only announces the removal and leaves the global bindable. wl_global_destroy ends it, so a
    // bind already on its way becomes a protocol error.
    for (const FakeRemoval& removal : state->desktop.removals) {
      if (removal.atRequest != state->requests || removal.output >= state->outputGlobals.size() ||
          state->removed[removal.output]) {
        continue;
      }
      state->removed[removal.output] = true;
      if (removal.destroy) {
        wl_global_destroy(state->outputGlobals[removal.output]);
        state->outputGlobals[removal.output] = nullptr;
      } else {
        wl_global_remove(state->outputGlobals[removal.output]);
      }
    }
    // The client check skips a client that has already gone.
    if (state->desktop.hangUpAt == state->requests && state->client != nullptr) {
      // Nothing more reaches the client, not even the answers to requests
      // that came with this one; the client itself goes after the dispatch.
      shutdown(wl_client_get_fd(state->client), SHUT_RDWR);
      state->hangUp = true;
    }
  }

  // Recovers the ClientWatch from its embedded listener by the field's offset. Clearing client
  // keeps Run and ~State from destroying it a second time.
  static void OnClientGone(wl_listener* listener, void*) {
    auto* watch = reinterpret_cast<ClientWatch*>(reinterpret_cast<char*>(listener) -
                                                 offsetof(ClientWatch, listener));
    watch->state->client = nullptr;
  }

  // Flushing before each dispatch sends out events queued by the last round. The 5 ms dispatch
  // timeout lets the loop notice stop soon after it is set.
  void Run() {
    wl_event_loop* events = wl_display_get_event_loop(display);
    while (!stop.load()) {
      wl_display_flush_clients(display);
      wl_event_loop_dispatch(events, 5);
      // Destroyed here, not while its requests are being carried out.
      if (hangUp && client != nullptr) {
        wl_client_destroy(client);
        hangUp = false;
      }
    }
  }

  // A path that does not fit sun_path is skipped. On success the display owns the listener and
  // accepts connections on it in the loop.
  void Listen() {
    sockaddr_un address{};
    // >= because the memcpy copies size + 1 bytes, including the terminator.
    if (desktop.socketPath.size() >= sizeof address.sun_path) return;
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, desktop.socketPath.c_str(), desktop.socketPath.size() + 1);
    // On any failure the fd is closed and the compositor simply has no named socket.
    if (bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 || wl_display_add_socket_fd(display, listener) != 0) {
      close(listener);
    }
  }

  // The globals and the logger are in place before the client exists, so the client's first
  // request is counted. The thread starts last, after every field it reads has been set.
  void Start() {
    display = wl_display_create();
    if (display == nullptr) return;
    for (const FakeOutput& output : desktop.outputs) {
      // Versions are clamped to 1..4, the wl_output versions this fake sends events for.
      const int version = static_cast<int>(std::clamp<std::uint32_t>(output.version, 1, 4));
      outputGlobals.push_back(wl_global_create(display, &wl_output_interface, version,
                                               const_cast<FakeOutput*>(&output), BindOutput));
      removed.push_back(false);
    }
    if (desktop.xdgOutputs) {
      // Version 3, so that xdg-outputs bound through this manager rely on the wl_output's done.
      wl_global_create(display, &zxdg_output_manager_v1_interface, 3, this, BindXdgManager);
    }
    if (desktop.mutterShell) {
      wl_global_create(display, &MutterShellInterface, 1, nullptr, BindNothing);
    }
    if (desktop.outputOrder) {
      wl_global_create(display, &kde_output_order_v1_interface, 1, this, BindOrder);
    }
    logger = wl_display_add_protocol_logger(display, OnMessage, this);
    if (!desktop.socketPath.empty()) Listen();
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return;
    // The server side takes sockets[0]. sockets[1] waits in clientSocket for TakeClientSocket; if
    // creation fails, both ends are closed and no thread starts.
    client = wl_client_create(display, sockets[0]);
    if (client == nullptr) {
      close(sockets[0]);
      close(sockets[1]);
      return;
    }
    clientGone.state = this;
    clientGone.listener.notify = OnClientGone;
    // Fires on any destruction of the client: from Run, from ~State or on its disconnecting.
    wl_client_add_destroy_listener(client, &clientGone.listener);
    clientSocket = sockets[1];
    loop = std::thread([this] { Run(); });
  }

  // The thread is joined first, so nothing else touches the display. The client and logger are
  // then released before the display itself.
  ~State() {
    stop.store(true);
    if (loop.joinable()) loop.join();
    if (clientSocket >= 0) close(clientSocket);
    if (display == nullptr) return;
    if (client != nullptr) wl_client_destroy(client);
    if (logger != nullptr) wl_protocol_logger_destroy(logger);
    wl_display_destroy(display);
  }
};

FakeCompositor::FakeCompositor(FakeDesktop desktop)
    : state_(std::make_unique<State>(std::move(desktop))) {
  state_->Start();
}

// Defaulted here, where State is complete, as unique_ptr's deleter needs.
FakeCompositor::~FakeCompositor() = default;

// Hands the client end over once. A second call returns -1, and ~State no longer closes the taken
// socket.
int FakeCompositor::TakeClientSocket() {
  const int socket = state_->clientSocket;
  state_->clientSocket = -1;
  return socket;
}

}  // namespace TestSupport
