/*
 * Gives the guest its 32-bit address space as one 4 GiB window in the host process, where guest
 * address a lies at g_base + a. Physical memory is a single section seen through several views, so
 * a write through one view shows in the others; the remaining ranges are reserved and committed on
 * demand. Three ordered maps record system blocks, contiguous blocks and the game's virtual
 * regions, and the allocators search the gaps between their entries. Init or MapImage has to
 * succeed before anything can be allocated. The recursive Lock() guards the maps and counters,
 * while IsCommitted runs without it and relies on atomics.
 */
#include "kernel/memory.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "app/log.h"
#include "kernel/internal.h"

namespace kernel {
// Host address of guest address 0. It stays null until every piece of the space is in place, which
// is why the functions below test it.
uint8_t* g_base = nullptr;
}

namespace mem {
namespace {

constexpr uint64_t kSpace = 1ull << 32;
constexpr uint32_t kPhysicalSize = 0x05000000;  // what both views of physical memory cover
constexpr uint32_t kView1 = 0x80000000, kView2 = 0xF0000000;
constexpr uint32_t kSystemLow = 0xB0000000, kSystemHigh = 0xC0000000;
// Commits and protections work in 4 KiB pages; Windows places reservations and views on 64 KiB
// boundaries, so regions and the image end follow the larger unit.
constexpr uint32_t kPage = 4096, kGranule = 0x10000;
constexpr uint32_t kUserLow = 0x00010000, kUserHigh = 0x7FFF0000;
constexpr uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000, kMemDecommit = 0x4000, kMemRelease = 0x8000,
                   kMemFree = 0x10000, kMemPrivate = 0x20000, kMemImage = 0x1000000, kMemTopDown = 0x100000,
                   kMemReset = 0x80000, kMemNoZero = 0x800000;
namespace st = kernel::st;

// Kept after the first successful creation: later tries in Build and the image view in MapImage
// must map the same section to share its pages.
HANDLE g_section = nullptr;
std::map<uint32_t, uint32_t> g_system;      // guest address -> size of system blocks
// System pages known to be committed, a bit each, learnt from the host's answer: system pages
// stay committed (a freed block keeps its pages) until DecommitPages, so a set bit answers a
// commitment check without asking the host again.
std::atomic<uint64_t> g_system_pages[(kSystemHigh - kSystemLow) / kPage / 64];
std::map<uint32_t, uint32_t> g_contiguous;  // physical address -> size of contiguous blocks
// Counts the blocks in g_contiguous except the image's entry at 0, which Statistics adds
// separately.
uint64_t g_contiguous_bytes = 0;
uint32_t g_image_end = 0;                   // end of the image view, 0 before MapImage

// Virtual regions of the game: base -> {size, protection given at allocation, and each page's
// protection once pages differ from it (from a commit or a protect with another one)}.
struct Region {
  uint32_t size;
  uint32_t protect;
  // Indexed by page within the region, not by guest address.
  std::vector<uint32_t> pages;  // empty while every page has `protect`

