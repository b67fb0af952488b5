// The Linux platform layer on the machine's own locale data.

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "Toolz/Toolz.h"
#include "platform/Platform.h"
#include "platform/linux/Linux.h"

namespace {

using Toolz::Text;

// Bytes as a C literal writes them: printable ASCII as it is, others as \xNN.
std::string Escaped(const std::string& bytes) {
  std::string out;
  for (const char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    if (u >= 0x20 && u < 0x7F && u != '\\') {
      out += b;
    } else {
      char buffer[5];
      std::snprintf(buffer, sizeof buffer, "\\x%02x", u);
      out += buffer;
    }
  }
  return '"' + out + '"';
}

// Sets the locale variables for one test and puts the old ones back.
class LocaleEnvironment : public TestSupport::HelperState {
 protected:
  static constexpr const char* Names[] = {"LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANG"};
  void SetUp() override {
    HelperState::SetUp();
    for (const char* name : Names) {
      const char* value = std::getenv(name);
      saved_.emplace_back(value != nullptr, value != nullptr ? value : "");
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) setenv(Names[i], saved_[i].second.c_str(), 1);
      else unsetenv(Names[i]);
    }
    HelperState::TearDown();
  }
  static void Set(const char* name, const char* value) {
    if (value == nullptr) unsetenv(name);
    else setenv(name, value, 1);
  }
  // One input of a row as it reads in a shell, so that a failure names them all.
  static std::string Shown(const char* name, const char* value) {
    return std::string(name) + (value == nullptr ? " unset" : "='" + std::string(value) + "'");
  }

 private:
  std::vector<std::pair<bool, std::string>> saved_;
};

TEST_F(LocaleEnvironment, LocaleIdFollowsTheMessageLocale) {
  struct Case {
    const char* all;
    const char* messages;
    const char* lang;
    std::uint32_t id;
  } cases[] = {
      {nullptr, nullptr, "sv_SE.UTF-8", 0x041D},
      {nullptr, nullptr, "sv_SE", 0x041D},
      {nullptr, nullptr, "sv_SE.ISO-8859-1", 0x041D},
      {nullptr, nullptr, "sv_SE.UTF-8@euro", 0x041D},
      {nullptr, nullptr, "sv_FI.UTF-8", 0x081D},
      {nullptr, nullptr, "en_US.UTF-8", 0x0409},
      {nullptr, nullptr, "en_GB.UTF-8", 0x0809},
      {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
      {nullptr, nullptr, "fr_CA.UTF-8", 0x0C0C},
      {nullptr, nullptr, "sr_RS@latin", 0x241A},
      {nullptr, nullptr, "sv", 0x001D},           // a language alone: its neutral id
      {nullptr, nullptr, "sv_AX.UTF-8", 0x1000},  // no id of its own, and not Swedish (Sweden)
      {nullptr, nullptr, "xx_YY", 0x1000},
      {nullptr, nullptr, "C", 0},
      {nullptr, nullptr, "C.UTF-8", 0},
      {nullptr, nullptr, "POSIX", 0},
      {nullptr, nullptr, "", 0},
      {nullptr, nullptr, nullptr, 0},
      {nullptr, nullptr, "garbage!!", 0},
      {nullptr, nullptr, "sv_SE.", 0},
      {nullptr, nullptr, "/usr/lib/locale/sv_SE", 0},
      {nullptr, "sv_SE.UTF-8", "en_US.UTF-8", 0x041D},
      {"en_US.UTF-8", "sv_SE.UTF-8", "sv_SE.UTF-8", 0x0409},
      {"", "sv_SE.UTF-8", "en_US.UTF-8", 0x041D},  // an empty variable counts as unset
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown("LC_ALL", c.all) + " " + Shown("LC_MESSAGES", c.messages) + " " +
                 Shown("LANG", c.lang));
    Set("LC_ALL", c.all);
    Set("LC_MESSAGES", c.messages);
    Set("LANG", c.lang);
    EXPECT_EQ(Platform::ThreadLocaleId(), c.id);
  }
}

