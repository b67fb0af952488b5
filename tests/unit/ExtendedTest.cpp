// The extended arithmetic on hand-worked patterns: conversion, rounding, range and faults.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "tests/support/TestSupport.h"
#include "Toolz/Extended.h"

namespace {

using Toolz::Extended;
using TestSupport::Quotient;
using TestSupport::SameBits;

// The explicit integer bit of a normal significand: with biased exponent 0x3FFF this pattern is
// exactly 1.
constexpr std::uint64_t Top = std::uint64_t{1} << 63;

// Builds an Extended directly from sign, biased exponent and significand, bypassing the
// arithmetic, so expected results can be stated as exact patterns.
Extended Bits(bool negative, std::uint16_t exponent, std::uint64_t significand) {
  return Extended::FromBits(negative, exponent, significand);
}

// The value is significand / 2^63 × 2^(exponent − 0x3FFF). For 1920, 0xF000… is 1.875, and 1.875 ×
// 2^10 gives exponent 0x3FFF + 10 = 0x4009. The int64 maximum has 63 significant bits, so it lands
// at 2^62 (0x403D) with the last bit 0.
TEST(ExtendedConversion, IntegersConvertExactly) {
  struct Case {
    std::int64_t value;
    bool negative;
    std::uint16_t exponent;
    std::uint64_t significand;
  } cases[] = {
      {1, false, 0x3FFF, Top},
      {-1, true, 0x3FFF, Top},
      {3, false, 0x4000, 0xC000000000000000},
      {1920, false, 0x4009, 0xF000000000000000},
      {2147483647, false, 0x401D, 0xFFFFFFFE00000000},
      {-2147483648LL, true, 0x401E, Top},
      {std::numeric_limits<std::int64_t>::max(), false, 0x403D, 0xFFFFFFFFFFFFFFFE},
      {std::numeric_limits<std::int64_t>::min(), true, 0x403E, Top},
  };
  // Each integer must also come back unchanged through ToInt64.
  for (const Case& c : cases) {
    const Extended x(c.value);
    EXPECT_TRUE(SameBits(x, Bits(c.negative, c.exponent, c.significand))) << c.value;
    EXPECT_EQ(x.ToInt64(), c.value) << c.value;
  }
  const Extended zero(0);
  EXPECT_TRUE(zero.IsZero());
  // Zero uses exponent 0 and significand 0, without the integer bit.
  EXPECT_EQ(zero.BiasedExponent(), 0);
  EXPECT_EQ(zero.Significand(), 0u);
}

// Quotients whose correctly rounded patterns were worked out by hand.
TEST(ExtendedDivision, RoundsOnceToNearest) {
  // For 1/3 = 4/3 × 2^-2 the exponent is 0x3FFD. 4/3 is binary 1.0101…, so the 64 kept bits are
  // 0xAAAA…AA, and the rest, 0.0101…, is two thirds of a unit, so it rounds up to …AB. The sign is
  // negative when exactly one operand is.
  struct Case {
    std::int64_t numerator, denominator;
    bool negative;
    std::uint16_t exponent;
    std::uint64_t significand;
  } cases[] = {
      {1, 3, false, 0x3FFD, 0xAAAAAAAAAAAAAAAB},      // rounds up
      {2, 3, false, 0x3FFE, 0xAAAAAAAAAAAAAAAB},
      {6, 5, false, 0x3FFF, 0x999999999999999A},      // fraction 3/5: up
      {10, 7, false, 0x3FFF, 0xB6DB6DB6DB6DB6DB},     // fraction 3/7: down
      {1920, 1080, false, 0x3FFF, 0xE38E38E38E38E38E},
      {-1920, 1080, true, 0x3FFF, 0xE38E38E38E38E38E},
      {1920, -1080, true, 0x3FFF, 0xE38E38E38E38E38E},
      {1, 2147483647, false, 0x3FE0, 0x8000000100000002},
      {201, 200, false, 0x3FFF, 0x80A3D70A3D70A3D7},
      {9, 8, false, 0x3FFF, 0x9000000000000000},      // exact
  };
  // Both integers convert exactly, so only the division rounds.
  for (const Case& c : cases) {
    EXPECT_TRUE(SameBits(Quotient(c.numerator, c.denominator),
                         Bits(c.negative, c.exponent, c.significand)))
        << c.numerator << "/" << c.denominator;
  }
}

TEST(ExtendedMultiplication, BreaksExactTiesToEven) {
  const Extended onePointFive = Bits(false, 0x3FFF, 0xC000000000000000);
  // (1 + 2^-63) * 1.5 lies exactly between two neighbours: the even one wins (up).
  EXPECT_TRUE(SameBits(Bits(false, 0x3FFF, Top + 1) * onePointFive,
                       Bits(false, 0x3FFF, 0xC000000000000002)));
  // (1 + 3 * 2^-63) * 1.5 = 1.5 + 4.5 steps: the even neighbour is below.
  EXPECT_TRUE(SameBits(Bits(false, 0x3FFF, Top + 3) * onePointFive,
                       Bits(false, 0x3FFF, 0xC000000000000004)));
  // A carry out of the significand moves the exponent.
  EXPECT_TRUE(SameBits(Bits(false, 0x3FFF, ~std::uint64_t{0}) * Bits(false, 0x3FFF, ~std::uint64_t{0}),
                       Bits(false, 0x4000, 0xFFFFFFFFFFFFFFFE)));
  // Unlike signs give a negative product.
  EXPECT_TRUE(SameBits(Extended(-3) * Extended(7), Extended(-21)));
  EXPECT_TRUE((Extended(-3) * Extended(0)).IsZero());
}

TEST(ExtendedRange, SubnormalResultsAndOverflow) {
  const Extended smallestNormal = Bits(false, 1, Top);
  // Halving the smallest normal is exact: exponent 0 with the integer bit shifted down. Doubling
  // it again returns to the normal encoding.
  EXPECT_TRUE(SameBits(smallestNormal / Extended(2), Bits(false, 0, Top >> 1)));
  EXPECT_TRUE(SameBits(smallestNormal / Extended(2) * Extended(2), smallestNormal));
  // Half of the smallest subnormal is a tie that rounds to even zero.
  const Extended smallestSubnormal = Bits(false, 0, 1);
  EXPECT_TRUE((smallestSubnormal / Extended(2)).IsZero());
  // Three units halved is 1.5 units, a tie between 1 and 2 that goes to the even 2.
  EXPECT_TRUE(SameBits(smallestSubnormal * Extended(3) / Extended(2), Bits(false, 0, 2)));

  // The largest finite value, doubled or divided by 0.5 (exponent 0x3FFE with Top), raises
  // OverflowFault; no infinity is produced.
  const Extended largest = Bits(false, 0x7FFE, ~std::uint64_t{0});
  EXPECT_THROW(largest * Extended(2), Toolz::OverflowFault);
  EXPECT_THROW(largest / Bits(false, 0x3FFE, Top), Toolz::OverflowFault);
}

// A nonzero value divided by zero raises DivisionByZeroFault with its message and a non-null
// address. Zero divided by zero raises InvalidOperationFault instead.
TEST(ExtendedFaults, ZeroDivisorsRaiseTheStatedFaults) {
  try {
    (void)(Extended(1920) / Extended(0));
    FAIL() << "no fault";
  } catch (const Toolz::DivisionByZeroFault& f) {
    EXPECT_STREQ(f.what(), "Floating point division by zero");
    EXPECT_NE(f.Address(), nullptr);
  }
  try {
    (void)(Extended(0) / Extended(0));
    FAIL() << "no fault";
  } catch (const Toolz::InvalidOperationFault& f) {
    EXPECT_STREQ(f.what(), "Invalid floating point operation");
  }
  // The signs of the operands do not change the fault.
  EXPECT_THROW(Extended(-1) / -Extended(0), Toolz::DivisionByZeroFault);
  // Zero divided by a negative value gives a zero with the sign bit set.
  EXPECT_TRUE((Extended(0) / Extended(-5)).IsZero());
  EXPECT_TRUE((Extended(0) / Extended(-5)).Negative());

  // Encodings the arithmetic never produces are refused, not computed on.
  const struct {
    const char* name;
    Extended special;
  } specials[] = {
      {"infinity", Bits(false, 0x7FFF, Top)},
      {"unnormal", Bits(false, 0x3FFF, 1)},
      {"unnormal zero", Bits(true, 0x4000, 0)},  // a zero significand, yet no zero
  };
  // Each refused encoding reports IsSpecial and not IsZero. Division, multiplication on either
  // side, equality and truncation each raise InvalidOperationFault.
  for (const auto& [name, special] : specials) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(special.IsSpecial());
    EXPECT_FALSE(special.IsZero());
    EXPECT_THROW(special / Extended(1), Toolz::InvalidOperationFault);
    EXPECT_THROW(Extended(1) * special, Toolz::InvalidOperationFault);
    EXPECT_THROW((void)(special == Extended(1)), Toolz::InvalidOperationFault);
    EXPECT_THROW(special.Truncated(), Toolz::InvalidOperationFault);
  }
}

