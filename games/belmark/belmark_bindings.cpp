// The bodies of Belmark's own bindings: its Direct3D library passes some arguments in
// registers, and keeps the reference counts of textures and vertex buffers itself.
#include "belmark/belmark.h"

#include "bindings/data.h"
#include "common/bindings.h"
#include "d3d8/d3d8.h"
#include "kernel/memory.h"

namespace belmark {

namespace {

u32 Load(u32 a) { return mem::IsCommitted(a) ? x86_load32(kernel::g_base, a) : 0; }
void Store(u32 a, u32 v) {
  if (mem::IsCommitted(a)) x86_store32(kernel::g_base, a, v);
}

// One reference more on a resource, as the game's library counts them: the internal count in
// bits 19..22 of its common word, and the parent of a surface (type 5 in bits 16..18) with it.
void Reference(u32 resource) {
  if (!resource) return;
  const u32 common = Load(resource);
  Store(resource, common + 0x80000);
  if ((common & 0x70000) == 0x50000)
    if (u32 parent = Load(resource + 20)) Store(parent, Load(parent) + 0x80000);
}

// The game's own release of a resource, which takes it in ESI; the caller's registers stay.
void Unreference(X86Context& ctx, u32 resource) {
  if (!resource) return;
  const u32 esi = ctx.esi;
  ctx.esi = resource;
  kernel::CallGuest(ctx, games::data::kReleaseResource, nullptr, 0);
  ctx.esi = esi;
}

}  // namespace

u32 LockRectLate(X86Context&, const Args& a) {
  const u32 surface = a[0], flags = a[3];
  if (!surface || !(flags & 0x20) || !d3d::g_backend || !mem::IsCommitted(surface + 4)) return 0;
  auto lock = d3d::Lock();
  if (const u32 data = Load(surface + 4)) d3d::g_backend->SyncLate(mem::VirtualFromPhysical(data));
  return 0;
}

u32 TextureStageState(X86Context& ctx, const Args&) {
  return games::CallWith(ctx, hle_D3DDevice_SetTextureStageStateNotInline, {ctx.eax & 3, ctx.edx, ctx.ecx});
}

u32 SetTexture(X86Context& ctx, const Args& a) {
  auto lock = d3d::Lock();
  const u32 stage = ctx.eax & 3, texture = a[0];
  const u32 slot = d3d::Data().stage_textures + 4 * stage;
  const u32 old = Load(slot);
  Reference(texture);
  Store(slot, texture);
  Unreference(ctx, old);
  d3d::State().textures[stage] = texture;
  const u32 dirty = d3d::Data().dirty;
  Store(dirty, Load(dirty) | 0x4800);
  d3d::Touch();
  return 0;
}

u32 SetStreamSource(X86Context& ctx, const Args& a) {
  auto lock = d3d::Lock();
  const u32 stream = ctx.eax & 15, buffer = a[0], stride = a[1];
  const u32 record = d3d::Data().streams + 12 * stream;
  const u32 old = Load(record + 8);
  Reference(buffer);
  Store(record, stride);
  Store(record + 8, buffer);
  Unreference(ctx, old);
  d3d::State().streams[stream] = {buffer, stride};
  d3d::Touch();
  return 0;
}

u32 PixelShaderConstant(X86Context& ctx, const Args& a) {
  return games::CallWith(ctx, hle_D3DDevice_SetPixelShaderConstant, {ctx.ecx, a[0], ctx.eax});
}

u32 DrawVertices(X86Context& ctx, const Args& a) {
  d3d::DrawVertices(a[0], a[1], ctx.eax);
  return 0;
}

}  // namespace belmark