TEST_F(LocaleEnvironment, SeparatorsFollowTheNumericLocale) {
  struct Case {
    const char* all;
    const char* numeric;
    const char* lang;
    char16_t thousands, decimal;
  } cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", u',', u'.'},
      {nullptr, nullptr, "de_DE.UTF-8", u'.', u','},
      {nullptr, nullptr, "sv_SE.UTF-8", u'\u202f', u','},
      {nullptr, nullptr, "sv_SE.ISO-8859-1", u'\u00a0', u','},  // decoded from Latin-1
      {nullptr, nullptr, "fr_FR.UTF-8", u'\u202f', u','},
      {nullptr, nullptr, "de_CH.UTF-8", u'\u2019', u'.'},
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", u'.', u','},
      {"en_US.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", u',', u'.'},
      {nullptr, nullptr, "C", u',', u'.'},
      {nullptr, nullptr, "C.UTF-8", u',', u'.'},
      {nullptr, nullptr, nullptr, u',', u'.'},
      {nullptr, nullptr, "xx_YY.UTF-8", u',', u'.'},  // not installed: the defaults
      {nullptr, nullptr, "garbage!!", u',', u'.'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown("LC_ALL", c.all) + " " + Shown("LC_NUMERIC", c.numeric) + " " +
                 Shown("LANG", c.lang));
    Set("LC_ALL", c.all);
    Set("LC_NUMERIC", c.numeric);
    Set("LANG", c.lang);
    Toolz::LoadFormatSettings();
    EXPECT_EQ(Toolz::FormatSettings.ThousandsMark, c.thousands);
    EXPECT_EQ(Toolz::FormatSettings.DecimalMark, c.decimal);
  }
}

TEST_F(LocaleEnvironment, SettingsThatDoNotFitGiveNothing) {
  Set("LANG", "sv_SE.UTF-8");
  char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(Platform::LocaleInfoText(0x041D, Platform::LocaleThousandsSeparator, buffer, 2), 2);
  EXPECT_EQ(buffer[0], u'\u202f');
  EXPECT_EQ(buffer[1], u'\0');
  EXPECT_EQ(Platform::LocaleInfoText(0x041D, Platform::LocaleThousandsSeparator, buffer, 1), 0);
  EXPECT_EQ(Platform::LocaleInfoText(0x041D, 0x1234, buffer, 2), 0);
}

