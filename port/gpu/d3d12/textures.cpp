// The textures of a draw's stages: a render target bound as it is, or the cached GPU copy of a
// guest texture, decoded again only when its bytes (or its palette, or the front end's record of
// CPU writes) changed; the marks for smoothing and sharpening 2D pictures; and the cache's trim.

#include <algorithm>
#include <chrono>
#include <cstring>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/resources.h"
#include "kernel/guest_view.h"
#include "gpu/texture_cache.h"
#include "kernel/memory.h"

namespace gpu {

using logx::Level;

namespace {

// Each of a draw's four stages is described from guest memory and given a key, and that key
// decides whether BindTargetTexture binds a live render target or BindGuestTexture looks in the
// cache. The cache tests an entry's bytes on its first use in a frame and calls UploadGuestTexture
// when the combined hash differs. Stages are filled first, because the smoothing and sharpening
// marks depend on the resources chosen; the draw's own targets are bound last. The frame number
// stored by the test is also what TrimTextures judges age by.
constexpr uint32_t kWholeHash = 65536;    // textures this small are hashed whole
constexpr uint32_t kAlphaWhole = 1048576;  // alpha-only ones up to this size

// Classes 1 to 3 stay block compressed on the host, which is why BindGuestTexture rounds their
// sizes to multiples of four. A class not listed becomes 32-bit BGRA.
DXGI_FORMAT HostFormat(const FormatInfo& f) {
  switch (f.host_class) {
    case 1: return DXGI_FORMAT_BC1_UNORM;
    case 2: return DXGI_FORMAT_BC2_UNORM;
    case 3: return DXGI_FORMAT_BC3_UNORM;
    case 4: return DXGI_FORMAT_R32_FLOAT;
    default: return DXGI_FORMAT_B8G8R8A8_UNORM;
  }
}

// The change hash of a texture's bytes (TextureChangeHash: Describe has found them in memory),
// counted in the frame statistics.
uint64_t ChangeHash(const TextureDesc& d, uint32_t size) {
  // Small alpha-only textures are hashed but left out of the counters. For the others a size of
  // 65536 bytes adds 65536, while anything larger adds a flat 4096.
  if (!((d.format == fmt::A8 || d.format == fmt::LinA8) && size <= kAlphaWhole)) {
    ++g_perf.memory_checks;
    g_perf.hashed_bytes += size <= kWholeHash ? size : 4096;
  }
  uint64_t h = 0;
  TextureChangeHash(d, h);
  return h;
}

}  // namespace

// Gives a skipped stage a null resource with a plain 2D view. The desc, texel and sharpen fields
// are not reset here, so they may be read only where described or the smoothing and sharpening
// flags say they were filled.
void DrawTextures::Reset(int s) {
  info[s] = TexInfo{};
  views[s] = View2D(DXGI_FORMAT_B8G8R8A8_UNORM);
  resources[s] = nullptr;
  from_target[s] = 0;
  scale[s] = 1.0f;
  downscale[s] = 0.0f;
  described[s] = 0;
}

bool D3D12Backend::BindStageTexturesAndTargets(const State& state, DrawTextures& t) {
  const uint64_t t0 = g_draw_timing ? draw_clock::Now() : 0;
  // The targets bound on entry are noted before any stage is handled, as BindTargetTexture
  // compares against them to find a draw that reads what it is writing.
  entry_colour_target = bound_colour;
  entry_depth_target = bound_depth;
  for (int s = 0; s < 4; ++s) {
    t.Reset(s);
    TextureDesc desc;
    if (!state.textures[s] || !Describe(state.textures[s], desc)) continue;
    t.desc[s] = desc;
    t.described[s] = 1;
    const FormatInfo& f = Format(desc.format);
    t.info[s].kind = TextureKind(desc);
    t.info[s].linear = desc.linear;
    unsigned long long bits = 0;
    bool flag = true;
    if (extension) extension->Sample(desc.data, f.depth != 0, s, bits, t.scale[s], flag);
    // The lowest bit separates a depth target from a colour target at the same address: 0x1000
    // gives 0x2000 for colour and 0x2001 for depth. A depth texture that is not of the guest's
    // screen size also has its width added from bit 34 and its height from bit 48, above the
    // shifted 32-bit address, so that sizes sharing an address stay apart.
    uint64_t key = uint64_t(desc.data) << 1 | (f.depth ? 1 : 0);
    if (f.depth && (desc.width != guest_width || desc.height != guest_height))
      key += uint64_t(desc.width) << 34 | uint64_t(desc.height) << 48;
    key |= bits;
    auto it = targets.find(key);
    // Cubes, volumes and compressed textures are read from guest memory even when a target has the
    // same key.
    if (it != targets.end() && !desc.cube && desc.depth == 1 && !f.compressed)
      t.resources[s] = BindTargetTexture(state, s, desc, it->second, flag, t);
    else
      t.resources[s] = BindGuestTexture(state, s, desc, f, t);
  }

  if (g_screen_space_test) {
    const app::Settings& settings = app::Get();
    const float lines = float(guest_height) * render_scale;
    float amount = 0;
    // The strength grows with the lines drawn: 480 or fewer give 0, 960 give (2 - 1) * 0.4 = 0.4,
    // and from 1560 on it stays at 0.9.
    if (settings.graphics.sharpening != 0 && !g_sharpen_off.load() && !g_movie.load())
      amount = std::clamp((lines / 480.0f - 1.0f) * 0.4f, 0.0f, 0.9f);
    const bool smooth = settings.graphics.smooth_2d && !g_movie.load() && lines > 576;
    if ((amount > 0 || smooth) && g_screen_space_test(state)) {
      auto texel = [&](int s) {
        // The size comes from the resource really bound, so a replacement from a texture pack is
        // stepped by its own texels and not by the guest's.
        D3D12_RESOURCE_DESC d = t.resources[s]->GetDesc();
        t.texel[s][0] = 1.0f / float(std::max<uint64_t>(d.Width, 1));
        t.texel[s][1] = 1.0f / float(std::max<uint32_t>(d.Height, 1));
      };
      // Smoothing goes first because the sharpening loop skips stages already marked kTexSmooth;
      // no stage gets both. Linear textures can be smoothed but are not sharpened.
      for (int s = 0; smooth && s < 4; ++s) {
        if (!t.resources[s] || t.from_target[s] || t.info[s].kind != 1 || t.info[s].depth ||
            (t.info[s].flags & kTexDownscale) || state.stages[s].mag_filter >= 2)
          continue;
        LOG_LIMITED(1, Level::Detail, "d3d12: smooth 2D pictures on (%.0f lines)", lines);
        t.info[s].flags |= kTexSmooth;
        if (t.desc[s].format == fmt::LinA8 || t.desc[s].format == fmt::A8) t.info[s].flags |= kTexAlphaOnly;
        texel(s);
      }
      if (amount > 0) {
        LOG_LIMITED(1, Level::Detail, "d3d12: sharper HUD on (%.0f%% at %.0f lines)", 100 * amount, lines);
        for (int s = 0; s < 4; ++s) {
          if (!t.resources[s] || t.from_target[s] || t.info[s].kind != 1 || t.info[s].linear || t.info[s].depth ||
              (t.info[s].flags & (kTexDownscale | kTexSmooth)))
            continue;
          t.info[s].flags |= kTexSharpen;
          t.sharpen[s] = amount;
          texel(s);
        }
      }
    }
  }
  // The time covers the stages and their marks, not the binding of the targets.
  if (g_draw_timing) g_perf.bind_ms += draw_clock::MsSince(t0);
  return BindTargets(state);
}

ID3D12Resource* D3D12Backend::BindTargetTexture(const State& state, int s, const TextureDesc& desc, Target& target,
                                                bool flag, DrawTextures& t) {
  // A depth buffer in use by the draw cannot be bound here as a texture too, so the stage stays
  // empty.
  if (&target == entry_depth_target) return nullptr;
  t.from_target[s] = 1;
  if (!target.depth) CheckCpuWrites(target, Surface{state.textures[s], 0, 0, 0});
  t.info[s].kind = 1;
  Target* drawn_into = FindTarget(state.colour_surface);
  if (drawn_into && drawn_into != &target && flag && !target.depth && target.width) {
    // Host texels for each texel the draw expects: a target 640 wide held at 1280 gives 2 with
    // scale 1, but 1 with scale 2, which needs no mark. The flag is set only when the surface
    // drawn into is smaller than the source in width or height, and the 1.01 leaves room for
    // rounding.
    const float ratio = float(target.host_width) / (float(target.width) * t.scale[s]);
    if (ratio > 1.01f && (drawn_into->width < target.width || drawn_into->height < target.height)) {
      t.downscale[s] = ratio;
      t.info[s].flags |= kTexDownscale;
    }
  }
  if (extension) extension->Sampled(desc, &target, 0, t.info[s]);
  t.views[s].Format = target.depth ? DXGI_FORMAT_R24_UNORM_X8_TYPELESS : target.format;
  // A resource cannot be render target and shader input at once, so the stage gets what Feedback
  // returns. Leaving here also skips the transition, which would take the target out of its
  // drawing state.
  if (&target == entry_colour_target) return Feedback(target);
  ReadyRes(target);
  Transition(target.resource.Get(), target.state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // The 16-bit depth formats are told to the shader side as 2 and the other depth formats as 1,
  // the same as for guest textures below.
  if (target.depth) t.info[s].depth = desc.format == fmt::D16 || desc.format == fmt::LinD16 ? 2 : 1;
  t.info[s].kind = 1;
  return target.resource.Get();
}

ID3D12Resource* D3D12Backend::BindGuestTexture(const State& state, int s, const TextureDesc& desc,
                                               const FormatInfo& info, DrawTextures& t) {
  uint64_t key = desc.data;
  uint64_t palette_hash = 0;
  uint32_t palette[256];
  bool has_palette = false;
  const uint32_t p = state.palettes[s];
  uint32_t common = 0, colours = 0;
  if (desc.format == fmt::P8 && p && guest::Read32(p, common) && guest::Read32(p + 4, colours)) {
    colours = mem::VirtualFromPhysical(colours);
    const uint32_t entries = PaletteEntries(common);
    // The whole table is cleared because all 1024 bytes are hashed: with 32 entries, 128 bytes are
    // copied and the rest must be the same every time. It also makes a palette that is not in
    // memory decode as black.
    std::memset(palette, 0, sizeof palette);
    if (guest::Committed(colours, uint64_t(entries) * 4))
      std::memcpy(palette, guest::At(colours), size_t(entries) * 4);
    else
      LOG_LIMITED(8, Level::Warning, "texture: the palette at %08X is not in memory; its texture is drawn black",
                  colours);
    palette_hash = Hash(palette, sizeof palette, kHashSeed);
    // The palette's address fills the upper half of the key, so one indexed picture drawn with two
    // palettes keeps two entries. New colours at the same address are noticed through palette_hash
    // instead.
    key |= uint64_t(colours) << 32;
    has_palette = true;
  }

  auto it = textures.try_emplace(key).first;
  Tex& e = it->second;
  const bool current = e.res && SameTextureShape(e.desc, desc);
  const bool recreated = !current;
  // A texture used by many draws is hashed once a frame. Bytes written after that first test are
  // noticed in the next frame, unless the palette's contents or the texture's shape change sooner.
  if (current && e.check_frame == present_count + 1 && e.palette_hash == palette_hash) {
    // Tested already in this frame.
  } else {
    if (!current) {
      ++g_perf.new_textures;
      const auto t0 = std::chrono::steady_clock::now();
      // The old resources are handed to Release before the entry is overwritten with an empty one.
      Release(std::move(e.res));
      Release(std::move(e.pack_res));
      Release(std::move(e.own_res));
      e = Tex{};
      e.desc = desc;
      e.format = HostFormat(info);
      e.levels = desc.levels;
      uint32_t w = desc.width, h = desc.height;
      // Direct3D wants the top level of a block-compressed texture in whole blocks of 4 by 4, so
      // 30x18 is made as 32x20, with that one level only.
      if (info.compressed && (w % 4 || h % 4)) {
        e.levels = 1;
        w = (w + 3) & ~3u;
        h = (h + 3) & ~3u;
      }
      D3D12_RESOURCE_DESC rd = Texture2DDesc(w, h, DXGI_FORMAT(e.format), D3D12_RESOURCE_FLAG_NONE, e.levels);
      if (desc.depth >= 2) rd.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D;
      rd.DepthOrArraySize = UINT16(desc.cube ? 6 : desc.depth);
      const bool made = MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT, rd, D3D12_RESOURCE_STATE_COPY_DEST,
                                     nullptr, e.res);
      g_perf.resource_ms += MsSince(t0);
      if (!made) {
        // The entry is removed so that the next draw tries again from the start. The reference e
        // is dead after this, hence the immediate return.
        textures.erase(it);
        return nullptr;
      }
    }
    e.check_frame = present_count + 1;
    e.palette_hash = palette_hash;
    const uint8_t* data = guest::At(desc.data);
    const uint32_t size = TotalSize(desc);
    const auto t0 = std::chrono::steady_clock::now();
    uint64_t h = ChangeHash(desc, size);
    if (g_draw_timing) g_perf.texture_check_ms += MsSince(t0);
    // Bytes, recorded CPU writes and palette are folded into one value, so a change in one of them
    // alone is enough for an upload.
    h ^= DirtyEpoch(desc.data) ^ palette_hash;
    // A new resource is uploaded whatever its hash: it has no contents yet, and the upload also
    // takes it from the copy state to the one shaders read.
    if (recreated || h != e.hash) UploadGuestTexture(e, desc, info, data, has_palette ? palette : nullptr, recreated, size, h);
  }

  D3D12_SHADER_RESOURCE_VIEW_DESC& v = t.views[s];
  v.Format = DXGI_FORMAT(e.format);
  v.ViewDimension = desc.cube          ? D3D12_SRV_DIMENSION_TEXTURECUBE
                    : desc.depth > 1   ? D3D12_SRV_DIMENSION_TEXTURE3D
                                       : D3D12_SRV_DIMENSION_TEXTURE2D;
  // Cube and volume views can be set through Texture2D as well, since their level count lies at
  // the same place in the union.
  v.Texture2D.MipLevels = e.levels;
  if (info.depth) t.info[s].depth = desc.format == fmt::D16 || desc.format == fmt::LinD16 ? 2 : 1;
  if (extension) extension->Sampled(desc, nullptr, e.decoded_tag, t.info[s]);
  if (app::Get().textures.dump) Record2D(state, e, desc);
  // The guest copy is kept beside the pack's picture, so g_pack_off switches between them without
  // an upload. Format and level count must change together with the resource returned.
  if (e.pack_res && !g_pack_off.load()) {
    v.Format = DXGI_FORMAT(e.pack_format);
    v.Texture2D.MipLevels = e.pack_levels;
    return e.pack_res.Get();
  }
  return e.res.Get();
}

void D3D12Backend::UploadGuestTexture(Tex& e, const TextureDesc& desc, const FormatInfo& info, const uint8_t* data,
                                      const uint32_t* palette, bool recreated, uint32_t size, uint64_t hash) {
  ++g_perf.texture_uploads;
  g_perf.texture_upload_bytes += size;
  e.hash = hash;
  const auto t0 = std::chrono::steady_clock::now();
  FlushBatch();
  D3D12_RESOURCE_STATES st = D3D12_RESOURCE_STATE_COPY_DEST;
  // A resource just made is already in the copy state; one uploaded before was left readable by
  // shaders and has to be moved back first.
  if (!recreated) {
    st = D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    Transition(e.res.Get(), st, D3D12_RESOURCE_STATE_COPY_DEST);
  }
  const bool packs = PacksApply(desc, info, CurrentPackSources(!pack_library.empty(), app::Get().textures.dump));
  std::vector<std::vector<uint8_t>> kept;
  const uint32_t faces = desc.cube ? 6 : 1;
  for (uint32_t f = 0; f < faces; ++f) {
    // The entry's level count is used, not the guest's, because odd-sized compressed textures were
    // cut down to one level.
    for (uint32_t l = 0; l < e.levels; ++l) {
      uint32_t pitch = 0;
      // The decoded buffer is shared by all levels and overwritten on each pass, so each must be
      // uploaded before the next, and the level needed for a dump is copied out.
      DecodeLevel(desc, l, f, data, palette, decoded, pitch);
      if (f == 0 && l == 0 && packs && !desc.linear && app::Get().textures.dump) {
        kept.push_back(TightLevel(e.format, desc.width, desc.height, decoded, pitch));  // for the dump
      }
      if (extension) extension->Decoded(desc, info, f, l, decoded, pitch, e.decoded_tag);
      UploadTextureLevel(e.res.Get(), e.levels, f, l, decoded, pitch);
    }
  }
  FlushBatch();
  Transition(e.res.Get(), st, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  // The pack picture and its hash belonged to the previous bytes. They are dropped before
  // TexturePack looks for a new match, and stay empty when packs do not apply.
  Release(std::move(e.pack_res));
  e.pack_hash = 0;
  if (packs) TexturePack(e, desc, data, palette, kept);
  const double ms = MsSince(t0);
  if (g_draw_timing) {
    // upload_next names the frame in which an upload continues the run: one in frame 100 sets it
    // to 101, and one in frame 101 makes the run 2.
    if (e.upload_next == present_count) {
      // The first upload of a run sets the count to 1, so 119 here means this is the 120th frame
      // in a row. Testing for equality gives one line for each run, and the counter below stops
      // after eight lines in all.
      const bool long_run = e.upload_run == 119;
      ++e.upload_run;
      e.upload_next = present_count + 1;
      static std::atomic<unsigned> logged{0};
      if (long_run && logged.fetch_add(1) < 8)
        logx::Write(Level::Detail, "perf: texture uploaded every frame: %08X format 0x%X %ux%u levels %u%s%s, %u bytes, "
                    "%.2f ms this time%s",
                    desc.data, desc.format, desc.width, desc.height, desc.levels, desc.linear ? " linear" : " swizzled",
                    desc.cube ? " cube" : "", size, ms, e.pack_hash ? " (hashed for packs)" : "");
    } else {
      e.upload_run = 1;
      e.upload_next = present_count + 1;
    }
  }
  g_perf.texture_upload_ms += ms;
}

void D3D12Backend::TrimTextures() {
  // Most frames can leave here without walking the cache; the number of entries counts in that
  // decision as well as the frame.
  if (!TextureTrimDue(present_count, textures.size())) return;
  for (auto it = textures.begin(); it != textures.end();) {
    // check_frame is renewed on the first use in a frame, so it tells how long a texture has gone
    // unused. Entries are removed while walking, so the loop goes on from the iterator that erase
    // returns.
    if (TextureTrimmed(it->second.check_frame, present_count)) {
      Release(std::move(it->second.res));
      Release(std::move(it->second.pack_res));
      Release(std::move(it->second.own_res));
      it = textures.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace gpu