  uint32_t PageProtect(uint32_t offset) const { return pages.empty() ? protect : pages[offset / kPage]; }
  // Offset and length are whole pages inside the region. The list is created at the first
  // differing protection: a region of four pages with 0x04, set to 0x02 at offset 0x1000 for
  // 0x1000 bytes, becomes {4, 2, 4, 4}.
  void SetProtect(uint32_t offset, uint32_t length, uint32_t to) {
    if (pages.empty()) {
      if (to == protect) return;
      pages.assign(size / kPage, protect);
    }
    std::fill(pages.begin() + offset / kPage, pages.begin() + (offset + length) / kPage, to);
  }
};
// Bases are multiples of 64 KiB and regions never overlap, which lets RegionOf and Overlaps look
// at a single predecessor.
std::map<uint32_t, Region> g_regions;
uint64_t g_committed_virtual = 0;

// `a` must be a power of two. A value close to 4 GiB wraps to 0, so the allocators check that an
// aligned start is not below the address it came from.
uint32_t AlignUp(uint32_t v, uint32_t a) { return (v + a - 1) & ~(a - 1); }
// Turns any requested alignment into one AlignUp can use: 24 with least 16 gives 32, and 0 gives
// 16. The 0x80000000 bound stops the shift from reaching 0, which would loop forever.
uint32_t PowerOfTwoAtLeast(uint32_t v, uint32_t least) {
  uint32_t a = least;
  while (a < v && a < 0x80000000u) a <<= 1;
  return a;
}

// Several guest protections share one host protection (0x02 and 0x20 both become read-only) and
// the bits above 0xFF are dropped, so the guest's own value can't be read back from the host and
// is kept in Region.
DWORD HostProtect(uint32_t protect) {
  switch (protect & 0xFF) {
    case 0x01: return PAGE_NOACCESS;
    case 0x02: case 0x10: case 0x20: return PAGE_READONLY;  // read-only, execute, execute-read
    default: return PAGE_READWRITE;
  }
}

// Clearing the lowest set bit must leave nothing: 0x104 passes as 0x04, while 0x06 fails because 6
// & 5 is 4.
bool ValidProtect(uint32_t protect) {
  uint32_t base = protect & 0xFF;
  return base && (base & (base - 1)) == 0;  // exactly one of the base protections
}

// Reserves the 4 GiB space with the two views of one section at their places (and, given an
// image end, a third view for the image). The space is found by a trial reservation, released
// and rebuilt piece by piece; another thread could take a piece in between, so a few tries are
// made.
bool Build(uint32_t image_end, const char** why) {
  if (!g_section) g_section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kPhysicalSize, nullptr);
  if (!g_section) {
    *why = "could not create the physical memory section";
    return false;
  }
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, kSpace, MEM_RESERVE, PAGE_NOACCESS));
    if (!base) {
      *why = "could not reserve 4 GiB of address space";
      return false;
    }
    // A release frees the whole range at once; only its address is used from here on.
    VirtualFree(base, 0, MEM_RELEASE);
    struct Piece { uint64_t at, size; bool view; uint32_t offset; };
    std::vector<Piece> pieces;
    if (image_end) {
      pieces.push_back({0, kGranule, false, 0});
      // The section offset equals the guest address, so image address a is also physical address a
      // and shows at 0x80000000 + a as well.
      pieces.push_back({kGranule, image_end - kGranule, true, kGranule});
      pieces.push_back({image_end, kView1 - image_end, false, 0});
    } else {
      pieces.push_back({0, kView1, false, 0});
    }
    pieces.push_back({kView1, kPhysicalSize, true, 0});
    pieces.push_back({kView1 + kPhysicalSize, kView2 - (kView1 + kPhysicalSize), false, 0});
    pieces.push_back({kView2, kPhysicalSize, true, 0});
    pieces.push_back({kView2 + kPhysicalSize, kSpace - (uint64_t{kView2} + kPhysicalSize), false, 0});
    std::vector<void*> made;
    bool ok = true;
    for (const Piece& p : pieces) {
      void* want = base + p.at;
      void* got = p.view ? MapViewOfFileEx(g_section, FILE_MAP_ALL_ACCESS, 0, p.offset, p.size, want)
                         : VirtualAlloc(want, p.size, MEM_RESERVE, PAGE_NOACCESS);
      // A null result fails here too. Each piece must land exactly at its place, because guest
      // addresses are turned into host pointers by plain addition.
      if (got != want) {
        ok = false;
        break;
      }
      made.push_back(got);
    }
    if (ok) {
      kernel::g_base = base;
      if (image_end) {
        g_image_end = image_end;
        g_contiguous.emplace(0, image_end);  // the image's pages are not handed out again
      }
      return true;
    }
    // made[i] belongs to pieces[i], and the list ends before the piece that failed. Undoing all of
    // them frees the addresses for the next try.
    for (size_t i = 0; i < made.size(); ++i) {
      if (pieces[i].view) UnmapViewOfFile(made[i]);
      else VirtualFree(made[i], 0, MEM_RELEASE);
    }
  }
  *why = "could not place the guest address space";
  return false;
}