TEST_F(LocaleEnvironment, ArgumentsDecodeFromTheLocaleCharacterSet) {
  struct Case {
    const char* ctype;
    std::string bytes;
    Text decoded;
  } cases[] = {
      {"en_US.UTF-8", "/SWEDISH", u"/SWEDISH"},
      {"en_US.UTF-8", "bildf\xc3\xb6rh\xc3\xa5llande", u"bildf\u00f6rh\u00e5llande"},
      {"en_US.UTF-8", "\xf0\x9f\x98\x80", u"\U0001F600"},
      {"en_US.UTF-8", "/SWED\xffISH", u"/SWED\uFFFDISH"},
      {"en_US.UTF-8", "\xc3", u"\uFFFD"},
      {"en_US.UTF-8", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"en_US.UTF-8", "\xc0\xaf", u"\uFFFD\uFFFD"},            // an overlong form
      {"sv_SE.ISO-8859-1", "f\xf6r", u"f\u00f6r"},
      {"C", "f\xc3\xb6r", u"f\u00f6r"},
      {"xx_YY.UTF-8", "f\xc3\xb6r", u"f\u00f6r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown("LC_ALL", c.ctype) + " argument " + Escaped(c.bytes));
    Set("LC_ALL", c.ctype);
    char program[] = "velkor";
    std::string argument = c.bytes;
    char* argv[] = {program, argument.data(), nullptr};
    Platform::Linux::KeepArguments(2, argv);
    const Platform::CommandLine line = Platform::ProcessCommandLine();
    EXPECT_FALSE(line.IsOneText);
    ASSERT_EQ(line.Arguments.size(), 2u);
    EXPECT_EQ(line.Arguments[0], u"velkor");
    EXPECT_EQ(line.Arguments[1], c.decoded);
  }
  // A switch in an invalid byte sequence never matches.
  Set("LC_ALL", "en_US.UTF-8");
  char program[] = "velkor";
  char bad[] = "/SWEDISH\xff";
  char* argv[] = {program, bad, nullptr};
  Platform::Linux::KeepArguments(2, argv);
  Toolz::StartupLocaleId = 0x0409;
  EXPECT_EQ(Toolz::IsSwedish(), 0);
  char good[] = "/swedish";
  argv[1] = good;
  EXPECT_EQ(Toolz::IsSwedish(), 1);
}

TEST(LinuxUpperCase, OneCodeUnitAtATimeWithTheLengthKept) {
  struct Case {
    Text in, out;
  } cases[] = {
      {u"/swedish", u"/SWEDISH"},
      {u"bildf\u00f6rh\u00e5llande \u00e4r", u"BILDF\u00d6RH\u00c5LLANDE \u00c4R"},
      {u"\u00df", u"\u00df"},                          // no single upper-case form
      {u"\u03b1\u0436", u"\u0391\u0416"},              // Greek and Cyrillic
      {u"\U0001F600x", u"\U0001F600X"},                // surrogates stay as they are
      {Text(u"a\0b", 3), Text(u"A\0B", 3)},
      {u"\u0131i", u"II"},                             // dotless i, as Unicode maps it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TestSupport::Printable(c.in));
    EXPECT_EQ(Toolz::UpperText(c.in), c.out);
    // The unit just past the length stays as it was.
    Text buffer = c.in + u"z";
    Platform::UpperCaseBuffer(buffer.data(), static_cast<std::uint32_t>(c.in.size()));
    EXPECT_EQ(buffer, c.out + u"z");
  }
}

// The file mapped at an address and where its mapping from the file's start
// begins, as the kernel lists them: apart from the loader's lookup.
struct Mapping {
  std::string path;
  std::uintptr_t start = 0;
};

Mapping MappingOf(const void* address) {
  struct Line {
    std::uintptr_t start, end;
    unsigned long long offset;
    std::string path;
  };
  std::vector<Line> lines;
  std::ifstream maps("/proc/self/maps");
  for (std::string text; std::getline(maps, text);) {
    // start-end perms offset device inode [path]
    std::istringstream fields(text);
    Line line{};
    char dash = 0;
    std::string perms, device, inode;
    fields >> std::hex >> line.start >> dash >> line.end >> perms >> line.offset >> device >> inode;
    std::getline(fields >> std::ws, line.path);
    lines.push_back(line);
  }
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  Mapping found;
  for (const Line& line : lines) {
    if (line.start <= at && at < line.end) found.path = line.path;
  }
  for (const Line& line : lines) {
    if (line.path == found.path && line.offset == 0 && (found.start == 0 || line.start < found.start)) {
      found.start = line.start;
    }
  }
  return found;
}

TEST(LinuxProcess, ModuleAndDebugger) {
  const void* code = reinterpret_cast<const void*>(&Toolz::FloatText);
  const Mapping mapped = MappingOf(code);
  ASSERT_TRUE(mapped.path.ends_with("/linux_platform_tests")) << "mapped from '" << mapped.path << "'";
  ASSERT_NE(mapped.start, 0u);

  const Platform::ModuleInfo module = Platform::ModuleOfAddress(code);
  EXPECT_EQ(module.FileName, u"linux_platform_tests");
  EXPECT_EQ(module.Base, mapped.start);
  EXPECT_FALSE(Platform::DebuggerClaimsFault());

  // The heap-free query gives the same, cut short to fit a small buffer.
  char16_t name[32];
  std::uintptr_t base = 0;
  EXPECT_EQ(Platform::ModuleNameAt(code, name, 32, base), 20);
  EXPECT_EQ(std::u16string(name), u"linux_platform_tests");
  EXPECT_EQ(base, mapped.start);
  EXPECT_EQ(Platform::ModuleNameAt(code, name, 6, base), 5);
  EXPECT_EQ(std::u16string(name), u"linux");
}

TEST(LinuxRuntime, SocketPathsInTheRuntimeFolderOrAbsolute) {
  // 97 + 1 + 9 bytes and the NUL fill a socket address exactly, as do 107.
  const std::string folder97 = "/" + std::string(96, 'r');
  const std::string fits = folder97 + "/wayland-0";
  const std::string absolute107 = "/" + std::string(106, 'a');
  const std::string absolute108 = absolute107 + "b";
  struct Row {
    const char* name;
    const char* runtimeDir;
    const char* expected;  // null: no path
  };
  const Row rows[] = {
      {"wayland-0", "/run/user/1000", "/run/user/1000/wayland-0"},
      {"bus", "/run/user/0", "/run/user/0/bus"},
      {"/tmp/w/velkor-kwin", "/run/user/1000", "/tmp/w/velkor-kwin"},
      {"/tmp/w/velkor-kwin", nullptr, "/tmp/w/velkor-kwin"},
      {"wayland-0", nullptr, nullptr},
      {"wayland-0", "", nullptr},
      {"", "/run/user/0", nullptr},
      {nullptr, "/run/user/0", nullptr},
      {"wayland-0", folder97.c_str(), fits.c_str()},
      {"wayland-10", folder97.c_str(), nullptr},
      {absolute107.c_str(), nullptr, absolute107.c_str()},
      {absolute108.c_str(), "/run/user/0", nullptr},
  };
  for (const Row& row : rows) {
    char path[Platform::Linux::SocketPathSize];
    std::memset(path, 'x', sizeof path);
    const bool formed = Platform::Linux::SocketPath(row.name, row.runtimeDir, path);
    const std::string what = std::string(row.name ? row.name : "(none)") + " in " +
                             (row.runtimeDir ? row.runtimeDir : "(none)");
    EXPECT_EQ(formed, row.expected != nullptr) << what;
    EXPECT_STREQ(path, row.expected ? row.expected : "") << what;
  }
}

TEST(LinuxUtf8, RoundTripsAndReplacesLoneSurrogates) {
  // Two, three and four bytes, each way.
  const Text text = u"1\u202f920 \u00d7 \U0001F600";
  const std::string bytes = "1\xe2\x80\xaf" "920 \xc3\x97 \xf0\x9f\x98\x80";
  EXPECT_EQ(Platform::Linux::ToUtf8(text), bytes);
  EXPECT_EQ(Platform::Linux::FromUtf8(bytes), text);
  EXPECT_EQ(Platform::Linux::ToUtf8(Text(1, u'\xD800')), "\xef\xbf\xbd");
}

}  // namespace

