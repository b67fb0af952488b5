// The double's process: a debugger by its hook, a raise to it that throws, a
// made-up module, and an end that throws so that a test sees it without the
// process ending.

#include "platform/testing/Double.h"

namespace Platform {

using Double::Record;

bool DebuggerClaimsFault() { return Record("DebuggerClaimsFault").Hook.DebuggerClaimsFault(); }

void RaiseFaultToDebugger(FaultCode code, const void* address) {
  Record("RaiseFault").RaisedFaults.push_back({code, address});
  throw Double::FaultRaised{code, address};
}

ModuleInfo ModuleOfAddress(const void* address) {
  Record("ModuleOfAddress");
  return ModuleInfo{u"velkor", reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t{0xFFFF}};
}

int ModuleNameAt(const void* address, char16_t* buffer, int size, std::uintptr_t& base) {
  Record("ModuleNameAt");
  base = reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t{0xFFFF};
  static constexpr char16_t Name[] = u"velkor";
  int length = 0;
  for (; Name[length] != u'\0' && length < size - 1; ++length) buffer[length] = Name[length];
  if (size > 0) buffer[length] = u'\0';
  return length;
}

void EndProcess(int exitCode) {
  Record("EndProcess");
  throw Double::ProcessEnded{exitCode};
}

}  // namespace Platform
