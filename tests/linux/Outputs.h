#pragma once
// What a wl_output announced, as the Linux layer's tests describe it.

#include <cstdint>
#include <optional>

#include "platform/linux/Wayland.h"

namespace TestSupport {

inline Platform::Wayland::Output OutputOf(const char* name, std::int32_t x, std::int32_t y,
                                          Platform::Wayland::Size mode,
                                          std::int32_t transform = 0,
                                          std::optional<Platform::Wayland::Rect> logical = {}) {
  Platform::Wayland::Output output;
  output.name = name;
  output.x = x;
  output.y = y;
  output.mode = mode;
  output.transform = transform;
  output.logical = logical;
  return output;
}

}  // namespace TestSupport