namespace {

struct TrapSignal {
  int number;
  const char* name;
};
constexpr TrapSignal TrapSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGFPE, "SIGFPE"}, {SIGBUS, "SIGBUS"}, {SIGILL, "SIGILL"}};

// The test's own handler, which a guard must put back as it found it: not
// merely the default, and for every trap signal, not only the one raised.
void TestHandler(int) {}

void ExpectTestHandlersBack() {
  for (const TrapSignal& trap : TrapSignals) {
    struct sigaction current {};
    sigaction(trap.number, nullptr, &current);
    EXPECT_EQ(current.sa_handler, &TestHandler) << trap.name << " handler";
  }
}

TEST(LinuxTrapGuard, TrapsBecomeFalseAndHandlersComeBack) {
  struct sigaction outer[std::size(TrapSignals)];
  struct sigaction own {};
  own.sa_handler = TestHandler;
  sigemptyset(&own.sa_mask);
  for (std::size_t i = 0; i < std::size(TrapSignals); ++i) sigaction(TrapSignals[i].number, &own, &outer[i]);

  for (const TrapSignal& trap : TrapSignals) {
    SCOPED_TRACE(std::string("raising ") + trap.name);
    int trapped = trap.number;
    EXPECT_FALSE(Platform::RunTrapGuarded([](void* s) { std::raise(*static_cast<int*>(s)); }, &trapped));
    ExpectTestHandlersBack();
  }
  int value = 0;
  EXPECT_TRUE(Platform::RunTrapGuarded([](void* v) { *static_cast<int*>(v) = 7; }, &value));
  EXPECT_EQ(value, 7);
  ExpectTestHandlersBack();
  // Exceptions pass through unchanged, and the handlers are put back on that road too.
  EXPECT_THROW(Platform::RunTrapGuarded([](void*) { throw std::runtime_error("x"); }, nullptr),
               std::runtime_error);
  ExpectTestHandlersBack();
  // A trap in a nested guard is caught by the inner one alone.
  bool innerResult = true;
  EXPECT_TRUE(Platform::RunTrapGuarded(
      [](void* r) {
        *static_cast<bool*>(r) = Platform::RunTrapGuarded([](void*) { std::raise(SIGSEGV); }, nullptr);
      },
      &innerResult));
  EXPECT_FALSE(innerResult);

  for (std::size_t i = 0; i < std::size(TrapSignals); ++i) sigaction(TrapSignals[i].number, &outer[i], nullptr);
}

// With no display at all: the queries fault (the caller turns that into 0),
// and the fault report goes to stderr. GTK keeps its first answer for the
// process, so only the tests that want none open the display, each in a
// process of its own as CTest runs them.
TEST(LinuxDisplay, WithoutADisplay) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(Platform::ContextCaps(0, Platform::HorizontalResolution), 0);
  EXPECT_THROW(Platform::DesktopWindow(), std::exception);
  EXPECT_EQ(Toolz::ScreenWidth(), 0);
  EXPECT_EQ(Toolz::ScreenHeight(), 0);
  ::testing::internal::CaptureStderr();
  const int shown = Platform::ShowMessageBox(0, u"Exception K in module m at 00000000.\r\nx \u00d7.\r\n",
                                             u"Application Error", Platform::ErrorBoxStyle);
  const std::string written = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(shown, 0);
  // Lines end in LF alone there, as a terminal or a log expects.
  EXPECT_EQ(written, "Exception K in module m at 00000000.\nx \xc3\x97.\n");
}

// The report goes to stderr before any box is tried; a stderr whose reader
// has gone, or none at all, must neither end the process nor leave it
// changed.
TEST(LinuxDisplay, AFaultReportOnABrokenOrClosedStderr) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  const int saved = dup(2);
  ASSERT_GE(saved, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  ASSERT_EQ(dup2(ends[1], 2), 2);
  close(ends[1]);
  const auto report = [] {
    return Platform::ShowMessageBox(0, u"Exception K in module m at 00000000.\r\nx.\r\n",
                                    u"Application Error", Platform::ErrorBoxStyle);
  };
  // Unhandled, SIGPIPE would end this test's process here.
  const int broken = report();
  close(2);
  const int closed = report();
  dup2(saved, 2);
  close(saved);
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(closed, 0);
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "SIGPIPE left pending";
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_EQ(sigismember(&blocked, SIGPIPE), 0) << "SIGPIPE left blocked";
}

}  // namespace
