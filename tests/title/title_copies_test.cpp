// Black-box tests of copies, visibility tests, texture packs and the pipeline warm-up: the test
// port runs the title's copies and packs scenes (title_copies.h) through the console Direct3D
// library into the Direct3D 12 renderer (the tests' Vulkan driver and shader compiler), with
// settings, texture folders and cache files of each run's own. Three runs:
// - packs at render scale 1 with textures dumped: one PNG per pack hash, the 2D lines, a
//   visibility test of 10,000 pixels, and the pipeline list written;
// - the same again after the test put pack files in place (a picture of its own, a damaged file,
//   a link out of the texture folder) and rewrote a dump: the picture replaces its texture on
//   screen, the others keep theirs with their warnings, the dump stays byte for byte, and every
//   pipeline comes from the warm-up (no shader compiled in any second, the pipeline list
//   unchanged);
// - copies at render scale 2 with a foreign pipeline list and seed files that are damaged,
//   foreign or oversized: the copies read back, 10,000 pixels again, the files refused with
//   their lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gpu/d3d12/pipeline.h"
#include "gpu/d3d12/shader_seed.h"
#include "gpu/hash.h"
#include "gpu/pack.h"
#include "port_run.h"
#include "thread_modes.h"
#include "title_copies.h"

namespace fs = std::filesystem;
using namespace port_run;
using namespace title::copies;

