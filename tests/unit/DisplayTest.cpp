// The display queries and the information box on the platform double.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "tests/support/TestSupport.h"
#include "Toolz/Toolz.h"
#include "platform/testing/Double.h"

namespace {

namespace Double = Platform::Double;
using Strings = std::vector<std::string>;

// Before each test the helper module's state is reset first, then the platform double. Tests that
// install no hook rely on the double's defaults after Double::Reset, which measure 1920 by 1080.
class Display : public TestSupport::HelperState {
 protected:
  void SetUp() override {
    HelperState::SetUp();
    Double::Reset();
  }
  // The double's live state: the hooks a test replaces, the log of platform calls in order, and
  // the recorded boxes, contexts and caps indexes.
  static Double::State& Platform() { return Double::Current(); }
};

// Each measurement asks for a desktop handle for the context and then a fresh one for the release,
// so with handles counted from 100 the width takes 100 and 101 and the height 102 and 103. Only
// 101 and 103 reach ReleaseContext, never the handle the context came from. The width asks caps
// index 8 and the height index 10.
TEST_F(Display, MeasuresThroughAFreshDesktopHandle) {
  Double::SetScreen(2560, 1440);
  std::vector<Platform::WindowHandle> released;
  Platform::WindowHandle next = 100;
  Platform().Hook.DesktopWindow = [&] { return next++; };
  Platform().Hook.ReleaseContext = [&](Platform::WindowHandle w, Platform::DeviceContext) {
    released.push_back(w);
    return 1;
  };
  EXPECT_EQ(Toolz::ScreenWidth(), 2560);
  EXPECT_EQ(Toolz::ScreenHeight(), 1440);
  EXPECT_EQ(Platform().Calls, (Strings{"DesktopWindow", "DesktopContext", "ContextCaps", "DesktopWindow",
                                       "ReleaseContext", "DesktopWindow", "DesktopContext",
                                       "ContextCaps", "DesktopWindow", "ReleaseContext"}));
  EXPECT_EQ(Platform().CapsIndexes, (std::vector<int>{8, 10}));
  EXPECT_EQ(released, (std::vector<Platform::WindowHandle>{101, 103}));
}

// A throw of any kind before the value is read gives 0 instead of passing on: a standard
// exception, a bare int, or the library's own out-of-memory fault. Double::Reset between cases
// puts the default hooks back.
TEST_F(Display, AFaultBeforeTheMeasurementGivesZero) {
  Platform().Hook.DesktopWindow = [] () -> Platform::WindowHandle { throw std::runtime_error("no display"); };
  EXPECT_EQ(Toolz::ScreenWidth(), 0);
  Double::Reset();
  Platform().Hook.DesktopContext = [](Platform::WindowHandle) -> Platform::DeviceContext { throw 42; };
  EXPECT_EQ(Toolz::ScreenHeight(), 0);
  Double::Reset();
  Platform().Hook.ContextCaps = [](Platform::DeviceContext, int) -> std::int32_t {
    throw Toolz::OutOfMemoryFault(nullptr);
  };
  EXPECT_EQ(Toolz::ScreenWidth(), 0);
}

// A throw from ReleaseContext is swallowed once the caps value is in hand.
TEST_F(Display, AFaultWhileReleasingKeepsTheMeasuredValue) {
  Platform().Hook.ReleaseContext = [](Platform::WindowHandle, Platform::DeviceContext) -> int {
    throw std::runtime_error("release failed");
  };
  EXPECT_EQ(Toolz::ScreenWidth(), 1920);
  EXPECT_EQ(Toolz::ScreenHeight(), 1080);
  // The second handle is asked for before the release, so a fault there also keeps it.
  int calls = 0;
  Double::Reset();
  // The first call, for the context, succeeds, and the second, for the release handle, throws. The
  // width read before it is still returned.
  Platform().Hook.DesktopWindow = [&]() -> Platform::WindowHandle {
    if (++calls == 2) throw std::runtime_error("gone");
    return 7;
  };
  EXPECT_EQ(Toolz::ScreenWidth(), 1920);
}

// A zero context is not checked. It still reaches ContextCaps, and whatever that returns, even a
// negative -5, becomes the width.
TEST_F(Display, ANullContextIsPassedOn) {
  Platform().Hook.DesktopContext = [](Platform::WindowHandle) { return Platform::DeviceContext{0}; };
  Platform().Hook.ContextCaps = [](Platform::DeviceContext dc, int) { return dc == 0 ? -5 : 1; };
  EXPECT_EQ(Toolz::ScreenWidth(), -5);
  EXPECT_EQ(Platform().CapsContexts, (std::vector<Platform::DeviceContext>{0}));
}

// An empty title gives the caption "Information", with or without the /SWEDISH argument. Any other
// title is kept as it is, even a single space. The owner and the text pass through unchanged.
TEST_F(Display, ShowInformationCaptions) {
  struct Case {
    const char16_t* title;
    std::vector<std::u16string> arguments;
    std::u16string caption;
  } cases[] = {
      {u"", {u"velkor"}, u"Information"},
      {u"", {u"velkor", u"/SWEDISH"}, u"Information"},
      {u" ", {u"velkor"}, u" "},
      {u"Velkor", {u"velkor", u"/SWEDISH"}, u"Velkor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(TestSupport::Printable(c.title) + " / " + TestSupport::Printable(c.arguments.back()));
    // The double is reset per case, so Boxes and Calls hold only this one call.
    Double::Reset();
    Double::SetArguments(c.arguments);
    Toolz::ShowInformation(0, u"line 1\r\nline 2", c.title);
    ASSERT_EQ(Platform().Boxes.size(), 1u);
    const Double::ShownBox& box = Platform().Boxes[0];
    EXPECT_EQ(box.Caption, c.caption);
    EXPECT_EQ(box.Text, u"line 1\r\nline 2");
    EXPECT_EQ(box.Owner, 0u);
    EXPECT_EQ(box.Style, 0x40u);
    // The language is asked on every call, also when the title is used.
    EXPECT_EQ(std::count(Platform().Calls.begin(), Platform().Calls.end(), "ProcessCommandLine"), 1);
  }
}

// A zero return from ShowMessageBox is neither reported nor retried.
TEST_F(Display, AnEmptyTextIsAnEmptyStringAndFailuresGoUnnoticed) {
  Platform().Hook.ShowMessageBox = [](const Double::ShownBox&) {
    return 0;  // the box could not be shown
  };
  // Left over from an earlier box: the platform must be handed a string
  // that ends at once, not this.
  std::fill(std::begin(Platform().OfferedText), std::end(Platform().OfferedText) - 1, u'#');
  EXPECT_NO_THROW(Toolz::ShowInformation(0, u"", u"T"));
  ASSERT_EQ(Platform().Boxes.size(), 1u);
  EXPECT_EQ(std::u16string(Platform().OfferedText), u"");
  EXPECT_EQ(Platform().Boxes[0].Text, u"");
  EXPECT_EQ(Platform().Boxes[0].Caption, u"T");
  // Neither shown again nor followed by anything else.
  EXPECT_EQ(Platform().Calls, (Strings{"ProcessCommandLine", "ShowMessageBox"}));
}

// The command line is read before the box is shown, and a fault there, unlike in the display
// queries, is not caught. No box is recorded.
TEST_F(Display, AFaultWhileFormingTheCaptionPassesOn) {
  Platform().Hook.ProcessCommandLine = []() -> Platform::CommandLine { throw std::bad_alloc(); };
  EXPECT_THROW(Toolz::ShowInformation(0, u"x", u"T"), std::bad_alloc);
  EXPECT_TRUE(Platform().Boxes.empty());
}

}  // namespace
