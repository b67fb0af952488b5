// The ratio and the scan on arbitrary 32-bit sizes: the ratio, the list and
// the last quotient as exact integer reasoning about their rounding gives
// them, on every processor, every listed form exact in integers; and on x86
// every figure the x87 unit's, bit for bit.
//
// Input: width and height (32-bit each), then the two marks (UTF-16 code
// units), which a whole quotient must never show.

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "Velkor/Velkor.h"
#include "tests/support/X87.h"  // defines VELKOR_HAVE_X87 where it applies


namespace {

using Toolz::Extended;
using Toolz::Text;

// A natural number below 2^256, in 32-bit limbs from the lowest: what the
// rounding test below needs, none of it the arithmetic under test. Every
// value it meets stays below 2^170.
class Natural {
 public:
  explicit Natural(std::uint64_t value)
      : limbs_{static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)} {}

  Natural Times(std::uint64_t factor) const {
    const std::uint32_t parts[2] = {static_cast<std::uint32_t>(factor),
                                    static_cast<std::uint32_t>(factor >> 32)};
    Natural product(0);
    for (int j = 0; j < 2; ++j) {
      std::uint64_t carry = 0;
      for (int i = 0; i + j < Limbs; ++i) {
        const std::uint64_t t = std::uint64_t{limbs_[i]} * parts[j] + product.limbs_[i + j] + carry;
        product.limbs_[i + j] = static_cast<std::uint32_t>(t);
        carry = t >> 32;
      }
    }
    return product;
  }

  Natural Shifted(int bits) const {
    Natural shifted(0);
    for (int i = Limbs - 1; i >= 0; --i) {
      const int from = i - bits / 32;
      if (from < 0) continue;
      std::uint64_t two = std::uint64_t{limbs_[from]} << 32;
      if (from > 0) two |= limbs_[from - 1];
      shifted.limbs_[i] = static_cast<std::uint32_t>(two >> (32 - bits % 32));
    }
    return shifted;
  }

