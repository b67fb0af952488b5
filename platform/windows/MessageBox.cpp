// The message box: user32's own, with the styles passed through unchanged.

#include "platform/Platform.h"
#include "platform/windows/Win32.h"

namespace Platform {

int ShowMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                   std::uint32_t style) {
  return MessageBoxW(reinterpret_cast<HWND>(owner), Windows::Wide(text), Windows::Wide(caption),
                     style);
}

}  // namespace Platform
