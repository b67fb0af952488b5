// mutter's primary monitor, from its DisplayConfig on the session bus. A bus
// name is anyone's to take, so the owner is asked only once the bus daemon
// has named its process as the very compositor Velkor measures.

#include "platform/linux/Mutter.h"

#include <gio/gio.h>

#include "platform/linux/Linux.h"
#include "platform/linux/Toolkit.h"

namespace Platform::Mutter {

namespace {

using Linux::Owned;

// mutter answers within milliseconds; a bus that does not is given up on
// long before the wait could be noticed. The whole exchange shares it.
constexpr int BusTimeoutMs = 400;

constexpr const char* DisplayConfig = "org.gnome.Mutter.DisplayConfig";
constexpr const char* DisplayConfigPath = "/org/gnome/Mutter/DisplayConfig";
constexpr const char* StateType = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

void DestroySource(GSource* source) {
  g_source_destroy(source);
  g_source_unref(source);
}

// The exchange, on a main context of our own so that nothing of GTK's runs
// meanwhile: the owner's name, the owner's process, then the state.
struct BusCall {
  Owned<GMainContext, g_main_context_unref> context;
  Owned<GMainContext, g_main_context_pop_thread_default> pushed;
  Owned<GCancellable, g_object_unref> cancellable;
  Owned<GSource, DestroySource> timeout;
  Owned<GDBusConnection, g_object_unref> bus;
  Owned<GVariant, g_variant_unref> owner;
  Owned<GVariant, g_variant_unref> state;
  int compositor = 0;
  bool done = false;
};

std::optional<BusCall> current;

// Every step is a method call whose reply the next step reads; any failure,
// the timeout's cancellation included, ends the exchange.
void Call(BusCall& call, const char* destination, const char* path, const char* interface,
          const char* method, GVariant* parameters, const char* replyType,
          GAsyncReadyCallback next) {
  // NO_AUTO_START: on other desktops the name simply has no owner.
  g_dbus_connection_call(call.bus.get(), destination, path, interface, method, parameters,
                         G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START, BusTimeoutMs,
                         call.cancellable.get(), next, &call);
}

GVariant* Reply(GObject* source, GAsyncResult* result, BusCall& call) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply == nullptr) call.done = true;
  return reply;
}

void OnState(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto& call = *static_cast<BusCall*>(data);
  call.state.reset(Reply(source, result, call));
  call.done = true;
}

void OnOwnerProcess(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto& call = *static_cast<BusCall*>(data);
  const Owned<GVariant, g_variant_unref> reply(Reply(source, result, call));
  if (!reply) return;
  guint32 process = 0;
  g_variant_get(reply.get(), "(u)", &process);
  if (process != static_cast<guint32>(call.compositor)) {
    call.done = true;
    return;
  }
  const char* owner = nullptr;
  g_variant_get(call.owner.get(), "(&s)", &owner);
  Call(call, owner, DisplayConfigPath, DisplayConfig, "GetCurrentState", nullptr, StateType,
       OnState);
}

void OnOwner(GObject* source, GAsyncResult* result, gpointer data) noexcept {
  auto& call = *static_cast<BusCall*>(data);
  call.owner.reset(Reply(source, result, call));
  if (!call.owner) return;
  const char* owner = nullptr;
  g_variant_get(call.owner.get(), "(&s)", &owner);
  // The unique name, so that the question goes to the process identified.
  Call(call, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
       "GetConnectionUnixProcessID", g_variant_new("(s)", owner), "(u)", OnOwnerProcess);
}

void OnBus(GObject*, GAsyncResult* result, gpointer data) noexcept {
  auto& call = *static_cast<BusCall*>(data);
  call.bus.reset(g_bus_get_finish(result, nullptr));
  if (!call.bus) {
    call.done = true;
    return;
  }
  Call(call, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
       "GetNameOwner", g_variant_new("(s)", DisplayConfig), "(s)", OnOwner);
}

gboolean OnBusTimeout(gpointer data) noexcept {
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

}  // namespace

std::optional<Wayland::Primary> PrimaryOfState(GVariant* state) {
  if (state == nullptr || !g_variant_is_of_type(state, G_VARIANT_TYPE(StateType))) {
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
    Wayland::Primary primary;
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

std::optional<Wayland::Primary> AskPrimary(int compositor) {
  if (compositor <= 0 || !Linux::SessionBusConfigured()) return std::nullopt;
  Linux::SessionScope call(current);
  call->compositor = compositor;
  call->context.reset(g_main_context_new());
  g_main_context_push_thread_default(call->context.get());
  call->pushed.reset(call->context.get());
  call->cancellable.reset(g_cancellable_new());
  call->timeout.reset(g_timeout_source_new(BusTimeoutMs));
  g_source_set_callback(call->timeout.get(), OnBusTimeout, call->cancellable.get(), nullptr);
  g_source_attach(call->timeout.get(), call->context.get());
  g_bus_get(G_BUS_TYPE_SESSION, call->cancellable.get(), OnBus, &*call);
  while (!call->done) g_main_context_iteration(call->context.get(), TRUE);
  call->pushed.reset();
  return PrimaryOfState(call->state.get());
}

}  // namespace Platform::Mutter
