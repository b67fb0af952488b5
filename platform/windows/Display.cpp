// The desktop and its measurement: user32 and gdi32.

#include "platform/Platform.h"
#include "platform/windows/Win32.h"

namespace Platform {

WindowHandle DesktopWindow() { return reinterpret_cast<WindowHandle>(GetDesktopWindow()); }

// The context GetDC gives must go back through ReleaseContext with this same window, since
// ReleaseDC pairs the two.
DeviceContext DesktopContext(WindowHandle desktop) {
  return reinterpret_cast<DeviceContext>(GetDC(reinterpret_cast<HWND>(desktop)));
}

std::int32_t ContextCaps(DeviceContext context, int index) {
  return GetDeviceCaps(reinterpret_cast<HDC>(context), index);
}

// ReleaseDC gives 1 when the context was released and 0 when it was not.
int ReleaseContext(WindowHandle desktop, DeviceContext context) {
  return ReleaseDC(reinterpret_cast<HWND>(desktop), reinterpret_cast<HDC>(context));
}

}  // namespace Platform
