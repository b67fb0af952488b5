// The desktop and its measurement in device pixels: on Wayland the primary
// output's own mode, on X11 GDK's primary monitor.

#include <stdexcept>

#include "platform/Platform.h"
#include "platform/linux/Toolkit.h"
#include "platform/linux/Wayland.h"

namespace Platform {

WindowHandle DesktopWindow() {
  GdkDisplay* display = Linux::OpenDisplay();
  if (display == nullptr) throw std::runtime_error("no display can be opened");
  return reinterpret_cast<WindowHandle>(display);
}

DeviceContext DesktopContext(WindowHandle desktop) {
  GdkDisplay* display = reinterpret_cast<GdkDisplay*>(desktop);
  if (display == nullptr) return 0;
  // On Wayland GDK names no primary and measures no device pixels; the
  // outputs themselves and the desktop shell tell both.
  if (const Wayland::Size* size = Wayland::PrimarySize(display)) {
    return size->width > 0 && size->height > 0 ? reinterpret_cast<DeviceContext>(size) : 0;
  }
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  return reinterpret_cast<DeviceContext>(monitor);
}

std::int32_t ContextCaps(DeviceContext context, int index) {
  if (const Wayland::Size* size = Wayland::AsPrimarySize(context)) {
    return index == HorizontalResolution ? size->width
           : index == VerticalResolution ? size->height
                                         : 0;
  }
  GdkMonitor* monitor = reinterpret_cast<GdkMonitor*>(context);
  if (monitor == nullptr) return 0;
  GdkRectangle geometry{};
  gdk_monitor_get_geometry(monitor, &geometry);
  // GDK measures in scaled units; the size wanted is in device pixels.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  switch (index) {
    case HorizontalResolution:
      return geometry.width * scale;
    case VerticalResolution:
      return geometry.height * scale;
    default:
      return 0;
  }
}

int ReleaseContext(WindowHandle, DeviceContext) { return 1; }

}  // namespace Platform
