#pragma once
// The 128-bit steps of the extended arithmetic: the product of two
// significands, the division of a 128-bit numerator by a significand, and the
// sticky right shift. Each has a standard form on 64-bit halves, which every
// target and compiler builds; where the compiler and processor offer a wider
// type or a divide instruction, a native form sits beside it and is the one
// used. Building with VELKOR_STANDARD_PATHS defined uses the standard forms
// everywhere. Both forms are here, not hidden in Extended.cpp, so that tests
// can hold one against the other.

#include <bit>
#include <cstdint>

#if !defined(VELKOR_STANDARD_PATHS) && defined(__SIZEOF_INT128__)
#define TOOLZ_NATIVE_PRODUCT 1
#endif
#if !defined(VELKOR_STANDARD_PATHS) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOOLZ_NATIVE_QUOTIENT 1
#endif

namespace Toolz::Wide {

// An unsigned 128-bit value.
struct Halves {
  std::uint64_t High;
  std::uint64_t Low;
  friend constexpr bool operator==(const Halves&, const Halves&) = default;
};

inline constexpr std::uint64_t Low32 = 0xFFFFFFFF;

// a * b from four 32-bit partial products.
constexpr Halves StandardProduct(std::uint64_t a, std::uint64_t b) noexcept {
  const std::uint64_t a1 = a >> 32, a0 = a & Low32;
  const std::uint64_t b1 = b >> 32, b0 = b & Low32;
  const std::uint64_t low = a0 * b0;
  const std::uint64_t cross1 = a1 * b0;
  const std::uint64_t cross0 = a0 * b1;
  // Below 3 * 2^32: the sum of three 32-bit pieces cannot overflow.
  const std::uint64_t middle = (low >> 32) + (cross1 & Low32) + (cross0 & Low32);
  return {a1 * b1 + (cross1 >> 32) + (cross0 >> 32) + (middle >> 32),
          (middle << 32) | (low & Low32)};
}

// One 32-bit digit of a long division: (top * 2^32 + digit) / divisor, for a
// divisor with its top bit set and top < divisor, so that the digit fits.
// The estimate from the divisor's upper half is at most two too large.
constexpr std::uint64_t QuotientDigit(std::uint64_t top, std::uint64_t digit, std::uint64_t divisor,
                                      std::uint64_t& remainder) noexcept {
  const std::uint64_t d1 = divisor >> 32, d0 = divisor & Low32;
  std::uint64_t q = top / d1;
  std::uint64_t r = top % d1;
  while (q > Low32 || q * d0 > ((r << 32) | digit)) {
    --q;
    r += d1;
    if (r > Low32) break;
  }
  // Exact modulo 2^64, and the true value is below the divisor.
  remainder = (top << 32 | digit) - q * divisor;
  return q;
}

// numerator / divisor and its remainder, for numerator.High < divisor (so the
// quotient fits in 64 bits): two quotient digits after normalising.
constexpr std::uint64_t StandardQuotient(Halves numerator, std::uint64_t divisor,
                                         std::uint64_t& remainder) noexcept {
  const int shift = std::countl_zero(divisor);
  if (shift != 0) {
    divisor <<= shift;
    numerator = {numerator.High << shift | numerator.Low >> (64 - shift), numerator.Low << shift};
  }
  std::uint64_t partial;
  const std::uint64_t q1 = QuotientDigit(numerator.High, numerator.Low >> 32, divisor, partial);
  const std::uint64_t q0 = QuotientDigit(partial, numerator.Low & Low32, divisor, remainder);
  remainder >>= shift;
  return q1 << 32 | q0;
}

#ifdef TOOLZ_NATIVE_PRODUCT
__extension__ using NativeUnsigned128 = unsigned __int128;

inline Halves NativeProduct(std::uint64_t a, std::uint64_t b) noexcept {
  const NativeUnsigned128 product = static_cast<NativeUnsigned128>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
}
#endif

#ifdef TOOLZ_NATIVE_QUOTIENT
// One divide instruction, not the general 128-bit library routine.
inline std::uint64_t NativeQuotient(Halves numerator, std::uint64_t divisor,
                                    std::uint64_t& remainder) noexcept {
  std::uint64_t quotient;
  __asm__("divq %[divisor]"
          : "=a"(quotient), "=d"(remainder)
          : [divisor] "rm"(divisor), "a"(numerator.Low), "d"(numerator.High)
          : "cc");
  return quotient;
}
#endif

// The forms the arithmetic uses.
inline Halves Product(std::uint64_t a, std::uint64_t b) noexcept {
#ifdef TOOLZ_NATIVE_PRODUCT
  return NativeProduct(a, b);
#else
  return StandardProduct(a, b);
#endif
}

inline std::uint64_t Quotient(Halves numerator, std::uint64_t divisor,
                              std::uint64_t& remainder) noexcept {
#ifdef TOOLZ_NATIVE_QUOTIENT
  return NativeQuotient(numerator, divisor, remainder);
#else
  return StandardQuotient(numerator, divisor, remainder);
#endif
}

// value >> count for any count >= 1, with every bit shifted out ORed into the
// lowest bit, so that rounding still sees that something was lost.
constexpr Halves ShiftRightJam(Halves value, int count) noexcept {
  if (count >= 128) return {0, (value.High | value.Low) != 0 ? 1u : 0u};
  if (count >= 64) {
    const std::uint64_t kept = count == 64 ? value.High : value.High >> (count - 64);
    const bool lost = value.Low != 0 || (count > 64 && value.High << (128 - count) != 0);
    return {0, kept | (lost ? 1u : 0u)};
  }
  const bool lost = value.Low << (64 - count) != 0;
  return {value.High >> count, (value.Low >> count | value.High << (64 - count)) | (lost ? 1u : 0u)};
}

}  // namespace Toolz::Wide
