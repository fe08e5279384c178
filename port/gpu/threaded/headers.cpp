// The render thread's title side of guest resources: copies of the headers a command names, in
// 1 MiB of guest memory used round and round; which batch last used each resource; which
// surface memory recorded commands write, and the read-backs of it before the game reads it.
#include <cstring>

#include "app/diag.h"
#include "app/log.h"
#include "kernel/guest_view.h"
#include "gpu/threaded/threaded.h"
#include "kernel/memory.h"

namespace gpu {

using namespace threaded;
using L = logx::Level;

namespace {

constexpr u64 kPage = 4096;

bool Fresh(const HeaderCopy& c, u64 area_pos) { return c.pos != 0 && area_pos - c.pos <= kReuseLimit; }

}  // namespace

u32 Threaded::Header(u32 address) {
  if (address == 0 || area == 0) return address;
  if (!mem::IsCommitted(address)) return Stale(address);
  u32 common = 0;
  std::memcpy(&common, guest::At(address), 4);
  const u32 n = HeaderLength(common);
  const u64 last = u64(address) + n - 1;
  if (last >> 32 || ((last / kPage != address / kPage) && !mem::IsCommitted(static_cast<u32>(last))))
    return Stale(address);
  u8 bytes[20] = {};
  std::memcpy(bytes, guest::At(address), n);

  HeaderSlot& slot = header_cache[(address >> 3) & 63];
  if (slot.address != address || !slot.copy) {
    slot.address = address;
    slot.copy = &copies[address];  // unordered_map keeps its elements where they are
  }
  HeaderCopy& c = *slot.copy;
  if (Fresh(c, area_pos) && std::memcmp(c.bytes, bytes, 20) == 0) return c.copy;

  if (area_pos % kAreaSize > kAreaSize - 32) area_pos = (area_pos / kAreaSize + 1) * kAreaSize;
  const u32 at = area + static_cast<u32>(area_pos % kAreaSize);
  area_pos += 32;
  std::memcpy(guest::MutableAt(at), bytes, 20);
  c.copy = at;
  c.pos = area_pos;
  std::memcpy(c.bytes, bytes, 20);
  return at;
}

u32 Threaded::Stale(u32 address) {
  LOG_LIMITED(4, L::Detail, "render thread: header %08X is set but no longer in memory (freed); its last copy used",
              address);
  auto it = copies.find(address);
  return it != copies.end() && Fresh(it->second, area_pos) ? it->second.copy : 0;
}

Surface Threaded::Copied(Surface surface) {
  surface.header = Header(surface.header);
  return surface;
}

void Threaded::Use(u32 address) {
  if (address == 0) return;
  UseSlot& slot = use_cache[(address >> 3) & 63];
  if (slot.address != address || !slot.seq) {
    slot.address = address;
    slot.seq = &last_use[address];
  }
  *slot.seq = current->seq;
}

bool Threaded::Busy(unsigned header) {
  auto it = last_use.find(header);
  return it != last_use.end() && s_.completed.load() < it->second;
}

void Threaded::WaitResource(unsigned header) {
  auto it = last_use.find(header);
  if (it != last_use.end()) Wait(it->second, WaitFor::Resource, "resource");
}

void Threaded::Written(const Surface& surface) {
  if (surface.header) written.insert(mem::VirtualFromPhysical(surface.data));
}

void Threaded::ReadBack(u32 address, bool late) {
  if (!written.erase(address)) return;
  ++(late ? g_perf_sync_late : g_perf_sync_block);
  if (diag::Perf() && logged_read_backs.insert(u64(address) * 2 + (late ? 1 : 0)).second)
    logx::Write(L::Detail, "render thread: read-back of %08X for %s", address,
                late ? "a NOOVERWRITE lock without a finished copy" : "a lock / BlockOnResource");
  Record(kSync).a = address;
  Wait(Submit(), WaitFor::ReadBack, "read-back");
}

void Threaded::Sync(unsigned address, unsigned) { ReadBack(address, false); }

void Threaded::SyncLate(unsigned address) {
  if (!s_.inner->DeliverLate(address)) {
    if (diag::Perf())
      LOG_LIMITED(16, L::Detail, "render thread: no finished copy of %08X for a NOOVERWRITE lock, reading it back now",
                  address);
    written.insert(address);
    ReadBack(address, true);
  }
  Record(kLate).a = address;
}

// The game's array of `bytes` at `address`, copied into the area (a whole array never wraps), in
// `out`; false when the game's memory does not hold it.
bool Threaded::CopyArray(u32 address, u64 bytes, u32& out) {
  out = address;
  if (area == 0) return true;
  if (!guest::Committed(address, bytes)) {
    LOG_LIMITED(4, L::Info, "render thread: a copy's array at %08X is not in memory; the copy left out", address);
    return false;
  }
  const u64 room = (bytes + 31) & ~u64(31);
  if (room > kAreaSize) {
    LOG_LIMITED(4, L::Info, "render thread: a copy of %llu bytes of rectangles or points is larger than the "
                "copy area; the game's own array used", static_cast<unsigned long long>(bytes));
    return true;
  }
  if (area_pos % kAreaSize + room > kAreaSize) area_pos = (area_pos / kAreaSize + 1) * kAreaSize;
  out = area + static_cast<u32>(area_pos % kAreaSize);
  std::memcpy(guest::MutableAt(out), guest::At(address), bytes);
  area_pos += room;
  return true;
}

void Threaded::Copy(const Surface& source, const Surface& destination, unsigned count, unsigned rects,
                    unsigned points) {
  const uint64_t t0 = Now();
  u32 b = 0, c = 0;
  if (count && rects && !CopyArray(rects, u64(count) * 16, b)) return;
  if (count && points && !CopyArray(points, u64(count) * 8, c)) return;
  Cmd& cmd = Record(kCopy);
  cmd.a = count;
  cmd.b = b;
  cmd.c = c;
  cmd.surface1 = Copied(source);
  cmd.surface2 = Copied(destination);
  Use(source.header);
  Use(destination.header);
  Written(destination);
  g_perf_capture_ns += Now() - t0;
}

}  // namespace gpu
