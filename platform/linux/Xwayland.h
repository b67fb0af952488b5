#pragma once
// The Wayland compositor behind Xwayland, found among the sockets a user's
// session offers and believed only once its outputs are laid out as
// Xwayland's monitors are. Xwayland's RandR may count logical pixels; the
// compositor's outputs give device pixels. Not part of the platform
// interface.

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Linux.h"
#include "platform/linux/Wayland.h"

namespace Platform::Xwayland {

// The sockets where the compositor may listen, in the order they are tried:
// the one waylandDisplay names (a path, or a name in the runtime folder),
// then every wayland-N in runtimeDir by N, each once and only where a socket
// is. Either may be null.
std::vector<std::string> CandidateSockets(const char* waylandDisplay, const char* runtimeDir);

// The same for this process's environment.
std::vector<std::string> CandidateSockets();

// Whether Xwayland's monitors are the compositor's outputs: as many of each,
// and every monitor the rectangle of an output of its own, the rectangles
// taken all in the desktop's logical coordinates or all in device pixels.
// A monitor's width may be the output's rounded down to a multiple of 8, as
// Xwayland's modes have it; a place in device pixels may be off by one, as
// a scaled one is rounded.
bool SameLayout(const std::vector<Linux::Rect>& monitors,
                const std::vector<Wayland::Output>& outputs);

// The primary output's device size, from the first candidate that answers
// within a short wait and lays out its outputs as Xwayland's monitors are;
// every connection made is closed again before this returns. Nothing when no
// candidate does.
std::optional<Linux::Size> MeasureBehind(const std::vector<std::string>& candidates,
                                         const std::vector<Linux::Rect>& monitors);

}  // namespace Platform::Xwayland
