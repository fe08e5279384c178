// Belmark's button pictures: the game's atlas of Xbox button pictures found in guest memory once
// it is loaded, and written over with PlayStation, Nintendo or keyboard pictures.
#include <atomic>
#include <cstring>

#include "app/log.h"
#include "belmark/belmark.h"
#include "common/prompts.h"
#include "kernel/guest_view.h"
#include "kernel/memory.h"

namespace belmark {

namespace {

using logx::Level;
namespace prompts = games::prompts;

constexpr uint32_t kPage = 4096;
constexpr uint32_t kMarkOffset = 0x430, kMark = 0xFFA6B988;
constexpr uint64_t kAtlasHash = 0x7178A4C411F9481Bull;
// 4096 bytes, the same as kPage, so picture i of the atlas starts at atlas + i * kPage.
constexpr size_t kPictureBytes = 32 * 32 * 4;

// The atlas order, with each button's keyboard action.
struct Button {
  const char* name;
  int action;
};
constexpr Button kButtons[8] = {{"A", 5},     {"B", 6},      {"X", 7},   {"Y", 8},
                                {"WHITE", 10}, {"BLACK", 9}, {"LT", 11}, {"RT", 12}};

// PromptsFile sets the first when the atlas file is opened; PromptsFrame sets the second at its
// one attempt.
std::atomic<bool> g_loaded{false}, g_done{false};

uint64_t Fnv1a(const uint8_t* p, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// Returns the first page in the range, to excluded, that carries the mark and the hash, or 0. The
// single word is compared first because hashing every committed page would be slow.
uint32_t Scan(uint32_t from, uint32_t to) {
  for (uint64_t p = from; p < to; p += kPage) {
    const uint32_t page = static_cast<uint32_t>(p);
    if (!mem::IsCommitted(page)) continue;
    uint32_t word;
    std::memcpy(&word, guest::At(page + kMarkOffset), 4);
    // 0x7FFF is the last byte of eight pictures of 4096 bytes.
    if (word != kMark || !mem::IsCommitted(page + 0x7FFF)) continue;
    if (Fnv1a(guest::At(page), kPage) == kAtlasHash) return page;
  }
  return 0;
}

// The eight pictures of a style; a button without one keeps its Xbox picture.
int Pictures(uint8_t (&pics)[8][kPictureBytes], bool (&built)[8]) {
  // Fills pics and flags in built those that worked. A result of 0 tells PromptsFrame to leave the
  // atlas alone.
  const int family = prompts::Choose(g_button_pictures);
  if (family == prompts::kXbox) return 0;
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    gpu::pack::Image image;
    bool ok = false;
    if (family == prompts::kKeyboard) {
      const std::string label = prompts::KeyLabel(static_cast<keys::Action>(kButtons[i].action));
      ok = !label.empty() && prompts::KeyCap(label, prompts::kKeyCap128, image);
    } else {
      ok = prompts::Decode(family, kButtons[i].name, image);
    }
    built[i] = ok && prompts::Shrink(image, pics[i]);
    count += built[i];
  }
  if (count)
    logx::Write(Level::Info, "belmark: %s button pictures in the hints and menus",
                family == prompts::kKeyboard ? "keyboard" : prompts::FamilyName(family));
  return count;
}

}  // namespace

// Tries the 64 MB from 0x80000000 first, then an equally long range from 0x10000.
uint32_t FindAtlas() {
  if (const uint32_t atlas = Scan(0x80000000u, 0x84000000u)) return atlas;
  return Scan(0x10000u, 0x4010000u);
}

void PromptsFile(const char* path) {
  if (path && (std::strstr(path, "xboxdings.xpr") || std::strstr(path, "XBOXDINGS.XPR"))) g_loaded = true;
}

void PromptsFrame() {
  // g_loaded is tested first, so the one attempt isn't spent before the file was opened. The
  // exchange lets a single caller through, which matters as both Frame and PromptsCall come here.
  if (!g_loaded.load() || g_done.exchange(true)) return;
  if (g_button_pictures == prompts::kXbox) return;
  const uint32_t atlas = FindAtlas();
  if (!atlas) {
    logx::Write(Level::Warning, "belmark: the game's button pictures weren't found in memory; they stay the Xbox ones");
    return;
  }
  // Static because 32 KB is a lot for a stack; only the one caller let through above uses it.
  static uint8_t pics[8][kPictureBytes];
  bool built[8] = {};
  if (Pictures(pics, built) == 0) return;
  for (int i = 0; i < 8; ++i)
    if (built[i] && guest::Committed(atlas + i * kPage, kPictureBytes))
      std::memcpy(guest::MutableAt(atlas + i * kPage), pics[i], kPictureBytes);
  logx::Write(Level::Info, "belmark: button pictures written over at %08X", atlas);
}

// Swaps the pictures before the game's function runs, without waiting for the next Frame.
void PromptsCall(X86Context& ctx, uint8_t* base, X86Function game) {
  PromptsFrame();
  game(ctx, base);
}

}  // namespace belmark
