// The real program with the counting allocator, for failing the allocations
// of the real display measurement one at a time (exhausted_measurement.py).
//
//   VELKOR_COUNT_ALLOCATIONS=1   measures the display as a run does and
//                                prints "BEFORE AFTER WIDTH HEIGHT": the
//                                allocations counted from main up to the
//                                measurement and up to its end, and the size
//   VELKOR_FAIL_ALLOCATION=N     a whole run in which allocation N, counted
//                                from main, fails and memory returns at once

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "CountingAllocator.h"
#include "Toolz/Toolz.h"
#include "Velkor/Velkor.h"
#include "platform/linux/Linux.h"

int main(int argc, char** argv) {
  Platform::Linux::KeepArguments(argc, argv);
  if (std::getenv("VELKOR_COUNT_ALLOCATIONS") != nullptr) {
    Hardening::Arm(0, false);
    Velkor::StartUp();
    const std::int64_t before = Hardening::Counts().Made;
    const std::int32_t width = Toolz::ScreenWidth();
    const std::int32_t height = Toolz::ScreenHeight();
    const std::int64_t after = Hardening::Counts().Made;
    Hardening::Disarm();
    std::printf("%" PRId64 " %" PRId64 " %" PRId32 " %" PRId32 "\n", before, after, width, height);
    return 0;
  }
  const char* failAt = std::getenv("VELKOR_FAIL_ALLOCATION");
  Hardening::Arm(failAt != nullptr ? std::strtoll(failAt, nullptr, 10) : 0, false);
  Velkor::RunReport();
}