  friend Natural operator+(const Natural& a, const Natural& b) {
    Natural sum(0);
    std::uint64_t carry = 0;
    for (int i = 0; i < Limbs; ++i) {
      const std::uint64_t t = std::uint64_t{a.limbs_[i]} + b.limbs_[i] + carry;
      sum.limbs_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    return sum;
  }

  friend int Compare(const Natural& a, const Natural& b) {
    for (int i = Limbs - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  static constexpr int Limbs = 8;
  std::uint32_t limbs_[Limbs] = {};
};

// Whether a / b, rounded once to nearest with ties to even, is the normal
// significand * 2^exponent: whether a / b lies between the midpoints to its
// neighbours, scaled by 4 so that every bound is whole. The neighbour below
// 2^63 * 2^exponent is half as far as the one above.
bool RoundsTo(const Natural& a, const Natural& b, std::uint64_t significand, int exponent) {
  if ((significand >> 63) == 0) return false;
  const Natural fourA = a.Shifted(2 + (exponent < 0 ? -exponent : 0));
  const Natural scaledB = b.Shifted(exponent > 0 ? exponent : 0);
  const Natural fourSB = scaledB.Times(significand).Shifted(2);
  const std::uint64_t below = significand == std::uint64_t{1} << 63 ? 1 : 2;
  // A tie goes to the even significand.
  const int inside = significand % 2 == 0 ? 0 : -1;
  return Compare(fourSB, fourA + scaledB.Times(below)) <= inside &&
         Compare(fourA, fourSB + scaledB.Times(2)) <= inside;
}

int UnbiasedExponent(const Extended& x) {
  return x.BiasedExponent() - Extended::ExponentBias - 63;
}

std::uint64_t Magnitude(std::int32_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return value < 0 ? std::uint64_t{0} - bits : bits;
}

// Whether m / |ratio| rounds to significand * 2^exponent.
bool QuotientRoundsTo(int m, const Extended& ratio, std::uint64_t significand, int exponent) {
  const int r = UnbiasedExponent(ratio);
  return RoundsTo(Natural(static_cast<std::uint64_t>(m)).Shifted(r < 0 ? -r : 0),
                  Natural(ratio.Significand()).Shifted(r > 0 ? r : 0), significand, exponent);
}

bool QuotientRoundsToWhole(int m, const Extended& ratio, std::uint64_t n) {
  const int top = std::bit_width(n) - 1;
  return QuotientRoundsTo(m, ratio, n << (63 - top), top - 63);
}

// "m:n" entries joined by ", ", m rising; false when the text is not so made.
bool ParseList(const Text& list, std::int64_t (&forms)[Velkor::MaxMultiplier + 1], int& count) {
  count = 0;
  std::size_t i = 0;
  int previous = 0;
  while (i < list.size()) {
    if (count > 0) {
      if (list.compare(i, 2, u", ") != 0) return false;
      i += 2;
    }
    int m = 0;
    const std::size_t mStart = i;
    while (i < list.size() && list[i] >= u'0' && list[i] <= u'9') m = m * 10 + (list[i++] - u'0');
    if (i == mStart || list[mStart] == u'0' || m <= previous || m > Velkor::MaxMultiplier) return false;
    if (i >= list.size() || list[i++] != u':') return false;
    const bool negative = i < list.size() && list[i] == u'-';
    if (negative) ++i;
    const std::size_t nStart = i;
    std::int64_t n = 0;
    while (i < list.size() && list[i] >= u'0' && list[i] <= u'9' && i - nStart < 12) {
      n = n * 10 + (list[i++] - u'0');
    }
    if (i == nStart || list[nStart] == u'0') return false;
    forms[m] = negative ? -n : n;
    previous = m;
    ++count;
  }
  return true;
}

void CheckZeroSizes(std::int32_t width, std::int32_t height) {
  // The only faults there are: x / 0 and 0 / 0 in the ratio, 1 / 0 in the scan.
  try {
    const Extended ratio = Velkor::DisplayRatio(width, height);
    FUZZ_CHECK(width == 0 && height != 0 && ratio.IsZero(), std::to_string(width) + " x " + std::to_string(height));
    try {
      Velkor::ScanRepresentations(ratio);
      FUZZ_CHECK(false, "the scan of a zero ratio returned");
    } catch (const Toolz::DivisionByZeroFault&) {
      FUZZ_CHECK(Velkor::RepresentationList.empty(), "a list from a zero ratio");
    }
  } catch (const Toolz::DivisionByZeroFault&) {
    FUZZ_CHECK(width != 0 && height == 0, std::to_string(width) + " x 0");
  } catch (const Toolz::InvalidOperationFault&) {
    FUZZ_CHECK(width == 0 && height == 0, std::to_string(width) + " x " + std::to_string(height));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fuzz::Reader input(data, size);
  const std::int32_t width = input.Take<std::int32_t>();
  const std::int32_t height = input.Take<std::int32_t>();
  const char16_t decimal = input.Take<char16_t>();
  TestSupport::SetMarks(decimal, input.Take<char16_t>());
  if (width == 0 || height == 0) {
    CheckZeroSizes(width, height);
    return 0;
  }
  const std::string size_ = std::to_string(width) + " x " + std::to_string(height);

  const Extended ratio = Velkor::DisplayRatio(width, height);
  const bool negative = (width < 0) != (height < 0);
  FUZZ_CHECK(ratio.Negative() == negative &&
                 RoundsTo(Natural(Magnitude(width)), Natural(Magnitude(height)), ratio.Significand(),
                          UnbiasedExponent(ratio)),
             size_ + " ratio");
  const Text list = Velkor::ScanRepresentations(ratio);
  FUZZ_CHECK(list == Velkor::RepresentationList, size_);
  std::int64_t forms[Velkor::MaxMultiplier + 1] = {};
  int count = 0;
  FUZZ_CHECK(ParseList(list, forms, count), size_ + ": [" + TestSupport::Printable(list) + "]");

  for (int m = 1; m <= Velkor::MaxMultiplier; ++m) {
    // The ratio is within 2^-64 of width / height, relative to it, and a
    // whole quotient n within 2^-64 of m / ratio, relative to n. So n lies
    // within about 2^-63 x m x height / width of m x height / width, less than
    // 1 / width since m x height < 2^37: it can only be that quotient, exact
    // in integers. So every listed form is.
    const std::uint64_t product = m * Magnitude(height);
    std::int64_t whole = 0;
    if (product % Magnitude(width) == 0 &&
        QuotientRoundsToWhole(m, ratio, product / Magnitude(width))) {
      whole = static_cast<std::int64_t>(product / Magnitude(width));
    }
    if (negative) whole = -whole;
    FUZZ_CHECK(forms[m] == whole, size_ + " m " + std::to_string(m) + ": listed " +
                                      std::to_string(forms[m]) + ", rounds to " + std::to_string(whole));
  }
  // The last quotient stays in the module's value.
  const Extended last = Velkor::ScanQuotient;
  FUZZ_CHECK(last.Negative() == negative &&
                 QuotientRoundsTo(Velkor::MaxMultiplier, ratio, last.Significand(),
                                  UnbiasedExponent(last)),
             size_ + " last quotient");

#ifdef VELKOR_HAVE_X87
  const X87::Setting setting;
  volatile long double w = width, h = height;
  const long double hardRatio = w / h;
  FUZZ_CHECK(TestSupport::SameBits(ratio, X87::FromHardware(hardRatio)), size_ + " ratio");
  for (int m = 1; m <= Velkor::MaxMultiplier; ++m) {
    volatile long double hm = m;
    const long double hq = hm / hardRatio;
    FUZZ_CHECK(TestSupport::SameBits(Extended(m) / ratio, X87::FromHardware(hq)), size_ + " quotient " + std::to_string(m));
    FUZZ_CHECK((hq == std::trunc(hq)) == (forms[m] != 0), size_ + " whole " + std::to_string(m));
  }
#endif
  TestSupport::ResetHelperState();
  return 0;
}
