// The helper module and the platform layer on the real Win32 calls.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>

#include "Toolz/Toolz.h"
#include "tests/support/Support.h"
#include "platform/Platform.h"
#include "platform/windows/Win32.h"

namespace {

using Toolz::Text;

// Renders each UTF-16 unit as four hex digits and a space, so a failed comparison shows which unit
// differs; u"A\0B" becomes "0041 0000 0042 ". The six-byte buffer holds four digits, the space and
// snprintf's NUL.
std::string Hex(const Text& text) {
  std::string out;
  for (char16_t unit : text) {
    char hex[6];
    std::snprintf(hex, sizeof(hex), "%04x ", static_cast<unsigned>(unit));
    out += hex;
  }
  return out;
}

// --- UpperText through CharUpperBuffW -----------------------------------

struct UpperCase {
  // Serves both as the printed label and, through the naming lambda below, as the test's name, so
  // it must be a valid gtest name.
  const char* Name;
  Text In;
  Text Out;
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter, so failures
// show the case's name instead of raw bytes.
void PrintTo(const UpperCase& c, std::ostream* out) { *out << c.Name; }

class UpperTextOnCharUpperBuffW : public testing::TestWithParam<UpperCase> {};

TEST_P(UpperTextOnCharUpperBuffW, UpperCasesEachCodeUnitInPlace) {
  // Comparing the hex renderings rather than the texts keeps failure messages readable for
  // non-ASCII and NUL units.
  EXPECT_EQ(Hex(Toolz::UpperText(GetParam().In)), Hex(GetParam().Out));
}

using namespace std::string_literals;

// The s literals make strings of all three units, so the embedded NUL case keeps its "b".
INSTANTIATE_TEST_SUITE_P(
    Texts, UpperTextOnCharUpperBuffW,
    testing::Values(UpperCase{"Switch", u"/swedish", u"/SWEDISH"},
                    UpperCase{"AsciiMixed", u"MiXeD 123 -_/", u"MIXED 123 -_/"},
                    UpperCase{"SwedishLetters", u"\u00e4\u00f6\u00e5", u"\u00c4\u00d6\u00c5"},
                    UpperCase{"LeavesLatin1", u"\u00ff", u"\u0178"},  // ÿ to Ÿ
                    UpperCase{"GreekAndCyrillic", u"\u03b1\u03c9\u0451", u"\u0391\u03a9\u0401"},
                    // No upper case of one unit: ß and the ligature ﬀ stay.
                    UpperCase{"NoOneUnitUpperCase", u"stra\u00dfe \ufb00", u"STRA\u00dfE \ufb00"},
                    // The whole length, past an embedded NUL.
                    UpperCase{"PastEmbeddedNul", u"a\0b"s, u"A\0B"s},
                    UpperCase{"Empty", u"", u""}),
    [](const auto& info) { return std::string(info.param.Name); });

// U+10428 is D801 DC28 and U+10400 is D801 DC00, so only the low unit changes and the length stays
// three plus the two letters.
TEST(UpperTextOnCharUpperBuffW, KeepsTheLengthOfASurrogatePair) {
  // A small letter outside the BMP: Wine upper-cases the pair as the one
  // letter it is, to its capital, and the length stays.
  EXPECT_EQ(Hex(Toolz::UpperText(u"x\U00010428y")), Hex(u"X\U00010400Y"));
}

TEST(TextEqualsOnCharUpperBuffW, IgnoresCaseBeyondAscii) {
  EXPECT_EQ(Toolz::TextEquals(u"/swedish", u"/SWEDISH", 0), 1);
  EXPECT_EQ(Toolz::TextEquals(u"\u00e5r", u"\u00c5R", 0), 1);
  // With the third argument 1 the same pair is unequal, so that argument turns the case folding
  // off.
  EXPECT_EQ(Toolz::TextEquals(u"\u00e5r", u"\u00c5R", 1), 0);
  // A trailing space makes the texts differ: there is no trimming or prefix match.
  EXPECT_EQ(Toolz::TextEquals(u"/SWEDISH", u"/SWEDISH ", 0), 0);
}

// --- The locale through GetThreadLocale and GetLocaleInfoW --------------

// Sets the calling thread's locale for one test and restores it.
class ThreadLocale : public testing::Test {
 protected:
  // LoadStartupLocaleId and LoadFormatSettings leave their results in Toolz globals, so both the
  // thread locale and the helper state are put back before the next test runs.
  void TearDown() override {
    SetThreadLocale(saved_);
    TestSupport::ResetHelperState();
  }
  // Captured when the fixture is constructed, before the test body calls SetThreadLocale.
  LCID saved_ = GetThreadLocale();
};

struct SeparatorCase {
  LCID Locale;
  char16_t Thousands;
  char16_t Decimal;
};

void PrintTo(const SeparatorCase& c, std::ostream* out) { *out << std::hex << c.Locale; }

class SeparatorsOfLocale : public ThreadLocale,
                           public testing::WithParamInterface<SeparatorCase> {};

// The order matters: the thread locale is set first, then the startup locale id is read from it,
// then the separators are loaded.
TEST_P(SeparatorsOfLocale, LoadFormatSettingsReadsTheThreadLocale) {
  const SeparatorCase& c = GetParam();
  ASSERT_TRUE(SetThreadLocale(c.Locale));
  Toolz::LoadStartupLocaleId();
  Toolz::LoadFormatSettings();
  EXPECT_EQ(Toolz::StartupLocaleId, c.Locale);
  EXPECT_EQ(static_cast<unsigned>(Toolz::FormatSettings.ThousandsMark),
            static_cast<unsigned>(c.Thousands));
  EXPECT_EQ(static_cast<unsigned>(Toolz::FormatSettings.DecimalMark),
            static_cast<unsigned>(c.Decimal));
}

INSTANTIATE_TEST_SUITE_P(Locales, SeparatorsOfLocale,
                         testing::Values(SeparatorCase{0x0409, u',', u'.'},
                                         SeparatorCase{0x041D, u'\u00a0', u','},
                                         SeparatorCase{0x0407, u'.', u','},
                                         SeparatorCase{0x0807, u'\u2019', u'.'}),
                         [](const auto& info) {
                           // "Locale" plus at least four hex digits and the NUL fits in 16; 0x041D
                           // gives "Locale041d".
                           char name[16];
                           std::snprintf(name, sizeof(name), "Locale%04lx", info.param.Locale);
                           return std::string(name);
                         });

TEST_F(ThreadLocale, NumbersFollowTheSwedishSeparators) {
  ASSERT_TRUE(SetThreadLocale(0x041D));
  Toolz::LoadFormatSettings();
  // 1920 is grouped with the no-break space Wine uses for Swedish, giving "1 920".
  EXPECT_EQ(Toolz::GroupedIntText(1920), u"1\u00a0" u"920");
  // 1920 / 1080 is 1.777..., so "1,78" shows the value is rounded, not cut to 1,77, and written
  // with the Swedish decimal comma.
  EXPECT_EQ(Toolz::TwoDecimalText(Toolz::Extended(1920) / Toolz::Extended(1080)), u"1,78");
}

TEST(LocaleInfoText, FailsWhenTheSettingAndItsNulDoNotFit) {
  char16_t buffer[2] = {u'x', u'x'};
  // The long date pattern never fits in two units.
  EXPECT_EQ(Platform::LocaleInfoText(0x0409, 0x20 /* LOCALE_SLONGDATE */, buffer, 2), 0);
  // The count includes the NUL: "." and its terminator make 2, exactly the buffer's size.
  EXPECT_EQ(Platform::LocaleInfoText(0x0409, Platform::LocaleDecimalSeparator, buffer, 2), 2);
  EXPECT_EQ(buffer[0], u'.');
  EXPECT_EQ(buffer[1], u'\0');
}

// --- The command line ---------------------------------------------------

TEST(ProcessCommandLine, IsTheWholeLineUnsplit) {
  Platform::CommandLine line = Platform::ProcessCommandLine();
  EXPECT_TRUE(line.IsOneText);
  EXPECT_TRUE(line.Arguments.empty());
  // The text is the process's raw command line, not a copy rebuilt from split arguments.
  EXPECT_EQ(line.OneText, reinterpret_cast<const char16_t*>(GetCommandLineW()));
  // The program's own name comes first.
  EXPECT_NE(line.OneText.find(u"windows_platform_test"), std::u16string::npos)
      << TestSupport::Printable(line.OneText);
}

// --- Modules ------------------------------------------------------------

std::u16string Lower(std::u16string text) {
  // Folds only A to Z by adding 32 (0x41 to 0x61), enough to compare a system library's file name
  // whatever case the loader reports.
  for (char16_t& unit : text)
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<char16_t>(unit + 32);
  return text;
}

TEST(ModuleOfAddress, NamesTheProgramForItsOwnCode) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string name = reinterpret_cast<const char16_t*>(path);
  // find_last_of gives npos when there is no separator, and npos + 1 wraps to 0, keeping the whole
  // name.
  name = name.substr(name.find_last_of(u"\\/") + 1);

