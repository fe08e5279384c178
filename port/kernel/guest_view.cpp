/*
 * Checks guest ranges and converts between guest addresses and host pointers, using offsets from
 * kernel::g_base. Read32 runs Committed before it touches memory; At and MutableAt leave that
 * check to the caller.
 */
#include "kernel/guest_view.h"

#include "kernel/memory.h"

namespace guest {

constexpr uint64_t kSpace = 1ull << 32;
constexpr uint32_t kPage = 4096;

bool Committed(uint32_t address, uint64_t size) {
  if (size == 0) return true;
  if (!kernel::g_base) return false;
  // The 64-bit sum keeps 0x20 bytes at 0xFFFFFFF0 from wrapping to 0x10: the end is 0x100000010
  // and fails.
  uint64_t end = uint64_t(address) + size;
  if (end > kSpace) return false;
  // Both views of physical memory always count as committed: no page walk for them.
  for (uint64_t view : {0x80000000ull, 0xF0000000ull})
    if (address >= view && end <= view + 0x05000000ull) return true;
  // Rounding down includes the first page: 4 bytes at 0x1FFE test pages 0x1000 and 0x2000.
  for (uint64_t page = address & ~uint64_t(kPage - 1); page < end; page += kPage)
    if (!mem::IsCommitted(uint32_t(page))) return false;
  return true;
}

const uint8_t* At(uint32_t address) { return kernel::g_base + address; }
uint8_t* MutableAt(uint32_t address) { return kernel::g_base + address; }

bool Read32(uint32_t address, uint32_t& value) {
  value = 0;
  if (!Committed(address, 4)) return false;
  std::memcpy(&value, At(address), 4);
  return true;
}

bool GuestAddress(const void* pointer, uint32_t& address) {
  if (!kernel::g_base) return false;
  auto p = reinterpret_cast<uintptr_t>(pointer), base = reinterpret_cast<uintptr_t>(kernel::g_base);
  if (p < base || p - base >= kSpace) return false;
  address = uint32_t(p - base);
  return true;
}

}  // namespace guest