// The host commits every page the range touches. Pages committed before stay committed and keep
// their contents, so blocks that share a page can each commit it.
bool Commit(uint32_t address, uint32_t size, DWORD protect = PAGE_READWRITE) {
  return VirtualAlloc(kernel::g_base + address, size, MEM_COMMIT, protect) != nullptr;
}

bool InImage(uint32_t a) { return a >= kGranule && a < g_image_end; }

// The region holding an address, or end().
std::map<uint32_t, Region>::iterator RegionOf(uint32_t address) {
  // The candidate is the last region starting at or below the address. With a region at 0x20000 of
  // size 0x3000, 0x22FFF is inside (0x2FFF < 0x3000) and 0x23000 is not.
  auto it = g_regions.upper_bound(address);
  if (it == g_regions.begin()) return g_regions.end();
  --it;
  return address - it->first < it->second.size ? it : g_regions.end();
}

// The image counts as taken although it is not in g_regions. Sums are 64-bit so that a range near
// the top cannot wrap and appear free.
bool Overlaps(uint32_t start, uint32_t size) {
  if (start < g_image_end && start + uint64_t{size} > kGranule) return true;
  auto it = g_regions.lower_bound(start);
  if (it != g_regions.end() && it->first < start + uint64_t{size}) return true;
  if (it != g_regions.begin()) {
    --it;
    if (it->first + uint64_t{it->second.size} > start) return true;
  }
  return false;
}

// A free place for `size` bytes at 64 KiB granularity, bottom up or top down.
uint32_t FindPlace(uint32_t size, bool top_down) {
  uint32_t low = std::max(kUserLow, AlignUp(g_image_end, kGranule));
  if (!top_down) {
    uint32_t at = low;
    for (auto it = g_regions.lower_bound(0);; ++it) {
      uint32_t limit = it == g_regions.end() ? kUserHigh : it->first;
      if (limit > at && limit - at >= size) return at;
      if (it == g_regions.end()) return 0;
      // Continues at the first 64 KiB boundary after this region. With the image ending at
      // 0x400000 and a region there of size 0x3000, the next candidate is 0x410000.
      at = std::max(at, AlignUp(it->first + it->second.size, kGranule));
    }
  }
  uint32_t top = kUserHigh;
  for (auto it = g_regions.rbegin();; ++it) {
    uint32_t floor = it == g_regions.rend() ? low : AlignUp(it->first + it->second.size, kGranule);
    // Takes the upper end of the gap: with no regions, 0x20000 bytes go to 0x7FFF0000 - 0x20000 =
    // 0x7FFD0000.
    if (top > floor && top - floor >= size) return (top - size) & ~(kGranule - 1);
    if (it == g_regions.rend()) return 0;
    top = std::min(top, it->first);
    if (top < low) return 0;
  }
}

// Counts committed bytes by asking the host run by run, each clipped to the range. Its answer
// reflects the present state, so callers must ask before they commit or decommit.
uint64_t CommittedIn(uint32_t start, uint32_t size) {
  uint64_t total = 0;
  for (uint64_t a = start; a < uint64_t{start} + size;) {
    MEMORY_BASIC_INFORMATION info;
    if (!VirtualQuery(kernel::g_base + a, &info, sizeof info)) break;
    uint64_t end = std::min<uint64_t>(uint64_t{start} + size,
                                      reinterpret_cast<uint8_t*>(info.BaseAddress) - kernel::g_base + info.RegionSize);
    if (info.State == MEM_COMMIT) total += end - a;
    a = end;
  }
  return total;
}

}  // namespace

// Recursive, so code that already holds it can call the functions here, which take it again. As a
// function-local static it is ready on first use, even during static initialisation.
std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}