// Truncated cuts toward zero; RoundedToInteger goes to the nearest integer, and ties go to the
// even one: 5/2 → 2, 7/2 → 4, 3/2 → 2. 0x403E with Top + 1 is 2^63 + 1, already whole. All ones at
// 0x403D is 2^63 − 1/2, which truncates to the int64 maximum and rounds as a tie to the even 2^63.
TEST(ExtendedRounding, TruncationAndNearestEven) {
  struct Case {
    const char* name;
    Extended value, truncated, nearest;
  } cases[] = {
      {"5/2", Quotient(5, 2), Extended(2), Extended(2)},
      {"7/2", Quotient(7, 2), Extended(3), Extended(4)},
      {"-5/2", Quotient(-5, 2), Extended(-2), Extended(-2)},
      {"-7/2", Quotient(-7, 2), Extended(-3), Extended(-4)},
      {"1/2", Quotient(1, 2), Extended(0), Extended(0)},
      {"3/4", Quotient(3, 4), Extended(0), Extended(1)},
      {"-3/4", Quotient(-3, 4), Extended(0), Extended(-1)},
      {"3/2", Quotient(3, 2), Extended(1), Extended(2)},
      {"2/3", Quotient(2, 3), Extended(0), Extended(1)},
      {"1000000007/3", Quotient(1000000007, 3), Extended(333333335), Extended(333333336)},
      {"2^63 + 1", Bits(false, 0x403E, Top + 1), Bits(false, 0x403E, Top + 1),
       Bits(false, 0x403E, Top + 1)},
      {"2^63 - 1/2", Bits(false, 0x403D, ~std::uint64_t{0}),
       Extended(std::numeric_limits<std::int64_t>::max()),
       Bits(false, 0x403E, Top)},  // rounds to 2^63
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.Truncated(), c.truncated);
    EXPECT_EQ(c.value.RoundedToInteger(), c.nearest);
  }
  // The sign of a zero result is kept, as the processor keeps it.
  EXPECT_TRUE(Quotient(-1, 2).Truncated().Negative());
  // −1/2 rounds to a zero.
  EXPECT_TRUE(Quotient(-1, 2).RoundedToInteger().IsZero());
}

