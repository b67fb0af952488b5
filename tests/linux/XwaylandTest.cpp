// Finding the compositor behind Xwayland: which sockets are tried, in which
// order, what layout counts as Xwayland's own, and the search itself against
// compositors in this process.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Xwayland.h"
#include "tests/linux/Outputs.h"
#include "tests/support/FakeCompositor.h"

namespace {

using Platform::Linux::Rect;
using Platform::Linux::Size;
using Platform::Wayland::Output;
using Platform::Xwayland::CandidateSockets;
using Platform::Xwayland::MeasureBehind;
using Platform::Xwayland::SameLayout;
using TestSupport::FakeCompositor;
using TestSupport::FakeDesktop;
using TestSupport::FakeOutput;
using TestSupport::FakeOutputOf;
using TestSupport::OutputOf;

// SameLayout is expected to hold only when the monitors match the outputs one to one, in any
// order. All must be logical rects or all device rects. A device place may be off by one pixel of
// rounding; a logical place must be exact. Only a logical width may be rounded down to a multiple
// of 8, never a height.
TEST(XwaylandSameLayout, EveryMonitorAnOutputAllLogicalOrAllInDevicePixels) {
  // sway at scale 2 on 3840 x 2160: Xwayland shows 1920 x 1080.
  const std::vector<Output> swayScale2 = {
      OutputOf("", 0, 0, {3840, 2160}, 0, Rect{0, 0, 1920, 1080})};
  // Two outputs at 1.25 side by side, as GNOME lays them out.
  const std::vector<Output> gnomeTwo = {
      OutputOf("", 0, 0, {1920, 1080}, 0, Rect{0, 0, 1536, 864}),
      OutputOf("", 1536, 0, {2560, 1600}, 0, Rect{1536, 0, 2048, 1280}),
  };
  // KWin at 1.5, both outputs.
  const std::vector<Output> kwinTwo = {
      OutputOf("", 0, 0, {1920, 1200}, 0, Rect{0, 0, 1280, 800}),
      OutputOf("", 1280, 0, {1920, 1200}, 0, Rect{1280, 0, 1280, 800}),
  };
  // Turned a quarter at 1.5: 3840 x 2160 shows as 1440 x 2560.
  const std::vector<Output> turned = {
      OutputOf("", 0, 0, {3840, 2160}, 1, Rect{0, 0, 1440, 2560})};
  // 2560 x 1440 at 1.5: 1707 logical pixels wide, 1704 in Xwayland's mode.
  const std::vector<Output> swayScale15 = {
      OutputOf("", 0, 0, {2560, 1440}, 0, Rect{0, 0, 1707, 960})};
  // A compositor without xdg-output: Xwayland takes the mode where it is.
  const std::vector<Output> plain = {OutputOf("", 0, 0, {1280, 1024}, 0, std::nullopt)};
  struct Row {
    const char* what;
    std::vector<Rect> monitors;
    // Held by reference to the vectors above; the last row binds a temporary that lives until the
    // end of the full expression building rows.
    const std::vector<Output>& outputs;
    bool expected;
  };
  // 1707 rounded down to a multiple of 8 is 1704, so 1704 and 1707 pass while 1712 and 1696 fail.
  // 1920 already is a multiple, so 1912 fails. In kwinTwo, 1280 at 1.5 is 1920 device pixels, so
  // 1921 passes and 1922 does not.
  const Row rows[] = {
      {"logical, one output", {{0, 0, 1920, 1080}}, swayScale2, true},
      {"device pixels, one output", {{0, 0, 3840, 2160}}, swayScale2, true},
      {"another compositor's size", {{0, 0, 1280, 1024}}, swayScale2, false},
      {"the right size elsewhere", {{1, 0, 1920, 1080}}, swayScale2, false},
      {"logical, two outputs", {{0, 0, 1536, 864}, {1536, 0, 2048, 1280}}, gnomeTwo, true},
      {"listed in another order", {{1536, 0, 2048, 1280}, {0, 0, 1536, 864}}, gnomeTwo, true},
      {"a monitor too few", {{0, 0, 1536, 864}}, gnomeTwo, false},
      {"a monitor too many", {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}, swayScale2, false},
      {"device pixels, two outputs", {{0, 0, 1920, 1200}, {1920, 0, 1920, 1200}}, kwinTwo, true},
      {"two equal outputs, one monitor twice", {{0, 0, 1280, 800}, {0, 0, 1280, 800}}, kwinTwo,
       false},
      {"half logical, half device", {{0, 0, 1280, 800}, {1920, 0, 1920, 1200}}, kwinTwo, false},
      {"device places rounded the other way", {{0, 0, 1920, 1200}, {1921, 0, 1920, 1200}},
       kwinTwo, true},
      {"a device place two pixels off", {{0, 0, 1920, 1200}, {1922, 0, 1920, 1200}}, kwinTwo,
       false},
      {"a logical place a pixel off", {{0, 0, 1280, 800}, {1281, 0, 1280, 800}}, kwinTwo, false},
      {"the width rounded down to a multiple of 8", {{0, 0, 1704, 960}}, swayScale15, true},
      {"the width exact", {{0, 0, 1707, 960}}, swayScale15, true},
      {"the width rounded up", {{0, 0, 1712, 960}}, swayScale15, false},
      {"the width rounded further down", {{0, 0, 1696, 960}}, swayScale15, false},
      {"a height is not rounded", {{0, 0, 1707, 952}}, swayScale15, false},
      {"a multiple of 8 stays as it is", {{0, 0, 1912, 1080}}, swayScale2, false},
      {"turned, logical", {{0, 0, 1440, 2560}}, turned, true},
      {"turned, device pixels", {{0, 0, 2160, 3840}}, turned, true},
      {"turned, but not turned", {{0, 0, 3840, 2160}}, turned, false},
      {"no xdg-output", {{0, 0, 1280, 1024}}, plain, true},
      {"no monitors", {}, swayScale2, false},
      {"no outputs", {{0, 0, 1920, 1080}}, std::vector<Output>{}, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(SameLayout(row.monitors, row.outputs), row.expected) << row.what;
  }
}

// A runtime folder of the test's own.
class RuntimeFolder : public ::testing::Test {
 protected:
  // mkdtemp fills in the XXXXXX of pattern in place, so pattern holds the folder's path
  // afterwards. A failed ASSERT ends SetUp, and gtest then skips the test body.
  void SetUp() override {
    char pattern[] = "/tmp/velkor-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  // Files are unlinked first because rmdir removes only an empty folder. A file made without being
  // recorded in made_ would keep the folder in place.
  void TearDown() override {
    for (const std::string& path : made_) unlink(path.c_str());
    rmdir(folder_.c_str());
  }
  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // A socket file that nobody listens on.
  std::string Socket(const std::string& name) {
    const std::string path = Path(name);
    // bind creates the socket file. Closing without listen leaves a path that refuses connections,
    // like one left by a compositor that is gone.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // address was zeroed, and copying at most size - 1 bytes keeps sun_path terminated. A longer
    // path would be cut short.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
    close(fd);
    made_.push_back(path);
    return path;
  }
  std::string File(const std::string& name) {
    const std::string path = Path(name);
    // An empty regular file: a name exists on disk that is not a socket.
    std::ofstream(path) << "";
    made_.push_back(path);
    return path;
  }
  // A path the compositor will listen at, removed with the folder.
  std::string Listening(const std::string& name) {
    // Only recorded for TearDown; the fake compositor's Listen creates the file when it binds.
    made_.push_back(Path(name));
    return Path(name);
  }

  std::string folder_;
  std::vector<std::string> made_;
};

// The rows expect the named socket first when it is a socket, whether named relative to the folder
// or by an absolute path. Then come the other wayland-N sockets by number, so 10 after 2, with no
// name twice. Regular files, lock files and other names are left out.
TEST_F(RuntimeFolder, TheNamedSocketFirstThenEveryWaylandNByNumber) {
  Socket("wayland-10");
  Socket("wayland-2");
  Socket("wayland-0");
  Socket("wayland-1");
  Socket("sway-ipc.0.1.sock");
  Socket("wayland-");
  Socket("wayland-x1");
  Socket("mywayland-3");
  File("wayland-3");  // not a socket
  File("wayland-0.lock");
  Socket("velkor-compositor");
  const std::string dir = folder_;
  const std::string absolute = Path("wayland-1");
  struct Row {
    const char* what;
    const char* waylandDisplay;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {"no name", nullptr, {Path("wayland-0"), Path("wayland-1"), Path("wayland-2"),
                            Path("wayland-10")}},
      {"a name of another kind", "velkor-compositor",
       {Path("velkor-compositor"), Path("wayland-0"), Path("wayland-1"), Path("wayland-2"),
        Path("wayland-10")}},
      {"a wayland-N name comes once, first", "wayland-2",
       {Path("wayland-2"), Path("wayland-0"), Path("wayland-1"), Path("wayland-10")}},
      {"an absolute path", absolute.c_str(),
       {Path("wayland-1"), Path("wayland-0"), Path("wayland-2"), Path("wayland-10")}},
      {"a name that is no socket", "wayland-3",
       {Path("wayland-0"), Path("wayland-1"), Path("wayland-2"), Path("wayland-10")}},
      {"a name that is nothing", "wayland-9",
       {Path("wayland-0"), Path("wayland-1"), Path("wayland-2"), Path("wayland-10")}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CandidateSockets(row.waylandDisplay, dir.c_str()), row.expected) << row.what;
  }
  // Without a runtime folder only an absolute name survives. A relative name gives nothing, as
  // does a folder that does not exist.
  EXPECT_EQ(CandidateSockets(absolute.c_str(), nullptr),
            (std::vector<std::string>{Path("wayland-1")}));
  EXPECT_EQ(CandidateSockets("wayland-1", nullptr), std::vector<std::string>{});
  EXPECT_EQ(CandidateSockets(nullptr, (folder_ + "/missing").c_str()), std::vector<std::string>{});
}

// The expectations fit MeasureBehind trying the candidates in order and returning the device size
// of the first whose layout SameLayout accepts. wayland-other is 1280 x 1024. wayland-0 refuses
// connections. wayland-1 has one output too many. wayland-2 never answers. wayland-3 matches at
// 3840 x 2160, so wayland-4 is not needed.
TEST_F(RuntimeFolder, TheFirstCandidateLaidOutAsXwaylandIsMeasured) {
  // Xwayland's one monitor: 1920 x 1080, a 3840 x 2160 output at scale 2.
  const std::vector<Rect> monitors = {{0, 0, 1920, 1080}};
  // Named first, but another desktop's compositor.
  FakeDesktop other;
  other.outputs = {FakeOutputOf("X-1", 0, 1280, 1024, 0, {{0, 0, 1280, 1024}})};
  other.socketPath = Listening("wayland-other");
  // Two outputs, the first of them Xwayland's size: not the same layout.
  FakeDesktop wider;
  wider.outputs = {FakeOutputOf("W-1", 0, 3840, 2160, 0, {{0, 0, 1920, 1080}}),
                   FakeOutputOf("W-2", 1920, 1920, 1080, 0, {{1920, 0, 1920, 1080}})};
  wider.socketPath = Listening("wayland-1");
  FakeDesktop own;
  own.outputs = {FakeOutputOf("HEADLESS-1", 0, 3840, 2160, 0, {{0, 0, 1920, 1080}})};
  own.socketPath = Listening("wayland-3");
  // Never tried: the one before it matches.
  FakeDesktop later;
  later.outputs = {FakeOutputOf("L-1", 0, 1920, 1080, 0, {{0, 0, 1920, 1080}})};
  later.socketPath = Listening("wayland-4");
  // Each compositor listens from its construction, so their socket files exist before
  // CandidateSockets reads the folder.
  FakeCompositor otherCompositor(other);
  FakeCompositor widerCompositor(wider);
  FakeCompositor ownCompositor(own);
  FakeCompositor laterCompositor(later);
  Socket("wayland-0");  // left behind by a compositor that is gone
  // A listener that never accepts: the search waits a bounded time for it.
  const std::string hung = Path("wayland-2");
  // listen without accept: a connect is queued in the backlog but nothing ever answers, so only a
  // time limit in the search can move past it.
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, hung.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 4), 0);
  made_.push_back(hung);

  const std::vector<std::string> candidates = CandidateSockets("wayland-other", folder_.c_str());
  // Six: wayland-other named first, then wayland-0 to wayland-4 by number.
  ASSERT_EQ(candidates.size(), 6u);
  const std::optional<Size> size = MeasureBehind(candidates, monitors);
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->width, 3840);
  EXPECT_EQ(size->height, 2160);

  // None laid out so: RandR's answer stands.
  EXPECT_FALSE(MeasureBehind(candidates, {{0, 0, 1366, 768}}).has_value());
  EXPECT_FALSE(MeasureBehind(candidates, {}).has_value());
  // Closed here; its socket file goes in TearDown through made_.
  close(listener);
}

}  // namespace
