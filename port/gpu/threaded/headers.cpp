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

u64 Room(u64 bytes) { return (bytes + 31) & ~u64(31); }

// What a slot holds is named only by batches that became current at most this many bytes of
// traffic after it was written: a header copy is handed out again within the reuse limit, and
// the command naming a copy is recorded after the rest of its call's copies (a draw's 26
// headers, a Copy's arrays of at most kMostArrayBytes and its two headers).
constexpr u64 kNamedWithin = kReuseLimit + 1 + 1024;
static_assert(kMostArrayBytes + 64 <= kNamedWithin && kNamedWithin < kAreaSize);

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
  MakeRoom(32);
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

void Threaded::MakeRoom(u64 bytes) {
  const u64 end = area_pos + bytes;
  if (end <= kAreaSize) return;  // the first round: nothing written there yet
  // The last traffic position at which a batch may have become current and still name what
  // the slot holds now (written 1 MiB of traffic ago).
  const u64 last = end - kAreaSize + kNamedWithin;
  u64 needed = 0;
  for (auto it = batch_starts.rbegin(); it != batch_starts.rend(); ++it) {
    if (it->pos <= last) {
      needed = it->seq;
      break;
    }
  }
  if (needed == 0 || s_.completed.load() >= needed) return;
  LOG_LIMITED(1, L::Info, "render thread: the header copies came round to slots of commands not drawn yet; the title "
              "waits for the render thread");
  Wait(needed, WaitFor::Copy, "copy slot");
}

// The game's array of `bytes` at `address`, copied into the area (a whole array never wraps) when
// `place`, in `out`; false when the game's memory does not hold it.
bool Threaded::CopyArray(u32 address, u64 bytes, bool place, u32& out) {
  out = address;
  if (area == 0) return true;
  if (!guest::Committed(address, bytes)) {
    LOG_LIMITED(4, L::Info, "render thread: a copy's array at %08X is not in memory; the copy left out", address);
    return false;
  }
  if (!place) return true;
  const u64 room = Room(bytes);
  if (area_pos % kAreaSize + room > kAreaSize) area_pos = (area_pos / kAreaSize + 1) * kAreaSize;
  MakeRoom(room);
  out = area + static_cast<u32>(area_pos % kAreaSize);
  std::memcpy(guest::MutableAt(out), guest::At(address), bytes);
  area_pos += room;
  return true;
}

void Threaded::Copy(const Surface& source, const Surface& destination, unsigned count, unsigned rects,
                    unsigned points) {
  const uint64_t t0 = Now();
  u32 b = 0, c = 0;
  const u64 arrays = (count && rects ? Room(u64(count) * 16) : 0) + (count && points ? Room(u64(count) * 8) : 0);
  const bool place = arrays <= kMostArrayBytes;
  if (area && !place)
    LOG_LIMITED(4, L::Info, "render thread: a copy's %u rectangles take more than half the copy area; the game's own "
                "arrays used", count);
  if (count && rects && !CopyArray(rects, u64(count) * 16, place, b)) return;
  if (count && points && !CopyArray(points, u64(count) * 8, place, c)) return;
  // Everything the command names is copied before it is recorded: a wait for a slot may hand
  // the batch over.
  const Surface from = Copied(source), to = Copied(destination);
  Cmd& cmd = Record(kCopy);
  cmd.a = count;
  cmd.b = b;
  cmd.c = c;
  cmd.surface1 = from;
  cmd.surface2 = to;
  Use(source.header);
  Use(destination.header);
  Written(destination);
  g_perf_capture_ns += Now() - t0;
}

}  // namespace gpu
