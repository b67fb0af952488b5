#pragma once
// Shared by every C++ suite, the fuzz targets included (so no GoogleTest
// here): texts made printable, bit-exact comparison of Extended values, and
// the helper module's start-up state set and reset.

#include <cstdint>
#include <cstdio>
#include <string>

#include "Toolz/Extended.h"
#include "Toolz/Toolz.h"

namespace TestSupport {

// Printable ASCII as it is; every other code unit as \uXXXX.
inline std::string Printable(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buffer[12];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

inline Toolz::Extended Quotient(std::int64_t numerator, std::int64_t denominator) {
  return Toolz::Extended(numerator) / Toolz::Extended(denominator);
}

// The same encoding, not merely the same value: +0 and -0 differ here.
inline bool SameBits(const Toolz::Extended& a, const Toolz::Extended& b) {
  return a.Negative() == b.Negative() && a.BiasedExponent() == b.BiasedExponent() &&
         a.Significand() == b.Significand();
}

inline void SetMarks(char16_t decimal, char16_t thousands) {
  Toolz::FormatSettings.DecimalMark = decimal;
  Toolz::FormatSettings.ThousandsMark = thousands;
}

// The separators and the locale id as before start-up.
inline void ResetHelperState() {
  Toolz::FormatSettings = Toolz::FormatSettingsRecord{};
  Toolz::StartupLocaleId = 0x0409;
}

}  // namespace TestSupport
