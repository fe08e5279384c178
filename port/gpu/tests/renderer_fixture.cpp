/*
 * Builds what a renderer test draws with, from a window and a log down to guest memory and draw
 * states. The log, the window and guest memory are made on first use and kept for the whole
 * program, so tests share them and may call in whatever order they like. A guest object is a data
 * block plus a separate header holding the block's address; both are guest addresses, and
 * kernel::g_base is added to reach the bytes. ScreenState builds on StateFor, which asks
 * gpu::SurfaceSize for the viewport, so surfaces are made before states.
 */
#include "gpu/tests/renderer_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "app/window_internal.h"
#include "gpu/backend.h"
#include "gpu/texture.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

namespace fs = std::filesystem;

namespace rendertest {
namespace {

// The tests read detail and warning lines too, which the log writes only with XBE_LOG_ALL: set
// before anything is logged.
const bool g_log_all = (_putenv_s("XBE_LOG_ALL", "1"), true);

}  // namespace

fs::path TempDir(const char* name) {
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  fs::path p = fs::path(tmp) / (std::string("lanthorn_render_") + name + "_" + std::to_string(GetCurrentProcessId()));
  // A second call with the same name in one process empties the directory the first one returned.
  // Failure to remove is ignored, while failure to create throws.
  std::error_code ec;
  fs::remove_all(p, ec);
  fs::create_directories(p);
  return p;
}

bool MakeLink(const fs::path& link, const fs::path& target) {
  std::error_code ec;
  // The link counts as made once it resolves: fs::exists follows it, so the target has to exist
  // already.
  if (CreateSymbolicLinkW(link.c_str(), target.c_str(), 0x2 /* unprivileged */) && fs::exists(link, ec)) return true;
  using UnixName = char* (*)(const wchar_t*);
  auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Wine's kernel32 exports this function and Windows' does not, so on Windows a failed link ends
  // here.
  if (!unix_name) return false;
  auto quoted = [&](const fs::path& p) {
    // The returned name lives on the process heap and is freed below. The quotes keep a path with
    // spaces one argument.
    char* u = unix_name(p.c_str());
    if (!u) return std::wstring();
    std::wstring w = L"\"" + fs::path(u).wstring() + L"\"";
    HeapFree(GetProcessHeap(), 0, u);
    return w;
  };
  const std::wstring t = quoted(target), l = quoted(link);
  if (t.empty() || l.empty()) return false;
  // CreateProcessW may write into its command line, hence a mutable string. Wine maps Z: to the
  // Unix root by default.
  std::wstring line = L"Z:\\bin\\ln -s " + t + L" " + l;
  STARTUPINFOW si{sizeof(si)};
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi))
    return false;
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // The end of the started process is not taken as proof of the link: it is looked for up to 100
  // times, 50 ms apart, about 5 s.
  for (int i = 0; i < 100 && !fs::exists(link, ec); ++i) Sleep(50);
  return fs::exists(link, ec);
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

fs::path LogPath() {
  // Runs once, because another TempDir("log") would delete the open log's directory.
  static fs::path p = [] {
    fs::path f = TempDir("log") / "test.log";
    logx::Open(f.wstring());
    return f;
  }();
  return p;
}

size_t LogMark() {
  // Flushed first, so that lines still buffered fall before the mark. The mark is a byte offset,
  // which the binary read in ReadAll keeps exact.
  logx::Flush();
  return ReadAll(LogPath()).size();
}

std::string LogSince(size_t mark) {
  logx::Flush();
  std::string all = ReadAll(LogPath());
  return mark < all.size() ? all.substr(mark) : std::string();
}

size_t CountSince(size_t mark, const std::string& text) {
  std::string log = LogSince(mark);
  size_t n = 0;
  // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

bool ShellWindow() {
  // The outcome is kept, failure included, so a window that could not be made is not tried again.
  static bool made = [] {
    LogPath();
    std::string why;
    if (!app::CreateGameWindow(why)) return false;
    app::InitOverlay(app::Window());
    return true;
  }();
  return made && app::Window();
}

uint32_t GuestAlloc(uint32_t size) {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* why = nullptr;
    if (!mem::Init(&why)) {
      std::fprintf(stderr, "guest memory: %s\n", why ? why : "?");
      std::abort();
    }
  });
  // Rounded up to whole pages: 1 byte takes 4096, 4097 take 8192.
  uint32_t a = mem::AllocSystem((size + 4095) & ~4095u, 4096);
  if (!a) std::abort();
  return a;
}

uint8_t* GuestSurface::At(uint32_t x, uint32_t y) const {
  return kernel::g_base + pixels + uint64_t(y) * pitch + uint64_t(x) * bytes;
}

uint32_t GuestSurface::Word(uint32_t x, uint32_t y) const {
  uint32_t v;
  std::memcpy(&v, At(x, y), 4);
  return v;
}

uint16_t GuestSurface::Half(uint32_t x, uint32_t y) const {
  uint16_t v;
  std::memcpy(&v, At(x, y), 2);
  return v;
}

void GuestSurface::Fill(uint32_t word) const {
  uint32_t w, h;
  gpu::SurfaceSize(surface, w, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) std::memcpy(At(x, y), &word, 4);
}

