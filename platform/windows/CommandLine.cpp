// The command line: kernel32's one text.

#include "platform/Platform.h"
#include "platform/windows/Win32.h"

namespace Platform {

CommandLine ProcessCommandLine() {
  // Handed over whole: the program splits it by its own rules, which are not
  // those of CommandLineToArgvW.
  CommandLine line;
  line.IsOneText = true;
  line.OneText = Windows::Units(GetCommandLineW());
  return line;
}

}  // namespace Platform
