// Quennet's small hooks: the record's pad, file-opened and in-menus hooks, the cheats of each
// frame, the PC fix's button layout brought over, four routines of the game's Direct3D library
// answered here, and the hero choice (every hero in a completed level, and the environment's
// forced heroes for testing).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "app/cfg/cfg.h"
#include "bindings/data.h"
#include "common/cheat_list.h"
#include "input/pad.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "quennet/quennet.h"
#include "quennet/quennet_progress.h"
#include "text/text.h"

namespace quennet {

namespace {

using logx::Level;
using u32 = uint32_t;

// FileOpened sets this, and InMenus and CheatsFrame read it. It starts false, so the game counts
// as in a level until a front-end file is opened.
std::atomic<bool> g_front_end{false};

// Memory that is not committed reads as 0, which a caller can't tell from a stored 0; in
// CheatsFrame that 0 then fails PlayerRecord's range test.
u32 Load(u32 a) { return guest::Committed(a, 4) ? x86_load32(kernel::g_base, a) : 0; }
void Store(u32 a, u32 v) {
  if (guest::Committed(a, 4)) x86_store32(kernel::g_base, a, v);
}

}  // namespace

// --- The record's hooks --------------------------------------------------------------------------------

void Pad(int port, input::Pad& pad) {
  // The pad is emptied before SkipPress, so SkipPress sees no buttons from a second controller
  // that is switched off.
  if (port == 1 && !g_second_controller) pad = input::Pad{};
  SkipPress(port, pad);
}

void FileOpened(const char* guest_path) {
  const std::string path = text::Lower(guest_path ? guest_path : "");
  AchievementsFile(path);
  LangFile(path);
  static constexpr char kGame[] = "\\data\\game\\";
  const size_t at = path.find(kGame);
  // A path that is not an .scx below the game folder leaves the flag as it was. The length is
  // tested first because size() - 4 would wrap on a shorter path.
  if (at == std::string::npos || path.size() < 4 || path.compare(path.size() - 4, 4, ".scx") != 0) return;
  // sizeof counts the closing zero, hence the 1. For "d:\data\game\dad\x.scx", at is 2, folder is
  // 13 and slash is 16, so the name compared is "dad".
  const size_t folder = at + sizeof kGame - 1;
  const size_t slash = path.find('\\', folder);
  if (slash == std::string::npos) return;
  const bool front_end = path.compare(folder, slash - folder, "dad") == 0 && slash - folder == 3;
  if (g_front_end.exchange(front_end) != front_end)
    logx::Write(Level::Detail, "quennet: %s", front_end ? "front end" : "in a level");
}

bool InMenus() { return g_front_end.load(); }

// --- Cheats --------------------------------------------------------------------------------------------

namespace {

struct Cheat {
  // Points at the setting itself, so a change made during play is picked up on the next frame.
  const bool* setting;
  const char* name;
  u32 bit;
};
const Cheat kCheats[] = {
    {&g_cheat_invulnerable, "Invulnerable", 0x04},
    {&g_cheat_missiles, "InfiniteMissiles", 0x08},
    {&g_cheat_devastating, "AlwaysDevastating", 0x10},
    {&g_cheat_perfect, "PerfectMode", 0x20},
};
constexpr u32 kFlagsOffset = 0x634;
// The cheat bits set by the last pass. Without it a cheat switched off could not be told from a
// flag the game set itself, and its bit would stay on.
u32 g_applied = 0;  // the game's frame thread's

const games::CheatList& EnvironmentCheats() {
  static const games::CheatList list("QUENNET_CHEATS");
  return list;
}

// The range runs from 64 KB to the last byte below 64 MB, which turns away a null pointer and
// Load's 0 for missing memory.
bool PlayerRecord(u32 a) { return a >= 0x10000 && a <= 0x3FFFFFF; }

}  // namespace

void CheatsFrame(X86Context&) {
  if (g_front_end.load()) return;
  u32 wanted = 0;
  for (const Cheat& c : kCheats)
    if (*c.setting || EnvironmentCheats().Has(c.name)) wanted |= c.bit;
  // Bits set earlier and no longer wanted. With 0x0C applied and 0x08 wanted, drop is 0x04, and
  // flags of 0x0D become (0x0D | 0x08) & ~0x04 = 0x09; the game's own 0x01 stays.
  const u32 drop = g_applied & ~wanted;
  if (wanted == 0 && drop == 0) {
    g_applied = 0;
    return;
  }
  for (u32 player = 0; player < 2; ++player) {
    const u32 record = Load(games::data::kPlayerRecords + 4 * player);
    if (!PlayerRecord(record)) continue;
    const u32 at = record + kFlagsOffset;
    // A pointer inside the range can still lead to pages that are not there, and the load below
    // has no check of its own.
    if (!guest::Committed(at, 4)) continue;
    const u32 flags = x86_load32(kernel::g_base, at);
    const u32 now = (flags | wanted) & ~drop;
    if (now != flags) x86_store32(kernel::g_base, at, now);
  }
  if (wanted != g_applied) logx::Write(Level::Detail, "quennet: cheats now %02X (QuennetFix.ini [Cheats])", wanted);
  g_applied = wanted;
}

// --- The PC fix's button layout ------------------------------------------------------------------------

void ImportControls(const IniGetter& get) {
  struct Slot {
    const char* name;
    const char* key;
  };
  // The left name is the key in the fix's [GamepadButtons] section, the right one the key of the
  // row in the "controls" settings.
  static constexpr Slot kSlots[] = {{"SpeedAttack", "a"},
                                    {"PhysicalAttack", "b"},
                                    {"Parry", "x"},
                                    {"FierceAttack", "y"},
                                    {"Action", "black"},
                                    {"JumpBack", "white"},
                                    {"RangedAttack", "left_trigger"},
                                    {"KillingMove", "right_trigger"}};
  constexpr int kNamed = 10;  // the host controls by name, without "none"
  std::string summary;
  for (const Slot& slot : kSlots) {
    const std::string* value = get("GamepadButtons", slot.name);
    if (!value) continue;
    const cfg::Desc* row = app::FindRow("controls", slot.key);
    if (!row) continue;
    int found = -1;
    // The position in the row's choices is the value that gets selected, so the search keeps the
    // index and stops at the first match.
    for (int j = 0; j < kNamed && j < static_cast<int>(row->choices.size()) && found < 0; ++j)
      if (text::SameLetters(*value, row->choices[static_cast<size_t>(j)])) found = j;
    if (found < 0) {
      logx::Write(Level::Warning, "quennet: %s on \"%s\" can't be brought over, it keeps its own button", slot.name,
                  value->c_str());
      continue;
    }
    // Reached only with a name that matched, so an unknown or absent button leaves the player's
    // present choice alone.
    cfg::SelectChoice(*row, found);
    summary += std::string(" ") + slot.name + "=" + row->choices[static_cast<size_t>(found)];
  }
  if (!summary.empty())
    logx::Write(Level::Info, "quennet: Quennet Fix's button layout brought over:%s", summary.c_str());
}

// --- The game's Direct3D routines answered here --------------------------------------------------------

u32 RunPushBuffer(X86Context&, const kernel::Args& a) {
  static std::atomic<int> lines{0};
  const u32 object = a[0], fixup = a[1];
  // A null object is logged with zeros instead of reading the words at 4 and 8. The count keeps a
  // routine that may run often to eight log lines.
  if (lines.fetch_add(1) < 8)
    logx::Write(Level::Detail, "quennet: RunPushBuffer %08X fixup %08X (data %08X size %08X)", object, fixup,
                object ? Load(object + 4) : 0, object ? Load(object + 8) : 0);
  return 0;
}

u32 NoWork(X86Context&, const kernel::Args&) { return 0; }

// The callback runs at once, inside this call, with the context as its single argument; nothing is
// queued for later. A null callback is skipped.
u32 RunCallback(X86Context& ctx, const kernel::Args& a) {
  const u32 callback = a[1], context = a[2];
  if (callback) kernel::CallGuest(ctx, callback, &context, 1);
  return 0;
}

// The game's routine at kPixelShaderHolder takes a holder, not the program itself, so the
// program's address is put at offset 8 of a small guest block and that block is passed. Program 0
// is passed on as 0.
u32 SetPixelShaderProgram(X86Context& ctx, const kernel::Args& a) {
  const u32 program = a[0];
  u32 arg = 0;
  if (program) {
    // Allocated on the first call that has a program, then reused, so the block holds just the
    // latest program. A failed allocation is not tried again, and later programs are passed as 0
    // too.
    static const u32 holder = mem::AllocSystem(16, 16);
    if (holder) {
      x86_store32(kernel::g_base, holder + 8, program);
      arg = holder;
    } else {
      static std::atomic<bool> logged{false};
      if (!logged.exchange(true))
        logx::Write(Level::Warning, "quennet: no guest memory for the pixel shader's holder; programs are set as none");
    }
  }
  return kernel::CallGuest(ctx, games::data::kPixelShaderHolder, &arg, 1);
}

// --- The hero choice -----------------------------------------------------------------------------------

namespace {

// Thirteen bits, one for each level from 0 to 12.
constexpr u32 kLevelBits = 0x1FFF;
constexpr int kLevels = 13;

const char* HeroName(u32 hero) { return hero < progress::kHeroCount ? progress::kHeroes[hero] : "?"; }

// The completed levels of every save record, once the pages holding them are there.
bool Completed(u32 level) {
  // The loads below are unguarded, so both ends of the progress data must be committed first.
  if (!mem::IsCommitted(games::data::kProgressFirst) || !mem::IsCommitted(games::data::kProgressLast)) return false;
  const uint8_t* base = kernel::g_base;
  u32 m = x86_load32(base, games::data::kHeroRecords) | x86_load32(base, games::data::kLastLevelMask);
  // Eight records of 60 bytes; two words of each are merged, at 4 and 60 for the first record, at
  // 64 and 120 for the second.
  for (u32 i = 0; i < 8; ++i)
    m |= x86_load32(base, games::data::kHeroRecords + 4 + 60 * i) |
         x86_load32(base, games::data::kHeroRecords + 0x3C + 60 * i);
  // Other bits are cleared so that the comparison with the full mask is exact.
  m &= kLevelBits;
  // A level of 13 or more asks whether all thirteen are completed. With m = 0x0005, level 2 is
  // completed, level 1 is not, and level 13 is not.
  return level < static_cast<u32>(kLevels) ? (m >> level & 1) != 0 : m == kLevelBits;
}

// A hero index of the environment (0 to 8), or -1 when unset or out of range.
int HeroOf(const char* variable) {
  const char* v = std::getenv(variable);
  if (!v) return -1;
  const int h = std::atoi(v);
  return h >= 0 && h < progress::kHeroCount ? h : -1;
}

}  // namespace

void OfferedHero(X86Context& ctx, uint8_t* base, X86Function game) {
  const kernel::Args a(ctx);
  // The arguments are read before the game's routine runs, since it may change the registers and
  // stack they come from.
  const u32 hero = a[0], level = a[1], third = a[2];
  game(ctx, base);
  const u32 answer = ctx.eax;
  // Hero 2 on level 0 is answered 0 whatever the game said, and AllHeroes does not change that.
  if (level == 0 && hero == 2) {
    ctx.eax = 0;
    return;
  }
  // An answer of 2 needs no change. From level 9 up the third argument must be 0 as well, and
  // Completed comes last because it reads the save records.
  if (level != 0 && hero < progress::kHeroCount && answer != 2 && g_all_heroes && (level < 9 || third == 0) &&
      Completed(level)) {
    ctx.eax = 2;
    static std::atomic<int> lines{0};
    if (lines.fetch_add(1) < 40)
      logx::Write(Level::Detail, "quennet: %s offered for level %d (AllHeroes; the game said %u)", HeroName(hero),
                  static_cast<int>(level), answer);
  }
}

void LevelStart(X86Context& ctx, uint8_t* base, X86Function game) {
  // The environment is read at the first level start and kept for the rest of the run.
  static const int as = HeroOf("QUENNET_PLAY_AS"), as2 = HeroOf("QUENNET_PLAY_AS2");
  const int level = static_cast<int>(Load(games::data::kLevelNumber));
  // The heroes are written before the game's routine is called, so that it starts the level with
  // them.
  if (as >= 0) {
    const u32 was = Load(games::data::kPlayerHeroes);
    if (was != static_cast<u32>(as)) {
      Store(games::data::kPlayerHeroes, static_cast<u32>(as));
      logx::Write(Level::Detail, "quennet: level %d played as %s (QUENNET_PLAY_AS) instead of %s", level,
                  HeroName(static_cast<u32>(as)), HeroName(was));
    }
  }
  if (as2 >= 0) {
    // The second player's hero is the word after the first player's. The co-op byte is switched on
    // with it.
    Store(games::data::kPlayerHeroes + 4, static_cast<u32>(as2));
    if (guest::Committed(games::data::kCoopSwitch, 1)) kernel::g_base[games::data::kCoopSwitch] = 1;
    logx::Write(Level::Detail, "quennet: level %d in co-op, the second player as %s (QUENNET_PLAY_AS2)", level,
                HeroName(static_cast<u32>(as2)));
  }
  game(ctx, base);
}

}  // namespace quennet
