// Choosing RandR's monitor and recognising Xwayland, without an X server.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/linux/X11.h"

namespace {

using Platform::Linux::Rect;
using Platform::X11::ChooseMonitor;
using Platform::X11::IsXwaylandOutputName;
using Platform::X11::MonitorRects;

// Value-initialised, so every field not set here is zero. y comes last as a default argument, so
// most rows can leave it at 0.
XRRMonitorInfo Monitor(bool primary, int x, int width, int height, int y = 0) {
  XRRMonitorInfo monitor{};
  monitor.primary = primary ? True : False;
  monitor.x = x;
  monitor.y = y;
  monitor.width = width;
  monitor.height = height;
  return monitor;
}

// ChooseMonitor returns a pointer into the array, or null. The rows expect the primary if it has a
// positive width and height. Otherwise the first such monitor in list order, not the leftmost.
// Otherwise null, and also null for a count of 0 or less or a null list.
TEST(X11ChooseMonitor, ThePrimaryElseTheFirstElseNone) {
  // As the server lists them: it puts a primary first, but a client may
  // meet any order.
  const XRRMonitorInfo one[] = {Monitor(false, 0, 1920, 1080)};
  const XRRMonitorInfo primaryFirst[] = {Monitor(true, 1920, 1365, 819),
                                         Monitor(false, 0, 1920, 1080)};
  const XRRMonitorInfo primaryLast[] = {Monitor(false, 0, 1920, 1080),
                                        Monitor(false, 1920, 2560, 1440),
                                        Monitor(true, 4480, 1080, 1920)};
  const XRRMonitorInfo nonePrimary[] = {Monitor(false, 2560, 1920, 1080),
                                        Monitor(false, 0, 2560, 1440)};
  // A monitor without width or height is not believed.
  const XRRMonitorInfo emptyPrimary[] = {Monitor(false, 0, 1920, 1080),
                                         Monitor(true, 1920, 0, 1080)};
  // A zero height and a negative width are both skipped, so the third monitor, at index 2, is
  // chosen.
  const XRRMonitorInfo emptyFirst[] = {Monitor(false, 0, 1920, 0), Monitor(false, 0, -5, 1080),
                                       Monitor(false, 1920, 2560, 1440)};
  const XRRMonitorInfo allEmpty[] = {Monitor(true, 0, 0, 0), Monitor(false, 0, 1920, -1)};
  struct Row {
    const char* what;
    const XRRMonitorInfo* monitors;
    int count;
    int expected;  // index, -1 for none
  };
  const Row rows[] = {
      {"one monitor, not primary", one, 1, 0},
      {"the primary first", primaryFirst, 2, 0},
      {"the primary last of three", primaryLast, 3, 2},
      {"none primary: the first listed, not the leftmost", nonePrimary, 2, 0},
      {"a primary of no width: the first", emptyPrimary, 2, 0},
      {"none primary: the first of some size", emptyFirst, 3, 2},
      {"none of some size", allEmpty, 2, -1},
      {"no monitors", one, 0, -1},
      {"a negative count", one, -1, -1},
      {"no list", nullptr, 2, -1},
  };
  for (const Row& row : rows) {
    const XRRMonitorInfo* chosen = ChooseMonitor(row.monitors, row.count);
    // Subtracting the array start turns the chosen pointer back into an index, so each row can
    // state its answer as a number.
    EXPECT_EQ(chosen == nullptr ? -1 : static_cast<int>(chosen - row.monitors), row.expected)
        << row.what;
  }
}

// MonitorRects drops the zero-width monitor whatever its primary flag and keeps list order. The
// third monitor keeps its y of -20, so a negative place passes.
TEST(X11MonitorRects, EveryMonitorOfSomeSizeInItsOrder) {
  const XRRMonitorInfo monitors[] = {Monitor(false, 1536, 2048, 1280), Monitor(true, 0, 0, 864),
                                     Monitor(true, 0, 1536, 864, -20)};
  EXPECT_EQ(MonitorRects(monitors, 3),
            (std::vector<Rect>{{1536, 0, 2048, 1280}, {0, -20, 1536, 864}}));
  EXPECT_TRUE(MonitorRects(monitors, 0).empty());
  EXPECT_TRUE(MonitorRects(nullptr, 3).empty());
}

// The rows accept exactly XWAYLAND followed by one or more digits. They refuse other case, a
// prefix, a trailing space, a sign, a letter and the bare word.
TEST(X11XwaylandOutputName, XwaylandAndANumber) {
  struct Row {
    std::string_view name;
    bool expected;
  };
  const Row rows[] = {
      {"XWAYLAND0", true},   {"XWAYLAND12", true},   {"XWAYLAND", false},
      {"XWAYLAND-1", false}, {"xwayland0", false},   {"XWAYLAND0 ", false},
      {"XWAYLANDX", false},  {"MyXWAYLAND0", false}, {"screen", false},
      {"DP-1", false},       {"", false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(IsXwaylandOutputName(row.name), row.expected) << '"' << row.name << '"';
  }
}

}  // namespace
