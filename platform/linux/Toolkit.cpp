// The toolkit's start-up: GTK 3 on whichever window system GDK opens (X11
// or Wayland), with the accessibility bridge only where it can be reached.

#include <clocale>

#include "platform/linux/Linux.h"
#include "platform/linux/Toolkit.h"

namespace Platform::Linux {

namespace {

// The accessibility bridge reaches its bus through the session bus. With no
// session bus configured it autolaunches one, and the accessibility daemons
// with it, which outlive this one-shot program; with a session bus that
// cannot provide the accessibility bus it prints a warning. In neither case
// can an assistive technology be listening, so the bridge stays off then.
// Connecting only to a configured address never autolaunches anything.
GVariant* AskBus(GDBusConnection* bus, const char* method, GVariant* arguments) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", method, arguments, nullptr,
                                     G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
}

bool AccessibilityBusReachable() {
  static constexpr const char* launcher = "org.a11y.Bus";
  if (g_getenv("AT_SPI_BUS_ADDRESS") != nullptr) return true;
  if (!SessionBusConfigured()) return false;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return false;
  bool reachable = false;
  if (GVariant* reply = AskBus(bus, "NameHasOwner", g_variant_new("(s)", launcher))) {
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    reachable = owned;
    g_variant_unref(reply);
  }
  if (!reachable) {
    if (GVariant* reply = AskBus(bus, "ListActivatableNames", nullptr)) {
      GVariantIter* names = nullptr;
      const char* name = nullptr;
      g_variant_get(reply, "(as)", &names);
      while (!reachable && g_variant_iter_next(names, "&s", &name)) {
        reachable = g_strcmp0(name, launcher) == 0;
      }
      g_variant_iter_free(names);
      g_variant_unref(reply);
    }
  }
  g_object_unref(bus);
  return reachable;
}

}  // namespace

bool SessionBusConfigured() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return true;
  char path[SocketPathSize];
  return SocketPath("bus", g_getenv("XDG_RUNTIME_DIR"), path) && IsSocket(path);
}

// GTK is initialised once; a display that could not be opened stays
// unavailable for the rest of the run. Should a step before it fail or be
// cut short, the next caller takes it again, so that a fault report still
// finds its display.
GdkDisplay* OpenDisplay() {
  static bool tried = false;
  static GdkDisplay* display = nullptr;
  if (tried) return display;
  if (g_getenv("NO_AT_BRIDGE") == nullptr && !AccessibilityBusReachable()) {
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
  }
  // The toolkit would set the C library's locale itself and, like fontconfig,
  // warn when the environment names one that cannot be loaded. Our own texts
  // read the environment directly, so a quiet Unicode fallback loses nothing.
  if (std::setlocale(LC_ALL, "") == nullptr) {
    std::setlocale(LC_ALL, "C.UTF-8");
    g_setenv("FC_LANG", "en", FALSE);
  }
  gtk_disable_setlocale();
  tried = true;
  if (gtk_init_check(nullptr, nullptr)) display = gdk_display_get_default();
  return display;
}

}  // namespace Platform::Linux
