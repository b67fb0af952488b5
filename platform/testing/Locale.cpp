// The double's locale, by its hooks.

#include "platform/testing/Double.h"

namespace Platform {

using Double::Record;

std::uint32_t ThreadLocaleId() { return Record("ThreadLocaleId").Hook.ThreadLocaleId(); }

int LocaleInfoText(std::uint32_t locale, std::uint32_t type, char16_t* buffer, int size) {
  return Record("LocaleInfoText").Hook.LocaleInfoText(locale, type, buffer, size);
}

}  // namespace Platform
