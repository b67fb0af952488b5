// A fault left to a debugger, as the system dispatches it: RaiseFaultChild
// raises it through the platform layer and reports what its vectored
// handler saw. No debugger can be attached here; the child's "debugged"
// setting makes IsDebuggerPresent true, so Wine offers the exception to a
// debugger first, as Windows would, before the handler sees it.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "platform/Platform.h"
#include "tests/windows/ChildProcess.h"

namespace {

using Fields = std::map<std::string, std::string>;

constexpr unsigned long HandlerSaw = 0x5A;

Fields RunRaiseChild(const std::u16string& arguments, unsigned long* exitCode = nullptr) {
  const WindowsTests::ChildResult child =
      WindowsTests::RunChild(L"RaiseFaultChild.exe", u"RaiseFaultChild " + arguments);
  EXPECT_TRUE(child.Started);
  if (exitCode != nullptr) *exitCode = child.ExitCode;
  Fields fields;
  std::istringstream lines(child.Output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t space = line.find(' ');
    if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
  }
  return fields;
}

TEST(RaiseFaultToDebugger, TheHandlerSeesTheFaultsCodeAndAddress) {
  struct Case {
    Platform::FaultCode kind;
    const char* code;
  } cases[] = {
      {Platform::FaultCode::DivisionByZero, "c000008e"},    // EXCEPTION_FLT_DIVIDE_BY_ZERO
      {Platform::FaultCode::InvalidOperation, "c0000090"},  // EXCEPTION_FLT_INVALID_OPERATION
      {Platform::FaultCode::OutOfMemory, "c0000017"},       // STATUS_NO_MEMORY
      {Platform::FaultCode::Overflow, "c0000091"},          // EXCEPTION_FLT_OVERFLOW
      {Platform::FaultCode::Other, "e0000001"},             // an application's own
  };
  for (const Case& c : cases) {
    for (const char16_t* setting : {u"", u" debugged"}) {
      const std::u16string arguments =
          u"raise " + std::u16string(1, static_cast<char16_t>(u'0' + static_cast<int>(c.kind))) +
          setting;
      SCOPED_TRACE(std::string(c.code) + (*setting != u'\0' ? ", debugged" : ""));
      unsigned long exitCode = 0;
      Fields seen = RunRaiseChild(arguments, &exitCode);
      EXPECT_EQ(exitCode, HandlerSaw) << "the handler never saw the exception";
      EXPECT_EQ(seen["code"], c.code);
      EXPECT_FALSE(seen["marker"].empty());
      EXPECT_EQ(seen["address"], seen["marker"]) << "the fault's own address";
      EXPECT_EQ(seen["flags"], "00000001") << "EXCEPTION_NONCONTINUABLE";
      EXPECT_EQ(seen["context-in-module"], "1") << "the search starts from the program's frame";
    }
  }
}

TEST(RaiseFaultToDebugger, TheDebuggerQueryIsIsDebuggerPresent) {
  EXPECT_EQ(RunRaiseChild(u"claims")["claims"], "0");
  EXPECT_EQ(RunRaiseChild(u"claims debugged")["claims"], "1");
}

// Why the platform does not raise through the documented calls: on x64 they
// report an address of their own, not the one a record gives.
TEST(RaiseFaultToDebugger, TheDocumentedCallsReportAnAddressOfTheirOwn) {
  Fields seen = RunRaiseChild(u"system");
  EXPECT_EQ(seen["rtl-kept-address"], "0");
  EXPECT_EQ(seen["rtl-address-in-module"], "1") << "its caller's, in the program";
  EXPECT_EQ(seen["raise-address-in-module"], "0") << "inside the system's own library";
}

}  // namespace
