// The toolkit's start-up: GTK 3 on whichever window system GDK opens (X11
// or Wayland), with the accessibility bridge only where it can be reached.

#include <dbus/dbus.h>

#include <clocale>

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
// Where the bus can be had, its address is handed to the bridge in
// AT_SPI_BUS_ADDRESS, the first place it looks: it then neither opens an X
// connection of its own to read the address from the root window nor asks
// the launcher again. The question goes over the session bus connection
// libdbus shares within the process, which the bridge finds open.
bool PassAccessibilityBusAddress() {
  static constexpr const char* variable = "AT_SPI_BUS_ADDRESS";
  if (g_getenv(variable) != nullptr) return true;
  if (!SessionBusConfigured()) return false;
  const Owned<DBusConnection, dbus_connection_unref> bus(dbus_bus_get(DBUS_BUS_SESSION, nullptr));
  if (!bus) return false;
  // Starts the launcher where it is not running yet, as the bridge would.
  const OwnedMessage call(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                       "org.a11y.Bus", "GetAddress"));
  if (!call) return false;
  const OwnedMessage reply(dbus_connection_send_with_reply_and_block(
      bus.get(), call.get(), DBUS_TIMEOUT_USE_DEFAULT, nullptr));
  const char* address = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_STRING, &address,
                                       DBUS_TYPE_INVALID) ||
      address[0] == '\0') {
    return false;
  }
  return g_setenv(variable, address, TRUE);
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
  if (g_getenv("NO_AT_BRIDGE") == nullptr && !PassAccessibilityBusAddress()) {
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
