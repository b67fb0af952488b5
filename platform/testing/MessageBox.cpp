// The double's message box: kept for the test to read, answered by a hook.

#include "platform/testing/Double.h"

namespace Platform {

using Double::Record;

int ShowMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                   std::uint32_t style) {
  Double::State& state = Record("ShowMessageBox");
  const Double::ShownBox box{owner, text, caption, style};
  state.Boxes.push_back(box);
  return state.Hook.ShowMessageBox(box);
}

}  // namespace Platform
