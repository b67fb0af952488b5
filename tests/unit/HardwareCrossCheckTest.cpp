// The software Extended against the x87 unit, bit for bit, wherever long
// double is the x87 80-bit format.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>

#include "tests/support/TestSupport.h"
#include "Velkor/Velkor.h"
#include "tests/support/X87.h"

#ifdef VELKOR_HAVE_X87

namespace {

using Toolz::Extended;
using X87::FromHardware;
using X87::ToHardware;

// Each test in this fixture compares software results with the x87 result, read back through
// FromHardware, bit for bit. disagreements_ counts every mismatch in the test, and pairs_ counts
// finished CheckPair calls, which the first test's random loop uses as its stopping rule.
class X87Check : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the unit keeps fewer than 64 significand bits, every hardware result would be rounded
    // differently from the software, so the test is skipped rather than failed.
    if (!X87::FullPrecision()) {
      GTEST_SKIP() << "the x87 unit rounds to fewer than 64 bits here, and this build cannot set it";
    }
  }

  // Counts and reports the first few disagreements rather than flooding.
  void Check(const Extended& software, long double hardware, const char* what, long long a, long long b) {
    // The hardware value is turned into an Extended so both sides are compared in one
    // representation by SameBits.
    const Extended expected = FromHardware(hardware);
    if (TestSupport::SameBits(software, expected)) return;
    // Every mismatch is counted, but only the first ten are reported. The eleventh is counted
    // silently, and the final EXPECT_EQ still shows the full count.
    if (++disagreements_ <= 10) {
      ADD_FAILURE() << what << " " << a << ", " << b << ": software "
                    << ::testing::PrintToString(software) << " x87 " << ::testing::PrintToString(expected);
    }
  }

  // The ratio and all 32 scan quotients, and the whole-number test of each.
  void CheckPair(std::int32_t width, std::int32_t height) {
    const Extended ratio = Velkor::DisplayRatio(width, height);
    // volatile makes the compiler reload w and h, so the conversion and the division happen at run
    // time in long double rather than being folded at compile time.
    volatile long double w = width, h = height;
    const long double hardRatio = w / h;
    Check(ratio, hardRatio, "ratio", width, height);
    // Each side divides m by its own ratio, so a ratio mismatch is reported once above and does
    // not hide or cause the quotient checks.
    for (int m = 1; m <= Velkor::MaxMultiplier; ++m) {
      const Extended q = Extended(m) / ratio;
      volatile long double hm = m;
      const long double hq = hm / hardRatio;
      Check(q, hq, "quotient", width, m);
      // The software decision is that IsWholeNumber returns 1. The hardware decision is that the
      // quotient equals its own truncation. The two must agree even where the bits already
      // matched.
      if ((Toolz::IsWholeNumber(q) == 1) != (hq == std::trunc(hq))) {
        ADD_FAILURE() << "whole-number test differs at " << width << " x " << height << " m " << m;
      }
    }
    // The count includes the fixed and exhaustive pairs, not just the random ones.
    ++pairs_;
  }

  X87::Setting setting_;
  int disagreements_ = 0;
  long long pairs_ = 0;
};

TEST_F(X87Check, RatiosAndQuotientsOverAMillionSizes) {
  // The minimum is written as -2147483647 - 1 because 2147483648 does not fit an int, so
  // -2147483648 would negate a wider literal.
  const std::int32_t common[][2] = {
      {640, 480},   {800, 600},   {1024, 768},  {1152, 864},  {1280, 720},  {1280, 800},
      {1280, 1024}, {1360, 768},  {1366, 768},  {1400, 1050}, {1440, 900},  {1600, 900},
      {1600, 1200}, {1680, 1050}, {1920, 1080}, {1920, 1200}, {2048, 1536}, {2560, 1080},
      {2560, 1440}, {2560, 1600}, {3440, 1440}, {3840, 1600}, {3840, 2160}, {5120, 1440},
      {5120, 2880}, {7680, 4320}, {1200, 1000}, {1000, 700},  {1024, 960},  {1400, 1000},
      {900, 700},   {600, 1000},  {1080, 1920}, {1, 2147483647}, {2147483647, 1},
      {2147483647, 2147483647}, {-2147483647 - 1, 1}, {-2147483647 - 1, -2147483647 - 1}};
  for (const auto& size : common) CheckPair(size[0], size[1]);
  // Small sizes exhaustively, both signs.
  for (std::int32_t w = -300; w <= 300; ++w)
    for (std::int32_t h = -300; h <= 300; ++h)
      if (w != 0 && h != 0) CheckPair(w, h);
  // Random full-range 32-bit values of both signs.
  std::mt19937_64 random(20261211);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  // There are 38 fixed pairs and 600 × 600 = 360000 non-zero small pairs. The loop therefore adds
  // 639962 random pairs to reach a million.
  while (pairs_ < 1000000) {
    const std::int32_t w = any(random), h = any(random);
    // Zero is possible from the full-range distribution, and such draws are skipped without
    // counting.
    if (w != 0 && h != 0) CheckPair(w, h);
  }
  EXPECT_EQ(disagreements_, 0);
}

