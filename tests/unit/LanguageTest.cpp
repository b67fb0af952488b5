// Command-line splitting and the language decision.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "Toolz/Toolz.h"
#include "platform/testing/Double.h"

namespace {

using Toolz::Text;
namespace Double = Platform::Double;

// Resets the platform double after HelperState's setup, so hooks, arguments and recorded calls
// from one test do not reach the next.
class Language : public TestSupport::HelperState {
 protected:
  void SetUp() override {
    HelperState::SetUp();
    Double::Reset();
  }
};

// The rows show these rules. Blanks, tabs, CR, LF and control code units such as U+0001 separate
// arguments, while U+00A0 does not. Quotes toggle quoting and are dropped. Backslashes are
// literal. A quoted empty pair adds no argument. An unclosed quote runs to the end of the line.
TEST(SplitCommandLine, FollowsTheQuotingRules) {
  struct Case {
    const char16_t* line;
    std::vector<Text> arguments;
  } cases[] = {
      {u"velkor", {u"velkor"}},
      {u"", {}},
      {u"   \t ", {}},
      {u"velkor /SWEDISH /ENGLISH", {u"velkor", u"/SWEDISH", u"/ENGLISH"}},
      {u"velkor \"/SWEDISH\"", {u"velkor", u"/SWEDISH"}},
      {u"velkor \"/SWEDISH /ENGLISH\"", {u"velkor", u"/SWEDISH /ENGLISH"}},
      {u"velkor \"/SWEDISH \"", {u"velkor", u"/SWEDISH "}},
      {u"velkor /SWE\"DISH\"", {u"velkor", u"/SWEDISH"}},
      {u"velkor \"\" /SWEDISH", {u"velkor", u"/SWEDISH"}},
      {u"velkor \"\"\"\" x", {u"velkor", u"x"}},
      {u"velkor \"/SWEDISH", {u"velkor", u"/SWEDISH"}},
      {u"velkor \"/SWEDISH /ENGLISH", {u"velkor", u"/SWEDISH /ENGLISH"}},
      {u"velkor\t/SWEDISH", {u"velkor", u"/SWEDISH"}},
      {u"velkor\r\n/SWEDISH\x01x", {u"velkor", u"/SWEDISH", u"x"}},
      {u"\"C:\\Program Files\\velkor.exe\"/SWEDISH", {u"C:\\Program Files\\velkor.exe/SWEDISH"}},
      {u"\"C:\\Program Files\\velkor.exe\" /SWEDISH", {u"C:\\Program Files\\velkor.exe", u"/SWEDISH"}},
      {u"velkor \"", {u"velkor"}},                   // a lone quote at the end adds nothing
      {u"velkor \" ", {u"velkor", u" "}},            // but one before a blank opens an argument
      {u"velkor a\\\"b\\\" c", {u"velkor", u"a\\b\\", u"c"}},  // no escapes
      {u"velkor \u00a0/SWEDISH", {u"velkor", u"\u00a0/SWEDISH"}},  // no-break space is no separator
      {u"velkor a\"\"b", {u"velkor", u"ab"}},
      {u"\"\" velkor", {u"velkor"}},
  };
  for (const Case& c : cases) {
    // Printable shows the input line when a row fails.
    EXPECT_EQ(Toolz::SplitCommandLine(c.line), c.arguments) << TestSupport::Printable(c.line);
  }
}

// The rows show that the first /SWEDISH or /ENGLISH switch decides, in any letter case. Only the
// exact locale id 0x041D selects Swedish when no switch is given, so 0x081D and 0x1041D give
// English. "-SWEDISH" is not a switch, and a quoted argument containing a blank does not match.
TEST_F(Language, SwitchOrLocaleDecides) {
  // Each row: the whole command line, the start-up locale id, the expected answer.
  struct Case {
    const char16_t* line;
    std::uint32_t locale;
    Toolz::Flag swedish;
  } cases[] = {
      {u"velkor", 0x041D, 1},
      {u"velkor", 0x0409, 0},
      {u"velkor", 0x081D, 0},
      {u"velkor", 0x1041D, 0},  // all 32 bits are compared
      {u"velkor /swedish", 0x0409, 1},
      {u"velkor /English", 0x041D, 0},
      {u"velkor /SWEDISH /ENGLISH", 0x0409, 1},
      {u"velkor /ENGLISH /SWEDISH", 0x041D, 0},
      {u"velkor x /ENGLISH", 0x041D, 0},
      {u"velkor -SWEDISH", 0x0409, 0},
      {u"velkor /SWEDISHX", 0x041D, 1},
      {u"velkor \"/SWEDISH\"", 0x0409, 1},
      {u"velkor \"/SWEDISH /ENGLISH\"", 0x0409, 0},
      {u"velkor \"/SWEDISH \"", 0x0409, 0},
      {u"velkor /SWE\"DISH\"", 0x0409, 1},
      {u"velkor \"\" /SWEDISH", 0x0409, 1},
      {u"velkor \"/SWEDISH", 0x0409, 1},
      {u"velkor\t/SWEDISH", 0x0409, 1},
      {u"\"velkor\"/SWEDISH", 0x0409, 0},
      {u"/SWEDISH", 0x0409, 0},  // argument 0 is the program's name, never a switch
  };
  for (const Case& c : cases) {
    Double::SetCommandLineText(c.line);
    // StartupLocaleId is a global, set directly so each row controls the fallback.
    Toolz::StartupLocaleId = c.locale;
    EXPECT_EQ(Toolz::IsSwedish(), c.swedish) << TestSupport::Printable(c.line) << " " << c.locale;
  }
}

TEST_F(Language, SplitArgumentsAreUsedUnchanged) {
  Toolz::StartupLocaleId = 0x0409;
  // A single argument is the program's name, so no switch is seen and locale 0x0409 gives English.
  Double::SetArguments({u"/SWEDISH"});
  EXPECT_EQ(Toolz::IsSwedish(), 0);
  // The empty argument and the one starting with U+FFFD are passed over, and "/swedish" decides.
  Double::SetArguments({u"velkor", u"", u"\uFFFD/SWEDISH", u"/swedish"});
  EXPECT_EQ(Toolz::IsSwedish(), 1);
  // An argument with a quote or a blank in it is taken as it is, not re-split.
  Double::SetArguments({u"velkor", u"\"/SWEDISH\"", u"/SWEDISH /ENGLISH"});
  EXPECT_EQ(Toolz::IsSwedish(), 0);
}

// Two calls must make two ProcessCommandLine calls, so no answer is cached between calls.
TEST_F(Language, ReadsTheCommandLineAnewOnEveryCall) {
  Double::SetArguments({u"velkor", u"/SWEDISH"});
  EXPECT_EQ(Toolz::IsSwedish(), 1);
  EXPECT_EQ(Toolz::IsSwedish(), 1);
  EXPECT_EQ(std::count(Double::Current().Calls.begin(), Double::Current().Calls.end(),
                       std::string("ProcessCommandLine")),
            2);
}

// The reported id is taken as it is, except that 0 becomes 0x0409. Presetting 0xDEAD shows that
// the old value is always overwritten.
TEST_F(Language, StartupLocaleIdReplacesOnlyZero) {
  struct Case {
    std::uint32_t reported, taken;
  } cases[] = {{0x041D, 0x041D}, {0x081D, 0x081D}, {0x0407, 0x0407}, {0, 0x0409}, {0x12345678, 0x12345678}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "reported 0x" << std::hex << c.reported);
    Double::SetLocale(c.reported, u',', u'.');
    Toolz::StartupLocaleId = 0xDEAD;
    Toolz::LoadStartupLocaleId();
    EXPECT_EQ(Toolz::StartupLocaleId, c.taken);
  }
  // With a reported 0 and no switch, the replacement 0x0409 makes the answer English.
  Double::SetArguments({u"velkor"});
  Double::SetLocale(0, u',', u'.');
  Toolz::LoadStartupLocaleId();
  EXPECT_EQ(Toolz::IsSwedish(), 0);
}