namespace {

Picture ReadScene(const fs::path& log, uint32_t n) {
  wchar_t file[32];
  swprintf(file, 32, L"scene_%02u.raw", n);
  return ReadPicture(log / file);
}

// A pixel's colour (RGB, alpha not compared) within `tolerance` of `rgb`.
::testing::AssertionResult Near(const Picture& p, uint32_t x, uint32_t y, uint32_t rgb, int tolerance = 2) {
  const uint32_t v = p.At(x, y);
  for (int shift : {16, 8, 0}) {
    if (std::abs(int(v >> shift & 255) - int(rgb >> shift & 255)) > tolerance)
      return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << (v & 0xFFFFFF)
                                           << ", not " << rgb;
  }
  return ::testing::AssertionSuccess();
}

struct PortRun {
  fs::path root, log, bin;
  std::wstring line;
  DWORD code = 0xFFFFFFFF;
  std::string text;
};

fs::path Root(const std::string& name) { return RunsDir() / fs::path(name); }

// A path on the drive Z: as the Unix path it stands for, quoted.
std::wstring UnixPath(const fs::path& p) {
  std::wstring w = p.wstring().substr(2);
  for (wchar_t& c : w) c = c == L'\\' ? L'/' : c;
  return L"\"" + w + L"\"";
}

// A fresh run folder (PrepareRun) with the tests' compiler and `settings` added to its settings
// file; not started yet.
PortRun Prepare(const std::string& name, const wchar_t* mode, const std::string& settings) {
  PortRun r;
  r.root = Root(name);
  r.bin = r.root / L"bin";
  std::error_code ec;
  fs::remove_all(r.root, ec);
  // A link an earlier run made with the system's ln goes with the system's rm.
  // (Wine starts it without waiting for it to end.)
  if (fs::exists(r.root, ec)) StartAndWait(L"Z:\\bin\\rm -rf " + UnixPath(r.root), 10000);
  for (int i = 0; i < 100 && fs::exists(r.root, ec); ++i) Sleep(50);
  EXPECT_FALSE(fs::exists(r.root, ec)) << "the folder of an earlier run could not be removed";
  r.line = PrepareRun(fs::path(name).wstring(), mode, COPIES_COMPILER, r.log);
  std::ofstream(r.root / L"settings.toml", std::ios::app) << settings;
  return r;
}

// Runs the prepared port (again) with an empty log folder, drawing as `mode` says; with `capture`
// the frame begun by the first present is captured into the log folder's "captures".
void Start(PortRun& r, const ThreadMode& mode = kThreadModes[0], bool capture = false) {
  std::error_code ec;
  fs::remove_all(r.log, ec);
  fs::create_directories(r.log, ec);
  const wchar_t* every = capture ? L"1000" : nullptr;
  const bool started = StartAndWait(r.line, 180000, &r.code,
                                    {{L"TITLE_D3D_RENDERERS", L"real"}, {L"XBE_PERF", L"1"}, {L"XBE_LOG_ALL", L"1"},
                                     {L"XBE_RENDER_THREAD", mode.render_thread}, {L"XBE_PREP_THREAD", mode.prep_thread},
                                     {L"XBE_CAPTURE_EVERY", every}, {L"XBE_CAPTURE_START", capture ? L"0" : nullptr},
                                     {L"XBE_CAPTURE_DIR", capture ? L"captures" : nullptr}});
  EXPECT_TRUE(started) << "could not start TitlePort";
  if (!started) return;
  EXPECT_NE(r.code, DWORD(STILL_ACTIVE)) << "the port did not end";
  r.text = ReadText(r.log / L"titleport.log");
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The colour of texel (0, 0) of pack texture t.
uint32_t Texel0(uint32_t t) { return ((80 * t) & 255) << 16 | ((128 - 40 * t) & 255); }

// Seed files beside the program, as its developers would ship them: three seed shaders (a
// vertex and a pixel shader, and one that does not compile) and a pipeline of the first two
// that the scenes never draw.
// A shader's key, as the renderer names shaders (its profile, entry and text hashed in turn), and
// the name of its file in the shader cache.
uint64_t ShaderKey(const std::string& text, const char* entry, const char* profile) {
  uint64_t h = gpu::Hash(profile, std::strlen(profile), gpu::kHashSeed);
  h = gpu::Hash(entry, std::strlen(entry), h);
  return gpu::Hash(text.data(), text.size(), h);
}
std::string CacheName(uint64_t key) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llX.dxbc", (unsigned long long)gpu::Hash(gpu::kCacheSalt, 17, key));
  return name;
}

constexpr char kSeedVertex[] = "float4 main(float4 p : ATTR0) : SV_Position { return p; }";
constexpr char kSeedPixel[] = "float4 main() : SV_Target { return float4(1, 0.5, 0, 1); }";
void WriteSeeds(const fs::path& bin) {
  FILE* f = _wfopen((bin / L"shaders.seed").c_str(), L"wb");
  ASSERT_TRUE(f);
  const uint32_t magic = gpu::kSeedMagic;
  std::fwrite(&magic, 4, 1, f);
  gpu::WriteSeedRecord(f, "main", "vs_5_0", kSeedVertex);
  gpu::WriteSeedRecord(f, "main", "ps_5_0", kSeedPixel);
  gpu::WriteSeedRecord(f, "main", "ps_5_0", "this is not HLSL");
  std::fclose(f);
  gpu::PsoKey k{};
  k.vs = ShaderKey(kSeedVertex, "main", "vs_5_0");
  k.ps = ShaderKey(kSeedPixel, "main", "ps_5_0");
  k.attr_mask = 1;
  k.attrs[0] = DXGI_FORMAT_R32G32B32A32_FLOAT;
  k.topology = 2;
  k.targets = 1;
  k.format = DXGI_FORMAT_B8G8R8A8_UNORM;
  k.write_mask = 15;
  k.samples = 1;
  const uint32_t header[2] = {0x314C5041, 192};
  std::ofstream out(bin / L"pipelines.seed", std::ios::binary);
  out.write(reinterpret_cast<const char*>(header), 8);
  out.write(reinterpret_cast<const char*>(&k), sizeof k);
}

constexpr char kScale1[] = "[display]\nwidth = 640\nheight = 480\nrender_percent = 100\n";

class Packs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    first_ = new PortRun(Prepare("packs", L"mode_packs", std::string(kScale1) + "[textures]\ndump = true\n"));
    WriteSeeds(first_->bin);
    Start(*first_);
    *list_ = ReadText(first_->bin / L"shadercache" / L"pipelines.bin");
    // Which dump is which texture: texel (0, 0) tells.
    const fs::path dump = Root("packs") / L"bin" / L"textures" / L"dump";
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dump, ec)) {
      gpu::pack::Image image;
      if (!gpu::pack::ReadPng(e.path(), image) || image.levels.empty()) continue;
      const uint8_t* p = image.levels[0].data();
      const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      for (uint32_t t = 0; t < kPackTextures; ++t)
        if (rgb == Texel0(t)) (*dumps_)[t] = e.path();
    }
  }
  static void TearDownTestSuite() {
    delete first_;
    delete second_;
  }
  // The second run, once: pack files in place, one dump rewritten.
  static const PortRun& Second() {
    if (second_) return *second_;
    const fs::path textures = Root("packs") / L"bin" / L"textures";
    std::error_code ec;
    fs::create_directories(textures / L"pack", ec);
    // Texture 0: its dump with every colour inverted.
    gpu::pack::Image image;
    if (dumps_->count(0) && gpu::pack::ReadPng((*dumps_)[0], image)) {
      std::vector<uint8_t> rgba = image.levels[0];
      for (size_t i = 0; i < rgba.size(); i += 4)
        for (int c = 0; c < 3; ++c) rgba[i + c] = uint8_t(255 - rgba[i + c]);
      gpu::pack::WritePngLater(textures / L"pack" / (*dumps_)[0].filename(), image.width, image.height,
                               std::vector<uint8_t>(rgba));
      // Texture 2: a link to the same picture outside the texture folder.
      gpu::pack::WritePngLater(Root("packs") / L"outside.png", image.width, image.height, std::move(rgba));
      gpu::pack::WaitForWrites();
    }
    // Texture 1: a damaged file under its name.
    if (dumps_->count(1)) std::ofstream(textures / L"pack" / (*dumps_)[1].filename(), std::ios::binary) << "not a picture";
    if (dumps_->count(2)) {
      const fs::path link = textures / L"pack" / (*dumps_)[2].filename(), target = Root("packs") / L"outside.png";
      CreateSymbolicLinkW(link.c_str(), target.c_str(), 0);
      if (!fs::exists(link, ec)) {
        // Wine makes no links itself: the system's ln does, on the Unix paths of the drive Z:.
        StartAndWait(L"Z:\\bin\\ln -s " + UnixPath(target) + L" " + UnixPath(link), 10000);
        for (int i = 0; i < 100 && !fs::exists(link, ec); ++i) Sleep(50);
      }
      linked_ = fs::exists(link, ec);
      std::ofstream((*dumps_)[2], std::ios::binary) << "a dump the player changed";
    }
    second_ = new PortRun(*first_);
    Start(*second_);
    return *second_;
  }
  static PortRun* first_;
  static PortRun* second_;
  static std::map<uint32_t, fs::path>* dumps_;
  static std::string* list_;  // the pipeline list after the first run
  static bool linked_;
};
PortRun* Packs::first_ = nullptr;
PortRun* Packs::second_ = nullptr;
std::map<uint32_t, fs::path>* Packs::dumps_ = new std::map<uint32_t, fs::path>;
std::string* Packs::list_ = new std::string;
bool Packs::linked_ = false;