// Repeated calls succeed without changing anything. `why` may be null; it is then pointed at a
// local so that Build can write a reason unconditionally.
bool Init(const char** why) {
  const char* ignored = nullptr;
  if (!why) why = &ignored;
  std::lock_guard lock(Lock());
  if (kernel::g_base) return true;
  return Build(0, why);
}

bool MapImage(uint32_t end, const char** why) {
  std::lock_guard lock(Lock());
  // Rounded up to 64 KiB because the reservation after the image has to start on that boundary. An
  // end that wraps to 0 is refused by the next check.
  end = AlignUp(end, kGranule);
  if (end <= kGranule || end > kPhysicalSize / 2) {
    *why = "the image does not fit in physical memory";
    return false;
  }
  if (g_image_end) {
    *why = "an image is already mapped";
    return false;
  }
  if (!kernel::g_base) return Build(end, why);
  // Memory was set up before without the image: rebuild the low piece as [0, 64 KiB) reserved,
  // the image view, the rest reserved.
  uint8_t* base = kernel::g_base;
  // Build made [0, 2 GiB) as one reservation, and a release takes all of it, including any pages
  // committed there. The image therefore belongs before the game's own virtual allocations.
  if (!VirtualFree(base, 0, MEM_RELEASE)) {
    *why = "could not release the low address space";
    return false;
  }
  bool ok = VirtualAlloc(base, kGranule, MEM_RESERVE, PAGE_NOACCESS) == base &&
            MapViewOfFileEx(g_section, FILE_MAP_ALL_ACCESS, 0, kGranule, end - kGranule, base + kGranule) == base + kGranule &&
            VirtualAlloc(base + end, kView1 - end, MEM_RESERVE, PAGE_NOACCESS) == base + end;
  if (!ok) {
    *why = "another part of the program took guest address space while the image was mapped";
    return false;
  }
  // The section's pages may already have been written through the two physical views, so the image
  // range is cleared before use.
  std::memset(base + kGranule, 0, end - kGranule);
  g_image_end = end;
  g_contiguous.emplace(0, end);
  return true;
}

// First fit among the system blocks, returning zeroed memory, or 0 on failure. A size of 0 takes
// 16 bytes. After a block at 0xB0000000 of size 0x30, a request aligned to 64 starts at
// 0xB0000040.
uint32_t AllocSystem(uint32_t size, uint32_t align) {
  if (size > kSystemHigh - kSystemLow) return 0;
  size = size ? AlignUp(size, 16) : 16;
  align = PowerOfTwoAtLeast(align, 16);
  std::lock_guard lock(Lock());
  if (!kernel::g_base) return 0;
  uint32_t at = kSystemLow;
  for (auto it = g_system.begin();; ++it) {
    uint32_t limit = it == g_system.end() ? kSystemHigh : it->first;
    uint32_t start = AlignUp(at, align);
    if (start >= at && start <= limit && limit - start >= size) {
      if (!Commit(start, size)) return 0;
      // Needed even after the commit: the page may be shared with a live block or still hold a
      // freed block's bytes.
      std::memset(kernel::g_base + start, 0, size);
      g_system.emplace(start, size);
      return start;
    }
    if (it == g_system.end()) return 0;
    at = it->first + it->second;
  }
}

// Partly covered pages are decommitted whole, so the caller must own everything on every page the
// range touches.
void DecommitPages(uint32_t address, uint32_t size) {
  if (!kernel::g_base || !size) return;
  std::lock_guard lock(Lock());
  const uint64_t first = address & ~uint64_t(kPage - 1), end = std::min<uint64_t>(uint64_t(address) + size, 1ull << 32);
  for (uint64_t a = first; a < end; a += kPage) {
    if (a < kSystemLow || a >= kSystemHigh) continue;
    const uint32_t page = uint32_t(a - kSystemLow) / kPage;
    // The bits are cleared before the pages go; in the other order IsCommitted could find a set
    // bit for a page already gone.
    g_system_pages[page / 64].fetch_and(~(1ull << (page % 64)), std::memory_order_release);
  }
  VirtualFree(kernel::g_base + first, size_t(end - first), MEM_DECOMMIT);
}

