// The primary output of a Wayland desktop, measured from the wl_output
// globals on an event queue of our own, so that GDK's listeners on the same
// connection never see our objects.

#include "platform/linux/Wayland.h"

#include <gdk/gdkwayland.h>
#include <gio/gio.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "kde-output-order-v1-client-protocol.h"
#include "platform/linux/Toolkit.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace Platform::Wayland {

namespace {

// The name of an output arrived with version 4.
constexpr std::uint32_t OutputVersion = 4;
constexpr std::uint32_t XdgOutputVersion = 3;
// mutter answers within milliseconds; a bus that does not is given up on
// long before the wait could be noticed.
constexpr int BusTimeoutMs = 400;

constexpr const char* MutterStateType =
    "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";

struct BoundOutput {
  wl_output* output = nullptr;
  std::uint32_t version = 0;
  zxdg_output_v1* xdgOutput = nullptr;
  bool hasMode = false;
  Output seen;
};

struct Globals {
  // Listeners hold pointers to the elements, so they must not move.
  std::vector<std::unique_ptr<BoundOutput>> outputs;
  zxdg_output_manager_v1* xdgManager = nullptr;
  kde_output_order_v1* order = nullptr;
  std::vector<std::string> orderNames;
  std::vector<std::string> orderPending;
};

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                std::int32_t, std::int32_t, const char*, const char*, std::int32_t transform) {
  auto* bound = static_cast<BoundOutput*>(data);
  bound->seen.x = x;
  bound->seen.y = y;
  bound->seen.transform = transform;
}

void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* bound = static_cast<BoundOutput*>(data);
  bound->seen.mode = {width, height};
  bound->hasMode = true;
}

void OnOutputName(void* data, wl_output*, const char* name) {
  if (name != nullptr) static_cast<BoundOutput*>(data)->seen.name = name;
}

void Ignore(void*, wl_output*) {}
void IgnoreScale(void*, wl_output*, std::int32_t) {}
void IgnoreText(void*, wl_output*, const char*) {}

constexpr wl_output_listener OutputListener = {
    OnGeometry, OnMode, Ignore, IgnoreScale, OnOutputName, IgnoreText,
};

void OnXdgName(void* data, zxdg_output_v1*, const char* name) {
  auto* bound = static_cast<BoundOutput*>(data);
  if (name != nullptr && bound->seen.name.empty()) bound->seen.name = name;
}

void IgnoreXdgPoint(void*, zxdg_output_v1*, std::int32_t, std::int32_t) {}
void IgnoreXdg(void*, zxdg_output_v1*) {}
void IgnoreXdgText(void*, zxdg_output_v1*, const char*) {}

constexpr zxdg_output_v1_listener XdgOutputListener = {
    IgnoreXdgPoint, IgnoreXdgPoint, IgnoreXdg, OnXdgName, IgnoreXdgText,
};

void OnOrderOutput(void* data, kde_output_order_v1*, const char* name) {
  if (name != nullptr) static_cast<Globals*>(data)->orderPending.emplace_back(name);
}

void OnOrderDone(void* data, kde_output_order_v1*) {
  auto* globals = static_cast<Globals*>(data);
  globals->orderNames = std::move(globals->orderPending);
  globals->orderPending.clear();
}

constexpr kde_output_order_v1_listener OrderListener = {OnOrderOutput, OnOrderDone};

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_output_interface.name) == 0) {
    auto bound = std::make_unique<BoundOutput>();
    bound->version = std::min(version, OutputVersion);
    bound->output = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, bound->version));
    wl_output_add_listener(bound->output, &OutputListener, bound.get());
    globals->outputs.push_back(std::move(bound));
  } else if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 &&
             globals->xdgManager == nullptr) {
    globals->xdgManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
        registry, name, &zxdg_output_manager_v1_interface, std::min(version, XdgOutputVersion)));
  } else if (std::strcmp(interface, kde_output_order_v1_interface.name) == 0 &&
             globals->order == nullptr) {
    globals->order = static_cast<kde_output_order_v1*>(
        wl_registry_bind(registry, name, &kde_output_order_v1_interface, 1));
    kde_output_order_v1_add_listener(globals->order, &OrderListener, globals);
  }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

void Release(Globals& globals) {
  for (auto& bound : globals.outputs) {
    if (bound->xdgOutput != nullptr) zxdg_output_v1_destroy(bound->xdgOutput);
    if (bound->version >= WL_OUTPUT_RELEASE_SINCE_VERSION) wl_output_release(bound->output);
    else wl_output_destroy(bound->output);
  }
  if (globals.xdgManager != nullptr) zxdg_output_manager_v1_destroy(globals.xdgManager);
  if (globals.order != nullptr) kde_output_order_v1_destroy(globals.order);
}

struct BusCall {
  GCancellable* cancellable = nullptr;
  GDBusConnection* bus = nullptr;
  GVariant* reply = nullptr;
  bool done = false;
};

void OnMutterState(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<BusCall*>(data);
  call->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  call->done = true;
}

