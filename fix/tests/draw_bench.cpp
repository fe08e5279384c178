// Benchmark of the draw and texture hooks (not run by the tests). In this process: the texture
// hash over a 1024 x 1024 A8R8G8B8 texture (4 MiB) and a 1024 x 1024 DXT1 one (512 KiB) against a
// plain copy of the same bytes. In the stand-in game (Wine's own Direct3D 8, 1920 x 1080): frames
// of 300 HUD pictures plain and sharpened, and a 2048 x 2048 texture's UnlockRect with and
// without a PNG replacement (its load with the full mip chain). Run:
//   WINEDLLOVERRIDES="d3d8,dinput8=n,b" tools/wine-run.sh build/x86/bin/fix_draw_bench.exe
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "game_run.h"
#include "standin/draw_scenes.h"
#include "texture_rules.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

double Seconds(LONGLONG ticks) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(ticks) / f.QuadPart;
}

LONGLONG Now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

volatile uint64_t g_sink = 0;

void HashAgainstCopy(const char* what, uint32_t format, uint32_t w, uint32_t h) {
  TextureLayout l;
  TextureLayoutOf(format, w, h, &l);
  size_t bytes = static_cast<size_t>(l.rows) * l.rowBytes;
  std::vector<uint8_t> texels(bytes), copy(bytes);
  for (size_t i = 0; i < bytes; ++i) texels[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const int rounds = format == kFormatDxt1 ? 400 : 50;
  LONGLONG t0 = Now();
  for (int i = 0; i < rounds; ++i) g_sink = g_sink + TextureHash(w, h, format, texels.data(), l.rowBytes, l);
  LONGLONG t1 = Now();
  for (int i = 0; i < rounds; ++i) {
    std::memcpy(copy.data(), texels.data(), bytes);
    g_sink = g_sink + copy[i % bytes];
  }
  LONGLONG t2 = Now();
  double mb = static_cast<double>(bytes) * rounds / (1 << 20);
  double hash = Seconds(t1 - t0), plain = Seconds(t2 - t1);
  std::printf("hash %-22s %8.0f MB/s   copy %8.0f MB/s   hash time / copy time %.2f\n", what, mb / hash, mb / plain,
              hash / plain);
}

long long Run(const std::wstring& name, const std::string& ini, const std::string& play, const char* key,
              const std::function<void(GameRun&)>& before = nullptr) {
  GameRun run = Prepare(name, StandInOptions{}, ini.c_str(), play.c_str());
  if (before) before(run);
  Start(run);
  return run.PlayedNumber(key);
}

}  // namespace

int main() {
  HashAgainstCopy("1024x1024 A8R8G8B8", kFormatA8R8G8B8, 1024, 1024);
  HashAgainstCopy("1024x1024 DXT1", kFormatDxt1, 1024, 1024);

  const std::string base = "[Graphics]\r\nRenderer=native\r\nVSync=0\r\n[Frame]\r\nLimiter=0\r\n";
  // Plain and sharpened in turn, three times each: the median of each.
  std::vector<long long> plain, sharp;
  for (int i = 0; i < 3; ++i) {
    plain.push_back(Run(L"draw_bench_plain", base + "Sharpening=0\r\n", "Device=1\r\nBench=100\r\n", "bench.frame.us"));
    sharp.push_back(Run(L"draw_bench_sharp", base + "Sharpening=60\r\n", "Device=1\r\nBench=100\r\n", "bench.frame.us"));
  }
  std::sort(plain.begin(), plain.end());
  std::sort(sharp.begin(), sharp.end());
  std::printf("frame of 300 HUD pictures (median of 3 runs of 100 frames): plain %lld us, sharpened %lld us (x %.2f)\n",
              plain[1], sharp[1], plain[1] ? static_cast<double>(sharp[1]) / plain[1] : 0.0);

  // The replacement: named by the hash of the texture the stand-in fills.
  std::vector<uint8_t> texels(2048 * 2048 * 4);
  for (int y = 0; y < 2048; ++y)
    for (int x = 0; x < 2048; ++x) {
      uint32_t t = draw_scenes::SeedTexel(draw_scenes::kSeeds, x, y);
      std::memcpy(&texels[(static_cast<size_t>(y) * 2048 + x) * 4], &t, 4);
    }
  TextureLayout l;
  TextureLayoutOf(kFormatA8R8G8B8, 2048, 2048, &l);
  const std::string name = ReplacementBaseName(2048, 2048, TextureHash(2048, 2048, kFormatA8R8G8B8, texels.data(), 8192, l));
  for (size_t i = 0; i < texels.size(); i += 4) std::swap(texels[i], texels[i + 2]);  // RGBA for the file
  // Both with a replacement folder, so that the hooks are in; the first holds another picture.
  auto folder = [&](const std::string& file, bool big) {
    return [&, file, big](GameRun& run) {
      for (const wchar_t* dir : {L"\\QuennetFix", L"\\QuennetFix\\textures", L"\\QuennetFix\\textures\\replace"})
        CreateDirectoryW((run.folder + dir).c_str(), nullptr);
      std::string path = Utf8Of(run.folder) + "\\QuennetFix\\textures\\replace\\" + file + ".png";
      stbi_write_png(path.c_str(), big ? 2048 : 1, big ? 2048 : 1, 4, texels.data(), big ? 2048 * 4 : 4);
    };
  };
  long long hashOnly = Run(L"draw_bench_unlock", base, "Device=1\r\nBenchReplace=1\r\n", "bench.unlock.us",
                           folder("1x1_0000000000000000", false));
  long long withPng = Run(L"draw_bench_replace", base, "Device=1\r\nBenchReplace=1\r\n", "bench.unlock.us",
                          folder(name, true));
  std::printf("2048x2048 UnlockRect: hashed %lld us; with its PNG replacement loaded with 12 mip levels %lld us (the "
              "load %lld us)\n",
              hashOnly, withPng, withPng - hashOnly);
  return 0;
}