// Raising the significand by one gives the next value up, and the comparisons see that single
// step. +0 and −0 are equal and neither is less. The smallest subnormal lies strictly above zero.
TEST(ExtendedComparison, IsExact) {
  const Extended a = Quotient(1, 3);
  const Extended next = Bits(false, a.BiasedExponent(), a.Significand() + 1);
  EXPECT_TRUE(a < next);
  EXPECT_FALSE(next < a);
  EXPECT_FALSE(a == next);
  EXPECT_TRUE(Extended(0) == -Extended(0));
  EXPECT_FALSE(Extended(0) < -Extended(0));
  EXPECT_TRUE(Extended(-2) < Extended(-1));
  EXPECT_TRUE(Extended(-1) < Extended(0));
  EXPECT_TRUE(Extended(0) < Bits(false, 0, 1));
  EXPECT_TRUE(-Bits(false, 0, 1) < Extended(0));
  // A pseudo-denormal equals the normal value of the same magnitude.
  EXPECT_TRUE(Bits(false, 0, Top) == Bits(false, 1, Top));
}

// A value is stored only when it is whole and in range. 2^64 − 1 fits unsigned, and −2^63 fits
// signed. A fraction, +2^63 for signed, 2^64 for unsigned and any negative value for unsigned each
// raise InvalidOperationFault.
TEST(ExtendedIntegers, StoresOnlyWholeValuesInRange) {
  EXPECT_EQ(Extended(0).ToUInt64(), 0u);
  EXPECT_EQ(Bits(false, 0x403E, ~std::uint64_t{0}).ToUInt64(), ~std::uint64_t{0});
  EXPECT_THROW(Quotient(1, 2).ToInt64(), Toolz::InvalidOperationFault);
  EXPECT_THROW(Bits(false, 0x403E, Top).ToInt64(), Toolz::InvalidOperationFault);  // 2^63
  EXPECT_EQ(Bits(true, 0x403E, Top).ToInt64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_THROW(Bits(false, 0x403F, Top).ToUInt64(), Toolz::InvalidOperationFault);  // 2^64
  EXPECT_THROW(Extended(-1).ToUInt64(), Toolz::InvalidOperationFault);
}

}  // namespace
