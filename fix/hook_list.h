// HookList: up to 16 callbacks that code mods register with the fix. Registration appends;
// nothing is removed or reordered. Any thread may register while another runs the list: a slot
// is claimed by an atomic increment that never passes 16, then published with release order,
// and runners skip a slot that is claimed but still empty, so a callback is seen whole or not
// at all. Plain C++, so it also builds and is tested on Linux.
#pragma once

#include <atomic>
#include <cstdint>

constexpr uint32_t kHookListSize = 16;

struct HookList {
  std::atomic<uint32_t> count{0};  // slots claimed
  std::atomic<void*> slots[kHookListSize] = {};
};

// The 1-based position of the new callback, or 0 when it is null or the list is full.
inline uint32_t HookListAdd(HookList* list, void* callback) {
  if (!callback) return 0;
  uint32_t n = list->count.load(std::memory_order_relaxed);
  do {
    if (n >= kHookListSize) return 0;
  } while (!list->count.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
  list->slots[n].store(callback, std::memory_order_release);
  return n + 1;
}

// Slots claimed so far (a slot below it may still be empty for a moment).
inline uint32_t HookListCount(const HookList* list) { return list->count.load(std::memory_order_acquire); }

// The callback in slot `i`, or null while that slot is claimed but not yet filled.
inline void* HookListAt(const HookList* list, uint32_t i) {
  return i < kHookListSize ? list->slots[i].load(std::memory_order_acquire) : nullptr;
}
