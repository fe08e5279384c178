// Texture packs in the renderer: the pack hash of a guest texture after its upload, its dump as a
// PNG once per hash, and its replacement, looked for in this order: a pack file with that hash, a
// game's picture made from the texture's contents, a game's built-in picture for the hash, and a
// 4x redraw a game may ask for. Also the 2D records that tell pack makers which textures a game
// draws as HUD, menus or text.

#include <algorithm>
#include <cstring>
#include <system_error>

#include "app/app.h"
#include "app/files.h"
#include "gpu/d3d12/d3d12.h"
#include "kernel/guest_view.h"
#include "gpu/texture_cache.h"

namespace gpu {

using logx::Level;
namespace fs = std::filesystem;

std::vector<uint8_t> TightLevel(uint32_t format, uint32_t width, uint32_t height, const std::vector<uint8_t>& level,
                                uint32_t pitch) {
  const uint32_t rows = pack::Rows(format, std::max(height, 1u)), row_bytes = pack::RowBytes(format, std::max(width, 1u));
  std::vector<uint8_t> out(size_t(rows) * row_bytes, 0);
  const uint32_t n = std::min(pitch, row_bytes);
  for (uint32_t r = 0; r < rows && uint64_t(r) * pitch + n <= level.size(); ++r)
    std::memcpy(out.data() + size_t(r) * row_bytes, level.data() + size_t(r) * pitch, n);
  return out;
}

void D3D12Backend::LoadPackLibrary() {
  if (!app::Get().textures.replace) return;
  const fs::path folder = app::TextureDir();
  pack_library.Scan(folder, "dump");
  if (!pack_library.empty())
    logx::Write(Level::Info, "texture pack: %llu replacement files under %s", (unsigned long long)pack_library.size(),
                app::PathText(folder).c_str());
}

void D3D12Backend::TexturePack(Tex& tex, const TextureDesc& desc, const uint8_t* data, const uint32_t* palette,
                               const std::vector<std::vector<uint8_t>>& levels) {
  // The hash the Vulkan renderer names the texture by too, so that one pack serves both.
  StagePalette stage;
  if (palette) std::memcpy(stage.bytes.data(), palette, stage.bytes.size());
  uint64_t h = 0;
  if (!PackHash(desc, stage, h)) return;
  const uint32_t width = desc.width, height = desc.height;

  // The dump, once per hash; a file already there is left as it is.
  if (!levels.empty() && dumped.insert(h).second) {
    const fs::path file = app::TextureDir() / "dump" / pack::PngName(width, height, h);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
      std::vector<uint8_t> rgba;
      if (pack::ToRgba(tex.format, width, height, levels[0], rgba)) {
        pack::WritePngLater(file, width, height, std::move(rgba));
      } else {
        LOG_LIMITED(4, Level::Detail, "texture pack: %s is in a format a PNG does not take",
                    app::PathText(file.filename()).c_str());
      }
    }
  }
  tex.pack_hash = h;

  const std::optional<fs::path> found = pack_library.Find(h);
  if (!found && !pack::g_builtin_contents && !pack::g_builtin && !pack::g_upscale) return;
  auto known = pack_textures.find(h);
  if (known == pack_textures.end()) {
    PackTex& e = pack_textures[h];
    if (found) {
      const bool inside = pack::InsideFolder(*found, pack_library.folder());
      if (!inside) {
        LOG_LIMITED(4, Level::Warning, "texture pack: %s lies outside the texture folder; not read",
                    app::PathText(*found).c_str());
      } else if (!LoadPackTexture(*found, e)) {
        logx::Write(Level::Warning, "texture pack: %s is not a PNG or DDS file the renderer takes",
                    app::PathText(*found).c_str());
      }
      known = pack_textures.find(h);
    } else {
      const bool linear = desc.linear != 0;
      if (linear && tex.own_res && tex.own_hash == h) {
        // The picture made for these contents before is bound again without asking the hooks.
        pack_textures.erase(h);
        tex.pack_res = tex.own_res;
        tex.pack_format = tex.own_format;
        tex.pack_levels = tex.own_levels;
        return;
      }
      pack::Image picture;
      bool made = false;
      if (pack::g_builtin_contents) {
        pack::Contents c;
        c.format = desc.format;
        c.width = width;
        c.height = height;
        c.levels = desc.levels;
        c.bytes = data;
        c.size = TotalSize(desc);
        c.palette = palette;
        made = pack::g_builtin_contents(c, picture);
      }
      if (!made && pack::g_builtin) made = pack::g_builtin(h, width, height, picture);
      if (!made && !linear && pack::g_upscale && pack::g_upscale(h)) {
        std::vector<uint8_t> level, rgba;
        uint32_t pitch = 0;
        DecodeLevel(desc, 0, 0, data, palette, level, pitch);
        if (pack::ToRgba(tex.format, width, height, TightLevel(tex.format, width, height, level, pitch), rgba)) {
          picture = pack::Image{};
          picture.width = width * 4;
          picture.height = height * 4;
          picture.format = pack::kRgba8;
          picture.levels.emplace_back();
          pack::Upscale(rgba, width, height, 4, picture.levels[0]);
          pack::MakeLevels(picture);
          made = true;
          logx::Write(Level::Info, "texture: %ux%u picture %016llx redrawn at 4x", width, height,
                      (unsigned long long)h);
        }
      }
      if (!made) {
        // A linear texture asks again at its next upload; for a swizzled one the hash is known
        // to have no replacement.
        if (linear) pack_textures.erase(h);
        return;
      }
      CreatePackTexture(picture, pack::PngName(width, height, h), e);
      if (linear) {
        if (tex.own_res) Release(std::move(tex.own_res));
        tex.own_res = e.res;
        tex.own_format = e.format;
        tex.own_levels = e.levels;
        tex.own_hash = h;
        tex.pack_res = e.res;
        tex.pack_format = e.format;
        tex.pack_levels = e.levels;
        pack_textures.erase(h);
        return;
      }
      known = pack_textures.find(h);
    }
  }
  const PackTex& e = known->second;
  if (e.res) {
    if (tex.pack_res) Release(std::move(tex.pack_res));
    tex.pack_res = e.res;
    tex.pack_format = e.format;
    tex.pack_levels = e.levels;
  }
}

void D3D12Backend::Record2D(const State& state, const Tex& tex, const TextureDesc& desc) {
  bool screen;
  if (g_screen_space_test) {
    screen = g_screen_space_test(state);
  } else {
    const bool program = (state.vertex_handle & 1) && state.vertex_shader && !state.vertex_shader->program.empty();
    const Matrix& p = state.projection;
    screen = !program && ((state.vertex_handle & 0x0E) == 4 || (p.m[2][3] == 0.0f && p.m[3][3] == 1.0f));
  }
  if (!screen) return;
  if (!tex.pack_hash) {
    if (seen_2d.insert(uint64_t(desc.data) | 1ull << 63).second) {
      LOG_LIMITED(64, Level::Detail, "texture pack: drawn in 2D but not in packs: %08X format 0x%X %ux%u%s",
                  desc.data, desc.format, desc.width, desc.height, desc.linear ? " linear" : "");
    }
  } else if (seen_2d.insert(tex.pack_hash).second) {
    logx::Write(Level::Info, "texture pack: drawn in 2D (HUD, menu, text): %s",
                pack::PngName(desc.width, desc.height, tex.pack_hash).c_str());
  }
}

}  // namespace gpu
