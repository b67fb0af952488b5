// The whole run on the platform double: the order of calls, the box, the
// fault report and the exit code.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <new>
#include <string>

#include "tests/support/TestSupport.h"
#include "Velkor/Velkor.h"
#include "platform/testing/Double.h"

namespace {

namespace Double = Platform::Double;
using Strings = std::vector<std::string>;

class Run : public TestSupport::HelperState {
 protected:
  void SetUp() override {
    HelperState::SetUp();
    Double::Reset();
  }
  // Runs the whole program against the double and returns its exit code.
  static int RunToExit() {
    try {
      Velkor::RunReport();
    } catch (const Double::ProcessEnded& ended) {
      return ended.ExitCode;
    }
    ADD_FAILURE() << "the run returned";
    return -1;
  }
  static Double::State& Platform() { return Double::Current(); }
};

TEST_F(Run, CallsInOrderAndEndsWithZero) {
  Double::SetArguments({u"velkor"});
  EXPECT_EQ(RunToExit(), 0);
  const Strings expected = {
      "ThreadLocaleId", "ThreadLocaleId", "LocaleInfoText", "LocaleInfoText",       // start-up
      "DesktopWindow", "DesktopContext", "ContextCaps", "DesktopWindow", "ReleaseContext",
      "DesktopWindow", "DesktopContext", "ContextCaps", "DesktopWindow", "ReleaseContext",
      "ProcessCommandLine",                                                         // the sentence
      "ProcessCommandLine",                                                         // the title
      "ProcessCommandLine", "ShowMessageBox",                                       // the caption
      "EndProcess"};
  // Upper-casing happens only while matching switches; none here.
  EXPECT_EQ(Platform().Calls, expected);
  ASSERT_EQ(Platform().Boxes.size(), 1u);
  EXPECT_EQ(Platform().Boxes[0].Caption, u"" VELKOR_TITLE_ENGLISH);
  EXPECT_EQ(Platform().Boxes[0].Text,
            u"1,920 \u00d7 1,080 = 1.78:1.\r\n\r\nThe most common representations of this aspect "
            u"ratio are: 16:9, 32:18.");
  EXPECT_EQ(Platform().Boxes[0].Style, 0x40u);
  EXPECT_TRUE(Velkor::RepresentationList.empty()) << "released at shutdown";
}

TEST_F(Run, LanguageAndSeparatorsComeFromTheStartUpLocale) {
  Double::SetLocale(0x041D, u'\u202f', u',');
  Double::SetScreen(1280, 1024);
  EXPECT_EQ(RunToExit(), 0);
  ASSERT_EQ(Platform().Boxes.size(), 1u);
  EXPECT_EQ(Platform().Boxes[0].Caption, u"" VELKOR_TITLE_SWEDISH);
  EXPECT_EQ(Platform().Boxes[0].Text,
            u"1\u202f280 \u00d7 1\u202f024 = 1,25:1.\r\n\r\nDem vanligaste representationerna av "
            u"detta bildf\u00f6rh\u00e5llande \u00e4r: 5:4, 10:8, 15:12, 20:16, 25:20, 30:24.");
}

TEST_F(Run, SwitchesOverrideTheLocaleForSentenceAndTitleAlike) {
  struct Case {
    std::u16string argument;
    std::uint32_t locale;
    std::u16string title, text;
  } cases[] = {
      {u"/SWEDISH", 0x0409, u"" VELKOR_TITLE_SWEDISH,
       u"1,920 \u00d7 1,080 = 1.78:1.\r\n\r\nDem vanligaste representationerna av detta "
       u"bildf\u00f6rh\u00e5llande \u00e4r: 16:9, 32:18."},
      {u"/english", 0x041D, u"" VELKOR_TITLE_ENGLISH,
       u"1,920 \u00d7 1,080 = 1.78:1.\r\n\r\nThe most common representations of this aspect "
       u"ratio are: 16:9, 32:18."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TestSupport::Printable(c.argument));
    Double::Reset();
    Double::SetArguments({u"velkor", c.argument});
    Double::SetLocale(c.locale, u',', u'.');
    EXPECT_EQ(RunToExit(), 0);
    ASSERT_EQ(Platform().Boxes.size(), 1u);
    EXPECT_EQ(Platform().Boxes[0].Caption, c.title);
    EXPECT_EQ(Platform().Boxes[0].Text, c.text);
  }
}

TEST_F(Run, ABoxThatCannotBeShownStillEndsWithZero) {
  Platform().Hook.ShowMessageBox = [](const Double::ShownBox&) { return 0; };
  EXPECT_EQ(RunToExit(), 0);
  EXPECT_EQ(Platform().Boxes.size(), 1u);
}

TEST_F(Run, FailedQueriesEndInTheFaultReport) {
  struct Case {
    std::int32_t width, height;
    const char16_t* kind;
    const char16_t* message;
  } cases[] = {
      {1920, 0, u"DivisionByZeroFault", u"Floating point division by zero.\r\n"},
      {0, 1080, u"DivisionByZeroFault", u"Floating point division by zero.\r\n"},
      {0, 0, u"InvalidOperationFault", u"Invalid floating point operation.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    Double::Reset();
    Double::SetScreen(c.width, c.height);
    EXPECT_EQ(RunToExit(), 1);
    ASSERT_EQ(Platform().Boxes.size(), 1u) << "only the fault report, never the information box";
    const Double::ShownBox& box = Platform().Boxes[0];
    EXPECT_EQ(box.Caption, u"Application Error");
    EXPECT_EQ(box.Style, 0x2010u);
    EXPECT_EQ(box.Owner, 0u);
    EXPECT_EQ(box.Text.rfind(std::u16string(u"Exception ") + c.kind + u" in module velkor at ", 0), 0u)
        << TestSupport::Printable(box.Text);
    const std::size_t at = box.Text.find(u" at ");
    EXPECT_EQ(box.Text.substr(at + 12, 3), u".\r\n");  // eight hex digits
    EXPECT_EQ(box.Text.substr(at + 15), c.message);
    EXPECT_TRUE(Velkor::RepresentationList.empty());
  }
}

TEST_F(Run, MemoryExhaustionIsReportedAsOutOfMemory) {
  Platform().Hook.ProcessCommandLine = []() -> Platform::CommandLine { throw std::bad_alloc(); };
  EXPECT_EQ(RunToExit(), 1);
  ASSERT_EQ(Platform().Boxes.size(), 1u);
  EXPECT_EQ(Platform().Boxes[0].Text.rfind(u"Exception OutOfMemoryFault in module velkor at ", 0), 0u);
  EXPECT_NE(Platform().Boxes[0].Text.find(u"\r\nOut of memory.\r\n"), std::u16string::npos);
}

// With a debugger attached, each fault is handed to the platform, with its
// kind and the address the report would have named, instead of the report.
TEST_F(Run, ADebuggerIsHandedEachFaultInsteadOfTheReport) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    Platform::FaultCode code;
    const void* address;  // where the fault is raised, when known beforehand
  };
  const auto addressOf = [](std::int32_t width, std::int32_t height) -> const void* {
    try {
      Velkor::DisplayRatio(width, height);
    } catch (const Toolz::Fault& fault) {
      return fault.Address();
    }
    return nullptr;
  };
  const Case cases[] = {
      {"division by zero", [] { Double::SetScreen(1920, 0); }, Platform::FaultCode::DivisionByZero,
       addressOf(1920, 0)},
      {"invalid operation", [] { Double::SetScreen(0, 0); }, Platform::FaultCode::InvalidOperation,
       addressOf(0, 0)},
      {"exhaustion",
       [] {
         Platform().Hook.ProcessCommandLine = []() -> Platform::CommandLine {
           throw std::bad_alloc();
         };
       },
       Platform::FaultCode::OutOfMemory, nullptr},
      {"something else",
       [] { Platform().Hook.ProcessCommandLine = []() -> Platform::CommandLine { throw 7; }; },
       Platform::FaultCode::Other, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a debugger: the report, whose offset the raised address must match.
    Double::Reset();
    c.setUp();
    EXPECT_EQ(RunToExit(), 1);
    ASSERT_EQ(Platform().Boxes.size(), 1u);
    const std::u16string& report = Platform().Boxes[0].Text;
    const std::size_t at = report.find(u" at ");
    ASSERT_NE(at, std::u16string::npos);
    const std::uintptr_t offset =
        std::stoull(TestSupport::Printable(report.substr(at + 4, 8)), nullptr, 16);

    Double::Reset();
    c.setUp();
    Platform().Hook.DebuggerClaimsFault = [] { return true; };
    try {
      Velkor::RunReport();
      ADD_FAILURE() << "the run returned";
    } catch (const Double::FaultRaised& raised) {
      EXPECT_EQ(raised.Code, c.code);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(raised.Address) & 0xFFFF, offset);
      if (c.address != nullptr) {
        EXPECT_EQ(raised.Address, c.address);
      }
    } catch (const Double::ProcessEnded&) {
      ADD_FAILURE() << "the run ended itself";
    }
    EXPECT_EQ(Platform().RaisedFaults.size(), 1u);
    EXPECT_TRUE(Platform().Boxes.empty());
  }
}

