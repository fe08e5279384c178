// Saldris's own functions that lean on the console: its profiler, whose section stack overflows
// when the game runs on more threads and faster than on the console; the audio processor's
// sample counter it reads directly; and the level start, where a developer may pick any level
// from the environment (SALDRIS_LEVEL, SALDRIS_STREAM).
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>

#include "app/log.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "saldris/saldris.h"
#include "text/text.h"

namespace saldris {

namespace {

using logx::Level;
using u32 = uint32_t;

constexpr u32 kDepth = 0x006B181C;  // the section stack's depth, and the word after it
constexpr u32 kMaxDepth = 32;
constexpr u32 kProfilers[] = {0x006B1A08, 0x006B18B0};
constexpr u32 kSections = 20;
constexpr u32 kLevelSlot = 0x0017B7A4, kStreamSlot = 0x001D6378;

std::recursive_mutex g_profiler;

bool Load(u32 a, u32& v) { return guest::Read32(a, v); }
void Store(u32 a, u32 v) {
  if (guest::Committed(a, 4)) x86_store32(kernel::g_base, a, v);
}

// The guest bytes around a profiler object, 16 to a line.
void Dump(u32 object) {
  const u32 end = object | 0x40;
  for (u32 line = object - 64; line < end; line += 16) {
    std::string hex, chars;
    for (u32 i = 0; i < 16; ++i) {
      const u32 a = line + i;
      if (!mem::IsCommitted(a)) {
        hex += "?? ", chars += '.';
        continue;
      }
      const uint8_t b = kernel::g_base[a];
      char cell[4];
      std::snprintf(cell, sizeof cell, "%02X ", b);
      hex += cell;
      chars += b >= 32 && b <= 126 ? static_cast<char>(b) : '.';
    }
    logx::Write(Level::Detail, "saldris:   %08X  %s %s", line, hex.c_str(), chars.c_str());
  }
}

void CheckSection(u32 object) {
  bool known = false;
  for (u32 p : kProfilers) known |= p == object;
  u32 index = 0;
  if (!known || !Load(object + 16, index) || index < kSections) return;
  Store(object + 16, 0);
  static std::atomic<int> lines{0};
  const int n = lines.fetch_add(1);
  if (n < 3) logx::Write(Level::Detail, "saldris: profiler section %08X out of range, taken as 0", index);
  if (n == 0) Dump(object);
}

// Points a slot at the nearby name that ends in the wanted level code (`value`).
void Probe(u32 slot, const std::string& value) {
  u32 current = 0;
  Load(slot, current);
  const std::string old = kernel::ReadCString(current, 256);
  const size_t length = old.size();
  for (int i = -64; i <= 64; ++i) {
    const u32 at = slot + 4 * static_cast<u32>(i);
    u32 p = 0;
    if (!Load(at, p) || p < 0x00010000 || p >= 0x02000000) continue;
    const std::string name = kernel::ReadCString(p, 256);
    const size_t from = length >= 7 ? length - 7 : 0;
    if (name.size() + 7 <= length || from > name.size()) continue;
    if (!text::SameLetters(std::string_view(name).substr(from), value)) continue;
    logx::Write(Level::Detail, "probe: level slot %08X %s -> %s", slot, old.c_str(), name.c_str());
    Store(slot, p);
    return;
  }
  logx::Write(Level::Detail, "probe: level %s not found near %08X", value.c_str(), slot);
}

}  // namespace

// The caller pops the push's arguments: a skipped push only returns.
void ProfilerPush(X86Context& ctx, uint8_t* base, X86Function game) {
  std::lock_guard<std::recursive_mutex> hold(g_profiler);
  u32 depth = 0;
  if (!Load(kDepth, depth) || depth < kMaxDepth) return game(ctx, base);
  LOG_LIMITED(3, Level::Detail, "saldris: profiler stack full (%u), push skipped", depth);
  ctx.esp += 4;
}

void ProfilerPop(X86Context& ctx, uint8_t* base, X86Function game) {
  std::lock_guard<std::recursive_mutex> hold(g_profiler);
  u32 depth = 0;
  if (Load(kDepth, depth) && depth - 1 >= kMaxDepth) {
    LOG_LIMITED(3, Level::Detail, "saldris: profiler stack empty (%u), section 0 started", depth);
    Store(kDepth, 1);
    Store(kDepth + 4, 0);
  }
  game(ctx, base);
}

void ProfilerSection(X86Context& ctx, uint8_t* base, X86Function game) {
  std::lock_guard<std::recursive_mutex> hold(g_profiler);
  game(ctx, base);
}

void LevelStart(X86Context& ctx, uint8_t* base, X86Function game) {
  static const char* level = std::getenv("SALDRIS_LEVEL");
  static const char* stream = std::getenv("SALDRIS_STREAM");
  if (level) {
    Probe(kLevelSlot, level);
    Probe(kStreamSlot, stream ? stream : level);
  }
  game(ctx, base);
}

}  // namespace saldris

bool SALDRIS_ProfilerStart(X86Context& ctx, uint8_t*) {
  saldris::CheckSection(ctx.eax);
  return false;
}

bool SALDRIS_ProfilerEnd(X86Context& ctx, uint8_t*) {
  saldris::CheckSection(ctx.edi);
  return false;
}

// A 48 kHz sample clock from the first read.
bool SALDRIS_ApuSampleCounter(X86Context& ctx, uint8_t*) {
  static const auto start = std::chrono::steady_clock::now();
  const uint64_t us = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  ctx.eax = static_cast<uint32_t>(us * 48000u / 1000000u);
  return true;
}
