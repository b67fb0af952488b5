// The double's desktop: the size its hooks give, every query recorded.

#include "platform/testing/Double.h"

namespace Platform {

using Double::Record;

// Each operation here logs its name through Record before its hook runs, so the call still shows
// in Calls when a test's hook throws.
WindowHandle DesktopWindow() { return Record("DesktopWindow").Hook.DesktopWindow(); }

DeviceContext DesktopContext(WindowHandle desktop) {
  return Record("DesktopContext").Hook.DesktopContext(desktop);
}

std::int32_t ContextCaps(DeviceContext context, int index) {
  // The context and index are kept too, so a test can check which context was queried and for
  // which capability.
  Double::State& state = Record("ContextCaps");
  state.CapsContexts.push_back(context);
  state.CapsIndexes.push_back(index);
  return state.Hook.ContextCaps(context, index);
}

int ReleaseContext(WindowHandle desktop, DeviceContext context) {
  return Record("ReleaseContext").Hook.ReleaseContext(desktop, context);
}

}  // namespace Platform
