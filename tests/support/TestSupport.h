#pragma once
// Shared by the GoogleTest suites: readable Extended failures, and a fixture
// that resets the helper module's start-up state around each test.

#include <gtest/gtest.h>

#include <ostream>

#include "Toolz/Extended.h"
#include "tests/support/Support.h"

namespace Toolz {

inline void PrintTo(const Extended& x, std::ostream* os) {
  *os << (x.Negative() ? "-" : "+") << std::hex << "0x" << x.BiasedExponent() << ":0x"
      << x.Significand() << std::dec;
}

}  // namespace Toolz

namespace TestSupport {

// Restores the separators and the locale id, which several tests change.
class HelperState : public ::testing::Test {
 protected:
  void SetUp() override { ResetHelperState(); }
  void TearDown() override { ResetHelperState(); }
  static void Marks(char16_t decimal, char16_t thousands) { SetMarks(decimal, thousands); }
};

}  // namespace TestSupport
