#pragma once
// The primary output of a Wayland desktop, in device pixels, as the outputs
// themselves announce it. GDK 3 gives only logical sizes with an integer
// scale there, and names no primary; Xwayland's RandR may give logical sizes
// too. Not part of the platform interface.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/Linux.h"

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GVariant GVariant;

namespace Platform::Wayland {

using Size = Linux::Size;

// What one wl_output announced.
struct Output {
  std::string name;  // the connector; empty when the compositor gives none
  std::int32_t x = 0;
  std::int32_t y = 0;
  Size mode;  // the current mode, before the transform
  std::int32_t transform = 0;
};

// The output a desktop names as its primary: by connector, or, for outputs
// that carry no name, by position.
struct Primary {
  std::vector<std::string> names;
  std::optional<std::pair<std::int32_t, std::int32_t>> position;
};

// The mode as the desktop shows it: a quarter turn swaps the sides.
Size DeviceSize(Size mode, std::int32_t transform);

// The primary named in a reply to org.gnome.Mutter.DisplayConfig's
// GetCurrentState; nothing when the reply is not shaped so or names none.
std::optional<Primary> MutterPrimary(GVariant* state);

// The primary named by kde_output_order_v1: the first in the order.
std::optional<Primary> FirstInOrder(const std::vector<std::string>& order);

// The index of the primary among outputs; the first one when none matches.
std::size_t ChooseOutput(const std::vector<Output>& outputs, const std::optional<Primary>& primary);

// Whether GDK's display is a Wayland one.
bool IsWaylandDisplay(GdkDisplay* display);

// Measures the primary output over GDK's own connection, on an event queue of
// ours; a zero size when nothing could be measured.
Size MeasureOnToolkitConnection(GdkDisplay* display);

// Whether a compositor's socket is where WAYLAND_DISPLAY names it, or, without
// that name, at wayland-0 in the runtime folder. A look at the file system,
// nothing more: an X11 desktop without Wayland pays no more than that.
bool CompositorSocketOffered();

// The same measurement over a connection of our own to that socket, for an
// X11 client of Xwayland; the connection is closed before this returns.
// Nothing when no connection can be made or no output is measured.
std::optional<Size> MeasureOverOwnConnection();

}  // namespace Platform::Wayland
