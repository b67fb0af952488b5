// The double's upper-casing, by its hook.

#include "platform/testing/Double.h"

namespace Platform {

using Double::Record;

void UpperCaseBuffer(char16_t* buffer, std::uint32_t length) {
  Record("UpperCaseBuffer").Hook.UpperCaseBuffer(buffer, length);
}

}  // namespace Platform