  Platform::ModuleInfo info =
      Platform::ModuleOfAddress(reinterpret_cast<const void*>(&Platform::ModuleOfAddress));
  EXPECT_EQ(info.FileName, name);
  // GetModuleHandleW(nullptr) is the program's load address, which ModuleOfAddress must report as
  // the base.
  EXPECT_EQ(info.Base, reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
}

TEST(ModuleOfAddress, NamesASystemLibraryForItsCode) {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel, nullptr);
  const void* code = reinterpret_cast<const void*>(GetProcAddress(kernel, "GetTickCount"));
  Platform::ModuleInfo info = Platform::ModuleOfAddress(code);
  EXPECT_EQ(Lower(info.FileName), u"kernel32.dll");
  EXPECT_EQ(info.Base, reinterpret_cast<std::uintptr_t>(kernel));
}

TEST(ModuleOfAddress, GivesNothingForAnAddressOutsideEveryModule) {
  // 0x10 lies in the unmapped first page, so no module covers it.
  Platform::ModuleInfo info = Platform::ModuleOfAddress(reinterpret_cast<const void*>(0x10));
  EXPECT_TRUE(info.FileName.empty());
  EXPECT_EQ(info.Base, 0u);
}

TEST(ModuleNameAt, NamesTheProgramWithoutTheHeapCutToFit) {
  const void* code = reinterpret_cast<const void*>(&Platform::ModuleOfAddress);
  char16_t name[64];
  std::uintptr_t base = 0;
  // 25 is the length of "windows_platform_test.exe", without its NUL.
  ASSERT_EQ(Platform::ModuleNameAt(code, name, 64, base), 25);
  EXPECT_EQ(std::u16string(name), u"windows_platform_test.exe");
  EXPECT_EQ(base, reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
  // With room for 5 units the name is cut to 4 and a NUL, and the return is the 4 units written.
  EXPECT_EQ(Platform::ModuleNameAt(code, name, 5, base), 4);
  EXPECT_EQ(std::u16string(name), u"wind");
  // For an address in no module the name is emptied and the base zeroed, not left from the
  // previous call.
  EXPECT_EQ(Platform::ModuleNameAt(reinterpret_cast<const void*>(0x10), name, 64, base), 0);
  EXPECT_EQ(name[0], u'\0');
  EXPECT_EQ(base, 0u);
}

// --- Trap guard ---------------------------------------------------------

volatile std::uintptr_t WildAddress = 0x10;
// Volatile keeps the division by zero from being folded away at compile time, and Sink keeps its
// result from being dropped.
volatile int Zero = 0;
volatile int Sink = 0;

// Reading the address through a volatile keeps the compiler from treating the store as undefined
// and removing it, so the access violation really happens.
void WriteWild(void*) { *reinterpret_cast<volatile int*>(WildAddress) = 1; }
void DivideByZero(void*) { Sink = 7 / Zero; }
void Count(void* counter) { ++*static_cast<int*>(counter); }
void Throw(void*) { throw std::runtime_error("passes through"); }

TEST(RunTrapGuarded, CompletedBodyGivesTrue) {
  int counter = 0;
  // A body that returns normally runs once and the guard reports true.
  EXPECT_TRUE(Platform::RunTrapGuarded(&Count, &counter));
  EXPECT_EQ(counter, 1);
}

TEST(RunTrapGuarded, AccessViolationGivesFalse) {
  EXPECT_FALSE(Platform::RunTrapGuarded(&WriteWild, nullptr));
}

TEST(RunTrapGuarded, IntegerDivisionByZeroGivesFalse) {
  EXPECT_FALSE(Platform::RunTrapGuarded(&DivideByZero, nullptr));
}

TEST(RunTrapGuarded, CppExceptionPassesThrough) {
  EXPECT_THROW(Platform::RunTrapGuarded(&Throw, nullptr), std::runtime_error);
  // The guard left by the exception no longer catches anything: a trap in a
  // fresh guard still lands in that guard.
  EXPECT_FALSE(Platform::RunTrapGuarded(&WriteWild, nullptr));
}

// Runs a guard inside a guard and hands the inner result back through the pointer.
void GuardedTrapInside(void* result) {
  *static_cast<bool*>(result) = Platform::RunTrapGuarded(&WriteWild, nullptr);
}

TEST(RunTrapGuarded, InnerGuardCatchesAndOuterCompletes) {
  // Starts true so the test can see that the inner guard really wrote false.
  bool inner = true;
  EXPECT_TRUE(Platform::RunTrapGuarded(&GuardedTrapInside, &inner));
  EXPECT_FALSE(inner);
}

TEST(RunTrapGuarded, RecoversEveryTimeWithoutLosingTheStack) {
  // Each recovery must leave the stack where the guard found it; a leak of
  // even a page a time would overflow well before the end.
  for (int i = 0; i < 2000; ++i) ASSERT_FALSE(Platform::RunTrapGuarded(&WriteWild, nullptr)) << i;
  // After the 2000 recoveries an ordinary body must still run and complete.
  int counter = 0;
  EXPECT_TRUE(Platform::RunTrapGuarded(&Count, &counter));
  EXPECT_EQ(counter, 1);
}

}  // namespace