// Takes the block's start address; others are ignored. The pages stay committed with their old
// contents, and the gap is open to the next AllocSystem.
void FreeSystem(uint32_t address) {
  std::lock_guard lock(Lock());
  g_system.erase(address);
}

// First fit upwards between two physical addresses, `highest` included. The result is the block's
// address in the first view: physical 0x400000 comes back as 0x80400000.
uint32_t AllocContiguous(uint32_t size, uint32_t lowest, uint32_t highest, uint32_t align) {
  uint32_t want = size ? AlignUp(size, kPage) : kPage;
  align = PowerOfTwoAtLeast(align, kPage);
  // Also keeps highest + 1 from wrapping to 0 when the caller passes 0xFFFFFFFF for no limit.
  if (highest >= kPhysicalSize) highest = kPhysicalSize - 1;
  std::lock_guard lock(Lock());
  uint32_t at = lowest;
  // Tests `size` rather than `want`, since a size near 4 GiB would have wrapped `want` to 0.
  if (kernel::g_base && size <= kPhysicalSize) {
    for (auto it = g_contiguous.begin();; ++it) {
      uint32_t limit = it == g_contiguous.end() ? highest + 1 : std::min(it->first, highest + 1);
      uint32_t start = AlignUp(at, align);
      if (start >= at && start <= limit && limit - start >= want) {
        std::memset(kernel::g_base + kView1 + start, 0, want);
        g_contiguous.emplace(start, want);
        g_contiguous_bytes += want;
        return kView1 + start;
      }
      if (it == g_contiguous.end()) break;
      // The max keeps `lowest` in force while the walk passes blocks that lie below it.
      at = std::max(at, it->first + it->second);
    }
  }
  logx::Write(logx::Level::Error, "memory: contiguous allocation of %X bytes failed (%X..%X align %X), %llu KB in use",
              size, lowest, highest, align, static_cast<unsigned long long>(g_contiguous_bytes / 1024));
  return 0;
}

void FreeContiguous(uint32_t address) {
  std::lock_guard lock(Lock());
  uint32_t physical = PhysicalFromVirtual(address);
  auto it = g_contiguous.find(physical);
  // Only the start of a block frees it, through either view. The image's entry at 0 stays, or its
  // pages could be handed out while in use.
  if (it == g_contiguous.end() || (g_image_end && physical == 0)) return;
  // The pages belong to one section seen through two views, so they cannot be decommitted one by
  // one: they are released back to the allocator and cleared when handed out again.
  g_contiguous_bytes -= it->second;
  g_contiguous.erase(it);
}

uint32_t AllocHostPhysical(uint32_t size, uint32_t align) {
  std::lock_guard lock(Lock());
  // Host objects are placed from the top of physical memory down, away from the game's own.
  uint32_t want = size ? AlignUp(size, kPage) : kPage;
  align = PowerOfTwoAtLeast(align, kPage);
  if (!kernel::g_base || want > kPhysicalSize) return 0;
  uint32_t top = kPhysicalSize;
  for (auto it = g_contiguous.rbegin();; ++it) {
    uint32_t floor = it == g_contiguous.rend() ? 0 : it->first + it->second;
    if (top >= want) {
      // Rounding down keeps the block below `top`: with nothing allocated near the top, 0x3000
      // bytes aligned to 0x10000 start at 0x04FF0000. The floor test then makes sure that rounding
      // did not run into the block beneath.
      uint32_t start = (top - want) & ~(align - 1);
      if (start >= floor) {
        std::memset(kernel::g_base + kView1 + start, 0, want);
        g_contiguous.emplace(start, want);
        g_contiguous_bytes += want;
        return kView1 + start;
      }
    }
    if (it == g_contiguous.rend()) return 0;
    top = it->first;
  }
}

