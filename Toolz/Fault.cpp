// Raising the arithmetic faults, each with the address of the raising call.

#include "Toolz/Fault.h"

namespace Toolz {

[[gnu::noinline]] void RaiseDivisionByZero() {
  throw DivisionByZeroFault(__builtin_return_address(0));
}
[[gnu::noinline]] void RaiseInvalidOperation() {
  throw InvalidOperationFault(__builtin_return_address(0));
}
[[gnu::noinline]] void RaiseOverflow() { throw OverflowFault(__builtin_return_address(0)); }

}  // namespace Toolz
