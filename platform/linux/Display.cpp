// The desktop and its measurement in device pixels: on Wayland the primary
// output's own mode; on X11 RandR's primary monitor, or, where the X server
// is Xwayland, the output of the compositor behind it.

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/linux/Linux.h"
#include "platform/linux/Toolkit.h"
#include "platform/linux/Wayland.h"
#include "platform/linux/X11.h"
#include "platform/linux/Xwayland.h"

namespace Platform {

namespace {

// Elsewhere (GDK's broadway backend) the toolkit's own monitor is all there
// is: its geometry, in units of its scale.
Linux::Size ToolkitMonitorSize(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return {};
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  return {geometry.width * scale, geometry.height * scale};
}

Linux::Size MeasureDesktop(GdkDisplay* display) {
  // On Wayland GDK names no primary and measures no device pixels; the
  // outputs themselves and the desktop shell tell both.
  if (Wayland::IsWaylandDisplay(display)) return Wayland::MeasureOnToolkitConnection(display);
  if (!X11::IsX11Display(display)) return ToolkitMonitorSize(display);
  // Xwayland's RandR may count logical pixels, the compositor behind it
  // device pixels. Without a compositor's socket, the X server is not asked.
  const std::vector<std::string> candidates = Xwayland::CandidateSockets();
  if (!candidates.empty() && X11::IsXwayland(display)) {
    if (const auto size = Xwayland::MeasureBehind(candidates, X11::MonitorRects(display))) {
      return *size;
    }
  }
  return X11::PrimaryMonitorSize(display);
}

}  // namespace

WindowHandle DesktopWindow() {
  GdkDisplay* display = Linux::OpenDisplay();
  if (display == nullptr) throw std::runtime_error("no display can be opened");
  return reinterpret_cast<WindowHandle>(display);
}

// Every context is the address of the one size measured for the run: the
// desktop is measured once, and a measurement that raised is made anew.
DeviceContext DesktopContext(WindowHandle desktop) {
  GdkDisplay* display = reinterpret_cast<GdkDisplay*>(desktop);
  if (display == nullptr) return 0;
  static bool measured = false;
  static Linux::Size size;
  if (!measured) {
    size = MeasureDesktop(display);
    measured = true;
  }
  return size.width > 0 && size.height > 0 ? reinterpret_cast<DeviceContext>(&size) : 0;
}

std::int32_t ContextCaps(DeviceContext context, int index) {
  if (context == 0) return 0;
  const Linux::Size& size = *reinterpret_cast<const Linux::Size*>(context);
  switch (index) {
    case HorizontalResolution:
      return size.width;
    case VerticalResolution:
      return size.height;
    default:
      return 0;
  }
}

int ReleaseContext(WindowHandle, DeviceContext) { return 1; }

}  // namespace Platform
