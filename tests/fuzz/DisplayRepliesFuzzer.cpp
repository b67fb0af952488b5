// What display servers and the session bus may answer, from fuzz bytes. The
// first byte picks whose answer:
//   0  a Wayland compositor in this process, whose outputs, modes,
//      transforms, names, globals, output order, withdrawals and hang-up the
//      input describes, surveyed as the real measurement surveys one;
//   1  mutter's reply to GetCurrentState, as serialised bytes;
//   2  RandR's monitor list, and Xwayland's layout matched against outputs.
// Whatever they say, the measurement ends with a believable answer or with
// none: never a crash, a hang, a leak, or a size of nothing believed.

#include <gio/gio.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/linux/Mutter.h"
#include "platform/linux/Wayland.h"
#include "platform/linux/X11.h"
#include "platform/linux/Xwayland.h"
#include "tests/support/FakeCompositor.h"

namespace {

using Platform::Linux::Rect;
using Platform::Wayland::Output;
using Platform::Wayland::Size;

// Sizes and places as compositors give them, with a few that are no sizes.
std::int32_t Dimension(Fuzz::Reader& in) {
  static constexpr std::int32_t Common[] = {0, 1, 768, 1024, 1080, 1200, 1440, 1920, 2160, 3840,
                                            -1, INT32_MAX, INT32_MIN};
  const auto pick = in.Take<std::uint8_t>();
  if (pick < 2 * std::size(Common)) return Common[pick % std::size(Common)];
  return in.Take<std::int32_t>();
}

std::string Name(Fuzz::Reader& in) {
  const std::size_t length = in.Take<std::uint8_t>() % 12;
  std::string name;
  for (std::size_t i = 0; i < length; ++i) {
    // No NUL: a Wayland string ends at it.
    const char c = static_cast<char>(in.Take<std::uint8_t>());
    name.push_back(c == '\0' ? '?' : c);
  }
  return name;
}

std::string Describe(const std::vector<Output>& outputs) {
  std::string text;
  for (const Output& o : outputs) {
    text += "[" + o.name + " " + std::to_string(o.mode.width) + "x" +
            std::to_string(o.mode.height) + " t" + std::to_string(o.transform) + "] ";
  }
  return text;
}

void SurveyACompositor(Fuzz::Reader& in) {
  TestSupport::FakeDesktop desktop;
  const unsigned count = in.Take<std::uint8_t>() % 5;
  for (unsigned i = 0; i < count; ++i) {
    TestSupport::FakeOutput output;
    output.version = 1 + in.Take<std::uint8_t>() % 4;
    output.name = Name(in);
    output.x = Dimension(in);
    output.y = Dimension(in);
    output.width = Dimension(in);
    output.height = Dimension(in);
    output.transform = static_cast<std::int8_t>(in.Take<std::uint8_t>()) % 11;
    const auto flags = in.Take<std::uint8_t>();
    output.current = (flags & 1) == 0;
    if ((flags & 2) != 0) {
      output.logical = {{Dimension(in), Dimension(in), Dimension(in), Dimension(in)}};
    }
    desktop.outputs.push_back(output);
  }
  const auto globals = in.Take<std::uint8_t>();
  desktop.xdgOutputs = (globals & 1) != 0;
  desktop.mutterShell = (globals & 2) != 0;
  if ((globals & 4) != 0) {
    std::vector<std::string> order;
    const unsigned named = in.Take<std::uint8_t>() % 4;
    for (unsigned i = 0; i < named; ++i) {
      const auto which = in.Take<std::uint8_t>();
      order.push_back(which < desktop.outputs.size() ? desktop.outputs[which].name : Name(in));
    }
    desktop.outputOrder = order;
  }
  const unsigned removals = in.Take<std::uint8_t>() % 4;
  for (unsigned i = 0; i < removals; ++i) {
    const auto output = in.Take<std::uint8_t>();
    const auto when = in.Take<std::uint8_t>();
    desktop.removals.push_back({output, 1u + when % 16, (when & 0x80) != 0});
  }
  const auto hangUp = in.Take<std::uint8_t>();
  if (hangUp != 0 && hangUp <= 16) desktop.hangUpAt = hangUp;

  TestSupport::FakeCompositor compositor(desktop);
  wl_display* display = wl_display_connect_to_fd(compositor.TakeClientSocket());
  FUZZ_CHECK(display != nullptr, "no connection to the fuzzer's compositor");
  // Far beyond any answer here: a survey must end by its deadline, not hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const auto surveyed = Platform::Wayland::Survey(display, deadline);
  wl_display_disconnect(display);
  if (!surveyed) return;

  const std::vector<Output>& outputs = surveyed->outputs;
  for (const Output& output : outputs) {
    FUZZ_CHECK(Platform::Wayland::Believable(output), "believed: " + Describe(outputs));
  }
  // No session bus here: mutter's shell is measured without asking.
  const Size size = Platform::Wayland::PrimarySize(*surveyed);
  FUZZ_CHECK((size.width > 0 && size.height > 0) == !outputs.empty(),
             std::to_string(size.width) + "x" + std::to_string(size.height) + " from " +
                 Describe(outputs));
  // Xwayland laid out as the compositor's outputs is its own, logical or not.
  std::vector<Rect> logical;
  for (const Output& output : outputs) logical.push_back(Platform::Wayland::LogicalRect(output));
  FUZZ_CHECK(outputs.empty() || Platform::Xwayland::SameLayout(logical, outputs),
             "not the same layout as itself: " + Describe(outputs));
}

void ReadMutterState(Fuzz::Reader& in) {
  const std::size_t size = in.RestSize();
  void* bytes = g_malloc(size + 1);
  if (size > 0) std::memcpy(bytes, in.Rest(), size);
  GVariant* state = g_variant_ref_sink(g_variant_new_from_data(
      G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"), bytes, size,
      FALSE, g_free, bytes));
  const auto primary = Platform::Mutter::PrimaryOfState(state);
  g_variant_unref(state);
  if (!primary) return;
  FUZZ_CHECK(primary->position.has_value(), "a primary without its place");
  std::vector<Output> outputs(3);
  outputs[1].name = primary->names.empty() ? "" : primary->names.front();
  outputs[2].x = primary->position->first;
  outputs[2].y = primary->position->second;
  FUZZ_CHECK(Platform::Wayland::ChooseOutput(outputs, primary) < outputs.size(),
             "chose no output");
}

void MatchRandRMonitors(Fuzz::Reader& in) {
  std::vector<XRRMonitorInfo> monitors(in.Take<std::uint8_t>() % 6);
  for (XRRMonitorInfo& monitor : monitors) {
    monitor.primary = (in.Take<std::uint8_t>() & 1) != 0 ? True : False;
    monitor.x = Dimension(in);
    monitor.y = Dimension(in);
    monitor.width = Dimension(in);
    monitor.height = Dimension(in);
  }
  const int count = static_cast<int>(monitors.size());
  const XRRMonitorInfo* chosen = Platform::X11::ChooseMonitor(monitors.data(), count);
  const std::vector<Rect> rects = Platform::X11::MonitorRects(monitors.data(), count);
  FUZZ_CHECK((chosen == nullptr) == rects.empty(), "a monitor chosen among none believed");
  if (chosen != nullptr) {
    FUZZ_CHECK(chosen->width > 0 && chosen->height > 0, "chose a monitor of no size");
  }
  for (const Rect& rect : rects) FUZZ_CHECK(rect.width > 0 && rect.height > 0, "no size");

  // Outputs as a compositor might have them behind those monitors.
  std::vector<Output> outputs(in.Take<std::uint8_t>() % 6);
  for (Output& output : outputs) {
    output.x = Dimension(in);
    output.y = Dimension(in);
    output.mode = {Dimension(in), Dimension(in)};
    output.transform = in.Take<std::uint8_t>() % 8;
    if ((in.Take<std::uint8_t>() & 1) != 0) {
      output.logical = Rect{Dimension(in), Dimension(in), Dimension(in), Dimension(in)};
    }
  }
  Platform::Xwayland::SameLayout(rects, outputs);
  // The outputs that are those monitors match them.
  std::vector<Output> same(rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i) {
    same[i].mode = {rects[i].width, rects[i].height};
    same[i].logical = rects[i];
  }
  FUZZ_CHECK(rects.empty() || Platform::Xwayland::SameLayout(rects, same),
             "monitors unlike the outputs made of them");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Nothing here may reach a real session bus or compositor.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("WAYLAND_DISPLAY");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Reader in(data, size);
  switch (in.Take<std::uint8_t>() % 3) {
    case 0:
      SurveyACompositor(in);
      break;
    case 1:
      ReadMutterState(in);
      break;
    default:
      MatchRandRMonitors(in);
      break;
  }
  return 0;
}