// Both pointers are input and output: on success they receive the rounded range, on failure they
// are unchanged. With the reserve flag a new region is made, with or without its pages; with
// commit alone the range must lie in one existing region.
uint32_t Allocate(uint32_t* address, uint32_t* size, uint32_t type, uint32_t protect) {
  if (!*size || !(type & (kMemCommit | kMemReserve)) || (type & ~(kMemCommit | kMemReserve | kMemTopDown | kMemNoZero | kMemReset)))
    return st::kInvalidParameter;
  if (!ValidProtect(protect)) return st::kInvalidPageProtection;
  std::lock_guard lock(Lock());
  uint32_t want = *address;
  if (uint64_t{want} + *size > kUserHigh) return st::kInvalidParameter;
  if (type & kMemReserve) {
    uint32_t start = want & ~(kGranule - 1);
    // Rounding the start down must not lose the tail: 0x1000 bytes at 0x523400 start at 0x520000
    // and need 0x4400 bytes, so the length becomes 0x5000.
    uint32_t length = AlignUp(static_cast<uint32_t>(std::min<uint64_t>(uint64_t{want} + *size - start, kUserHigh)), kPage);
    if (!want) {
      length = AlignUp(*size, kPage);
      start = FindPlace(AlignUp(length, kGranule), type & kMemTopDown);
      if (!start) return st::kNoMemory;
    } else if (start < kUserLow || Overlaps(start, length)) {
      return st::kConflictingAddresses;
    }
    if ((type & kMemCommit) && !Commit(start, length, HostProtect(protect))) return st::kNoMemory;
    // Reserving is only this record, since the host already holds the whole space reserved.
    g_regions[start] = Region{length, protect, {}};
    if (type & kMemCommit) g_committed_virtual += length;
    *address = start;
    *size = length;
    return st::kSuccess;
  }
  // Commit inside a region reserved before.
  uint32_t start = want & ~(kPage - 1);
  uint32_t length = AlignUp(static_cast<uint32_t>(uint64_t{want} + *size - start), kPage);
  auto it = RegionOf(start);
  if (it == g_regions.end() || uint64_t{start} + length > uint64_t{it->first} + it->second.size) return st::kConflictingAddresses;
  // Measured before the commit so that pages already committed are not counted twice: committing
  // four pages of which one was committed adds three.
  uint64_t before = CommittedIn(start, length);
  if (!Commit(start, length, HostProtect(protect))) return st::kNoMemory;
  it->second.SetProtect(start - it->first, length, protect);
  g_committed_virtual += length - before;
  *address = start;
  *size = length;
  return st::kSuccess;
}

// Release needs the region's base and either size 0 or its full size. Decommit accepts any page
// range within the region, and size 0 means up to its end.
uint32_t Free(uint32_t* address, uint32_t* size, uint32_t type) {
  if (type != kMemDecommit && type != kMemRelease) return st::kInvalidParameter;
  std::lock_guard lock(Lock());
  uint32_t start = *address & ~(kPage - 1);
  auto it = RegionOf(start);
  if (it == g_regions.end()) return st::kMemoryNotAllocated;
  uint32_t length;
  if (type == kMemRelease) {
    if (start != it->first) return st::kFreeVmNotAtBase;
    if (*size && AlignUp(*size, kPage) != it->second.size) return st::kInvalidParameter;
    length = it->second.size;
  } else {
    length = *size ? AlignUp(static_cast<uint32_t>(uint64_t{*address} + *size - start), kPage) : it->first + it->second.size - start;
    if (uint64_t{start} + length > uint64_t{it->first} + it->second.size) return st::kInvalidParameter;
  }
  // Has to come before the decommit, after which the host would report nothing committed.
  g_committed_virtual -= CommittedIn(start, length);
  // Even a release only decommits on the host; the addresses stay reserved so that nothing else in
  // the process can move into the guest space.
  VirtualFree(kernel::g_base + start, length, MEM_DECOMMIT);
  if (type == kMemRelease) g_regions.erase(it);
  *address = start;
  *size = length;
  return st::kSuccess;
}

