// The toolkit's start-up: GTK 3 on whichever window system GDK opens (X11
// or Wayland), with the accessibility bridge only where it can be reached.

#include <dbus/dbus.h>

#include <clocale>
#include <cstring>

#include "platform/linux/Linux.h"
#include "platform/linux/Toolkit.h"

namespace Platform::Linux {

namespace {

using OwnedMessage = Owned<DBusMessage, dbus_message_unref>;

// The accessibility bridge reaches its bus through the session bus. With no
// session bus configured it autolaunches one, and the accessibility daemons
// with it, which outlive this one-shot program; with a session bus that
// cannot provide the accessibility bus it prints a warning. In neither case
// can an assistive technology be listening, so the bridge stays off then.
// Connecting only to a configured address never autolaunches anything.
//
// The question goes over the session bus connection libdbus shares within
// the process, the one the bridge then finds open: asking costs a round
// trip, not a connection of its own.
DBusMessage* AskBus(DBusConnection* bus, const char* method, const char* name) {
  const OwnedMessage call(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                      DBUS_INTERFACE_DBUS, method));
  if (!call) return nullptr;
  if (name != nullptr &&
      !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  return dbus_connection_send_with_reply_and_block(bus, call.get(), 2000, nullptr);
}

bool NameOwned(DBusConnection* bus, const char* name) {
  const OwnedMessage reply(AskBus(bus, "NameHasOwner", name));
  dbus_bool_t owned = FALSE;
  return reply &&
         dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_BOOLEAN, &owned,
                               DBUS_TYPE_INVALID) &&
         owned;
}

bool NameActivatable(DBusConnection* bus, const char* name) {
  const OwnedMessage reply(AskBus(bus, "ListActivatableNames", nullptr));
  char** names = nullptr;
  int count = 0;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING,
                                       &names, &count, DBUS_TYPE_INVALID)) {
    return false;
  }
  bool found = false;
  for (int i = 0; i < count && !found; ++i) found = std::strcmp(names[i], name) == 0;
  dbus_free_string_array(names);
  return found;
}

bool AccessibilityBusReachable() {
  static constexpr const char* launcher = "org.a11y.Bus";
  if (g_getenv("AT_SPI_BUS_ADDRESS") != nullptr) return true;
  if (!SessionBusConfigured()) return false;
  const Owned<DBusConnection, dbus_connection_unref> bus(dbus_bus_get(DBUS_BUS_SESSION, nullptr));
  return bus && (NameOwned(bus.get(), launcher) || NameActivatable(bus.get(), launcher));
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
