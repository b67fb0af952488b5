// The 128-bit steps under the extended arithmetic: each form this build has
// (the standard one always, the native one where the compiler and processor
// offer it) on hand-worked operands, the forms against each other on random
// and edge operands, and division undoing multiplication.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <random>

#include "Toolz/ExtendedWide.h"

namespace Toolz::Wide {

// Lets failing EXPECT_EQ on Halves print the high and low halves in hex.
void PrintTo(const Halves& x, std::ostream* os) {
  *os << std::hex << "0x" << x.High << ":0x" << x.Low << std::dec;
}

}  // namespace Toolz::Wide

namespace {

using Toolz::Wide::Halves;
namespace Wide = Toolz::Wide;

constexpr std::uint64_t Top = std::uint64_t{1} << 63;
constexpr std::uint64_t All = ~std::uint64_t{0};

// The forms this build has. The used one is the native one where there is
// one, and the standard one again otherwise.
struct Form {
  const char* name;
  Halves (*product)(std::uint64_t, std::uint64_t);
  // Divides the 128-bit numerator by the divisor, returns the quotient and writes the remainder
  // through the reference.
  std::uint64_t (*quotient)(Halves, std::uint64_t, std::uint64_t&);
};
// Without a native form both entries run the standard code, so the cases simply run twice.
const Form Forms[] = {{"standard", &Wide::StandardProduct, &Wide::StandardQuotient},
                      {"used", &Wide::Product, &Wide::Quotient}};

// Without a native form the agreement test is skipped.
constexpr bool HasNativeForm() {
#if defined(TOOLZ_NATIVE_PRODUCT) || defined(TOOLZ_NATIVE_QUOTIENT)
  return true;
#else
  return false;
#endif
}

// Largest squared: (2^64 − 1)^2 = 2^128 − 2^65 + 1, so the high half is all ones but the last bit,
// and the low half is 1.
TEST(WideSteps, ProductsOfHandWorkedOperands) {
  struct Case {
    const char* name;
    std::uint64_t a, b;
    Halves product;
  } cases[] = {
      {"zero", 0, All, {0, 0}},
      {"one", 1, All, {0, All}},
      {"2^32 squared", std::uint64_t{1} << 32, std::uint64_t{1} << 32, {1, 0}},
      {"2^63 squared", Top, Top, {0x4000000000000000, 0}},
      {"largest squared", All, All, {0xFFFFFFFFFFFFFFFE, 1}},
      {"low halves only", 0xFFFFFFFF, 0xFFFFFFFF, {0, 0xFFFFFFFE00000001}},
      {"both cross products carry", All, 0xFFFFFFFF00000001, {0xFFFFFFFF00000000, 0x00000000FFFFFFFF}},
      {"cross products alone", 0xFFFFFFFF00000000, 0x00000000FFFFFFFF,
       {0x00000000FFFFFFFE, 0x0000000100000000}},
      {"carry out of the middle", 0x80000000FFFFFFFF, 0xFFFFFFFF80000000,
       {0x80000000BFFFFFFE, 0x8000000080000000}},
      {"significands", 0xE38E38E38E38E38E, 0x8000000000000001,
       {0x71C71C71C71C71C7, 0xE38E38E38E38E38E}},
  };
  for (const Form& form : Forms) {
    for (const Case& c : cases) {
      EXPECT_EQ(form.product(c.a, c.b), c.product) << form.name << ": " << c.name;
    }
  }
}

// Every numerator's high half is below the divisor, so each quotient fits in 64 bits. For example,
// 2^64 / 3: 3 × 0x5555…55 = 2^64 − 1, which leaves remainder 1. (2^127 − 1) / 2^63 gives quotient
// 2^64 − 1 and remainder 2^63 − 1.
TEST(WideSteps, QuotientsOfHandWorkedOperands) {
  struct Case {
    const char* name;
    Halves numerator;
    std::uint64_t divisor, quotient, remainder;
  } cases[] = {
      {"exact", {0, 10}, 5, 2, 0},
      {"divisor one", {0, All}, 1, All, 0},
      {"2^64 / 3", {1, 0}, 3, 0x5555555555555555, 1},
      {"small divisor, wide quotient", {9, 0x8765432187654321}, 10, 0xF3F086B68D8A2050, 1},
      {"largest quotient", {0x7FFFFFFFFFFFFFFF, All}, Top, All, 0x7FFFFFFFFFFFFFFF},
      {"largest divisor", {0xFFFFFFFFFFFFFFFE, 0}, All, 0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFE},
      {"divisor just over 2^32", {0x12345678, 0xABCDEF0123456789}, 0x100000001,
       0x1234567899999888, 0x89ABCF01},
      // A digit's estimate from the divisor's upper half, corrected twice.
      {"first digit corrected twice", {0x8000009D0DAC0D8D, 0xF1446BEA00000000}, 0x8000009FFFFFFFEF,
       0xFFFFFFFA1B58229B, 0x5A2ECAA5D0DA4C4B},
      {"second digit corrected twice", {0x076CE2EF87B0B125, 0x77330BDBD7210DFF}, 0x800000D7FFFFFFD0,
       0x0ED9C5C5FFE3A430, 0x57F5987BD1CFD6FF},
  };
  for (const Form& form : Forms) {
    for (const Case& c : cases) {
      std::uint64_t remainder = 0;
      EXPECT_EQ(form.quotient(c.numerator, c.divisor, remainder), c.quotient)
          << form.name << ": " << c.name;
      EXPECT_EQ(remainder, c.remainder) << form.name << ": " << c.name;
    }
  }
}

// Shifts right, and sets the lowest bit of the result when any nonzero bit was shifted out. For
// {0x8000…01, 5} by 1, the low half becomes 0x8000…02, and the 1 lost from 5 makes it …03. From
// 128 on, everything is shifted out, leaving 1 for a nonzero value and 0 for zero.
TEST(WideSteps, ShiftsKeepWhatIsLostInTheLowestBit) {
  struct Case {
    const char* name;
    Halves value;
    int count;
    Halves shifted;
  } cases[] = {
      {"1, a bit lost", {0x8000000000000001, 5}, 1, {0x4000000000000000, 0x8000000000000003}},
      {"1, nothing lost", {0x8000000000000001, 4}, 1, {0x4000000000000000, 0x8000000000000002}},
      {"63", {0x8000000000000001, 0x4000000000000000}, 63, {1, 3}},
      {"64, a bit lost", {0x8000000000000002, 1}, 64, {0, 0x8000000000000003}},
      {"64, nothing lost", {0x8000000000000002, 0}, 64, {0, 0x8000000000000002}},
      {"65, lost from the high half", {0x8000000000000005, 0}, 65, {0, 0x4000000000000003}},
      {"65, lost from the low half", {0x8000000000000004, 1}, 65, {0, 0x4000000000000003}},
      {"65, nothing lost", {0x8000000000000004, 0}, 65, {0, 0x4000000000000002}},
      {"126", {0xC000000000000000, 0}, 126, {0, 3}},
      {"126, a bit lost", {Top, 1}, 126, {0, 3}},
      {"128", {0, 1}, 128, {0, 1}},
      {"128 of zero", {0, 0}, 128, {0, 0}},
      {"200", {Top, 0}, 200, {0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wide::ShiftRightJam(c.value, c.count), c.shifted) << c.name;
  }
}

// Random operands, one in four replaced by an edge value, so that carries
// and digit corrections come up often.
class Operands {
 public:
  // A fixed seed makes the sequence repeatable, so a reported seed and row reproduce a failure.
  explicit Operands(std::uint64_t seed) : random_(seed) {}

  std::uint64_t Any() {
    static constexpr std::uint64_t Edges[] = {
        0, 1, 2, 0xFFFFFFFF, 0x100000000, 0x100000001, Top - 1, Top, Top + 1, All - 1, All,
        0xFFFFFFFF00000000, 0x00000000FFFFFFFF, 0x8000000080000000};
    const std::uint64_t value = random_();
    // Three draws in four are used as they are. The edge index comes from bits above the low two,
    // which are always zero on this path.
    if (value % 4 != 0) return value;
    return Edges[(value >> 8) % std::size(Edges)];
  }
  // Nonzero, and normalised (top bit set) half of the time, as significands are.
  std::uint64_t Divisor() {
    // Zero is replaced by 1, and a random bit decides whether the top bit is forced on.
    std::uint64_t divisor = Any();
    if (divisor == 0) divisor = 1;
    return (random_() & 1) != 0 ? divisor | Top : divisor;
  }

 private:
  std::mt19937_64 random_;
};

// A failure message gives the seed and row, which are enough to replay it.
constexpr std::uint64_t Seeds[] = {1, 20260101, 0xDEADBEEF};
constexpr int Rows = 200000;

TEST(WideSteps, NativeFormsAgreeWithTheStandardOnes) {
  if (!HasNativeForm()) GTEST_SKIP() << "this build has only the standard forms";
  for (const std::uint64_t seed : Seeds) {
    Operands operands(seed);
    int disagreements = 0;
    // Each seed stops after ten disagreements, so a broken form does not flood the output.
    for (int row = 0; row < Rows && disagreements < 10; ++row) {
      const std::uint64_t a = operands.Any(), b = operands.Any();
      if (Wide::Product(a, b) != Wide::StandardProduct(a, b)) {
        ++disagreements;
        ADD_FAILURE() << "product, seed " << seed << " row " << row << ": " << std::hex << a
                      << " * " << b;
      }
      const std::uint64_t divisor = operands.Divisor();
      // The high half is reduced modulo the divisor, which keeps it below the divisor so that the
      // quotient fits in 64 bits.
      const Halves numerator{operands.Any() % divisor, operands.Any()};
      std::uint64_t remainder = 0, standardRemainder = 0;
      const std::uint64_t quotient = Wide::Quotient(numerator, divisor, remainder);
      if (quotient != Wide::StandardQuotient(numerator, divisor, standardRemainder) ||
          remainder != standardRemainder) {
        ++disagreements;
        ADD_FAILURE() << "quotient, seed " << seed << " row " << row << ": " << std::hex
                      << numerator.High << ":" << numerator.Low << " / " << divisor;
      }
    }
  }
}

// a * b + r divided by b gives back a and r, for any r < b: the quotient
// fits, so this holds across the whole range of each form.
TEST(WideSteps, DivisionUndoesMultiplication) {
  for (const Form& form : Forms) {
    for (const std::uint64_t seed : Seeds) {
      Operands operands(seed);
      int failures = 0;
      for (int row = 0; row < Rows && failures < 10; ++row) {
        const std::uint64_t a = operands.Any(), b = operands.Divisor();
        // r stays below b, so the quotient must be exactly a and the remainder exactly r.
        const std::uint64_t r = operands.Any() % b;
        Halves numerator = form.product(a, b);
        // The low half wrapped exactly when it ends up below r, and the carry then goes into the
        // high half.
        numerator.Low += r;
        if (numerator.Low < r) ++numerator.High;
        std::uint64_t remainder = 0;
        const std::uint64_t quotient = form.quotient(numerator, b, remainder);
        // Both the quotient and the remainder must match; a correct quotient with a wrong
        // remainder still counts as a failure.
        if (quotient != a || remainder != r) {
          ++failures;
          ADD_FAILURE() << form.name << ", seed " << seed << " row " << row << ": " << std::hex
                        << "(" << a << " * " << b << " + " << r << ") / " << b << " gave "
                        << quotient << " remainder " << remainder;
        }
      }
    }
  }
}

}  // namespace