// LoadFormatSettings makes two calls, type 0x0F for thousands and then 0x0E for the decimal mark,
// each with a two-unit buffer. A positive result takes the first code unit, NUL included. A result
// of 0 or below falls back to ',' and '.'.
TEST_F(Language, LoadFormatSettingsTakesOneCodeUnitOrTheDefault) {
  struct Case {
    int result;        // what the platform call returns
    char16_t written;  // the first code unit it writes
    char16_t thousands, decimal;
  } cases[] = {
      {2, u'.', u'.', u'.'},
      {2, u'\u202f', u'\u202f', u'\u202f'},
      {1, u'\0', u'\0', u'\0'},  // an empty setting is NUL
      {0, u'x', u',', u'.'},     // failure: the defaults
      {-1, u'x', u',', u'.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "result " << c.result << ", written U+" << std::hex
                                      << static_cast<unsigned>(c.written));
    std::vector<std::uint32_t> locales, types;
    std::vector<int> sizes;
    // The thread locale is 0, which makes it visible that 0 is passed through here rather than
    // replaced.
    Double::Current().Hook.ThreadLocaleId = [] { return 0u; };
    Double::Current().Hook.LocaleInfoText = [&](std::uint32_t locale, std::uint32_t type,
                                                char16_t* buffer, int size) {
      locales.push_back(locale);
      types.push_back(type);
      sizes.push_back(size);
      // The buffer is written even when the call reports failure, which shows that a failed result
      // ignores what was written.
      buffer[0] = c.written;
      return c.result;
    };
    Toolz::LoadFormatSettings();
    EXPECT_EQ(Toolz::FormatSettings.ThousandsMark, c.thousands);
    EXPECT_EQ(Toolz::FormatSettings.DecimalMark, c.decimal);
    // The thread's locale id goes in unchanged (0 is not replaced here), thousands first.
    EXPECT_EQ(locales, (std::vector<std::uint32_t>{0, 0}));
    EXPECT_EQ(types, (std::vector<std::uint32_t>{0x0F, 0x0E}));
    EXPECT_EQ(sizes, (std::vector<int>{2, 2}));
  }
}

}  // namespace
