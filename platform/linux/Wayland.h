#pragma once
// The primary output of a Wayland desktop, in device pixels, as the outputs
// themselves announce it. GDK 3 gives only logical sizes with an integer
// scale there, and names no primary. Not part of the platform interface.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct _GdkDisplay GdkDisplay;
typedef struct _GVariant GVariant;

namespace Platform::Wayland {

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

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

// Measures the primary output of a Wayland display, once per run. Null on a
// display of another kind; a zero size when nothing could be measured.
const Size* PrimarySize(GdkDisplay* display);

// The size behind a context that PrimarySize handed out, else null.
const Size* AsPrimarySize(std::uintptr_t context);

}  // namespace Platform::Wayland
