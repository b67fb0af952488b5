// Choosing and measuring the primary output on Wayland: the rules alone, and
// the survey of a compositor in this process that says what a test makes it
// say.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Wayland.h"
#include "tests/linux/Outputs.h"
#include "tests/support/FakeCompositor.h"

namespace {

using Platform::Wayland::Believable;
using Platform::Wayland::ChooseOutput;
using Platform::Wayland::Compositor;
using Platform::Wayland::DeviceRect;
using Platform::Wayland::DeviceSize;
using Platform::Wayland::FirstInOrder;
using Platform::Wayland::LogicalRect;
using Platform::Wayland::Output;
using Platform::Wayland::Primary;
using Platform::Wayland::Rect;
using Platform::Wayland::Shell;
using Platform::Wayland::Size;
using Platform::Wayland::Survey;
using TestSupport::FakeCompositor;
using TestSupport::FakeDesktop;
using TestSupport::FakeOutput;
using TestSupport::FakeOutputOf;
using TestSupport::FakeRemoval;
using TestSupport::OutputOf;

// DeviceSize takes a mode and a wl_output transform. The rows expect the odd transforms 1, 3, 5
// and 7 (the quarter turns, flipped or not) to swap width and height, and the even ones to keep
// them. Values outside 0..7, here 9 and -1, are expected to act like no turn, so 3840 x 2160 stays
// 3840 x 2160.
TEST(WaylandDeviceSize, QuarterTurnsSwapTheSidesFlippedOrNot) {
  struct Row {
    std::int32_t transform;
    Size expected;
  };
  // wl_output's transforms 0..7; anything else is no transform we know.
  const Row rows[] = {
      {0, {3840, 2160}}, {1, {2160, 3840}}, {2, {3840, 2160}}, {3, {2160, 3840}},
      {4, {3840, 2160}}, {5, {2160, 3840}}, {6, {3840, 2160}}, {7, {2160, 3840}},
      {9, {3840, 2160}}, {-1, {3840, 2160}},
  };
  for (const Row& row : rows) {
    const Size size = DeviceSize({3840, 2160}, row.transform);
    // Each expectation streams the transform, so a failure names the row that broke; the loop
    // itself gives no hint.
    EXPECT_EQ(size.width, row.expected.width) << "transform " << row.transform;
    EXPECT_EQ(size.height, row.expected.height) << "transform " << row.transform;
  }
}

// ChooseOutput returns an index into the outputs. The rows pin its rules: a match by any listed
// name comes first. A match by place is tried only when the outputs carry no name. Anything
// unmatched falls back to index 0.
TEST(WaylandChooseOutput, ByNameThenByPlaceOfUnnamedOutputsElseTheFirst) {
  const std::vector<Output> named = {
      OutputOf("Meta-0", 0, 0, {1920, 1080}),
      OutputOf("Meta-1", 1920, 0, {2560, 1440}),
  };
  const std::vector<Output> unnamed = {
      OutputOf("", 0, 0, {1920, 1080}),
      OutputOf("", 1920, 0, {2560, 1440}),
  };
  // Each Primary is built from a list of names and an optional place. second names Meta-1 and also
  // gives its place, 1920,0, so either rule picks index 1.
  const Primary second{{"Meta-1"}, {{1920, 0}}};
  // The first name of the mirror is unknown, yet the row expects index 1, so every listed name is
  // tried, not just the first.
  const Primary mirrored{{"Meta-9", "Meta-1"}, std::nullopt};
  const Primary elsewhere{{"DP-3"}, {{0, 0}}};
  // placedSecond has an unknown name and the second output's place. Among named outputs it must
  // still give 0, because a place is ignored there. Among unnamed outputs it gives 1.
  const Primary placedSecond{{"DP-3"}, {{1920, 0}}};
  // An empty name must not match the unnamed outputs' empty names. The expected 0 is the fallback,
  // not a match.
  const Primary nameless{{""}, std::nullopt};
  struct Row {
    const char* what;
    // Held by reference: each row points at named or unnamed, which outlive the loop.
    const std::vector<Output>& outputs;
    std::optional<Primary> primary;
    std::size_t expected;
  };
  const Row rows[] = {
      {"no primary named", named, std::nullopt, 0},
      {"by connector", named, second, 1},
      {"by any connector of a mirror", named, mirrored, 1},
      {"an unknown connector", named, elsewhere, 0},
      {"a named output is not matched by place", named, placedSecond, 0},
      {"an empty name matches nothing", unnamed, nameless, 0},
      {"by place where outputs carry no name", unnamed, placedSecond, 1},
      {"no output at the place", unnamed, Primary{{}, {{5, 5}}}, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ChooseOutput(row.outputs, row.primary), row.expected) << row.what;
  }
}

// FirstInOrder makes no Primary from an empty order. Here Virtual-1 is first in the order, so it
// is chosen although it is listed second. Its transform 1 turns the 3840 x 2160 mode into 2160 x
// 3840.
TEST(WaylandOutputOrder, TheFirstInTheOrderIsThePrimary) {
  EXPECT_FALSE(FirstInOrder({}).has_value());
  const std::vector<Output> outputs = {
      OutputOf("Virtual-0", 0, 0, {2560, 1600}),
      OutputOf("Virtual-1", 2048, 0, {3840, 2160}, 1),
  };
  const std::optional<Primary> primary = FirstInOrder({"Virtual-1", "Virtual-0"});
  ASSERT_TRUE(primary.has_value());
  const Output& chosen = outputs[ChooseOutput(outputs, primary)];
  const Size size = DeviceSize(chosen.mode, chosen.transform);
  EXPECT_EQ(size.width, 2160);
  EXPECT_EQ(size.height, 3840);
}

// The rows expect Believable to accept a mode whose sides are both positive and a transform in
// 0..7. A zero or negative side is refused, as are transforms 8 and -1. Sides of INT32_MAX still
// pass.
TEST(WaylandBelievable, AModeOfSomeSizeAndOneOfTheEightTransforms) {
  struct Row {
    Size mode;
    std::int32_t transform;
    bool expected;
  };
  const Row rows[] = {
      {{1920, 1080}, 0, true},  {{1, 1}, 7, true},       {{1920, 1080}, 8, false},
      {{1920, 1080}, -1, false}, {{0, 1080}, 0, false},  {{1920, 0}, 1, false},
      {{-1920, 1080}, 0, false}, {{1920, -1}, 0, false}, {{INT32_MAX, INT32_MAX}, 4, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Believable(OutputOf("", 0, 0, row.mode, row.transform)), row.expected)
        << row.mode.width << " x " << row.mode.height << ", transform " << row.transform;
  }
}

// LogicalRect takes the xdg-output rect when there is one, else the device size at wl_output's
// place. With a logical rect, the rows fit DeviceRect scaling the logical place by device width
// over logical width. For scaled: 1280 x 2160 / 1440 = 1920. For odd: 911 x 1366 / 911 = 1366,
// where a rounded scale of 1.5 would give 1366.5. Without one, plain keeps 1920,0 and its mode.
TEST(WaylandRects, LogicalAsXdgOutputTellsElseTheDeviceSizeInPlace) {
  Output scaled = OutputOf("A", 2560, 0, {3840, 2160}, 1);
  // The logical x of 1280 wins over wl_output's 2560; the device rect is derived from 1280, not
  // from 2560.
  scaled.logical = Rect{1280, 0, 1440, 2560};
  Output plain = OutputOf("B", 1920, 0, {2560, 1440});
  Output odd = OutputOf("C", 0, 0, {1366, 768});
  odd.logical = Rect{911, 0, 911, 512};
  struct Row {
    const char* what;
    const Output& output;
    Rect logical;
    Rect device;
  };
  const Row rows[] = {
      // Turned a quarter at scale 1.5: 3840 x 2160 shows as 1440 x 2560.
      {"turned and scaled", scaled, {1280, 0, 1440, 2560}, {1920, 0, 2160, 3840}},
      {"no xdg-output", plain, {1920, 0, 2560, 1440}, {1920, 0, 2560, 1440}},
      {"a scale that rounds", odd, {911, 0, 911, 512}, {1366, 0, 1366, 768}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(LogicalRect(row.output), row.logical) << row.what;
    EXPECT_EQ(DeviceRect(row.output), row.device) << row.what;
  }
}

// The survey of a compositor in this process, over a socket pair.
std::optional<Compositor> SurveyOf(const FakeDesktop& desktop,
                                   std::chrono::milliseconds wait = std::chrono::seconds(20)) {
  // Each call starts a fake compositor of its own. Its destructor runs at the end of this
  // function, after the display has already been disconnected.
  FakeCompositor compositor(desktop);
  // TakeClientSocket hands the client end over and leaves -1 in the compositor.
  // wl_display_disconnect then closes that end, and the compositor does not close it a second
  // time.
  wl_display* display = wl_display_connect_to_fd(compositor.TakeClientSocket());
  if (display == nullptr) {
    ADD_FAILURE() << "no connection to the test's compositor";
    return std::nullopt;
  }
  // The deadline is a steady_clock time point, 20 seconds ahead by default, so a survey that
  // stalls fails the test instead of hanging it.
  auto surveyed = Survey(display, std::chrono::steady_clock::now() + wait);
  wl_display_disconnect(display);
  return surveyed;
}

// Only the names, in survey order, so one comparison checks both which outputs were kept and their
// order.
std::vector<std::string> Names(const Compositor& compositor) {
  std::vector<std::string> names;
  for (const Output& output : compositor.outputs) names.push_back(output.name);
  return names;
}

// Of seven announced outputs, only DP-1 and HDMI-1 are expected to remain. The rest are dropped: a
// zero width, a negative height, transforms 8 and -1, and a mode never flagged current. The two
// kept stay in the order they were announced.
TEST(WaylandSurvey, TheBelievableOutputsInTheirOrderWithNameAndLogicalPlace) {
  FakeDesktop desktop;
  desktop.outputs = {
      FakeOutputOf("DP-1", 0, 3840, 2160, 1),
      FakeOutputOf("no-width", 2160, 0, 1080),
      FakeOutputOf("negative", 2160, 1920, -1080),
      FakeOutputOf("transform-8", 2160, 1920, 1080, 8),
      FakeOutputOf("transform-minus-1", 2160, 1920, 1080, -1),
      FakeOutputOf("HDMI-1", 2160, 1920, 1200),
  };
  // logical is an optional Rect. DP-1 is turned a quarter, so its logical rect is tall, 1440 x
  // 2560.
  desktop.outputs[0].logical = {{0, 0, 1440, 2560}};
  desktop.outputs[5].logical = {{1440, 0, 1920, 1200}};
  // Named only through xdg-output, as before wl_output 4.
  desktop.outputs[5].version = 3;
  // With current false, BindOutput sends both of this output's modes without
  // WL_OUTPUT_MODE_CURRENT.
  FakeOutput notCurrent = FakeOutputOf("not-current", 4000, 1920, 1080);
  notCurrent.current = false;
  desktop.outputs.push_back(notCurrent);

  const auto surveyed = SurveyOf(desktop);
  ASSERT_TRUE(surveyed.has_value());
  EXPECT_EQ(Names(*surveyed), (std::vector<std::string>{"DP-1", "HDMI-1"}));
  ASSERT_EQ(surveyed->outputs.size(), 2u);
  EXPECT_EQ(surveyed->outputs[0].logical, (Rect{0, 0, 1440, 2560}));
  EXPECT_EQ(surveyed->outputs[1].logical, (Rect{1440, 0, 1920, 1200}));
  EXPECT_EQ(surveyed->outputs[0].transform, 1);
  // Other, since this desktop offers neither gtk_shell1 nor kde_output_order_v1.
  EXPECT_EQ(surveyed->shell, Shell::Other);
  // The compositor is this process, at the other end of the pair.
  EXPECT_EQ(surveyed->process, static_cast<int>(getpid()));
}

// The rows expect kde_output_order_v1 to mean Plasma even when gtk_shell1 is offered too.
// gtk_shell1 alone means Mutter.
TEST(WaylandSurvey, TheShellFromTheGlobalsOffered) {
  struct Row {
    const char* what;
    bool mutterShell;
    std::optional<std::vector<std::string>> order;
    Shell expected;
  };
  const Row rows[] = {
      {"neither", false, std::nullopt, Shell::Other},
      {"gtk_shell1", true, std::nullopt, Shell::Mutter},
      {"kde_output_order_v1", false, std::vector<std::string>{"B", "A"}, Shell::Plasma},
      {"both: the order names the primary itself", true, std::vector<std::string>{"B"},
       Shell::Plasma},
  };
  for (const Row& row : rows) {
    FakeDesktop desktop;
    desktop.outputs = {FakeOutputOf("A", 0, 1920, 1080), FakeOutputOf("B", 1920, 2560, 1440)};
    desktop.mutterShell = row.mutterShell;
    desktop.outputOrder = row.order;
    const auto surveyed = SurveyOf(desktop);
    ASSERT_TRUE(surveyed.has_value()) << row.what;
    EXPECT_EQ(surveyed->shell, row.expected) << row.what;
    if (row.expected == Shell::Plasma) {
      EXPECT_EQ(surveyed->order, *row.order) << row.what;
      // B is 2560 x 1440 and first in both orders. A width of 2560 shows PrimarySize follows the
      // order rather than taking the first output, A, which is 1920 wide.
      const Size size = Platform::Wayland::PrimarySize(*surveyed);
      EXPECT_EQ(size.width, 2560) << row.what;
    }
  }
}

TEST(WaylandSurvey, OutputsWithdrawnWhileAskedAreNotMeasured) {
  // The requests of a survey of two outputs and the xdg-output manager:
  // 1 the registry, 2 a sync, 3 and 4 the outputs' binds, 5 the manager's,
  // 6 and 7 the xdg-outputs, 8 the second sync.
  struct Row {
    const char* what;
    // The running count of client requests, as OnMessage counts them, at which output A is
    // withdrawn.
    unsigned atRequest;
    // True destroys the global outright; false only announces its removal and leaves it bindable.
    bool destroy;
    std::optional<std::vector<std::string>> expected;  // nothing: the survey fails
  };
  const Row rows[] = {
      {"announced gone while its bind is on the way", 3, false,
       std::vector<std::string>{"B"}},
      {"gone between the two round trips", 6, false, std::vector<std::string>{"B"}},
      {"gone just before the second sync", 8, false, std::vector<std::string>{"B"}},
      {"gone after the survey", 9, false, std::vector<std::string>{"A", "B"}},
      // The compositor ends the connection with a protocol error.
      {"destroyed while its bind is on the way", 3, true, std::nullopt},
  };
  for (const Row& row : rows) {
    FakeDesktop desktop;
    desktop.outputs = {FakeOutputOf("A", 0, 1920, 1080), FakeOutputOf("B", 1920, 2560, 1440)};
    // Output 0 is A. At request 9 the survey's eight requests are done, so the withdrawal comes
    // too late and both names remain.
    desktop.removals = {FakeRemoval{0, row.atRequest, row.destroy}};
    const auto surveyed = SurveyOf(desktop);
    // A destroyed global is expected to cost the whole survey, not just output A; the other rows
    // still give B.
    ASSERT_EQ(surveyed.has_value(), row.expected.has_value()) << row.what;
    if (surveyed) {
      EXPECT_EQ(Names(*surveyed), *row.expected) << row.what;
    }
  }
}

TEST(WaylandSurvey, NothingFromACompositorThatHangsUpOrNeverAnswers) {
  // Hanging up at each stage of the survey, from the registry request to the second sync, must
  // give no result. OnMessage shuts the socket as the counted request arrives.
  for (unsigned request : {1u, 2u, 3u, 6u, 8u}) {
    FakeDesktop desktop;
    desktop.outputs = {FakeOutputOf("A", 0, 1920, 1080), FakeOutputOf("B", 1920, 2560, 1440)};
    desktop.hangUpAt = request;
    EXPECT_FALSE(SurveyOf(desktop).has_value()) << "hung up at request " << request;
  }

  // A peer that reads nothing and says nothing: the deadline ends the wait.
  int sockets[2];
  // No compositor here, just a bare socket pair. Nothing ever reads sockets[1] or writes to it, so
  // only the 100 ms deadline can end the survey.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  wl_display* display = wl_display_connect_to_fd(sockets[0]);
  ASSERT_NE(display, nullptr);
  EXPECT_FALSE(Survey(display, std::chrono::steady_clock::now() + std::chrono::milliseconds(100))
                   .has_value());
  wl_display_disconnect(display);
  // The display owns sockets[0] and closed it on disconnect; only the peer end is closed here.
  close(sockets[1]);
}

// A nullopt deadline lets the survey wait without a limit. With xdgOutputs off there is no
// manager, so logical stays empty and PrimarySize falls back to the 1280 x 1024 mode.
TEST(WaylandSurvey, WithoutADeadlineAsLongAsTheCompositorTakes) {
  FakeDesktop desktop;
  desktop.outputs = {FakeOutputOf("A", 0, 1280, 1024)};
  desktop.xdgOutputs = false;
  FakeCompositor compositor(desktop);
  wl_display* display = wl_display_connect_to_fd(compositor.TakeClientSocket());
  ASSERT_NE(display, nullptr);
  const auto surveyed = Survey(display, std::nullopt);
  wl_display_disconnect(display);
  ASSERT_TRUE(surveyed.has_value());
  ASSERT_EQ(surveyed->outputs.size(), 1u);
  EXPECT_FALSE(surveyed->outputs[0].logical.has_value());
  const Size size = Platform::Wayland::PrimarySize(*surveyed);
  EXPECT_EQ(size.width, 1280);
  EXPECT_EQ(size.height, 1024);
}

}  // namespace