TEST_F(Packs, OneDumpPerHashAndItsTwoDimensionalLine) {
  const PortRun& r = *first_;
  EXPECT_EQ(r.code, 0u) << r.text;
  size_t files = 0;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(r.bin / L"textures" / L"dump", ec)) {
    ++files;
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.size(), std::string("16x16_0123456789abcdef.png").size()) << name;
    EXPECT_EQ(name.rfind("16x16_", 0), 0u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 6), 22u) << name;
  }
  // Four quads of three textures: the two with equal bytes have one hash.
  EXPECT_EQ(files, kPackTextures);
  ASSERT_EQ(dumps_->size(), kPackTextures) << "a dump does not hold its texture";
  for (auto& [t, path] : *dumps_)
    EXPECT_EQ(Count(r.text, "texture pack: drawn in 2D (HUD, menu, text): " + path.filename().string()), 1u) << t;
  EXPECT_EQ(Count(r.text, "bench: visible pixels 10000"), 1u) << r.text;
  // The original textures on screen.
  Picture p = ReadScene(r.log, kPacksScene);
  ASSERT_EQ(p.width, 640u);
  const uint32_t order[4] = {0, 0, 1, 2};
  for (uint32_t q = 0; q < 4; ++q) EXPECT_TRUE(Near(p, 128 * q + 4, 4, Texel0(order[q]))) << "quad " << q;
  // The seed: its two good shaders compiled into the cache, its pipeline made.
  EXPECT_NE(r.text.find("d3d12: warming up 0 pipelines from earlier runs and 1 from the seed, 3 seed shaders"),
            std::string::npos) << r.text;
  EXPECT_NE(r.text.find("d3d12: compiled 2 seed shaders in "), std::string::npos);
  EXPECT_NE(r.text.find(" s (0 were cached already)"), std::string::npos);
  EXPECT_NE(r.text.find("d3d12: warm-up made 1 pipelines in "), std::string::npos);
  for (const char* text : {kSeedVertex, kSeedPixel}) {
    const char* profile = text == kSeedVertex ? "vs_5_0" : "ps_5_0";
    const std::string name = CacheName(ShaderKey(text, "main", profile));
    EXPECT_TRUE(fs::exists(r.bin / L"shadercache" / name, ec)) << name;
  }
  // The pipeline list holds this run's pipelines.
  EXPECT_GT(fs::file_size(r.bin / L"shadercache" / L"pipelines.bin", ec), 8u);
  EXPECT_GT(PerSecondCounts(r.text, "psos").size(), 0u);
}