// Describes the run starting at the page that holds the address: first as part of a region, then
// of the image, otherwise as free.
bool Query(uint32_t address, RegionInfo& out) {
  std::lock_guard lock(Lock());
  if (!kernel::g_base) return false;
  MEMORY_BASIC_INFORMATION info;
  uint32_t page = address & ~(kPage - 1);
  if (!VirtualQuery(kernel::g_base + page, &info, sizeof info)) return false;
  out = RegionInfo{};
  out.base = page;
  uint64_t host_end = reinterpret_cast<uint8_t*>(info.BaseAddress) - kernel::g_base + info.RegionSize;
  out.size = static_cast<uint32_t>(std::min<uint64_t>(host_end, 1ull << 32) - page);
  auto it = RegionOf(page);
  if (it != g_regions.end()) {
    // The run of pages from here that look the same to the guest: all reserved, or all committed
    // with one protection (the host may split it further, or keep reserved pages apart).
    const Region& r = it->second;
    const uint32_t end = it->first + r.size;
    const bool committed = info.State == MEM_COMMIT;
    out.allocation_base = it->first;
    out.allocation_protect = r.protect;
    out.state = committed ? kMemCommit : kMemReserve;
    out.protect = committed ? r.PageProtect(page - it->first) : 0;
    out.type = kMemPrivate;
    uint32_t at = page;
    while (at < end) {
      MEMORY_BASIC_INFORMATION run;
      if (!VirtualQuery(kernel::g_base + at, &run, sizeof run) || (run.State == MEM_COMMIT) != committed) break;
      // Clipped to the region because neighbouring reserved regions look like one run to the host.
      uint64_t run_end = std::min<uint64_t>(reinterpret_cast<uint8_t*>(run.BaseAddress) - kernel::g_base + run.RegionSize, end);
      if (committed)
        while (at < run_end && r.PageProtect(at - it->first) == out.protect) at += kPage;
      else
        at = static_cast<uint32_t>(run_end);
      // Stopping inside a host run means the guest protection changed there, so the reported run
      // ends.
      if (at < run_end) break;
    }
    out.size = at - page;
    return true;
  }
  if (InImage(page)) {
    out.allocation_base = kGranule;
    out.allocation_protect = out.protect = 0x04;
    out.state = kMemCommit;
    out.type = kMemImage;
    out.size = g_image_end - page;
    return true;
  }
  out.state = kMemFree;
  out.protect = 0x01;
  // A free range of the game's space ends at the next region (or the image, or the space's end).
  if (page >= kUserLow && page < kUserHigh) {
    uint32_t limit = kUserHigh;
    if (auto next = g_regions.upper_bound(page); next != g_regions.end()) limit = std::min(limit, next->first);
    if (page < kGranule && g_image_end) limit = std::min(limit, kGranule);
    out.size = limit - page;
  }
  return true;
}

// The range must lie in one region and be fully committed. `old` receives the protection of the
// first page only, even when later pages had another.
uint32_t Protect(uint32_t* address, uint32_t* size, uint32_t protect, uint32_t* old) {
  if (!ValidProtect(protect)) return st::kInvalidPageProtection;
  std::lock_guard lock(Lock());
  uint32_t start = *address & ~(kPage - 1);
  uint32_t length = AlignUp(static_cast<uint32_t>(uint64_t{*address} + *size - start), kPage);
  auto it = RegionOf(start);
  if (it == g_regions.end()) {
    if (InImage(start)) {  // image pages stay writable: the recompiled code may patch its data
      *old = 0x04;
      *address = start;
      *size = length;
      return st::kSuccess;
    }
    return st::kMemoryNotAllocated;
  }
  if (uint64_t{start} + length > uint64_t{it->first} + it->second.size) return st::kInvalidParameter;
  if (CommittedIn(start, length) != length) return st::kNotCommitted;
  // The host demands a place for its old value; the guest gets the one recorded in the region
  // instead, because HostProtect merges several.
  DWORD previous = 0;
  if (!VirtualProtect(kernel::g_base + start, length, HostProtect(protect), &previous)) return st::kNotCommitted;
  *old = it->second.PageProtect(start - it->first);
  it->second.SetProtect(start - it->first, length, protect);
  *address = start;
  *size = length;
  return st::kSuccess;
}

