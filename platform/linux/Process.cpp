// The process: debugger detection, module lookup and ending.

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Platform.h"
#include "platform/linux/Linux.h"

namespace Platform {

// No Linux tracer claims a C++ fault: strace and ltrace only watch, and gdb
// stops at the throw if asked to, not at the report. So the report never
// steps aside, tracer or not.
bool DebuggerClaimsFault() { return false; }

// Never called, since no debugger claims a fault here; ends the process
// abnormally rather than pretend to have raised something.
void RaiseFaultToDebugger(FaultCode, const void*) { std::abort(); }

namespace {

// UTF-8 into UTF-16 without the heap, by the rules of Linux::FromUtf8.
// Stops when the buffer (its NUL kept free) is full, never inside a
// surrogate pair.
int DecodeInto(const char* bytes, std::size_t count, char16_t* buffer, int size) {
  int written = 0;
  for (std::size_t i = 0; i < count;) {
    char32_t c = 0;
    const std::size_t used = Linux::DecodeUtf8(bytes + i, count - i, c);
    char16_t units[2];
    const std::size_t length = Linux::EncodeUtf16(c, units);
    if (written + static_cast<int>(length) > size - 1) break;
    for (std::size_t k = 0; k < length; ++k) buffer[written++] = units[k];
    i += used;
  }
  buffer[written] = u'\0';
  return written;
}

}  // namespace

int ModuleNameAt(const void* address, char16_t* buffer, int size, std::uintptr_t& base) {
  base = 0;
  if (size < 1) return 0;
  buffer[0] = u'\0';
  Dl_info info{};
  const char* path = nullptr;
  if (dladdr(address, &info) != 0) {
    base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    if (info.dli_fname != nullptr && info.dli_fname[0] != '\0') path = info.dli_fname;
  }
  char own[PATH_MAX];
  if (path == nullptr) {  // the main program may be listed without a name
    const ssize_t length = readlink("/proc/self/exe", own, sizeof own - 1);
    if (length <= 0) return 0;
    own[length] = '\0';
    path = own;
  }
  const char* slash = std::strrchr(path, '/');
  const char* name = slash == nullptr ? path : slash + 1;
  return DecodeInto(name, std::strlen(name), buffer, size);
}

ModuleInfo ModuleOfAddress(const void* address) {
  // A file name has at most NAME_MAX bytes, and never more UTF-16 units.
  char16_t name[NAME_MAX + 1];
  ModuleInfo module;
  const int length = ModuleNameAt(address, name, NAME_MAX + 1, module.Base);
  module.FileName.assign(name, static_cast<std::size_t>(length));
  return module;
}

void EndProcess(int exitCode) {
  std::fflush(nullptr);
  std::exit(exitCode);
}

}  // namespace Platform
