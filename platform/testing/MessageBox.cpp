// The double's message box: kept for the test to read, answered by a hook.

#include "platform/testing/Double.h"

#include <algorithm>
#include <iterator>

namespace Platform {

using Double::Record;

int ShowMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                   std::uint32_t style) {
  Double::State& state = Record("ShowMessageBox");
  const std::size_t room = std::size(state.OfferedText) - 1;
  std::size_t length = 0;
  while (length < room && text[length] != u'\0') ++length;
  std::copy(text, text + length, state.OfferedText);
  state.OfferedText[length] = u'\0';
  const Double::ShownBox box{owner, text, caption, style};
  state.Boxes.push_back(box);
  return state.Hook.ShowMessageBox(box);
}

}  // namespace Platform
