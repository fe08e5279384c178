// Belmark's sharper text: each text label the game draws into a small texture is drawn a second
// time at three (or two) times its size into a buffer of the port's, and the renderer shows that
// bigger picture in place of the game's texture while the texture still holds that label.
#include <atomic>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "app/log.h"
#include "belmark/belmark.h"
#include "gpu/backend.h"
#include "gpu/pack.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

namespace belmark {

namespace {

using logx::Level;

// 12 MB, the limit DrawLabel tests the enlarged picture against when it picks a scale.
constexpr uint32_t kBufferBytes = 0xC00000;
constexpr uint64_t kShadowBudget = 64ull << 20;
constexpr uint32_t kFontSize = 0x00029D70;
constexpr uint32_t kLinear32 = 0x12;

struct Shadow {
  // Width, height and pitch are those of the game's texture, not of the enlarged picture.
  uint32_t width = 0, height = 0, pitch = 0, scale = 0;
  // Hash of the game's texture bytes once the label was drawn; a different hash later means the
  // texture now holds something else.
  uint64_t hash = 0;
  std::vector<uint8_t> pixels;  // scale x height rows of scale x width BGRA pixels
};

// Guards the shadows, their order and their byte count. Keep expects its caller to hold it.
std::mutex g_lock;
std::map<uint32_t, Shadow> g_shadows;
std::deque<uint32_t> g_order;  // data addresses, oldest first
uint64_t g_shadow_bytes = 0;

bool g_tried = false, g_ready = false;
uint32_t g_scratch = 0, g_header = 0, g_rect = 0;
std::atomic<int> g_label_lines{0};

uint32_t Load(uint32_t a) {
  uint32_t v = 0;
  guest::Read32(a, v);
  return v;
}
void Store(uint32_t a, uint32_t v) { std::memcpy(guest::MutableAt(a), &v, 4); }
bool Readable(uint32_t a, uint64_t n) { return a > 0xFFFF && guest::Committed(a, n); }

// Puts a shadow in, replacing the one of the same texture, and drops the oldest past the budget.
void Keep(uint32_t data, Shadow shadow) {
  // The old entry leaves the map, the byte count and the order together, so a redrawn label counts
  // once and becomes the newest.
  const auto old = g_shadows.find(data);
  if (old != g_shadows.end()) {
    g_shadow_bytes -= old->second.pixels.size();
    g_shadows.erase(old);
    for (auto it = g_order.begin(); it != g_order.end(); ++it)
      if (*it == data) {
        g_order.erase(it);
        break;
      }
  }
  g_shadow_bytes += shadow.pixels.size();
  g_shadows[data] = std::move(shadow);
  g_order.push_back(data);
  // Stops at one entry, so the shadow just added survives even if it exceeds the budget alone.
  while (g_shadow_bytes > kShadowBudget && g_order.size() > 1) {
    const auto it = g_shadows.find(g_order.front());
    g_order.pop_front();
    if (it == g_shadows.end()) continue;
    g_shadow_bytes -= it->second.pixels.size();
    g_shadows.erase(it);
  }
}

// Supplies the enlarged picture for a texture about to be shown, or returns false so that no
// replacement is made.
bool Builtin(const gpu::pack::Contents& contents, gpu::pack::Image& image) {
  uint32_t data = 0;
  // Shadows are keyed by guest address, so the host pointer is turned back into one.
  if (contents.format != kLinear32 || !contents.bytes || !guest::GuestAddress(contents.bytes, data)) return false;
  std::lock_guard lock(g_lock);
  const auto it = g_shadows.find(data);
  if (it == g_shadows.end()) return false;
  const Shadow& s = it->second;
  // The size is compared before hashing, so the hash never reads past the contents.
  const uint64_t bytes = uint64_t{s.height} * s.pitch;
  if (s.width != contents.width || s.height != contents.height || contents.size < bytes ||
      WordHash(contents.bytes, bytes) != s.hash)
    return false;
  image = {};
  image.width = s.scale * s.width;
  image.height = s.scale * s.height;
  image.format = gpu::pack::kBgra8;
  image.levels.assign(1, s.pixels);
  return true;
}

bool Prepare() {
  if (g_tried) return g_ready;
  // Set before allocating, so a failure is remembered and warned about once.
  g_tried = true;
  g_scratch = mem::AllocHostPhysical(kBufferBytes, 4096);
  g_header = mem::AllocSystem(32, 16);
  g_rect = mem::AllocSystem(64, 16);
  g_ready = g_scratch && g_header && g_rect;
  if (!g_ready) logx::Write(Level::Warning, "belmark: no memory for the sharper text; the game's own is drawn");
  return g_ready;
}

// Rounds up to a multiple of 64; adding 60 is enough because the byte count is a multiple of 4. A
// width of 100 at scale 3 needs 1200 bytes and gets 1216.
uint32_t RowBytes(uint32_t w, uint32_t scale) { return (scale * 4 * w + 60) / 64 * 64; }

// The font's size through the game's own function.
void SetFontSize(X86Context& ctx, uint32_t font, uint32_t size) {
  // Both registers are put back afterwards, so the caller's context doesn't keep the arguments.
  const uint32_t ecx = ctx.ecx, eax = ctx.eax;
  ctx.ecx = font, ctx.eax = size;
  kernel::CallGuest(ctx, kFontSize, nullptr, 0);
  ctx.ecx = ecx, ctx.eax = eax;
}

}  // namespace

// Takes 8 bytes per step and the remainder one by one. Stored and compared hashes must both come
// from this function.
uint64_t WordHash(const uint8_t* p, uint64_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  uint64_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0x100000001B3ull;
  }
  for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

void InitText() {
  if (!g_sharp_text) return;
  gpu::pack::g_builtin_contents = Builtin;
  logx::Write(Level::Info, "belmark: text drawn at %ux (sharper text)", 3u);
}

// Lets the game draw its label as usual, then runs the same function again with an enlarged
// header, rectangle and font size, and keeps the result as a shadow. Where a check fails, the
// game's own label is all that is drawn.
void DrawLabel(X86Context& ctx, uint8_t* base, X86Function game) {
  if (!g_sharp_text || !Prepare()) {
    game(ctx, base);
    return;
  }
  const uint32_t header = ctx.eax, esp = ctx.esp;
  const uint32_t size_word = Readable(header, 20) ? Load(header + 16) : 0;
  const uint32_t format = Readable(header, 20) ? (Load(header + 12) >> 8) & 0xFF : 0;
  const uint32_t font = Load(esp + 4), rect = Load(esp + 12);
  // The size word packs width - 1 and height - 1 in 12 bits each and pitch / 64 - 1 in the top 8.
  // 0x0F01F0FF means 256 x 32 with a pitch of 1024.
  const uint32_t w = (size_word & 0xFFF) + 1, h = ((size_word >> 12) & 0xFFF) + 1,
                 pitch = ((size_word >> 24) + 1) * 64;
  const uint32_t data = size_word ? mem::VirtualFromPhysical(Load(header + 4) & 0x0FFFFFFF) : 0;
  const uint64_t bytes = uint64_t{h} * pitch;
  if (format != kLinear32 || size_word == 0 || !Readable(data, bytes) || !Readable(font, 8) || !Readable(rect, 8) ||
      !Readable(rect, 64)) {
    game(ctx, base);
    return;
  }
  // Hashed before the game draws, to tell whether the texture still held what its shadow shows.
  const uint64_t pre = WordHash(guest::At(data), bytes);
  // The second drawing must start from the registers as they were on entry, which the first
  // changes.
  const X86Context caller = ctx;
  game(ctx, base);
  const X86Context after = ctx;

  uint32_t scale = 3;
  // A side can't exceed 4096 in 12 bits, and 3 * 1365 = 4095. A 1024 x 512 label would need 18 MB
  // at scale 3 but 8 MB at scale 2, so it gets 2.
  if (w > 1365 || h > 1365 || uint64_t{RowBytes(w, 3)} * 3 * h > kBufferBytes) scale = 2;
  if (scale == 2 && (w > 2048 || h > 2048 || uint64_t{RowBytes(w, 2)} * 2 * h > kBufferBytes)) return;
  const uint32_t pitch_d = RowBytes(w, scale), rows = scale * h, row = scale * w * 4;
  uint8_t* buffer = guest::MutableAt(g_scratch);
  {
    std::lock_guard lock(g_lock);
    const auto it = g_shadows.find(data);
    bool reused = false;
    if (it != g_shadows.end()) {
      const Shadow& s = it->second;
      if (s.width == w && s.height == h && s.scale == scale && s.hash == pre) {
        // Starts from the earlier enlarged picture, so a label drawn on top of existing text keeps
        // that text. Otherwise the buffer starts cleared.
        for (uint32_t y = 0; y < rows; ++y) std::memcpy(buffer + size_t{y} * pitch_d, &s.pixels[size_t{y} * row], row);
        reused = true;
      }
    }
    if (!reused) std::memset(buffer, 0, size_t{pitch_d} * rows);
  }
  // All five words are copied and four replaced below, so the format word at +12 stays the game's.
  for (uint32_t i = 0; i < 5; ++i) Store(g_header + 4 * i, Load(header + 4 * i));
  Store(g_header, 0x00040001);
  Store(g_header + 4, mem::PhysicalFromVirtual(g_scratch));
  Store(g_header + 8, 0);
  Store(g_header + 16, (scale * w - 1) | ((scale * h - 1) << 12) | ((pitch_d / 64 - 1) << 24));
  for (uint32_t i = 0; i < 16; ++i) Store(g_rect + 4 * i, Load(rect + 4 * i));
  // The first two words are scaled; the other fourteen are passed on unchanged.
  Store(g_rect, Load(rect) * scale);
  Store(g_rect + 4, Load(rect + 4) * scale);

  const uint32_t record = Load(font), points = Readable(record, 8) ? Load(record + 4) : 0;
  if (record < 0x10000 || points < 1 || points > 400) {
    ctx = after;
    return;
  }
  const uint32_t size_arg = Load(esp + 8);
  X86Context again = caller;
  SetFontSize(again, font, scale * points);
  again.eax = g_header;
  // The second run reads its arguments from the same guest stack, so they are changed in place and
  // put back afterwards.
  Store(esp + 8, size_arg * scale);
  Store(esp + 12, g_rect);
  game(again, base);
  // The game goes on using this font, so its size must be restored.
  SetFontSize(again, font, points);
  Store(esp + 8, size_arg);
  Store(esp + 12, rect);
  ctx = after;

  // Hashed after the drawing, so that Builtin matches the texture as it now stands.
  Shadow shadow{w, h, pitch, scale, WordHash(guest::At(data), bytes), std::vector<uint8_t>(size_t{row} * rows)};
  // Drops the padding at the end of each buffer row, as the shadow's rows are packed tightly.
  for (uint32_t y = 0; y < rows; ++y) std::memcpy(&shadow.pixels[size_t{y} * row], buffer + size_t{y} * pitch_d, row);
  {
    // Taken only for the update, so the lock isn't held while guest code runs.
    std::lock_guard lock(g_lock);
    Keep(data, std::move(shadow));
  }
  if (g_label_lines.fetch_add(1) == 0)
    logx::Write(Level::Detail, "belmark: sharper text: a %ux%u label drawn at %ux%u", w, h, scale * w, scale * h);
}

}  // namespace belmark
