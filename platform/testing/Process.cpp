// The double's process: a debugger by its hook, a made-up module, and an end
// that throws so that a test sees it without the process ending.

#include "platform/testing/Double.h"

namespace Platform {

using Double::Record;

bool DebuggerClaimsFault() { return Record("DebuggerClaimsFault").Hook.DebuggerClaimsFault(); }

ModuleInfo ModuleOfAddress(const void* address) {
  Record("ModuleOfAddress");
  return ModuleInfo{u"velkor", reinterpret_cast<std::uintptr_t>(address) & ~std::uintptr_t{0xFFFF}};
}

void EndProcess(int exitCode) {
  Record("EndProcess");
  throw Double::ProcessEnded{exitCode};
}

}  // namespace Platform
