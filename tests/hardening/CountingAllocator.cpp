// A global operator new that counts allocations and fails the chosen one.

#include "CountingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace Hardening {

namespace {

// Plain data, zero-initialised before any constructor runs, so allocations
// made during static initialisation are counted too.
struct State {
  // Blocks handed out and not yet released; it changes whether or not the allocator is armed, and
  // a failed allocation never counts.
  std::int64_t live;
  // Allocations asked for since the last Arm, counted only while armed, so the chosen failure
  // counts too.
  std::int64_t made;
  // Which counted allocation fails, from 1; 0 fails none and only counts.
  std::int64_t failAt;
  // When set, every allocation after failAt fails as well.
  bool onward;
  bool armed;
};
State state;

// Counts the request before deciding: with failAt 3 and onward false, the third request fails and
// the fourth succeeds.
bool ShouldFail() {
  if (!state.armed) return false;
  const std::int64_t n = ++state.made;
  return state.failAt != 0 && (n == state.failAt || (state.onward && n > state.failAt));
}

void* Allocate(std::size_t size, std::size_t alignment) {
  if (ShouldFail()) throw std::bad_alloc();
  // A zero-size request still gets a distinct block, so malloc(0) returning null is not taken for
  // exhaustion.
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else {
    // aligned_alloc wants a size that is a multiple of the alignment: size 10 at alignment 64
    // becomes 64.
    block = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  if (block == nullptr) throw std::bad_alloc();
  ++state.live;
  return block;
}

// The nothrow forms give null for the chosen failure as well as for real exhaustion.
void* AllocateOrNull(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void Release(void* block) noexcept {
  // Deleting null must leave live unchanged.
  if (block == nullptr) return;
  --state.live;
  std::free(block);
}

}  // namespace

// Resets only made, so live still reflects blocks from before arming.
void Arm(std::int64_t failAt, bool onward) {
  state.made = 0;
  state.failAt = failAt;
  state.onward = onward;
  state.armed = true;
}

// Stops counting made and failing; live keeps changing.
void Disarm() { state.armed = false; }

AllocationCounts Counts() { return {state.live, state.made}; }

}  // namespace Hardening

// Every replaceable form, so that no form of the sanitizer runtime's own is
// linked in beside these.
using Hardening::Allocate;
using Hardening::AllocateOrNull;
using Hardening::Release;
constexpr std::size_t Plain = alignof(std::max_align_t);

void* operator new(std::size_t size) { return Allocate(size, Plain); }
void* operator new[](std::size_t size) { return Allocate(size, Plain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, Plain); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateOrNull(size, Plain); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return AllocateOrNull(size, static_cast<std::size_t>(a));
}

// Every form ends in free, which takes blocks from both malloc and aligned_alloc.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
