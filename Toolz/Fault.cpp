// Raising the arithmetic faults, each with the address of the raising call.

#include "Toolz/Fault.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

// The address the routine it is written in returns to. GCC, Clang and MSVC
// tell it; a compiler that cannot gives the routine's own entry instead,
// which still names our module and one fixed place in it for each routine.
// A macro, since it must be evaluated in the routine's own frame.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(VELKOR_STANDARD_PATHS)
#define TOOLZ_RETURN_ADDRESS(routine) __builtin_return_address(0)
#elif defined(_MSC_VER) && !defined(VELKOR_STANDARD_PATHS)
#define TOOLZ_RETURN_ADDRESS(routine) _ReturnAddress()
#else
#define TOOLZ_RETURN_ADDRESS(routine) EntryAddress(&routine)
#endif

namespace Toolz {

namespace {

// The language leaves this conversion to the compiler; every one that
// targets a desktop system makes it.
template <typename Routine>
const void* EntryAddress(Routine* routine) {
  return reinterpret_cast<const void*>(routine);
}

}  // namespace

// Kept out of line: inlined, the return address would be that of the routine
// they were inlined into, one call further out.
[[gnu::noinline]] void RaiseDivisionByZero() {
  throw DivisionByZeroFault(TOOLZ_RETURN_ADDRESS(RaiseDivisionByZero));
}
[[gnu::noinline]] void RaiseInvalidOperation() {
  throw InvalidOperationFault(TOOLZ_RETURN_ADDRESS(RaiseInvalidOperation));
}
[[gnu::noinline]] void RaiseOverflow() {
  throw OverflowFault(TOOLZ_RETURN_ADDRESS(RaiseOverflow));
}
[[gnu::noinline]] const void* CallSite() { return TOOLZ_RETURN_ADDRESS(CallSite); }

}  // namespace Toolz