TEST_F(Packs, APackFileReplacesItsTextureAndBadFilesAreRefused) {
  const PortRun& r = Second();
  EXPECT_EQ(r.code, 0u) << r.text;
  ASSERT_EQ(dumps_->size(), kPackTextures);
  EXPECT_NE(r.text.find(" replacement files under "), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("texture pack: " + (*dumps_)[0].filename().string() + ", 16x16, "), std::string::npos)
      << r.text;
  EXPECT_EQ(Count(r.text, "is not a PNG or DDS file the renderer takes"), 1u);
  EXPECT_NE(r.text.find((*dumps_)[1].filename().string() + " is not a PNG or DDS file"), std::string::npos);
  Picture p = ReadScene(r.log, kPacksScene);
  ASSERT_EQ(p.width, 640u);
  // Both quads of texture 0 show the pack's picture; textures 1 and 2 their own.
  EXPECT_TRUE(Near(p, 4, 4, 0xFFFFFF ^ Texel0(0)));
  EXPECT_TRUE(Near(p, 132, 4, 0xFFFFFF ^ Texel0(0)));
  EXPECT_TRUE(Near(p, 260, 4, Texel0(1)));
  // A link in the pack folder to a picture outside the texture folder: not read.
  if (linked_) {
    EXPECT_TRUE(Near(p, 388, 4, Texel0(2))) << "a picture outside the texture folder was read";
    EXPECT_NE(r.text.find((*dumps_)[2].filename().string() + " lies outside the texture folder; not read"),
              std::string::npos);
  } else std::printf("no symbolic link could be made here: the link out of the texture folder is not tried\n");
  // A dump already there is left as it is.
  EXPECT_EQ(ReadText((*dumps_)[2]), "a dump the player changed");
  EXPECT_EQ(Count(r.text, "bench: visible pixels 10000"), 1u);
}

