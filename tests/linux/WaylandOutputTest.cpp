// Choosing and measuring the primary output on Wayland, without a compositor.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Wayland.h"

namespace {

using Platform::Wayland::ChooseOutput;
using Platform::Wayland::DeviceSize;
using Platform::Wayland::FirstInOrder;
using Platform::Wayland::MutterPrimary;
using Platform::Wayland::Output;
using Platform::Wayland::Primary;
using Platform::Wayland::Size;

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
    EXPECT_EQ(size.width, row.expected.width) << "transform " << row.transform;
    EXPECT_EQ(size.height, row.expected.height) << "transform " << row.transform;
  }
}

// A reply to GetCurrentState in GVariant text form, with the logical
// monitors given.
GVariant* MutterState(const std::string& logicalMonitors) {
  const std::string text =
      "(uint32 2, [(('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00'),"
      " [('1920x1080@60.000', 1920, 1080, 60.0, 1.0, [1.0, 2.0],"
      " {'is-current': <true>})], {'is-builtin': <false>}),"
      " (('Meta-1', 'MetaVendor', 'MetaVirtualMonitor', '0x01'),"
      " [('2560x1440@60.000', 2560, 1440, 60.0, 1.0, [1.0, 2.0],"
      " {'is-current': <true>})], {'is-builtin': <false>})], " +
      logicalMonitors + ", {'layout-mode': <uint32 2>})";
  GError* error = nullptr;
  GVariant* state = g_variant_parse(
      G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"), text.c_str(),
      nullptr, nullptr, &error);
  EXPECT_EQ(error, nullptr) << (error != nullptr ? error->message : "");
  if (error != nullptr) g_error_free(error);
  return g_variant_ref_sink(state);
}

TEST(WaylandMutterPrimary, TheFlaggedLogicalMonitorWithItsConnectorsAndPlace) {
  // As mutter 43 headless answered with two virtual monitors.
  GVariant* state = MutterState(
      "[(0, 0, 1.0, uint32 0, false, [('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')],"
      " @a{sv} {}),"
      " (1920, 0, 1.0, 0, true, [('Meta-1', 'MetaVendor', 'MetaVirtualMonitor', '0x01'),"
      " ('Meta-2', 'MetaVendor', 'MetaVirtualMonitor', '0x02')], {})]");
  const std::optional<Primary> primary = MutterPrimary(state);
  g_variant_unref(state);
  ASSERT_TRUE(primary.has_value());
  EXPECT_EQ(primary->names, (std::vector<std::string>{"Meta-1", "Meta-2"}));
  ASSERT_TRUE(primary->position.has_value());
  EXPECT_EQ(primary->position->first, 1920);
  EXPECT_EQ(primary->position->second, 0);
}

TEST(WaylandMutterPrimary, NothingFromAStrangeOrEmptyAnswer) {
  GVariant* none = MutterState(
      "[(0, 0, 1.0, uint32 0, false, [('Meta-0', 'MetaVendor', 'MetaVirtualMonitor', '0x00')],"
      " @a{sv} {})]");
  EXPECT_FALSE(MutterPrimary(none).has_value());
  g_variant_unref(none);

  GVariant* empty = MutterState("@a(iiduba(ssss)a{sv}) []");
  EXPECT_FALSE(MutterPrimary(empty).has_value());
  g_variant_unref(empty);

  GVariant* other = g_variant_ref_sink(g_variant_new("(u)", 2U));
  EXPECT_FALSE(MutterPrimary(other).has_value());
  g_variant_unref(other);

  EXPECT_FALSE(MutterPrimary(nullptr).has_value());
}

TEST(WaylandChooseOutput, ByNameThenByPlaceOfUnnamedOutputsElseTheFirst) {
  const std::vector<Output> named = {
      {"Meta-0", 0, 0, {1920, 1080}, 0},
      {"Meta-1", 1920, 0, {2560, 1440}, 0},
  };
  const std::vector<Output> unnamed = {
      {"", 0, 0, {1920, 1080}, 0},
      {"", 1920, 0, {2560, 1440}, 0},
  };
  const Primary second{{"Meta-1"}, {{1920, 0}}};
  const Primary mirrored{{"Meta-9", "Meta-1"}, std::nullopt};
  const Primary elsewhere{{"DP-3"}, {{0, 0}}};
  const Primary placedSecond{{"DP-3"}, {{1920, 0}}};
  const Primary nameless{{""}, std::nullopt};
  struct Row {
    const char* what;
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

TEST(WaylandOutputOrder, TheFirstInTheOrderIsThePrimary) {
  EXPECT_FALSE(FirstInOrder({}).has_value());
  const std::vector<Output> outputs = {
      {"Virtual-0", 0, 0, {2560, 1600}, 0},
      {"Virtual-1", 2048, 0, {3840, 2160}, 1},
  };
  const std::optional<Primary> primary = FirstInOrder({"Virtual-1", "Virtual-0"});
  ASSERT_TRUE(primary.has_value());
  const Output& chosen = outputs[ChooseOutput(outputs, primary)];
  const Size size = DeviceSize(chosen.mode, chosen.transform);
  EXPECT_EQ(size.width, 2160);
  EXPECT_EQ(size.height, 3840);
}

}  // namespace
