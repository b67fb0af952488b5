// Started by RaiseFaultTest: raises a fault the way the program leaves one
// to a debugger, and reports what a vectored handler, the first to see any
// exception, was given. A debugger cannot be attached under Wine in a test;
// "debugged" sets the flag IsDebuggerPresent reads, so the raise takes the
// path it takes with one (Wine then offers the exception to the debugger
// first, finds none and dispatches it).
//
//   RaiseFaultChild raise KIND [debugged]   KIND: the FaultCode as a number
//   RaiseFaultChild claims [debugged]       prints DebuggerClaimsFault()
//   RaiseFaultChild system                  what RtlRaiseException and
//                                           RaiseException report as the address
//
// Output: "name value" lines, numbers in hex.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "platform/windows/Win32.h"

#include <winternl.h>

namespace {

constexpr UINT HandlerSaw = 0x5A;

// Stands for the code address a fault records: inside this module, and not
// where the raise happens.
[[gnu::noinline]] void FaultSite() { std::puts(""); }
const void* Marker() { return reinterpret_cast<const char*>(&FaultSite) + 4; }

bool InOwnModule(const void* address) {
  HMODULE module = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module) &&
         module == GetModuleHandleW(nullptr);
}

// Where the context continues: its instruction pointer.
const void* ResumeAddress(const CONTEXT& context) {
#ifdef _WIN64
  return reinterpret_cast<const void*>(context.Rip);
#else
  return reinterpret_cast<const void*>(context.Eip);
#endif
}

LONG CALLBACK ReportAndEnd(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  std::printf("code %08lx\n", record.ExceptionCode);
  std::printf("flags %08lx\n", record.ExceptionFlags);
  std::printf("address %p\n", record.ExceptionAddress);
  std::printf("marker %p\n", Marker());
  std::printf("parameters %lu\n", record.NumberParameters);
  // The context the search walks from: this module's own frame.
  std::printf("context-in-module %d\n",
              InOwnModule(ResumeAddress(*exception->ContextRecord)) ? 1 : 0);
  std::fflush(stdout);
  ExitProcess(HandlerSaw);
}

// For "system": notes the address and lets execution go on.
const void* seenAddress = nullptr;
LONG CALLBACK NoteAndContinue(EXCEPTION_POINTERS* exception) {
  if (exception->ExceptionRecord->ExceptionCode != 0xE0000042) return EXCEPTION_CONTINUE_SEARCH;
  seenAddress = exception->ExceptionRecord->ExceptionAddress;
  return EXCEPTION_CONTINUE_EXECUTION;
}

using RtlRaise = void(WINAPI*)(EXCEPTION_RECORD*);

// The process environment block, from the thread's block. GCC takes the
// header's segment-relative read for an access to an empty array.
PEB* OwnProcessBlock() {
#ifdef __GNUC__
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
  return NtCurrentTeb()->ProcessEnvironmentBlock;
#ifdef __GNUC__
#pragma GCC diagnostic pop
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const bool debugged = argc > 2 && std::strcmp(argv[argc - 1], "debugged") == 0;
  if (debugged) OwnProcessBlock()->BeingDebugged = TRUE;

  if (std::strcmp(argv[1], "claims") == 0) {
    std::printf("claims %d\n", Platform::DebuggerClaimsFault() ? 1 : 0);
    return 0;
  }
  if (std::strcmp(argv[1], "system") == 0) {
    AddVectoredExceptionHandler(1, &NoteAndContinue);
    EXCEPTION_RECORD record{};
    record.ExceptionCode = 0xE0000042;
    record.ExceptionAddress = const_cast<void*>(Marker());
    const auto rtlRaise = reinterpret_cast<RtlRaise>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlRaiseException")));
    rtlRaise(&record);
    std::printf("rtl-kept-address %d\n", seenAddress == Marker() ? 1 : 0);
    std::printf("rtl-address-in-module %d\n", InOwnModule(seenAddress) ? 1 : 0);
    RaiseException(0xE0000042, 0, 0, nullptr);
    std::printf("raise-address-in-module %d\n", InOwnModule(seenAddress) ? 1 : 0);
    return 0;
  }
  if (std::strcmp(argv[1], "raise") == 0 && argc > 2) {
    const auto kind = static_cast<Platform::FaultCode>(std::strtol(argv[2], nullptr, 10));
    AddVectoredExceptionHandler(1, &ReportAndEnd);
    Platform::RaiseFaultToDebugger(kind, Marker());
  }
  return 2;
}
