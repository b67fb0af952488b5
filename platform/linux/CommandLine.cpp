// The command line: main's arguments, decoded in the locale's character set.

#include <locale.h>

#include "platform/Platform.h"
#include "platform/linux/Linux.h"

namespace Platform::Linux {

namespace {

// The count and vector KeepArguments stored; until it is called they stay zero and null, so
// ProcessCommandLine yields no arguments and never reads the vector.
int keptCount = 0;
char** keptArguments = nullptr;

}  // namespace

void KeepArguments(int argc, char** argv) {
  keptCount = argc;
  keptArguments = argv;
}

}  // namespace Platform::Linux

namespace Platform {

CommandLine ProcessCommandLine() {
  CommandLine line;
  line.Arguments.reserve(static_cast<std::size_t>(Linux::keptCount));
  // The environment's LC_CTYPE; if it cannot be loaded, newlocale gives null and each argument is
  // decoded as UTF-8 instead.
  const locale_t ctype = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  // A null entry ends the list even before keptCount, as argv's terminator does.
  for (int i = 0; i < Linux::keptCount && Linux::keptArguments[i] != nullptr; ++i) {
    const std::string_view bytes = Linux::keptArguments[i];
    line.Arguments.push_back(ctype == static_cast<locale_t>(nullptr)
                                 ? Linux::FromUtf8(bytes)
                                 : Linux::DecodeInCharacterSet(bytes, ctype));
  }
  // Freed only when newlocale succeeded; the null fallback owns nothing.
  if (ctype != static_cast<locale_t>(nullptr)) freelocale(ctype);
  return line;
}

}  // namespace Platform
