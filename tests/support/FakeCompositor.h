#pragma once
// A Wayland compositor inside the test's own process, on a thread of its own,
// that announces the outputs a test or a fuzz input describes to one client
// over a socket pair. No GoogleTest here: the fuzz targets use it too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct FakeOutput {
  std::string name;  // through wl_output 4 where the version has it, and xdg-output
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;  // the mode
  std::int32_t height = 0;
  std::int32_t transform = 0;
  std::uint32_t version = 4;  // of the wl_output global, 1 to 4
  bool current = true;        // whether the mode is flagged as the current one
  // xdg-output's logical position and size: x, y, width, height.
  std::optional<std::array<std::int32_t, 4>> logical;
};

// An output of the given mode at x, named name.
inline FakeOutput FakeOutputOf(std::string name, std::int32_t x, std::int32_t width,
                               std::int32_t height, std::int32_t transform = 0,
                               std::optional<std::array<std::int32_t, 4>> logical = {}) {
  FakeOutput output;
  output.name = std::move(name);
  output.x = x;
  output.width = width;
  output.height = height;
  output.transform = transform;
  output.logical = logical;
  return output;
}

// An output's global withdrawn while the client asks: once the client's
// request with the given count (from 1) arrives, before it is carried out.
struct FakeRemoval {
  std::size_t output = 0;
  unsigned atRequest = 1;
  // Destroyed at once, so that a bind still on its way is refused with a
  // protocol error; otherwise only announced as removed, as compositors do
  // to spare the clients that race them.
  bool destroy = false;
};

struct FakeDesktop {
  std::vector<FakeOutput> outputs;
  bool xdgOutputs = true;
  bool mutterShell = false;  // offers gtk_shell1, as mutter does
  std::optional<std::vector<std::string>> outputOrder;  // kde_output_order_v1
  std::vector<FakeRemoval> removals;
  // The connection is closed once the client's request with this count
  // arrives.
  std::optional<unsigned> hangUpAt;
  // Where it also listens, as a compositor's socket, for clients that
  // connect by path.
  std::string socketPath;
};

class FakeCompositor {
 public:
  explicit FakeCompositor(FakeDesktop desktop);
  ~FakeCompositor();
  FakeCompositor(const FakeCompositor&) = delete;
  FakeCompositor& operator=(const FakeCompositor&) = delete;

  // The client's end of the connection, for wl_display_connect_to_fd, which
  // takes it; -1 once taken or when none could be made.
  int TakeClientSocket();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace TestSupport
