// Saldris's own functions that lean on the console: its profiler, whose section stack overflows
// when the game runs on more threads and faster than on the console; the audio processor's
// sample counter it reads directly; and the level start, where a developer may pick any level
// from the environment (SALDRIS_LEVEL, SALDRIS_STREAM). And the game's text lookups, guarded
// against being asked before the game has loaded its text banks (no text and a warning instead of
// a read of a missing table), which feed the translation subtitles and the companion's name
// texts (test aids: SALDRIS_TEST_NO_TEXT refuses that many first lookups, SALDRIS_TEXT_TRACE
// counts the texts looked up); and the loading screen's end, run under the game's own lock so
// that it cannot overlap the other user of its data.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "app/log.h"
#include "common/clock.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "saldris/saldris.h"
#include "saldris/saldris_guest.h"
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

// --- Text lookups and the loading screen's lock ---------------------------------------------------

namespace saldris {

namespace {

using namespace guestio;

constexpr u32 kLoadingLock = 0x004BB400;
constexpr u32 kEnterSlot = 0x0016FFA4, kLeaveSlot = 0x0016FFA0;

bool Pretend() {
  static std::atomic<int> left{[] {
    const char* v = std::getenv("SALDRIS_TEST_NO_TEXT");
    return v ? std::atoi(v) : 0;
  }()};
  int n = left.load();
  while (n > 0)
    if (left.compare_exchange_weak(n, n - 1)) return true;
  return false;
}

void Early(u32 id) {
  static std::atomic<int> refused{0};
  if (refused.fetch_add(1) < 3)
    logx::Write(Level::Warning, "saldris: text %u asked for before the game's text is loaded: left empty", id);
}

void Trace(u32 id) {
  static const bool on = std::getenv("SALDRIS_TEXT_TRACE") != nullptr;
  if (!on) return;
  static std::mutex lock;
  static std::map<u32, unsigned> counts;
  static int64_t last = games::clock::SteadyMs();
  std::lock_guard<std::mutex> hold(lock);
  ++counts[id];
  const int64_t now = games::clock::SteadyMs();
  if (now - last <= 1000) return;
  std::string line;
  for (const auto& [text, n] : counts) line += std::to_string(text) + "x" + std::to_string(n) + " ";
  logx::Write(Level::Detail, "saldris: text lines %s", line.c_str());
  counts.clear();
  last = now;
}

// A text the game has: the subtitles and the companion see it; the companion may answer it.
void Answer(X86Context& ctx, uint8_t* base, X86Function game, u32 id, u32 pops) {
  Trace(id);
  TextShown(id);
  if (const u32 r = OrrickText(id, U32(ctx.esp))) {
    ctx.eax = r;
    ctx.esp += pops;
    return;
  }
  game(ctx, base);
}

void Refuse(X86Context& ctx, u32 id, u32 pops) {
  Early(id);
  ctx.eax = 0;
  ctx.esp += pops;
}

void CallLockFunction(X86Context& ctx, u32 slot) {
  const u32 function = U32(slot), lock = kLoadingLock;
  if (function != 0) kernel::CallGuest(ctx, function, &lock, 1);
}

thread_local bool t_ending = false, t_held = false;

}  // namespace

void TextLookup(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 id = U32(ctx.esp + 4), table = ctx.ecx;
  const bool loaded = U32(table) != 0 || U32(table + 4) != 0 || U32(table + 8) != 0;
  if (!Pretend() && loaded) return Answer(ctx, base, game, id, 8);
  Refuse(ctx, id, 8);
}

void TextLookupInBank(X86Context& ctx, uint8_t* base, X86Function game) {
  const u32 id = U32(ctx.esp + 4), bank = U32(ctx.esp + 8), table = ctx.ecx;
  const bool missing = Pretend() || (bank <= 2 && U32(table + 4 * bank) == 0 && U32(table) == 0);
  if (!missing) return Answer(ctx, base, game, id, 12);
  Refuse(ctx, id, 12);
}

void LoadingEnd(X86Context& ctx, uint8_t* base, X86Function game) {
  t_ending = true;
  game(ctx, base);
  const u32 eax = ctx.eax;
  if (t_held) CallLockFunction(ctx, kLeaveSlot);
  t_ending = false, t_held = false;
  ctx.eax = eax;
}

void LoadingLock(X86Context& ctx, uint8_t* base, X86Function game) {
  if (t_ending && !t_held) {
    const u32 arg = U32(ctx.esp + 4);
    CallLockFunction(ctx, kEnterSlot);
    PutU32(ctx.esp + 4, arg);
    t_held = true;
    LOG_LIMITED(1, Level::Detail, "saldris: loading screen ends under its lock");
  }
  game(ctx, base);
}

void UnderLoadingLock(X86Context& ctx, uint8_t* base, X86Function game) {
  CallLockFunction(ctx, kEnterSlot);
  game(ctx, base);
  const u32 eax = ctx.eax;
  CallLockFunction(ctx, kLeaveSlot);
  ctx.eax = eax;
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