void OnBus(GObject*, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<BusCall*>(data);
  call->bus = g_bus_get_finish(result, nullptr);
  if (call->bus == nullptr) {
    call->done = true;
    return;
  }
  // Never started for us: on other desktops the name simply has no owner.
  g_dbus_connection_call(call->bus, "org.gnome.Mutter.DisplayConfig",
                         "/org/gnome/Mutter/DisplayConfig", "org.gnome.Mutter.DisplayConfig",
                         "GetCurrentState", nullptr, G_VARIANT_TYPE(MutterStateType),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, BusTimeoutMs, call->cancellable,
                         OnMutterState, call);
}

gboolean OnBusTimeout(gpointer data) {
  g_cancellable_cancel(static_cast<GCancellable*>(data));
  return G_SOURCE_REMOVE;
}

// mutter's primary, asked on a main context of our own so that nothing of
// GTK's runs meanwhile, and given up on after a bounded wait.
std::optional<Primary> AskMutter() {
  if (!Linux::SessionBusConfigured()) return std::nullopt;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  BusCall call;
  call.cancellable = g_cancellable_new();
  GSource* timeout = g_timeout_source_new(BusTimeoutMs);
  g_source_set_callback(timeout, OnBusTimeout, call.cancellable, nullptr);
  g_source_attach(timeout, context);
  g_bus_get(G_BUS_TYPE_SESSION, call.cancellable, OnBus, &call);
  while (!call.done) g_main_context_iteration(context, TRUE);
  g_source_destroy(timeout);
  g_source_unref(timeout);
  std::optional<Primary> primary;
  if (call.reply != nullptr) {
    primary = MutterPrimary(call.reply);
    g_variant_unref(call.reply);
  }
  if (call.bus != nullptr) g_object_unref(call.bus);
  g_object_unref(call.cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return primary;
}

Size Measure(GdkDisplay* gdkDisplay) {
  wl_display* display = gdk_wayland_display_get_wl_display(gdkDisplay);
  if (display == nullptr) return {};
  wl_event_queue* queue = wl_display_create_queue(display);
  if (queue == nullptr) return {};
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  if (wrapper == nullptr) {
    wl_event_queue_destroy(queue);
    return {};
  }
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_registry* registry = wl_display_get_registry(wrapper);
  Globals globals;
  wl_registry_add_listener(registry, &RegistryListener, &globals);
  // The first round trip announces the globals, the second what the bound
  // objects say about themselves.
  bool answered = wl_display_roundtrip_queue(display, queue) >= 0;
  if (answered && globals.xdgManager != nullptr) {
    for (auto& bound : globals.outputs) {
      if (bound->version >= WL_OUTPUT_NAME_SINCE_VERSION) continue;
      bound->xdgOutput = zxdg_output_manager_v1_get_xdg_output(globals.xdgManager, bound->output);
      zxdg_output_v1_add_listener(bound->xdgOutput, &XdgOutputListener, bound.get());
    }
  }
  answered = answered && wl_display_roundtrip_queue(display, queue) >= 0;

  std::vector<Output> outputs;
  if (answered) {
    for (const auto& bound : globals.outputs) {
      if (bound->hasMode) outputs.push_back(bound->seen);
    }
  }
  const bool ordered = globals.order != nullptr;
  const std::vector<std::string> order = globals.orderNames;
  Release(globals);
  wl_registry_destroy(registry);
  wl_proxy_wrapper_destroy(wrapper);
  wl_event_queue_destroy(queue);
  if (outputs.empty()) return {};

  const std::optional<Primary> primary = ordered ? FirstInOrder(order) : AskMutter();
  const Output& chosen = outputs[ChooseOutput(outputs, primary)];
  return DeviceSize(chosen.mode, chosen.transform);
}

Size measured;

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
  std::optional<Primary> found;
  GVariant* logicalMonitors = g_variant_get_child_value(state, 2);
  GVariantIter iter;
  g_variant_iter_init(&iter, logicalMonitors);
  std::int32_t x = 0;
  std::int32_t y = 0;
  double scale = 0;
  std::uint32_t transform = 0;
  gboolean isPrimary = FALSE;
  GVariantIter* monitors = nullptr;
  while (!found && g_variant_iter_next(&iter, "(iiduba(ssss)@a{sv})", &x, &y, &scale, &transform,
                                       &isPrimary, &monitors, nullptr)) {
    if (isPrimary) {
      Primary primary;
      primary.position = {{x, y}};
      const char* connector = nullptr;
      while (g_variant_iter_next(monitors, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr)) {
        primary.names.emplace_back(connector);
      }
      found = std::move(primary);
    }
    g_variant_iter_free(monitors);
  }
  g_variant_unref(logicalMonitors);
  return found;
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

const Size* PrimarySize(GdkDisplay* display) {
  if (display == nullptr || !GDK_IS_WAYLAND_DISPLAY(display)) return nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    measured = Measure(display);
  }
  return &measured;
}

const Size* AsPrimarySize(std::uintptr_t context) {
  return context == reinterpret_cast<std::uintptr_t>(&measured) ? &measured : nullptr;
}

}  // namespace Platform::Wayland