TEST_F(Packs, TheSecondRunTakesEveryPipelineFromTheWarmUp) {
  const PortRun& first = *first_;
  const PortRun& r = Second();
  ASSERT_GT(list_->size(), 8u);
  const long long listed = (long long)(list_->size() - 8) / 192;
  char line[128];
  std::snprintf(line, sizeof line, "d3d12: warming up %lld pipelines from earlier runs and 1 from the seed, 3 seed shaders",
                listed);
  EXPECT_NE(r.text.find(line), std::string::npos) << r.text;
  std::snprintf(line, sizeof line, "d3d12: warm-up made %lld pipelines in ", listed + 1);
  EXPECT_NE(r.text.find(line), std::string::npos) << r.text;
  EXPECT_EQ(r.text.find("some cached shaders were missing"), std::string::npos);
  // The seed shaders are in the cache now; the one that does not compile is tried again.
  EXPECT_NE(r.text.find("d3d12: compiled 0 seed shaders in "), std::string::npos);
  EXPECT_NE(r.text.find(" s (2 were cached already)"), std::string::npos);
  // The first run compiled and made them; the second compiled none. The per-second counts also
  // hold the pipelines of the renderer's own passes (the picture's blit at the first present),
  // which no list holds. That the draw path made none of its own shows in the warm-up line above
  // (every listed pipeline taken on by the warm-up, none by the draw path first) and in the list:
  // the draw path appends every pipeline it makes that the list lacks.
  long long first_psos = 0, first_shaders = 0;
  for (long long v : PerSecondCounts(first.text, "psos")) first_psos += v;
  for (long long v : PerSecondCounts(first.text, "shaders")) first_shaders += v;
  EXPECT_GT(first_psos, 0);
  EXPECT_GT(first_shaders, 0);
  EXPECT_TRUE(ReadText(first.bin / L"shadercache" / L"pipelines.bin") == *list_)
      << "a pipeline was made on the draw path";
  const std::vector<long long> shaders = PerSecondCounts(r.text, "shaders");
  ASSERT_GT(shaders.size(), 0u);
  for (long long v : shaders) EXPECT_EQ(v, 0) << "a shader was compiled";
}

// A pipeline list or seed file written by hand: the header (or any 8 bytes) and records.
void WriteList(const fs::path& p, const void* header, const std::vector<gpu::PsoKey>& keys, size_t tail = 0) {
  std::ofstream out(p, std::ios::binary);
  out.write(static_cast<const char*>(header), 8);
  for (const gpu::PsoKey& k : keys) out.write(reinterpret_cast<const char*>(&k), sizeof k);
  for (size_t i = 0; i < tail; ++i) out.put('\x7F');
}

// A capture picture (a top-down 32-bit BMP) as a Picture; empty when it is not one.
Picture ReadBmp(const fs::path& file) {
  const std::string raw = ReadText(file);
  Picture p;
  int32_t w = 0, h = 0;
  uint16_t bits = 0;
  if (raw.size() < 54 || raw.compare(0, 2, "BM") != 0) return p;
  std::memcpy(&w, raw.data() + 18, 4);
  std::memcpy(&h, raw.data() + 22, 4);
  std::memcpy(&bits, raw.data() + 28, 2);
  if (w <= 0 || h >= 0 || bits != 32 || raw.size() != 54 + size_t(w) * size_t(-h) * 4) return p;
  p.width = uint32_t(w);
  p.height = uint32_t(-h);
  p.bgra.assign(raw.begin() + 54, raw.end());
  return p;
}

// On the game's thread, and on the render thread with its prep thread (the copies, the late
// read-backs and the visibility tests through its commands), the copies' frame captured.
class Copies : public ::testing::TestWithParam<ThreadMode> {};

