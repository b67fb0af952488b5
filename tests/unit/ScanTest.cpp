// The ratio and the scan of whole-number forms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tests/support/TestSupport.h"
#include "Velkor/Velkor.h"

namespace {

using Toolz::Extended;
using Toolz::Text;

// Adds nothing to HelperState, so each Scan test runs with that fixture's own setup.
class Scan : public TestSupport::HelperState {};

// One screen size and the exact text the scan must return for it, forms joined by ", " with an
// empty list when no form qualifies.
struct ScanCase {
  std::int32_t width, height;
  const char16_t* list;
};

// The lists of a 64-bit significand: exact forms whose rounded quotient misses
// the whole number are left out (1200 x 1000 has no 18:15).
const ScanCase Cases[] = {
    {1920, 1080, u"16:9, 32:18"},
    {1280, 1024, u"5:4, 10:8, 15:12, 20:16, 25:20, 30:24"},
    {1366, 768, u""},
    {1024, 768, u"4:3, 8:6, 12:9, 16:12, 20:15, 24:18, 28:21, 32:24"},
    {800, 600, u"4:3, 8:6, 12:9, 16:12, 20:15, 24:18, 28:21, 32:24"},
    {1440, 900, u"8:5, 16:10, 24:15, 32:20"},
    {3000, 2000, u"3:2, 6:4, 9:6, 12:8, 15:10, 18:12, 21:14, 24:16, 27:18, 30:20"},
    {2560, 1080, u""},
    {1080, 1920, u"9:16, 18:32, 27:48"},
    {600, 1000, u"3:5, 6:10, 12:20, 21:35, 24:40, 27:45"},
    {1200, 1000, u"6:5, 12:10, 24:20"},
    {2400, 2000, u"6:5, 12:10, 24:20"},
    {1000, 700, u"30:21"},
    {1024, 960, u""},
    {1400, 1000, u"7:5, 14:10, 21:15, 28:20"},
    {900, 700, u"9:7, 18:14, 27:21"},
    {-1920, 1080, u"16:-9, 32:-18"},
    {1920, -1080, u"16:-9, 32:-18"},
    {-1920, -1080, u"16:9, 32:18"},
    {2147483647, 1, u""},
};

// Each case is checked twice: in what ScanRepresentations returns and in the module-level
// RepresentationList, which must hold the same text after the scan. The left number runs from 1 to
// 32 and the sign lands on the right one, so -1920 x 1080 gives 16:-9, and two negative sides
// cancel to 16:9.
TEST_F(Scan, ListsTheFormsWhoseRoundedQuotientIsWhole) {
  for (const ScanCase& c : Cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
    const Extended ratio = Velkor::DisplayRatio(c.width, c.height);
    EXPECT_EQ(Velkor::ScanRepresentations(ratio), c.list);
    EXPECT_EQ(Velkor::RepresentationList, c.list);
  }
}

// Equal sides give a ratio of exactly 1, so each m from 1 to 32 pairs with n = m and all 32 forms
// appear, even for the largest 32-bit sides.
TEST_F(Scan, EqualSidesListAllThirtyTwo) {
  const Text all =
      u"1:1, 2:2, 3:3, 4:4, 5:5, 6:6, 7:7, 8:8, 9:9, 10:10, 11:11, 12:12, 13:13, 14:14, 15:15, "
      u"16:16, 17:17, 18:18, 19:19, 20:20, 21:21, 22:22, 23:23, 24:24, 25:25, 26:26, 27:27, "
      u"28:28, 29:29, 30:30, 31:31, 32:32";
  EXPECT_EQ(Velkor::ScanRepresentations(Velkor::DisplayRatio(1024, 1024)), all);
  EXPECT_EQ(Velkor::ScanRepresentations(Velkor::DisplayRatio(2147483647, 2147483647)), all);
  // The last quotient stays in the module's value after the scan.
  EXPECT_TRUE(Velkor::ScanQuotient == Extended(32));
}

// Width 1 and height 2147483647 make each right number m x 2147483647, the last being 32 x
// 2147483647 = 68719476704. The list must show these as bare digits even after Marks sets comma
// and full stop.
TEST_F(Scan, TheLargestQuotientsArePlainDigitsAndUngrouped) {
  Marks(u',', u'.');
  const Text list = Velkor::ScanRepresentations(Velkor::DisplayRatio(1, 2147483647));
  EXPECT_EQ(list.substr(0, 14), u"1:2147483647, ");
  EXPECT_EQ(list.substr(list.size() - 14), u"32:68719476704");
  // 32 colons means no form was dropped.
  EXPECT_EQ(std::count(list.begin(), list.end(), u':'), 32);
}

// Parses each listed m:n back and checks the cross products in 64-bit integers, since n x width
// can pass the 32-bit range.
TEST_F(Scan, EveryListedFormIsExact) {
  // A listed n satisfies m * height == n * width in integers.
  for (std::int32_t width : {1000, 1200, 1366, 1600, 1920, 2560, 3440, 3840, 5120}) {
    for (std::int32_t height : {600, 700, 768, 900, 1000, 1080, 1200, 1440, 1600, 2160}) {
      const Text list = Velkor::ScanRepresentations(Velkor::DisplayRatio(width, height));
      std::size_t at = 0;
      while (at < list.size()) {
        const std::size_t colon = list.find(u':', at);
        std::size_t end = list.find(u',', colon);
        if (end == Text::npos) end = list.size();
        const std::int64_t m = std::stoll(TestSupport::Printable(list.substr(at, colon - at)));
        const std::int64_t n = std::stoll(TestSupport::Printable(list.substr(colon + 1, end - colon - 1)));
        EXPECT_EQ(m * height, n * width) << width << " x " << height;
        // Steps over the ", " after an item. After the last item, end is the list's size, so at
        // passes it and the loop stops.
        at = end + 2;
      }
    }
  }
}

// 1920 x 0 divides by zero and 0 x 0 is an invalid operation, but 0 x 1080 gives a zero ratio.
// Scanning that zero ratio then faults when it divides by it, and the list must already be empty
// by then.
TEST_F(Scan, ZeroSidesRaiseTheirFaults) {
  EXPECT_THROW(Velkor::DisplayRatio(1920, 0), Toolz::DivisionByZeroFault);
  EXPECT_THROW(Velkor::DisplayRatio(0, 0), Toolz::InvalidOperationFault);
  const Extended zero = Velkor::DisplayRatio(0, 1080);
  EXPECT_TRUE(zero.IsZero());
  Velkor::RepresentationList = u"stale";
  EXPECT_THROW(Velkor::ScanRepresentations(zero), Toolz::DivisionByZeroFault);
  EXPECT_EQ(Velkor::RepresentationList, u"") << "emptied before the first step faults";
}

}  // namespace
