// The process: debugger detection, module lookup and ending: kernel32.

#include <string>

#include "platform/Platform.h"
#include "platform/windows/Win32.h"

namespace Platform {

bool DebuggerClaimsFault() { return IsDebuggerPresent() != 0; }

namespace {

// A fault of no kind the system names: an application's own code (the
// customer bit set), error severity.
constexpr DWORD OtherFault = 0xE0000001;

DWORD ExceptionCodeOf(FaultCode code) {
  switch (code) {
    case FaultCode::DivisionByZero:
      return EXCEPTION_FLT_DIVIDE_BY_ZERO;
    case FaultCode::InvalidOperation:
      return EXCEPTION_FLT_INVALID_OPERATION;
    case FaultCode::Overflow:
      return EXCEPTION_FLT_OVERFLOW;
    case FaultCode::OutOfMemory:
      return STATUS_NO_MEMORY;
    case FaultCode::Other:
      break;
  }
  return OtherFault;
}

using RaiseEntry = LONG(WINAPI*)(EXCEPTION_RECORD*, CONTEXT*, BOOLEAN);

}  // namespace

void RaiseFaultToDebugger(FaultCode code, const void* address) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = ExceptionCodeOf(code);
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = const_cast<void*>(address);
  // On x64, RtlRaiseException overwrites the record's address with its
  // caller's, and RaiseException, which calls it, so names a place inside
  // the system's library. The system call under both keeps the address as
  // given, tells an attached debugger first and then dispatches as for a
  // trap; the context is this frame's own, so the stack still walks. Found
  // at run time: the program imports nothing from ntdll.
  static CONTEXT context;  // large, and the stack may be short by now
  RtlCaptureContext(&context);
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC entry = ntdll == nullptr ? nullptr : GetProcAddress(ntdll, "NtRaiseException");
  if (entry != nullptr) {
    const auto raise = reinterpret_cast<RaiseEntry>(reinterpret_cast<void (*)()>(entry));
    raise(&record, &context, TRUE);
  }
  // Not raised that way: the same code, the address as the one parameter.
  const ULONG_PTR where = reinterpret_cast<ULONG_PTR>(address);
  RaiseException(record.ExceptionCode, EXCEPTION_NONCONTINUABLE, 1, &where);
  ExitProcess(record.ExceptionCode);
}

int ModuleNameAt(const void* address, char16_t* buffer, int size, std::uintptr_t& base) {
  base = 0;
  if (size < 1) return 0;
  buffer[0] = u'\0';
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module))
    return 0;
  base = reinterpret_cast<std::uintptr_t>(module);
  // The longest path the system knows, in storage of its own: the stack may
  // be short when this is asked.
  static wchar_t path[32768];
  const DWORD length = GetModuleFileNameW(module, path, 32768);
  if (length == 0 || length >= 32768) return 0;
  DWORD start = length;
  while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') --start;
  int written = 0;
  for (DWORD i = start; i < length && written < size - 1; ++i) {
    // A surrogate pair is kept whole or left out.
    const bool lead = path[i] >= 0xD800 && path[i] <= 0xDBFF;
    if (lead && written + 2 > size - 1) break;
    buffer[written++] = static_cast<char16_t>(path[i]);
  }
  buffer[written] = u'\0';
  return written;
}

ModuleInfo ModuleOfAddress(const void* address) {
  // A file name has at most MAX_PATH units, whatever the length of its path.
  char16_t name[MAX_PATH + 1];
  ModuleInfo module;
  const int length = ModuleNameAt(address, name, MAX_PATH + 1, module.Base);
  module.FileName.assign(name, static_cast<std::size_t>(length));
  return module;
}

void EndProcess(int exitCode) { ExitProcess(static_cast<UINT>(exitCode)); }

}  // namespace Platform