TEST_F(X87Check, ProductsByPowersOfTenAndRoundings) {
  // What the number texts do: a * 10^k for k = 7..27, the rounding of that to
  // an integer, and the division of an integer of 19 digits by ten.
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int32_t> any(INT32_MIN, INT32_MAX);
  // 10^27 = 2^27 × 5^27, and 5^27 = 7450580596923828125 is below 2^63. Every entry therefore fits
  // the 64-bit significand exactly.
  long double powers[28];
  powers[0] = 1.0L;
  for (int k = 1; k <= 27; ++k) powers[k] = powers[k - 1] * 10.0L;  // all exact
  for (int i = 0; i < 200000; ++i) {
    std::int32_t a = any(random), b = any(random);
    // Keeps the divisor non-zero on both sides.
    if (b == 0) b = 1;
    const Extended x = Extended(a) / Extended(b);
    volatile long double ha = a, hb = b;
    const long double hx = ha / hb;
    Check(x, hx, "value", a, b);
    for (int k = 7; k <= 27; ++k) {
      // The power is built from the hardware table, so software and hardware multiply by the same
      // bits.
      const Extended p = Extended(static_cast<std::int64_t>(1)) * FromHardware(powers[k]);
      const Extended product = x * p;
      volatile long double hp = powers[k];
      const long double hproduct = hx * hp;
      Check(product, hproduct, "product", a, k);
      // Roundings are only compared below 1e30. std::nearbyint rounds in the current rounding
      // mode.
      if (std::fabs(hproduct) < 1e30L) {
        Check(product.RoundedToInteger(), std::nearbyint(hproduct), "nearest", a, k);
        Check(product.Truncated(), std::trunc(hproduct), "truncated", a, k);
        // From 1e18 upward the rounded integer has at least 19 digits, so this is where the
        // division by ten is exercised.
        if (std::fabs(hproduct) >= 1e18L) {
          const long double whole = std::nearbyint(hproduct);
          volatile long double ten = 10.0L;
          Check(product.RoundedToInteger() / Extended(10), whole / ten, "tenth", a, k);
        }
      }
    }
  }
  EXPECT_EQ(disagreements_, 0);
}

TEST_F(X87Check, RandomOperandsAcrossTheWholeRange) {
  // Random patterns, subnormal results included; overflow is left out, since
  // the software raises it where the masked hardware gives an infinity.
  std::mt19937_64 random(11);
  // Biased exponents 1 to 0x7FFE are the normal range, leaving out 0 (zero and subnormals) and
  // 0x7FFF (infinities and NaNs).
  std::uniform_int_distribution<int> exponent(1, 0x7FFE);
  std::uniform_int_distribution<int> nearBottom(1, 200);
  for (int i = 0; i < 300000; ++i) {
    const auto operand = [&](bool small) {
      // Setting bit 63, the explicit integer bit, keeps every operand normalised.
      const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
      const int e = small ? nearBottom(random) : exponent(random);
      return Extended::FromBits((random() & 1) != 0, static_cast<std::uint16_t>(e), significand);
    };
    // On every fourth pass a is near the bottom of the range and b is positive with exponent
    // 0x3FFF + n, so 2^n ≤ b < 2^(n+1). For example, a at exponent 1 and b at n = 200 give a
    // quotient near 2^-16582. That is below the smallest normal value, 2^-16382, so the result is
    // subnormal or zero.
    const bool small = (i % 4) == 0;
    const Extended a = operand(small);
    const Extended b = small ? Extended::FromBits(false, static_cast<std::uint16_t>(0x3FFF + nearBottom(random)), random() | (std::uint64_t{1} << 63)) : operand(false);
    const long double ha = ToHardware(a), hb = ToHardware(b);
    volatile long double va = ha, vb = hb;
    const long double quotient = va / vb;
    // Only finite quotients are compared.
    if (std::isfinite(quotient)) Check(a / b, quotient, "divide", i, 0);
    const long double product = va * vb;
    if (std::isfinite(product) && std::fabs(product) <= LDBL_MAX) Check(a * b, product, "multiply", i, 0);
    // Rounding and truncation are checked on a alone, across the whole exponent range.
    Check(a.RoundedToInteger(), std::nearbyint(ha), "nearest", i, 0);
    Check(a.Truncated(), std::trunc(ha), "truncated", i, 0);
  }
  EXPECT_EQ(disagreements_, 0);
}

}  // namespace

#else

// On other processors the test is reported as skipped instead of vanishing.
TEST(X87Check, NotAvailableOnThisProcessor) { GTEST_SKIP() << "long double is not the x87 format here"; }

#endif
