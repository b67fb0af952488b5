// The double's state, its defaults and the common set-ups; the operations
// are in the files named after their roles, as in the real layers.

#include "platform/testing/Double.h"

namespace Platform::Double {

namespace {

void Fill(State& s) {
  // A fresh State empties every log (Calls, Boxes, the caps lists, the faults) before the default
  // hooks are put back.
  s = State{};
  SetScreen(1920, 1080);
  SetArguments({u"velkor"});
  SetLocale(0x0409, u',', u'.');
  s.Hook.ShowMessageBox = [](const ShownBox&) { return 1; };
  s.Hook.UpperCaseBuffer = [](char16_t* buffer, std::uint32_t length) {
    // Only a to z move, by 32, so u'q' (0x71) becomes u'Q' (0x51); every other unit, accented
    // letters included, stays as it was.
    for (std::uint32_t i = 0; i < length; ++i)
      if (buffer[i] >= u'a' && buffer[i] <= u'z') buffer[i] = static_cast<char16_t>(buffer[i] - 32);
  };
  s.Hook.DebuggerClaimsFault = [] { return false; };
}

State& Storage() {
  static State state;
  static bool filled = false;
  if (!filled) {
    // The flag is set before Fill, because Fill's set-up helpers reach this state again through
    // Storage(), and with the flag still false they would start filling anew without end.
    filled = true;
    Fill(state);
  }
  return state;
}

// Writes the one unit and a terminating NUL and returns 2, the count with the terminator; a buffer
// of fewer than 2 units is left untouched and 0 comes back.
int WriteSetting(char16_t value, char16_t* buffer, int size) {
  if (size < 2) return 0;
  buffer[0] = value;
  buffer[1] = 0;
  return 2;
}

}  // namespace

State& Current() { return Storage(); }

State& Record(const char* name) {
  State& state = Storage();
  state.Calls.emplace_back(name);
  return state;
}

void Reset() { Fill(Storage()); }

void SetScreen(std::int32_t width, std::int32_t height) {
  Hooks& h = Storage().Hook;
  // The handles are fixed, so a test can check that ContextCaps and ReleaseContext were handed
  // what DesktopContext returned.
  h.DesktopWindow = [] { return WindowHandle{0x10}; };
  h.DesktopContext = [](WindowHandle) { return DeviceContext{0x20}; };
  h.ContextCaps = [width, height](DeviceContext, int index) {
    // After SetScreen(1920, 1080), HorizontalResolution gives 1920 and VerticalResolution gives
    // 1080; every other index gives 0.
    return index == HorizontalResolution ? width : index == VerticalResolution ? height : 0;
  };
  h.ReleaseContext = [](WindowHandle, DeviceContext) { return 1; };
}

void SetArguments(std::vector<std::u16string> arguments) {
  Storage().Hook.ProcessCommandLine = [arguments] {
    CommandLine line;
    line.Arguments = arguments;
    return line;
  };
}

void SetCommandLineText(std::u16string commandLine) {
  Storage().Hook.ProcessCommandLine = [commandLine] {
    CommandLine line;
    line.IsOneText = true;
    line.OneText = commandLine;
    return line;
  };
}

void SetLocale(std::uint32_t localeId, char16_t thousands, char16_t decimal) {
  Hooks& h = Storage().Hook;
  h.ThreadLocaleId = [localeId] { return localeId; };
  // The locale id passed in is ignored: both separators are answered the same for any locale, and
  // any other type gets 0.
  h.LocaleInfoText = [thousands, decimal](std::uint32_t, std::uint32_t type, char16_t* buffer,
                                          int size) {
    if (type == LocaleThousandsSeparator) return WriteSetting(thousands, buffer, size);
    if (type == LocaleDecimalSeparator) return WriteSetting(decimal, buffer, size);
    return 0;
  };
}

}  // namespace Platform::Double