// The heap-free report, and never more than its buffer, a module name too
// long for it cut short.
TEST(ComposedFaultReport, MatchesTheTextAndFitsItsBuffer) {
  char16_t buffer[Velkor::FaultReportCapacity];
  const auto compose = [&](const char* kind, const char16_t* module, std::uintptr_t offset,
                           const char* message) {
    const std::size_t length = Velkor::ComposeFaultReport(buffer, std::size(buffer), kind, module,
                                                          offset, message);
    EXPECT_EQ(buffer[length], u'\0');
    return std::u16string(buffer, length);
  };
  EXPECT_EQ(compose("DivisionByZeroFault", u"velkor", 0x1A2B, "Floating point division by zero"),
            u"Exception DivisionByZeroFault in module velkor at 00001A2B.\r\n"
            u"Floating point division by zero.\r\n");
  if constexpr (sizeof(std::uintptr_t) > 4) {
    EXPECT_EQ(compose("K", u"m", static_cast<std::uintptr_t>(0x123456789ULL), "Done."),
              u"Exception K in module m at 123456789.\r\nDone.\r\n");
  }

  // The longest kind and message of our faults, the longest file name and
  // the widest offset: all of it fits.
  const std::u16string longestName(255, u'n');
  const std::u16string widest =
      sizeof(std::uintptr_t) == 8 ? u"FFFFFFFFFFFFFFFF" : u"FFFFFFFF";
  EXPECT_EQ(compose("InvalidOperationFault", longestName.c_str(), ~std::uintptr_t{0},
                    "Invalid floating point operation"),
            u"Exception InvalidOperationFault in module " + longestName + u" at " + widest +
                u".\r\nInvalid floating point operation.\r\n");

  // Longer than any file name can be: the name is cut to what leaves room
  // for the rest in the 511 units before the NUL, nothing else is.
  const std::u16string tooLong(2000, u'n');
  EXPECT_EQ(compose("OutOfMemoryFault", tooLong.c_str(), 0xBEEF, "Out of memory"),
            u"Exception OutOfMemoryFault in module " + std::u16string(443, u'n') +
                u" at 0000BEEF.\r\nOut of memory.\r\n");

  // A surrogate pair at the cut goes whole or not at all: here 471 units are
  // left for the name, so its 236th pair is left out whole.
  std::u16string pairs;
  for (int i = 0; i < 600; ++i) pairs += u"\U0001F600";
  std::u16string kept;
  for (int i = 0; i < 235; ++i) kept += u"\U0001F600";
  EXPECT_EQ(compose("KK", pairs.c_str(), 0, ""),
            u"Exception KK in module " + kept + u" at 00000000.\r\n\r\n");

  // A buffer too small even for the fixed parts is filled and ended, never overrun.
  char16_t small[12];
  std::fill(std::begin(small), std::end(small), u'#');
  EXPECT_EQ(Velkor::ComposeFaultReport(small, 10, "K", u"m", 0, "x"), 9u);
  EXPECT_EQ(std::u16string(small, 9), u"Exception");
  EXPECT_EQ(small[9], u'\0');
  EXPECT_EQ(small[10], u'#');
}

}  // namespace