TEST_P(Copies, AtScaleTwoInACapturedFrameWithDamagedListsBeside) {
  const ThreadMode& mode = GetParam();
  PortRun r = Prepare("copies_" + fs::path(mode.name).string(), L"mode_copies",
                      "[display]\nwidth = 1280\nheight = 960\nrender_percent = 100\n");
  const fs::path bin = r.bin;
  std::error_code ec;
  fs::create_directories(bin / L"shadercache", ec);
  const uint32_t header[2] = {0x314C5041, 192}, foreign[2] = {0x46464952, 192};
  WriteList(bin / L"shadercache" / L"pipelines.bin", foreign, {gpu::PsoKey{}});
  // The seed list: two keys no pipeline can have, one it can, many times over, and a cut record.
  gpu::PsoKey bad{}, worse{}, good{};
  bad.targets = 7;
  worse.samples = 3;
  good.targets = 1;
  good.format = 87;
  std::vector<gpu::PsoKey> keys(50003, good);
  keys[0] = bad;
  keys[1] = worse;
  WriteList(bin / L"pipelines.seed", header, keys, 100);
  std::ofstream(bin / L"shaders.seed", std::ios::binary) << "SSA0 not a seed file";
  Start(r, mode, true);
  EXPECT_EQ(r.code, 0u) << r.text;
  EXPECT_EQ(r.text.find("render thread: ") != std::string::npos, mode.render_thread[0] == L'1') << r.text;
  EXPECT_NE(r.text.find("render scale 2.000"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("pipelines.bin is not a pipeline list of this renderer; not used"), std::string::npos)
      << r.text;
  EXPECT_NE(r.text.find("pipelines.seed holds more than 50000 pipelines; the rest are not used"), std::string::npos);
  EXPECT_NE(r.text.find("d3d12: 2 records of the pipeline seed"), std::string::npos);
  EXPECT_NE(r.text.find("shaders.seed is not a shader seed file; not used"), std::string::npos);
  EXPECT_NE(r.text.find("warming up 0 pipelines from earlier runs and 1 from the seed, 0 seed shaders"),
            std::string::npos);
  // The list is started anew.
  EXPECT_EQ(ReadText(bin / L"shadercache" / L"pipelines.bin").substr(0, 8),
            std::string(reinterpret_cast<const char*>(header), 8));
  // B: blue, the green square of A at (32, 32), the yellow corner from memory at (0, 0).
  Picture p = ReadScene(r.log, kCopiesScene);
  ASSERT_EQ(p.width, 128u);
  EXPECT_TRUE(Near(p, 2, 2, 0xFFFF00));
  EXPECT_TRUE(Near(p, 12, 12, 0xFFFF00));
  EXPECT_TRUE(Near(p, 20, 20, 0x0000FF));
  EXPECT_TRUE(Near(p, 32, 32, 0x00FF00));
  EXPECT_TRUE(Near(p, 95, 95, 0x00FF00));
  EXPECT_TRUE(Near(p, 96, 95, 0x0000FF));
  EXPECT_TRUE(Near(p, 31, 40, 0x0000FF));
  EXPECT_TRUE(Near(p, 120, 120, 0x0000FF));
  EXPECT_EQ(Count(r.text, "bench: visible pixels 10000"), 1u) << r.text;

  // The capture: a line for each copy (from A's target, then from memory, both into B), and B's
  // picture right after the copy from A, at the host size (the yellow corner not in it yet).
  fs::path frame;
  for (auto& e : fs::directory_iterator(r.log / L"captures", ec))
    if (fs::exists(e.path() / L"frame.txt", ec)) frame = e.path();
  ASSERT_FALSE(frame.empty()) << "no frame captured\n" << r.text;
  const std::string lines = ReadText(frame / L"frame.txt");
  unsigned n = 0, from = 0, to = 0, from2 = 0, to2 = 0, n2 = 0;
  const size_t at = lines.find(" copy ");
  ASSERT_NE(at, std::string::npos) << lines;
  const size_t line = lines.rfind('\n', at) + 1;
  ASSERT_EQ(std::sscanf(lines.c_str() + line, "%4u copy %8X target to %8X\n%4u copy %8X memory to %8X", &n, &from, &to,
                        &n2, &from2, &to2),
            6)
      << lines;
  EXPECT_EQ(n2, n + 1);
  EXPECT_NE(from, from2);
  EXPECT_EQ(to, to2);
  char name[40];
  std::snprintf(name, sizeof name, "%04u_copy_", n + 1);
  Picture shot;
  for (auto& e : fs::directory_iterator(frame, ec))
    if (e.path().filename().string().rfind(name, 0) == 0) shot = ReadBmp(e.path());
  ASSERT_EQ(shot.width, 256u) << name << " in " << frame;
  ASSERT_EQ(shot.height, 256u);
  EXPECT_TRUE(Near(shot, 10, 10, 0x0000FF));
  EXPECT_TRUE(Near(shot, 70, 70, 0x00FF00));
  EXPECT_TRUE(Near(shot, 190, 190, 0x00FF00));
  EXPECT_TRUE(Near(shot, 200, 200, 0x0000FF));
}
INSTANTIATE_TEST_SUITE_P(Threads, Copies, ::testing::Values(kThreadModes[0], kThreadModes[2]),
                         [](const ::testing::TestParamInfo<ThreadMode>& i) { return fs::path(i.param.name).string(); });

}  // namespace