GuestSurface MakeSurface(uint32_t width, uint32_t height, uint32_t code, uint32_t pitch, uint32_t extra) {
  GuestSurface s;
  s.bytes = gpu::Format(code).bits / 8;
  // Without a given pitch, 17 pixels of 4 bytes are 68 bytes and take a row of 128.
  s.pitch = pitch ? pitch : (width * s.bytes + 63) & ~63u;
  s.pixels = GuestAlloc(s.pitch * height + extra);
  uint32_t header = GuestAlloc(64);
  gpu::PixelContainerHeader h{};
  h.common = gpu::kTypeSurface | 1;
  h.data = s.pixels;
  h.format = code << gpu::kFormatCodeShift | 2 << gpu::kFormatDimensionShift;
  // Width and height are stored less one in 12 bits, the pitch as 64-byte units less one: 640x480
  // at 2560 gives 639, 479 and 39. A pitch therefore has to be a multiple of 64.
  h.size = (width - 1) | (height - 1) << 12 | (s.pitch / 64 - 1) << 24;
  std::memcpy(kernel::g_base + header, &h, sizeof h);
  s.surface = {header, s.pixels, h.format, h.size};
  return s;
}

uint32_t MakeTexture(uint32_t width, uint32_t height, uint32_t (*texel)(uint32_t, uint32_t), uint32_t code) {
  uint32_t log_w = 0, log_h = 0;
  while ((1u << log_w) < width) ++log_w;
  while ((1u << log_h) < height) ++log_h;
  const uint32_t data = GuestAlloc(width * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t v = texel(x, y);
      // Texels are placed 4 bytes apart, so `code` has to name a swizzled 32-bit format.
      std::memcpy(kernel::g_base + data + 4 * gpu::SwizzleOffset(x, y, 0, width, height, 1), &v, 4);
    }
  const uint32_t header = GuestAlloc(64);
  gpu::PixelContainerHeader h{};
  h.common = gpu::kTypeTexture | 1;
  h.data = data;
  h.format = 2u << gpu::kFormatDimensionShift | code << gpu::kFormatCodeShift | 1u << gpu::kFormatLevelsShift |
             log_w << gpu::kFormatUSizeShift | log_h << gpu::kFormatVSizeShift;
  std::memcpy(kernel::g_base + header, &h, sizeof h);
  return header;
}

uint32_t VertexBuffer(const void* data, size_t bytes) {
  const uint32_t at = GuestAlloc(uint32_t(bytes) + 16);
  std::memcpy(kernel::g_base + at, data, bytes);
  const uint32_t header = GuestAlloc(16);
  const uint32_t words[3] = {gpu::kTypeVertexBuffer | 1, at, 0};
  std::memcpy(kernel::g_base + header, words, sizeof words);
  return header;
}

gpu::State StateFor(const GuestSurface& colour, const GuestSurface* depth) {
  gpu::State s;
  s.colour_surface = colour.surface;
  // Registers are indexed by word, so byte offset 0x358 is entry 214.
  s.methods[0x358 >> 2] = 0x01010101;  // every channel written
  if (depth) {
    s.depth_surface = depth->surface;
    s.z_enable = 1;
    s.methods[0x354 >> 2] = 0x203;  // less or equal
    s.methods[0x35C >> 2] = 1;      // depth writes
  }
  uint32_t w, h;
  gpu::SurfaceSize(colour.surface, w, h);
  s.viewport = {0, 0, int32_t(w), int32_t(h), 0, 1};
  return s;
}

gpu::State ScreenState(const GuestSurface& g, uint32_t vb, const GuestSurface* depth) {
  gpu::State s = StateFor(g, depth);
  // These bits have to follow ScreenVertex's layout: position with rhw, diffuse, one coordinate
  // set, 28 bytes in all.
  s.vertex_handle = gpu::fvf::XYZRHW | gpu::fvf::Diffuse | 1u << gpu::fvf::TexCountShift;
  s.streams[0] = {vb, sizeof(ScreenVertex)};
  s.stages[0].color_op = 1;  // disable: the diffuse colour
  s.stages[0].alpha_op = 1;
  for (int i = 1; i < 4; ++i) s.stages[i].color_op = s.stages[i].alpha_op = 1;
  return s;
}

std::vector<ScreenVertex> Quad(float x0, float y0, float x1, float y1, float z, uint32_t diffuse) {
  const ScreenVertex a{x0, y0, z, 1, diffuse, 0, 0}, b{x1, y0, z, 1, diffuse, 1, 0}, c{x0, y1, z, 1, diffuse, 0, 1},
      d{x1, y1, z, 1, diffuse, 1, 1};
  // Both triangles run clockwise on a screen with y downwards, so culling treats them alike.
  return {a, b, c, b, d, c};
}

::testing::AssertionResult AllPixels(const GuestSurface& g, uint32_t w, uint32_t h, uint32_t word) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (g.Word(x, y) != word)
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << g.Word(x, y)
                                             << ", not " << word;
  return ::testing::AssertionSuccess();
}

Output::Output(int width, int height, bool wide) {
  app::Settings& s = app::Get();
  // Copied before the first change, since `s` refers to the live settings.
  saved = s;
  s.display.width = width;
  s.display.height = height;
  s.display.render_percent = 100;
  s.graphics.widescreen = wide;
  gpu::g_wide_targets = wide;
}

Output::~Output() {
  app::Get() = saved;
  gpu::g_wide_targets = false;
}

}  // namespace rendertest