uint32_t AllocationSize(uint32_t address) {
  std::lock_guard lock(Lock());
  if (auto it = g_system.find(address); it != g_system.end()) return it->second;
  // PhysicalFromVirtual leaves low addresses as they are, so without the kView1 test a region at
  // 0x01000000 could be mistaken for a physical block with that number.
  if (auto it = g_contiguous.find(PhysicalFromVirtual(address)); it != g_contiguous.end() && address >= kView1)
    return it->second;
  if (auto it = g_regions.find(address); it != g_regions.end()) return it->second.size;
  return 0;
}

Totals Statistics() {
  std::lock_guard lock(Lock());
  Totals t;
  t.physical_pages = kPhysicalSize / kPage;
  uint64_t contiguous = g_contiguous_bytes + 0;
  t.image_pages = g_image_end / kPage;
  t.contiguous_pages = static_cast<uint32_t>(contiguous / kPage);
  uint64_t system = 0;
  for (auto& [a, s] : g_system) system += s;
  // Block sizes are summed first and then rounded up, because small blocks share pages.
  t.system_pages = static_cast<uint32_t>((system + kPage - 1) / kPage);
  t.virtual_committed_pages = static_cast<uint32_t>(g_committed_virtual / kPage);
  // The console has 64 MiB: what the game holds is taken from that.
  uint64_t used = contiguous + g_image_end + g_committed_virtual + system;
  uint64_t total = 64ull << 20;
  // Stops at 0 instead of wrapping when more than 64 MiB is in use. With 16 MiB used, 48 MiB
  // remain, which is 12288 pages.
  t.available_pages = used >= total ? 0 : static_cast<uint32_t>((total - used) / kPage);
  return t;
}

bool IsCommitted(uint32_t address) {
  // Both views are backed by the section throughout, so no host query is needed.
  if ((address >= kView1 && address < kView1 + kPhysicalSize) || (address >= kView2 && address < kView2 + kPhysicalSize))
    return kernel::g_base != nullptr;
  if (!kernel::g_base) return false;
  if (InImage(address)) return true;
  const bool system = address >= kSystemLow && address < kSystemHigh;
  const uint32_t page = (address - kSystemLow) / kPage;
  // Address 0xB0041234 is system page 65, so bit 1 of word 1. Outside the system range `page` is
  // meaningless, and `system` is tested first to keep it from being used as an index.
  if (system && g_system_pages[page / 64].load(std::memory_order_acquire) >> (page % 64) & 1) return true;
  MEMORY_BASIC_INFORMATION info;
  if (!VirtualQuery(kernel::g_base + (address & ~(kPage - 1)), &info, sizeof info)) return false;
  if (info.State != MEM_COMMIT) return false;
  // Only a positive answer is remembered; an uncommitted page is asked about again each time, so a
  // later commit is noticed.
  if (system) g_system_pages[page / 64].fetch_or(1ull << (page % 64), std::memory_order_release);
  return true;
}

// Gives the first view's address for a physical one: 0x00123000 becomes 0x80123000. Addresses past
// the end of physical memory pass through unchanged.
uint32_t VirtualFromPhysical(uint32_t address) {
  return address <= 0x04FFFFFF ? address | 0x80000000u : address;
}

// Both views lead to the same page: 0x80012000 and 0xF0012000 each give 0x00012000.
uint32_t PhysicalFromVirtual(uint32_t address) {
  if (address >= kView1 && address < kView1 + kPhysicalSize) return address - kView1;
  if (address >= kView2 && address < kView2 + kPhysicalSize) return address - kView2;
  return address;  // image pages (and anything else) are their own physical pages
}

}  // namespace mem
