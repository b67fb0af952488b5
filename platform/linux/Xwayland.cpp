// The compositor behind Xwayland. WAYLAND_DISPLAY is only a claim, and is
// often missing where a program is made to speak X11; the user's sockets are
// asked in turn, each for a bounded time, and the first whose outputs match
// Xwayland's monitors is believed.

#include "platform/linux/Xwayland.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

namespace Platform::Xwayland {

namespace {

using Linux::Owned;
using Linux::Rect;

// A compositor answers a round trip within milliseconds; one that does not
// is not the desktop's, or is hung.
constexpr std::chrono::milliseconds AnswerTime{500};

struct Connection {
  Owned<wl_display, wl_display_disconnect> display;
};

std::optional<Connection> current;

// The N of wayland-N; nothing for any other name.
std::optional<unsigned long> SocketNumber(std::string_view name) {
  constexpr std::string_view prefix = "wayland-";
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size());
  if (digits.size() > 9) return std::nullopt;
  unsigned long number = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned long>(c - '0');
  }
  return number;
}

void CloseFolder(DIR* folder) { closedir(folder); }

// A connection of our own to the socket at path; null when nobody accepts
// it at once. Non-blocking, so that a listener whose backlog is full is
// passed over rather than waited for.
wl_display* Connect(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return nullptr;
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket < 0) return nullptr;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return nullptr;
  }
  // Takes the socket, and closes it should the connection fail.
  return wl_display_connect_to_fd(socket);
}

// Whether a monitor shows an output's rectangle: the same height, the same
// width or that width rounded down to a multiple of 8 (Xwayland makes its
// modes by the CVT formula, whose widths are such multiples), and the same
// place, within slack pixels where the place was scaled.
bool Shows(const Rect& monitor, const Rect& output, std::int32_t slack) {
  const bool width = monitor.width == output.width ||
                     (output.width % 8 != 0 && monitor.width == output.width - output.width % 8);
  return width && monitor.height == output.height &&
         std::llabs(std::int64_t{monitor.x} - output.x) <= slack &&
         std::llabs(std::int64_t{monitor.y} - output.y) <= slack;
}

// Whether every monitor shows an output of its own. An output whose
// rectangle a monitor shows is taken by it: two outputs a monitor could
// show alike differ by less than any layout can tell.
template <typename RectOf>
bool Pairs(const std::vector<Rect>& monitors, const std::vector<Wayland::Output>& outputs,
           RectOf rectOf, std::int32_t slack) {
  std::vector<bool> used(outputs.size(), false);
  for (const Rect& monitor : monitors) {
    bool found = false;
    for (std::size_t i = 0; i < outputs.size() && !found; ++i) {
      if (!used[i] && Shows(monitor, rectOf(outputs[i]), slack)) used[i] = found = true;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> CandidateSockets(const char* waylandDisplay, const char* runtimeDir) {
  std::vector<std::string> candidates;
  char path[Linux::SocketPathSize];
  if (Linux::SocketPath(waylandDisplay, runtimeDir, path) && Linux::IsSocket(path)) {
    candidates.emplace_back(path);
  }
  if (runtimeDir == nullptr || runtimeDir[0] == '\0') return candidates;
  const Owned<DIR, CloseFolder> folder(opendir(runtimeDir));
  if (!folder) return candidates;
  std::vector<std::pair<unsigned long, std::string>> numbered;
  while (const dirent* entry = readdir(folder.get())) {
    const auto number = SocketNumber(entry->d_name);
    if (!number || !Linux::SocketPath(entry->d_name, runtimeDir, path) || !Linux::IsSocket(path)) {
      continue;
    }
    if (std::find(candidates.begin(), candidates.end(), path) == candidates.end()) {
      numbered.emplace_back(*number, path);
    }
  }
  std::sort(numbered.begin(), numbered.end());
  for (auto& [number, socket] : numbered) candidates.push_back(std::move(socket));
  return candidates;
}

std::vector<std::string> CandidateSockets() {
  return CandidateSockets(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
}

bool SameLayout(const std::vector<Rect>& monitors, const std::vector<Wayland::Output>& outputs) {
  if (monitors.empty() || monitors.size() != outputs.size()) return false;
  // A device-pixel place is a logical one scaled, and rounded either way.
  return Pairs(monitors, outputs, Wayland::LogicalRect, 0) ||
         Pairs(monitors, outputs, Wayland::DeviceRect, 1);
}

std::optional<Linux::Size> MeasureBehind(const std::vector<std::string>& candidates,
                                         const std::vector<Rect>& monitors) {
  if (monitors.empty()) return std::nullopt;
  for (const std::string& candidate : candidates) {
    Linux::SessionScope connection(current);
    connection->display.reset(Connect(candidate));
    if (!connection->display) continue;
    const auto compositor = Wayland::Survey(connection->display.get(),
                                            std::chrono::steady_clock::now() + AnswerTime);
    if (!compositor || !SameLayout(monitors, compositor->outputs)) continue;
    const Linux::Size size = Wayland::PrimarySize(*compositor);
    if (size.width > 0 && size.height > 0) return size;
  }
  return std::nullopt;
}

}  // namespace Platform::Xwayland
