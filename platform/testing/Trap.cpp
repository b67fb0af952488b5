// The double's trap guard: the body runs plainly. The double raises no
// processor traps, and C++ exceptions pass through as in the real layers.

#include "platform/testing/Double.h"

namespace Platform {

bool RunTrapGuarded(void (*body)(void*), void* context) {
  body(context);
  return true;
}

}  // namespace Platform
