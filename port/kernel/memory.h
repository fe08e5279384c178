#pragma once
// Guest memory: one 4 GiB host reservation; guest address a lives at kernel::g_base + a.
// The console's physical memory is seen at 0x80000000 and again at 0xF0000000.
#include <cstdint>
#include <mutex>

namespace kernel {
extern uint8_t* g_base;
}

namespace mem {

// Reserves the guest address space and maps physical memory; false with a reason on failure.
bool Init(const char** why);

// The recursive lock that guards the guest memory maps.
std::recursive_mutex& Lock();

// Zero-filled guest system memory in 0xB0000000..0xBFFFFFFF; size rounded up to 16 (0 gives 16),
// alignment at least 16. 0 when no room is left.
uint32_t AllocSystem(uint32_t size, uint32_t align);
void FreeSystem(uint32_t address);  // unknown addresses are ignored
// Takes the pages of [address, address + size) out of commitment, as the host's VirtualFree with
// MEM_DECOMMIT does (memory the game no longer has); the commitment checks see it at once.
void DecommitPages(uint32_t address, uint32_t size);

// Zero-filled contiguous physical memory, as an address of the 0x80000000 view. Size rounded up
// to 4096 (0 gives 4096), alignment at least 4096. 0 on failure (with a log line).
uint32_t AllocContiguous(uint32_t size, uint32_t lowest, uint32_t highest, uint32_t align);
void FreeContiguous(uint32_t address);

// Physical memory for objects the host makes (an address of the 0x80000000 view); 0 when full.
uint32_t AllocHostPhysical(uint32_t size, uint32_t align);

// The 4 KiB guest page holding the address is committed. The physical views always count.
bool IsCommitted(uint32_t address);

// --- The executable image ---------------------------------------------------------------------
// Makes guest [0x10000, end) a view of the same physical pages (so an image address is its own
// physical address, as on the console) and keeps those pages from the contiguous allocator.
bool MapImage(uint32_t end, const char** why);

// --- Virtual memory of the game (0x00010000..0x7FFEFFFF) ----------------------------------------
// NtAllocateVirtualMemory: reserve and/or commit pages (type MEM_RESERVE 0x2000, MEM_COMMIT
// 0x1000, MEM_TOP_DOWN 0x100000). *address 0 picks a place. Returns an NT status; on success the
// address and size are rounded to what was done.
uint32_t Allocate(uint32_t* address, uint32_t* size, uint32_t type, uint32_t protect);
// NtFreeVirtualMemory: MEM_DECOMMIT 0x4000 or MEM_RELEASE 0x8000 (size 0: the whole region).
uint32_t Free(uint32_t* address, uint32_t* size, uint32_t type);
// NtQueryVirtualMemory's record.
struct RegionInfo {
  uint32_t base = 0, allocation_base = 0, allocation_protect = 0, size = 0, state = 0, protect = 0, type = 0;
};
bool Query(uint32_t address, RegionInfo& out);
// NtProtectVirtualMemory.
uint32_t Protect(uint32_t* address, uint32_t* size, uint32_t protect, uint32_t* old);
// Size of the allocation that starts at an address (system, contiguous or virtual), 0 when none.
uint32_t AllocationSize(uint32_t address);
// Totals for MmQueryStatistics: pages available and committed by the game.
struct Totals {
  uint32_t physical_pages = 0, available_pages = 0, virtual_committed_pages = 0, system_pages = 0,
           contiguous_pages = 0, image_pages = 0;
};
Totals Statistics();

// Bit 31 set on an address at most 0x04FFFFFF, else unchanged.
uint32_t VirtualFromPhysical(uint32_t address);
// The physical address behind an address of either physical view, else unchanged.
uint32_t PhysicalFromVirtual(uint32_t address);

}  // namespace mem
