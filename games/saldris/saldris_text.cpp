// Saldris's text lookups, guarded against being asked before the game has loaded its text
// banks (no text and a warning instead of a read of a missing table); they feed the translation
// subtitles and the companion's name texts. Test aids: SALDRIS_TEST_NO_TEXT refuses that many
// first lookups, SALDRIS_TEXT_TRACE counts the texts looked up. And the loading screen's end,
// run under the game's own lock so that it cannot overlap the other user of its data.
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "app/log.h"
#include "common/clock.h"
#include "kernel/kernel.h"
#include "saldris/saldris.h"
#include "saldris/saldris_guest.h"

namespace saldris {

namespace {

using logx::Level;
using u32 = uint32_t;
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
