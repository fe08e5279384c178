// Texture packs on the shared renderer: the pack hash's seed, which replacement a texture gets
// (a pack file over a game's pictures over the 4x redraw), one replacement shared by equal
// textures, a linear texture's own picture kept for its bytes; and the pipeline lists as the
// warm-up reads them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "backend_fixture.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/hash.h"
#include "gpu/texture_cache.h"
#include "kernel/kernel.h"

namespace {

namespace fs = std::filesystem;
using d3d12test::CountSince;
using d3d12test::LogMark;
using d3d12test::Output;

// A 16x16 A8R8G8B8 texture in guest memory, every texel `argb`, as its description.
gpu::TextureDesc Texture(uint32_t argb, bool linear = false) {
  gpu::TextureDesc d;
  d.data = d3d12test::GuestAlloc(16 * 16 * 4);
  for (uint32_t i = 0; i < 256; ++i) std::memcpy(kernel::g_base + d.data + 4 * i, &argb, 4);
  d.format = linear ? gpu::fmt::LinA8R8G8B8 : gpu::fmt::A8R8G8B8;
  d.width = d.height = 16;
  d.levels = 1;
  d.linear = linear ? 1 : 0;
  d.pitch = 64;
  return d;
}

// The width of what a stage binds for the texture.
uint32_t BoundWidth(gpu::D3D12Backend& b, const gpu::TextureDesc& d) {
  gpu::State s{};
  gpu::DrawTextures t{};
  t.Reset(0);
  ID3D12Resource* r = b.BindGuestTexture(s, 0, d, gpu::Format(d.format), t);
  return r ? uint32_t(r->GetDesc().Width) : 0;
}

uint64_t HashOf(const gpu::TextureDesc& d) {
  uint64_t h = 0;
  EXPECT_TRUE(gpu::PackHash(d, gpu::StagePalette{}, h));
  return h;
}

// Hooks of a game, counted.
int g_contents_calls = 0;
uint64_t g_builtin_for = 0;

bool Builtin(uint64_t hash, uint32_t, uint32_t, gpu::pack::Image& image) {
  if (hash != g_builtin_for) return false;
  image.width = image.height = 4;
  image.format = gpu::pack::kRgba8;
  image.levels.assign(1, std::vector<uint8_t>(4 * 4 * 4, 0xFF));
  return true;
}
bool Contents(const gpu::pack::Contents& c, gpu::pack::Image& image) {
  ++g_contents_calls;
  image.width = image.height = 8;
  image.format = gpu::pack::kRgba8;
  image.levels.assign(1, std::vector<uint8_t>(8 * 8 * 4, c.bytes[0]));
  return true;
}
bool Upscale(uint64_t) { return true; }

struct Hooks {
  Hooks() {
    gpu::pack::g_builtin = Builtin;
    gpu::pack::g_upscale = Upscale;
  }
  ~Hooks() {
    gpu::pack::g_builtin = nullptr;
    gpu::pack::g_upscale = nullptr;
    gpu::pack::g_builtin_contents = nullptr;
  }
};

TEST(Packs, TheHashSeedNamesFormatSizeAndLevels) {
  // A swizzled 256 x 256 DXT1 texture of 9 levels.
  gpu::TextureDesc d;
  d.data = d3d12test::GuestAlloc(1 << 17);
  d.format = 0x0C;
  d.width = d.height = 256;
  d.levels = 9;
  const uint64_t seed = 0x0Cull | 256ull << 8 | 256ull << 24 | 9ull << 40;
  EXPECT_EQ(HashOf(d), gpu::Hash(kernel::g_base + d.data, gpu::TotalSize(d), seed));
  EXPECT_EQ(gpu::pack::PngName(256, 256, 0x0123456789abcdefull), "256x256_0123456789abcdef.png");
  // The 1,024 bytes of a P8 texture's palette follow its bytes (zeros without a palette).
  d.format = gpu::fmt::P8;
  gpu::StagePalette palette;
  palette.bytes[4] = 0x80;
  uint64_t with = 0;
  ASSERT_TRUE(gpu::PackHash(d, palette, with));
  const uint64_t bytes =
      gpu::Hash(kernel::g_base + d.data, gpu::TotalSize(d), 0x0Bull | 256ull << 8 | 256ull << 24 | 9ull << 40);
  EXPECT_EQ(with, gpu::Hash(palette.bytes.data(), 1024, bytes));
  EXPECT_EQ(HashOf(d), gpu::Hash(gpu::StagePalette{}.bytes.data(), 1024, bytes));
}

TEST(Packs, PackFilesOverPicturesOverTheRedraw) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  Hooks hooks;
  gpu::TextureDesc with_file = Texture(0xFF102030), with_picture = Texture(0xFF405060),
                   redrawn = Texture(0xFF708090), twin = Texture(0xFF102030);
  // A pack file for the first texture, which the game's hook also has a picture for.
  const fs::path folder = app::TextureDir() / "test pack";
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path file = folder / gpu::pack::PngName(16, 16, HashOf(with_file));
  gpu::pack::WritePngLater(file, 32, 32, std::vector<uint8_t>(32 * 32 * 4, 0x80));
  gpu::pack::WaitForWrites();
  b->pack_library.Scan(app::TextureDir(), "dump");
  g_builtin_for = HashOf(with_file);
  EXPECT_EQ(BoundWidth(*b, with_file), 32u);  // the file
  g_builtin_for = HashOf(with_picture);
  EXPECT_EQ(BoundWidth(*b, with_picture), 4u);  // the game's picture
  const size_t mark = LogMark();
  EXPECT_EQ(BoundWidth(*b, redrawn), 64u);  // redrawn at 4x
  char line[96];
  std::snprintf(line, sizeof line, "texture: 16x16 picture %016llx redrawn at 4x", (unsigned long long)HashOf(redrawn));
  EXPECT_EQ(CountSince(mark, line), 1u);
  // A pack file claiming a picture larger than any pack may hold: refused before it is read,
  // with its line, and the game's own texture drawn.
  gpu::TextureDesc huge = Texture(0xFFA0B0C0);
  const fs::path big = folder / gpu::pack::PngName(16, 16, HashOf(huge));
  {
    const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                 0, 0, 0x9C, 0x40, 0, 0, 0x9C, 0x40, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    std::ofstream(big, std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  }
  b->pack_library.Scan(app::TextureDir(), "dump");
  const size_t before = LogMark();
  EXPECT_EQ(BoundWidth(*b, huge), 16u);
  EXPECT_EQ(CountSince(before, "is not a PNG or DDS file the renderer takes"), 1u);
  // Equal bytes and description: the same replacement, not made again.
  gpu::State s{};
  gpu::DrawTextures t{};
  t.Reset(0);
  ID3D12Resource* first = b->BindGuestTexture(s, 0, with_file, gpu::Format(with_file.format), t);
  EXPECT_EQ(b->BindGuestTexture(s, 0, twin, gpu::Format(twin.format), t), first);
  // F8 (the pack switch): the game's own texture.
  gpu::g_pack_off = true;
  EXPECT_EQ(BoundWidth(*b, with_file), 16u);
  gpu::g_pack_off = false;
  b->Submit(true);
  b->pack_library.Scan(fs::path(), "dump");
  fs::remove_all(folder, ec);
}

TEST(Packs, ALinearTextureKeepsItsOwnPictureForItsBytes) {
  Output output;
  gpu::D3D12Backend* b = d3d12test::Shared();
  ASSERT_TRUE(b);
  Hooks hooks;
  gpu::pack::g_builtin_contents = Contents;
  g_contents_calls = 0;
  gpu::TextureDesc d = Texture(0xFF112233, true);
  EXPECT_EQ(BoundWidth(*b, d), 8u);
  EXPECT_EQ(g_contents_calls, 1);
  // Rewritten with the same bytes (uploaded again): the picture made before, without a call.
  gpu::MarkDirty(d.data, 16 * 16 * 4);
  b->Present(gpu::Surface{});
  EXPECT_EQ(BoundWidth(*b, d), 8u);
  EXPECT_EQ(g_contents_calls, 1) << "asked again for bytes it had a picture for";
  // With other bytes: asked again.
  kernel::g_base[d.data] ^= 1;
  b->Present(gpu::Surface{});
  EXPECT_EQ(BoundWidth(*b, d), 8u);
  EXPECT_EQ(g_contents_calls, 2);
  b->Submit(true);
}

// A pipeline list written by hand: the 8 header bytes and the records.
void WriteList(const fs::path& p, uint32_t magic, uint32_t size, const std::vector<gpu::PsoKey>& keys) {
  std::ofstream out(p, std::ios::binary);
  const uint32_t h[2] = {magic, size};
  out.write(reinterpret_cast<const char*>(h), 8);
  for (const gpu::PsoKey& k : keys) out.write(reinterpret_cast<const char*>(&k), sizeof k);
  out.write("cut", 3);
}

TEST(PipelineLists, HeaderRecordsAndWorkers) {
  const fs::path p = d3d12test::TempDir("lists") / "pipelines.bin";
  gpu::PsoKey a{}, b{}, bad{};
  a.targets = 1, a.format = 87;
  b.targets = 1, b.format = 87, b.z_enable = 1;
  bad.samples = 6;
  bool usable = false;
  WriteList(p, 0x314C5041, 192, {a, b, a, bad});
  std::vector<gpu::PsoKey> keys = gpu::ReadPipelineList(p, usable, "the list");
  EXPECT_TRUE(usable);
  ASSERT_EQ(keys.size(), 3u);  // a key listed twice comes twice (the warm-up makes it once)
  EXPECT_EQ(std::memcmp(&keys[1], &b, sizeof b), 0);
  WriteList(p, 0x314C5041, 128, {a});
  EXPECT_TRUE(gpu::ReadPipelineList(p, usable, "the list").empty());
  EXPECT_FALSE(usable);
  WriteList(p, 0x314C5041, 192, {});
  EXPECT_TRUE(gpu::ReadPipelineList(p, usable, "the list").empty());
  EXPECT_TRUE(usable);  // a header without records is a list
  struct Case {
    unsigned threads, workers;
  } cases[] = {{0, 1}, {1, 1}, {2, 1}, {6, 3}, {8, 4}, {16, 4}};
  for (const Case& c : cases) EXPECT_EQ(gpu::SeedWorkers(c.threads), c.workers) << c.threads;
}

}  // namespace
