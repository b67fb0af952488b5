// The run from start-up to the end of the process, and the fault report when a fault escapes it.

#include <cstring>
#include <iterator>
#include <new>

#include "Velkor/Velkor.h"
#include "platform/Platform.h"

namespace Velkor {

namespace {

constexpr char16_t FaultCaption[] = u"Application Error";

struct FaultDetails {
  const char* Kind;
  const char* Message;
  const void* Address;
  Platform::FaultCode Code;
};

// The report's storage, owned from start-up: exhaustion at any point can
// neither shorten the report nor replace it.
char16_t ModuleName[256];
char16_t ReportBuffer[FaultReportCapacity];

void Run() {
  StartUp();
  const std::int32_t width = Toolz::ScreenWidth();
  const std::int32_t height = Toolz::ScreenHeight();
  Ratio = DisplayRatio(width, height);
  ScanRepresentations(Ratio);
  const Text message = BuildReportText(width, height, Ratio, RepresentationList, Toolz::IsSwedish());
  const Text title = ReportTitle(Toolz::IsSwedish());
  Toolz::ShowInformation(0, message, title);
}

void ShowFaultReport(const FaultDetails& fault) {
  std::uintptr_t base = 0;
  Platform::ModuleNameAt(fault.Address, ModuleName, static_cast<int>(std::size(ModuleName)), base);
  const std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(fault.Address) - base;
  ComposeFaultReport(ReportBuffer, std::size(ReportBuffer), fault.Kind, ModuleName, offset,
                     fault.Message);
  // The box converts or copies the text and may find memory short for it;
  // a second attempt costs nothing, the text being composed already.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      Platform::ShowMessageBox(0, ReportBuffer, FaultCaption, Platform::ErrorBoxStyle);
      return;
    } catch (const std::bad_alloc&) {
      // Not even the box: the exit code is all that is left to tell.
    }
  }
}

// Asked only after the run has unwound; a query that fails is taken as no
// debugger, so the report is shown.
bool DebuggerClaims() {
  try {
    return Platform::DebuggerClaimsFault();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

Platform::FaultCode CodeOf(const Toolz::Fault& fault) {
  using Platform::FaultCode;
  if (dynamic_cast<const Toolz::DivisionByZeroFault*>(&fault)) return FaultCode::DivisionByZero;
  if (dynamic_cast<const Toolz::InvalidOperationFault*>(&fault)) return FaultCode::InvalidOperation;
  if (dynamic_cast<const Toolz::OverflowFault*>(&fault)) return FaultCode::Overflow;
  if (dynamic_cast<const Toolz::OutOfMemoryFault*>(&fault)) return FaultCode::OutOfMemory;
  return FaultCode::Other;
}

// Returns the exit code. The fault is handled only after the run has
// unwound, so everything the run held is released first.
int GuardedRun() {
  FaultDetails fault{};
  try {
    Run();
    return 0;
  } catch (const Toolz::Fault& f) {
    fault = {f.Kind(), f.what(), f.Address(), CodeOf(f)};
  } catch (const std::bad_alloc&) {
    const Toolz::OutOfMemoryFault exhausted(Toolz::CallSite());
    fault = {exhausted.Kind(), exhausted.what(), exhausted.Address(),
             Platform::FaultCode::OutOfMemory};
  } catch (...) {
    // Nothing in the run raises anything else; report it rather than crash.
    fault = {"Fault", "", Toolz::CallSite(), Platform::FaultCode::Other};
  }
  // Raised outside every handler above, so nothing here catches it again.
  if (DebuggerClaims()) Platform::RaiseFaultToDebugger(fault.Code, fault.Address);
  ShowFaultReport(fault);
  return 1;
}

}  // namespace

std::size_t ComposeFaultReport(char16_t* buffer, std::size_t size, const char* kind,
                               const char16_t* module, std::uintptr_t offset,
                               const char* message) {
  if (size == 0) return 0;
  static constexpr char16_t Hex[] = u"0123456789ABCDEF";
  // At least 8 digits, at most as many as the offset has: a shift by the
  // whole width of a 32-bit offset is undefined.
  const int widest = 2 * static_cast<int>(sizeof offset);
  int digits = 8;
  while (digits < widest && (offset >> (4 * digits)) != 0) ++digits;
  const std::size_t messageLength = std::strlen(message);
  const bool closingStop = messageLength != 0 && message[messageLength - 1] != '.';
  // " at " digits ".\r\n" message [.] "\r\n"
  const std::size_t tail = 4 + static_cast<std::size_t>(digits) + 3 + messageLength +
                           (closingStop ? 1 : 0) + 2;
  const std::size_t last = size - 1;  // the NUL's place
  std::size_t at = 0;
  const auto put = [&](char16_t unit) {
    if (at < last) buffer[at++] = unit;
  };
  const auto putAscii = [&](const char* s) {
    while (*s != '\0') put(static_cast<char16_t>(static_cast<unsigned char>(*s++)));
  };
  putAscii("Exception ");
  putAscii(kind);
  putAscii(" in module ");
  const std::size_t moduleRoom = at + tail < last ? last - at - tail : 0;
  for (std::size_t i = 0; module[i] != u'\0' && i < moduleRoom; ++i) {
    // A surrogate pair goes whole or not at all.
    if (module[i] >= 0xD800 && module[i] <= 0xDBFF && i + 1 >= moduleRoom) break;
    put(module[i]);
  }
  putAscii(" at ");
  for (int i = digits - 1; i >= 0; --i) put(Hex[(offset >> (4 * i)) & 0xF]);
  putAscii(".\r\n");
  putAscii(message);
  if (closingStop) put(u'.');
  putAscii("\r\n");
  buffer[at] = u'\0';
  return at;
}

Text FaultReportText(const char* kind, const Text& module, std::uintptr_t offset,
                     const char* message) {
  // Room for all of it, so that only the heap-free report ever cuts short.
  Text text(std::strlen(kind) + module.size() + std::strlen(message) + 48, u'\0');
  text.resize(ComposeFaultReport(text.data(), text.size() + 1, kind, module.c_str(), offset,
                                 message));
  return text;
}

void StartUp() {
  Toolz::LoadStartupLocaleId();
  Toolz::LoadFormatSettings();
}

void RunReport() {
  const int exitCode = GuardedRun();
  // Assigning an empty text may keep the old characters; a swap frees them.
  Text().swap(RepresentationList);
  Platform::EndProcess(exitCode);
}

}  // namespace Velkor
