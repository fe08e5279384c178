// The test port's bindings of the scenes' library functions: the console's SetPalette, and the
// test's own Snapshot, which keeps what the game would read of a surface (its pixels in guest
// memory) beside the log for the tests: scene_<n>.raw and scene_<n>.png.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/args.h"
#include "d3d8/d3d8.h"
#include "kernel/guest_view.h"
#include "gpu/pack.h"
#include "kernel/memory.h"
#include "title_scenes.h"

void sub_00022800(X86Context& ctx, uint8_t*) {  // SetPalette(stage, palette)
  if (core::t_draw_thread) ++core::g_state_gen;
  kernel::Return(ctx, 2, hle_D3DDevice_SetPalette(ctx, kernel::Args(ctx)));
}

void sub_00022840(X86Context& ctx, uint8_t*) {  // Snapshot(surface, number)
  kernel::Args a(ctx);
  const uint32_t header = a[0], number = a[1];
  gpu::PixelContainerHeader h{};
  if (guest::Committed(header, sizeof h)) std::memcpy(&h, guest::At(header), sizeof h);
  gpu::Surface s{header, h.data, h.format, h.size};
  uint32_t w = 0, hgt = 0;
  gpu::SurfaceSize(s, w, hgt);
  const uint32_t pitch = h.size ? gpu::SizePitch(h.size) : w * 4;
  const uint32_t pixels = mem::VirtualFromPhysical(h.data);
  std::vector<uint8_t> raw(8 + size_t(w) * hgt * 4), rgba(size_t(w) * hgt * 4);
  std::memcpy(raw.data(), &w, 4);
  std::memcpy(raw.data() + 4, &hgt, 4);
  if (guest::Committed(pixels, uint64_t(pitch) * hgt)) {
    for (uint32_t y = 0; y < hgt; ++y) {
      const uint8_t* row = guest::At(pixels + y * pitch);
      std::memcpy(raw.data() + 8 + size_t(y) * w * 4, row, size_t(w) * 4);
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* o = rgba.data() + (size_t(y) * w + x) * 4;
        o[0] = row[x * 4 + 2], o[1] = row[x * 4 + 1], o[2] = row[x * 4], o[3] = 255;
      }
    }
  }
  wchar_t name[32];
  std::swprintf(name, 32, L"scene_%02u", number);
  const std::filesystem::path stem = app::Args().log_dir / name;
  if (FILE* f = _wfopen((stem.wstring() + L".raw").c_str(), L"wb")) {
    std::fwrite(raw.data(), 1, raw.size(), f);
    std::fclose(f);
  }
  gpu::pack::WritePngLater(stem.wstring() + L".png", w, hgt, std::move(rgba));
  gpu::pack::WaitForWrites();
  kernel::Return(ctx, 2, 0);
}
