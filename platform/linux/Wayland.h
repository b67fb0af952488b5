#pragma once
// The outputs of a Wayland compositor, in device pixels, as the outputs
// themselves announce them, and the one its desktop takes for primary. GDK 3
// gives only logical sizes with an integer scale there, and names no
// primary; Xwayland's RandR may give logical sizes too. Not part of the
// platform interface.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/Linux.h"

typedef struct _GdkDisplay GdkDisplay;
struct wl_display;

namespace Platform::Wayland {

using Size = Linux::Size;
using Rect = Linux::Rect;

// What one wl_output announced.
struct Output {
  std::string name;  // the connector; empty when the compositor gives none
  std::int32_t x = 0;
  std::int32_t y = 0;
  Size mode;  // the current mode, before the transform
  std::int32_t transform = 0;
  // Where xdg-output told it: the output's place and size in the desktop's
  // logical coordinates.
  std::optional<Rect> logical;
};

// The desktop shells whose primary Velkor knows how to ask for, told apart
// by the globals the compositor itself offers.
enum class Shell {
  Other,   // the first output is the primary
  Mutter,  // offers gtk_shell1: asked over the session bus
  Plasma,  // offers kde_output_order_v1: the first in that order
};

// What a compositor told on one connection: its shell, and the outputs it
// announced that can be believed, in the order it announced them.
struct Compositor {
  Shell shell = Shell::Other;
  std::vector<Output> outputs;
  std::vector<std::string> order;  // kde_output_order_v1's, first the primary
  int process = 0;                 // the peer at the socket's end; 0 unknown
};

// The output a desktop names as its primary: by connector, or, for outputs
// that carry no name, by position.
struct Primary {
  std::vector<std::string> names;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
};

// The mode as the desktop shows it: a quarter turn swaps the sides.
Size DeviceSize(Size mode, std::int32_t transform);

// Whether an output's announcement can be believed: a current mode of some
// width and height, and one of the protocol's eight transforms.
bool Believable(const Output& output);

// The output's rectangle in logical coordinates, as Xwayland lays it out:
// xdg-output's where the compositor gave it, else the output's position with
// its device size.
Rect LogicalRect(const Output& output);

// The output's rectangle in device pixels: its device size, at its logical
// position scaled by its own device-to-logical ratio.
Rect DeviceRect(const Output& output);

// The primary named by kde_output_order_v1: the first in the order.
std::optional<Primary> FirstInOrder(const std::vector<std::string>& order);

// The index of the primary among outputs; the first one when none matches.
std::size_t ChooseOutput(const std::vector<Output>& outputs, const std::optional<Primary>& primary);

// No deadline: wait as long as the connection lives.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Asks the compositor at the other end of display for its globals and its
// outputs, on an event queue of our own, so that GDK's listeners on the same
// connection never see our objects. Nothing when the connection fails or the
// deadline passes first. Raises std::bad_alloc when memory runs out.
std::optional<Compositor> Survey(wl_display* display, Deadline deadline);

// The primary's device size, as the compositor's desktop chooses it; a zero
// size when no output was believed.
Size PrimarySize(const Compositor& compositor);

// Whether GDK's display is a Wayland one.
bool IsWaylandDisplay(GdkDisplay* display);

// The primary output measured over GDK's own connection; a zero size when
// nothing could be measured.
Size MeasureOnToolkitConnection(GdkDisplay* display);

}  // namespace Platform::Wayland
