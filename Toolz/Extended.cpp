// The 80-bit extended arithmetic in exact integer steps; every result is rounded in RoundAndPack.

#include "Toolz/Extended.h"

#include <bit>

#include "Toolz/ExtendedWide.h"

namespace Toolz {

namespace {

using Wide::Halves;
constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;

// An operand unpacked for arithmetic: value = significand * 2^(exponent - bias - 63),
// significand normalised (top bit set) unless the value is zero.
struct Unpacked {
  bool negative;
  std::int32_t exponent;
  std::uint64_t significand;
};

Unpacked Unpack(const Extended& x) {
  if (x.IsSpecial()) RaiseInvalidOperation();
  Unpacked u{x.Negative(), x.BiasedExponent(), x.Significand()};
  if (u.significand == 0) return u;
  // Subnormals (and pseudo-denormals) share the scale of biased exponent 1.
  if (u.exponent == 0) u.exponent = 1;
  const int shift = std::countl_zero(u.significand);
  u.significand <<= shift;
  u.exponent -= shift;
  return u;
}

// Adds increment to a significand; a carry out of the top bit leaves TopBit
// and one more in the exponent.
void AddToSignificand(std::uint64_t& significand, std::int32_t& exponent, std::uint64_t increment) {
  significand += increment;
  if (significand < increment) {
    significand = TopBit;
    ++exponent;
  }
}

// The one place where results are rounded. The exact value is
// (significand + extra / 2^64) * 2^(exponent - bias - 63) with the top bit of
// significand set; it is rounded to nearest, ties to even, onto the normal or,
// below the normal range, the subnormal grid.
Extended RoundAndPack(bool negative, std::int32_t exponent, std::uint64_t significand,
                      std::uint64_t extra) {
  if (exponent < 1) {
    const Halves whole = Wide::ShiftRightJam({significand, extra}, 1 - exponent);
    significand = whole.High;
    extra = whole.Low;
    exponent = 1;
  }
  const bool roundUp = extra > TopBit || (extra == TopBit && (significand & 1) != 0);
  if (roundUp) AddToSignificand(significand, exponent, 1);
  if (exponent >= Extended::MaxBiasedExponent) RaiseOverflow();
  // A result that stayed below the normal range is stored with exponent 0.
  if ((significand & TopBit) == 0) exponent = 0;
  return Extended::FromBits(negative, static_cast<std::uint16_t>(exponent), significand);
}

enum class Rounding { TowardZero, NearestEven };

Extended RoundToWhole(const Extended& x, Rounding mode) {
  const Unpacked u = Unpack(x);
  if (u.significand == 0) return x;
  const std::int32_t unbiased = u.exponent - Extended::ExponentBias;
  if (unbiased >= 63) return x;  // no fraction bits
  if (unbiased < 0) {
    // Magnitude below 1: zero, or one when nearest and above a half.
    const bool toOne = mode == Rounding::NearestEven && unbiased == -1 && u.significand > TopBit;
    return toOne ? Extended::FromBits(u.negative, Extended::ExponentBias, TopBit)
                 : Extended::FromBits(u.negative, 0, 0);
  }
  const int fractionBits = 63 - unbiased;
  const std::uint64_t fractionMask = (std::uint64_t{1} << fractionBits) - 1;
  const std::uint64_t fraction = u.significand & fractionMask;
  std::uint64_t significand = u.significand & ~fractionMask;
  std::int32_t exponent = u.exponent;
  if (mode == Rounding::NearestEven) {
    const std::uint64_t half = std::uint64_t{1} << (fractionBits - 1);
    const std::uint64_t unit = std::uint64_t{1} << fractionBits;
    if (fraction > half || (fraction == half && (significand & unit) != 0)) {
      AddToSignificand(significand, exponent, unit);
    }
  }
  return Extended::FromBits(u.negative, static_cast<std::uint16_t>(exponent), significand);
}

// Orders magnitudes of two unpacked, non-zero-or-zero values.
int CompareMagnitude(const Unpacked& a, const Unpacked& b) {
  if (a.significand == 0 || b.significand == 0) {
    return (a.significand != 0) - (b.significand != 0);
  }
  if (a.exponent != b.exponent) return a.exponent < b.exponent ? -1 : 1;
  if (a.significand != b.significand) return a.significand < b.significand ? -1 : 1;
  return 0;
}

}  // namespace

Extended::Extended(std::int64_t value) noexcept {
  if (value == 0) return;
  sign_ = value < 0;
  const std::uint64_t magnitude =
      sign_ ? ~static_cast<std::uint64_t>(value) + 1 : static_cast<std::uint64_t>(value);
  const int shift = std::countl_zero(magnitude);
  significand_ = magnitude << shift;
  exponent_ = static_cast<std::uint16_t>(ExponentBias + 63 - shift);
}

bool Extended::IsSpecial() const noexcept {
  if (exponent_ == MaxBiasedExponent) return true;  // infinities and NaNs
  // A non-zero exponent without the integer bit is an unnormal encoding.
  return exponent_ != 0 && (significand_ & TopBit) == 0;
}

Extended Extended::Truncated() const { return RoundToWhole(*this, Rounding::TowardZero); }

Extended Extended::RoundedToInteger() const { return RoundToWhole(*this, Rounding::NearestEven); }

std::uint64_t Extended::ToUInt64() const {
  const Unpacked u = Unpack(*this);
  if (u.significand == 0) return 0;
  const std::int32_t unbiased = u.exponent - ExponentBias;
  if (u.negative || unbiased < 0 || unbiased > 63) RaiseInvalidOperation();
  const int fractionBits = 63 - unbiased;
  if (fractionBits > 0 && (u.significand & ((std::uint64_t{1} << fractionBits) - 1)) != 0) {
    RaiseInvalidOperation();
  }
  return fractionBits == 0 ? u.significand : u.significand >> fractionBits;
}

std::int64_t Extended::ToInt64() const {
  const Extended magnitude = FromBits(false, exponent_, significand_);
  const std::uint64_t m = magnitude.ToUInt64();
  if (sign_) {
    if (m > TopBit) RaiseInvalidOperation();
    return static_cast<std::int64_t>(~m + 1);
  }
  if (m >= TopBit) RaiseInvalidOperation();
  return static_cast<std::int64_t>(m);
}

Extended operator*(const Extended& a, const Extended& b) {
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  const bool negative = x.negative != y.negative;
  if (x.significand == 0 || y.significand == 0) return Extended::FromBits(negative, 0, 0);
  Halves product = Wide::Product(x.significand, y.significand);  // in [2^126, 2^128)
  std::int32_t exponent = x.exponent + y.exponent - Extended::ExponentBias + 1;
  if ((product.High & TopBit) == 0) {
    product = {product.High << 1 | product.Low >> 63, product.Low << 1};
    --exponent;
  }
  return RoundAndPack(negative, exponent, product.High, product.Low);
}

Extended operator/(const Extended& a, const Extended& b) {
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  const bool negative = x.negative != y.negative;
  if (y.significand == 0) {
    if (x.significand == 0) RaiseInvalidOperation();
    RaiseDivisionByZero();
  }
  if (x.significand == 0) return Extended::FromBits(negative, 0, 0);
  // Quotient of the significands scaled into [2^63, 2^64).
  std::int32_t exponent = x.exponent - y.exponent + Extended::ExponentBias;
  Halves numerator{x.significand >> 1, x.significand << 63};
  if (x.significand < y.significand) {
    numerator = {x.significand, 0};
    --exponent;
  }
  std::uint64_t remainder;
  const std::uint64_t quotient = Wide::Quotient(numerator, y.significand, remainder);
  std::uint64_t extra;
  if (exponent >= 1) {
    // A normal result rounds on how the remainder compares with half the
    // divisor; any extra pattern on the same side of a half rounds alike.
    const std::uint64_t rest = y.significand - remainder;
    extra = remainder == 0 ? 0 : remainder > rest ? TopBit | 1 : remainder == rest ? TopBit : 1;
  } else {
    // Below the normal range the rounding point moves into the next 64 bits
    // of the quotient, with a sticky bit for whatever remains.
    std::uint64_t last;
    extra = Wide::Quotient({remainder, 0}, y.significand, last);
    if (last != 0) extra |= 1;
  }
  return RoundAndPack(negative, exponent, quotient, extra);
}

bool operator==(const Extended& a, const Extended& b) {
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  if (x.significand == 0 && y.significand == 0) return true;
  return x.negative == y.negative && CompareMagnitude(x, y) == 0;
}

bool operator<(const Extended& a, const Extended& b) {
  const Unpacked x = Unpack(a);
  const Unpacked y = Unpack(b);
  if (x.significand == 0 && y.significand == 0) return false;
  if (x.negative != y.negative) return x.negative;
  const int order = CompareMagnitude(x, y);
  return x.negative ? order > 0 : order < 0;
}

}  // namespace Toolz
