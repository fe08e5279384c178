// The device record, its lock and the push-buffer walk, the draw entries, the deferred-state and
// transform sync, scratch push space and the staging ring.
#include <algorithm>
#include <cmath>

#include "d3d8/device.h"
#include "kernel/memory.h"

namespace d3d {

// Draws, clears and queries test this for null and do nothing without a renderer, while the state
// they would have used is still tracked.
std::unique_ptr<gpu::Backend> g_backend;

namespace {

constexpr u32 kDefaultBlock = 512 * 1024;  // scratch push space handed out by default
// ScratchPush adds this to a nonzero request, so unless the request hits kMaxScratch the caller
// has its full size below the limit word.
constexpr u32 kBlockReserve = 4096;        // the limit word stands this far before the end
constexpr u32 kRingBytes = 16u << 20;      // staging ring (several frames of copied vertices)
constexpr u32 kMaxScratch = 0x4000000;     // 64 MiB

}  // namespace

Device& D() {
  static Device* d = new Device;  // never destroyed: guest threads may use it until the end
  return *d;
}

gpu::State& State() { return D().state; }
std::recursive_mutex& LockMutex() { return D().lock; }

void SetDeviceData(const DeviceData& data) {
  std::lock_guard lock(D().lock);
  D().data = data;
}
const DeviceData& Data() { return D().data; }

// BackendDraw and SameUpDraw compare this generation to tell whether a draw repeats the previous
// state. A change to the draw state that skips this call can be taken for no change at all.
void Touch() { ++core::g_state_gen; }

// --- Guest memory ----------------------------------------------------------------------------

u32 Load(u32 address) {
  u32 v = 0;
  if (address) guest::Read32(address, v);
  return v;
}
void Store(u32 address, u32 value) {
  if (address && guest::Committed(address, 4)) std::memcpy(guest::MutableAt(address), &value, 4);
}
float LoadF(u32 address) {
  u32 w = Load(address);
  float f;
  std::memcpy(&f, &w, 4);
  return f;
}
void StoreF(u32 address, float value) {
  u32 w;
  std::memcpy(&w, &value, 4);
  Store(address, w);
}
bool CopyIn(u32 address, void* out, u32 size) {
  if (address && guest::Committed(address, size)) {
    std::memcpy(out, guest::At(address), size);
    return true;
  }
  std::memset(out, 0, size);
  return false;
}
bool CopyOut(u32 address, const void* in, u32 size) {
  if (!address || !guest::Committed(address, size)) return false;
  std::memcpy(guest::MutableAt(address), in, size);
  return true;
}

// --- Staging ring ------------------------------------------------------------------------------

u32 StageBytes(const void* data, u32 size) {
  Device& d = D();
  // The ring is allocated on first use. After a failure `ring` stays 0, so the next call tries
  // again.
  if (!d.ring) {
    d.ring = mem::AllocSystem(kRingBytes, 4096);
    d.ring_size = d.ring ? kRingBytes : 0;
    d.ring_used = 0;
    if (!d.ring) LOG_LIMITED(1, L::Error, "d3d: no guest memory for the staging ring of %u KB", kRingBytes / 1024);
  }
  // Pieces are rounded up to 16 bytes, which keeps each start 16-aligned: 20 bytes take 32.
  u32 need = (size + 15) & ~15u;
  // One piece may take at most half the ring, 8 MiB of the 16.
  if (!d.ring || need > d.ring_size / 2) {
    LOG_LIMITED(8, L::Warning, "d3d: %u bytes of vertices too large to copy, draw left out", size);
    return 0;
  }
  // A piece is never split. When it would run past the end, the ring starts over and overwrites
  // its oldest copies, so a staged address is good only for a while and is never freed.
  if (d.ring_used + need > d.ring_size) d.ring_used = 0;
  u32 at = d.ring + d.ring_used;
  d.ring_used += need;
  // Null data reserves the space and leaves its old contents.
  if (data) std::memcpy(guest::MutableAt(at), data, size);
  return at;
}

u32 MakeStreamHeader(u32 data) {
  // The low bits give the header a reference count of 1. The header lives in the ring too, so it
  // lasts no longer than the vertices staged around it.
  u32 words[3] = {gpu::kTypeVertexBuffer | gpu::kCommonVirtualData | 1, data, 0};
  return StageBytes(words, 12);
}

// --- The 3D class's host ---------------------------------------------------------------------

void KelvinHost::Draw(u32 primitive, u32 start, u32 count, const u8* indices) {
  // The game's deferred words are read from its memory, so they have to be fetched right before
  // the draw that uses them.
  SyncDeferred();
  BackendDraw(primitive, start, count, indices);
}
u32 KelvinHost::Stage(const void* data, u32 size) { return StageBytes(data, size); }
u32 KelvinHost::StreamHeader(u32 data) { return MakeStreamHeader(data); }
u32 KelvinHost::GuestAddress(u32 gpu_address) { return mem::VirtualFromPhysical(gpu_address); }
void KelvinHost::Clear(u32 count, const u8* rects, u32 flags, u32 colour, float z, u32 stencil) {
  core::t_draw_thread = true;
  if (g_backend) g_backend->Clear(D().state, count, rects, flags, colour, z, stencil);
}
void KelvinHost::BeginQuery() {
  if (g_backend) g_backend->BeginQuery();
}
void KelvinHost::EndQuery(u32 id) {
  if (g_backend) g_backend->EndQuery(id);
}
void KelvinHost::Dropped(u32 primitive, u32 bytes, u32 vertex_size) {
  if (in_push_block)
    LOG_LIMITED(16, L::Warning, "d3d: EndPush primitive %u dropped, %u bytes of vertices of %u", primitive, bytes,
                vertex_size);
  else
    LOG_LIMITED(16, L::Warning, "d3d: pushed primitive %u dropped, %u bytes of vertices of %u", primitive, bytes,
                vertex_size);
}

// --- The lock and the walk ---------------------------------------------------------------------

namespace {

const u8* GuestWords(void*, u32 address, u32 count) {
  // The byte count is widened first, since a count of 0x40000000 would wrap to 0 in 32 bits and
  // pass the check.
  return guest::Committed(address, u64(count) * 4) ? guest::At(address) : nullptr;
}
u32 GuestTarget(void*, u32 gpu_address) { return mem::VirtualFromPhysical(gpu_address); }

}  // namespace

const push::Memory& GuestMemory() {
  static const push::Memory m{nullptr, &GuestWords, &GuestTarget};
  return m;
}

namespace {

// Runs the commands since the last walk up to the device's write position.
void WalkPending() {
  Device& d = D();
  // The lock is recursive, so a host call made during a walk can arrive here again on the same
  // thread. `walking` keeps it from starting a second walk over the same commands.
  if (!d.block || !d.data.device || d.walking) return;
  // The first word of the game's device record is its write position; ScratchPush sets it to the
  // start of the block.
  u32 put = Load(d.data.device);
  if (put != d.pos.get) Walk(put);
}

}  // namespace

DeviceLock::DeviceLock() {
  D().lock.lock();
  // Commands written before this call run first, so the code under the lock sees the state they
  // leave.
  WalkPending();
}
DeviceLock::~DeviceLock() { D().lock.unlock(); }

void Walk(u32 put) {
  std::lock_guard lock(D().lock);
  Device& d = D();
  if (d.walking) return;
  d.walking = true;
  push::Limits limits;
  // 16M words are 64 MiB, as much as the largest block ScratchPush asks for.
  limits.max_words = 16u << 20;
  push::Result r = push::Walk(GuestMemory(), d.kelvin, d.pos, put, limits);
  d.walking = false;
  if (r.stop == push::Stop::Reached || r.stop == push::Stop::Truncated) return;
  LOG_LIMITED(16, L::Warning, "d3d: push-buffer walk stopped at %08X (command %08X: %s); the commands up to %08X are skipped",
              r.address, r.word, push::StopText(r.stop), put);
  // After any other stop the position jumps to `put`, or the next walk would meet the same bad
  // command again. The jump also leaves any call the walk was inside.
  d.pos.get = put;
  d.pos.in_call = false;
}

u32 ScratchPush(u32 bytes) {
  std::lock_guard lock(D().lock);
  Device& d = D();
  // Commands still waiting in the block have to run before the block is replaced or its position
  // reset.
  WalkPending();
  // For example, 600000 bytes need 604096 with the reserve, and rounding to whole pages gives a
  // block of 606208. Zero asks for the default block.
  u64 need = bytes ? u64(bytes) + kBlockReserve : kDefaultBlock;
  if (need > kMaxScratch) need = kMaxScratch;
  if (!d.block || d.block_size < need) {
    // System memory: the game writes commands here with the CPU, and no jump of the GPU needs
    // its physical address.
    u32 size = u32(std::max<u64>(need, kDefaultBlock) + 4095) & ~4095u;
    u32 block = mem::AllocSystem(size, 4096);
    if (!block) {
      LOG_LIMITED(8, L::Error, "d3d: no guest memory for %u bytes of push space", size);
      return 0;
    }
    // The old block goes only after the new one exists, so a failed allocation leaves the old
    // block and its position in use.
    if (d.block) mem::FreeSystem(d.block);
    d.block = block;
    d.block_size = size;
  }
  // The walk position and the game's write word must restart together, otherwise the next lock
  // would walk from the old place to the new one.
  d.pos = {d.block, false, 0};
  Store(d.data.device, d.block);
  Store(d.data.device + 4, d.block + d.block_size - kBlockReserve);
  return d.block;
}

// --- Draws ---------------------------------------------------------------------------------------

void BackendDraw(u32 primitive, u32 start, u32 count, const u8* data) { BackendDraw(primitive, start, count, data, 0, false); }

void BackendDraw(u32 primitive, u32 start, u32 count, const u8* data, u32 up, bool up_same) {
  std::lock_guard lock(D().lock);
  Device& d = D();
  core::t_draw_thread = true;
  if (!g_backend) return;
  const u64 gen = core::g_state_gen.load();
  const bool threaded = d.threaded;
  // The flag holds only for the Draw call below and is cleared after it. With a render thread it
  // is left alone here.
  if (!threaded) gpu::g_draw_same_state = up_same || gen == d.last_draw_gen;
  d.last_draw_gen = gen;
  // Ordinary draws pass 0 through the short overload, which ends a run of like draws from user
  // memory.
  d.last_up = up;
  g_backend->Draw(d.state, primitive, start, count, data);
  if (!threaded) gpu::g_draw_same_state = false;
}

// Whether a draw from user memory of this kind follows one of the same kind with no state
// changed since that one put the streams back (read before the draw swaps its own in).
bool SameUpDraw(const Device& d, u32 up) { return d.last_up == up && core::g_state_gen.load() == d.after_up_gen; }

void DrawUp(u32 primitive, u32 count, const void* data, u32 stride) {
  std::lock_guard lock(D().lock);
  Device& d = D();
  if (!count || !data) return;
  if (!stride || stride > 2048) {
    LOG_LIMITED(8, L::Warning, "d3d: a draw from user memory with a vertex size of %u left out", stride);
    return;
  }
  u32 from;
  if (!guest::GuestAddress(data, from) || !guest::Committed(from, u64(count) * stride)) {
    LOG_LIMITED(8, L::Warning, "d3d: a draw of %u vertices from user memory outside guest memory left out", count);
    return;
  }
  // The draw reads this copy, so the caller may reuse its own vertices once the call returns.
  u32 at = StageBytes(data, count * stride);
  u32 header = at ? MakeStreamHeader(at) : 0;
  if (!header) return;
  // This must come before SameUpDraw: a changed deferred state or transform moves the generation,
  // and the comparison then fails as it should.
  SyncDeferred();
  const u32 up = stride;
  const bool same = SameUpDraw(d, up);
  gpu::Stream kept = d.state.streams[0];
  d.state.streams[0] = {header, stride};
  // Swapping stream 0 moves the generation twice, so comparing generations alone would make every
  // such draw look new. The generation taken after the second Touch lets the next draw of the same
  // stride pass SameUpDraw if nothing else changed.
  Touch();
  BackendDraw(primitive, 0, count, nullptr, up, same);
  d.state.streams[0] = kept;
  Touch();
  d.after_up_gen = core::g_state_gen.load();
}

// --- Deferred states and transforms ---------------------------------------------------------------

void PutTransform(u32 which, const float m[16]) {
  gpu::State& s = D().state;
  gpu::Matrix* dst = nullptr;
  if (which == ts::View) dst = &s.view;
  else if (which == ts::Projection) dst = &s.projection;
  else if (which >= ts::Texture0 && which < ts::Texture0 + 4) dst = &s.texture[which - ts::Texture0];
  else if (which >= ts::World && which < ts::World + 4) dst = &s.world[which - ts::World];
  // Transform numbers outside these groups are ignored and leave the generation as it was.
  if (!dst) return;
  std::memcpy(dst->m, m, 64);
  // The hook gets the state's copy, not the caller's matrix.
  if (which == ts::Projection && gpu::g_projection_hook) gpu::g_projection_hook(&dst->m[0][0]);
  Touch();
}

void TakeDeviceTransforms() {
  std::lock_guard lock(D().lock);
  Device& d = D();
  if (!d.data.transforms) return;
  // A count of 0 means the full table, and larger counts are cut to the size of `taken`.
  u32 n = std::min<u32>(d.data.transform_count ? d.data.transform_count : ts::Count, ts::Count);
  for (u32 t = 0; t < n; ++t) {
    float m[16];
    if (!CopyIn(d.data.transforms + 64 * t, m, 64)) return;
    // The comparison is with the game's last raw matrix, not with the state. What the projection
    // hook does is therefore not mistaken for a change, and a matrix set by another route stays
    // until the game's own data changes.
    if (d.taken_valid[t] && std::memcmp(m, d.taken[t], 64) == 0) continue;
    std::memcpy(d.taken[t], m, 64);
    d.taken_valid[t] = true;
    PutTransform(t, m);
  }
}

void SyncDeferred() {
  std::lock_guard lock(D().lock);
  Device& d = D();
  bool changed = false;
  if (d.data.render_states) {
    u32 words[gpu::rs::DeferredMax - gpu::rs::FogEnable];
    if (CopyIn(d.data.render_states + 4 * gpu::rs::FogEnable, words, sizeof words)) {
      // The words are copied over the state's fields from fog_enable on in one piece, so those
      // fields must keep the order and size of the game's words.
      u32* dst = &d.state.fog_enable;
      if (std::memcmp(dst, words, sizeof words) != 0) {
        std::memcpy(dst, words, sizeof words);
        changed = true;
      }
    }
  }
  if (d.data.stage_states) {
    gpu::StageState stages[4];
    if (CopyIn(d.data.stage_states, stages, sizeof stages) && std::memcmp(stages, d.state.stages, sizeof stages) != 0) {
      std::memcpy(d.state.stages, stages, sizeof stages);
      changed = true;
    }
  }
  // Touching only on a real difference lets repeated draws with the same states keep their
  // generation.
  if (changed) Touch();
  TakeDeviceTransforms();
}

// --- Resources ---------------------------------------------------------------------------------------

gpu::Surface SurfaceOf(u32 header) {
  gpu::Surface s;
  // A zero, unreadable or non-pixel header gives a default Surface.
  if (!header) return s;
  gpu::PixelContainerHeader h;
  if (!CopyIn(header, &h, sizeof h) || !gpu::IsPixelContainer(h.common)) return s;
  s.header = header;
  s.data = h.data;
  s.format = h.format;
  s.size = h.size;
  return s;
}

u32 ColourSurface() {
  const Device& d = D();
  // The game's data holds the address of the word that names the surface, hence the load; the
  // state holds the header address itself.
  return d.data.colour_surface ? Load(d.data.colour_surface) : d.state.colour_surface.header;
}

u32 DepthSurface() {
  const Device& d = D();
  return d.data.depth_surface ? Load(d.data.depth_surface) : d.state.depth_surface.header;
}

void AddRef(X86Context* ctx, u32 header) {
  if (!header) return;
  const DeviceData& data = D().data;
  if (ctx && data.add_ref) {
    u32 arg = header;
    kernel::CallGuest(*ctx, data.add_ref, &arg, 1);
    return;
  }
  u32 common = Load(header);
  // The count stops at 0xFFFF so that it can't carry into the type bits above: 0x00010005 becomes
  // 0x00010006.
  if ((common & 0xFFFF) != 0xFFFF) Store(header, (common & ~0xFFFFu) | ((common + 1) & 0xFFFF));
}

void Release(X86Context* ctx, u32 header) {
  if (!header) return;
  const DeviceData& data = D().data;
  if (ctx && data.release) {
    u32 arg = header;
    kernel::CallGuest(*ctx, data.release, &arg, 1);
    return;
  }
  u32 common = Load(header);
  // A count of 0 stays 0. Reaching 0 frees nothing here.
  if (common & 0xFFFF) Store(header, (common & ~0xFFFFu) | ((common - 1) & 0xFFFF));
}

}  // namespace d3d
