/*
 * Feeds the level statistics by redirecting calls, a handler pointer and routine starts in the
 * running game to hooks. PlayersInstall reads the settings, loads the names and writes the
 * patches. From then on a hook, reached directly or through an assembler stub, reads the game's
 * objects and hands plain values to the one StatsRecords object, which asks its own questions back
 * through GameStats. Hooks that stand in for a game function call it themselves, while stubs jump
 * on into it. The trace parts log tags, effects and enemy types and need the detail setting.
 */
#include "stats_hooks.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "coop.h"
#include "coop_rules.h"
#include "hud.h"
#include "level_end.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "mod_ini.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "players.h"
#include "plus.h"
#include "trace_rules.h"
#include "versus.h"

extern "C" {
// What the stubs hand over: the attack record the game holds in EDI at two damage calls, and
// the game routines the shield and fire stubs go on into.
uint32_t stats_pending_record = 0;
// Kept in memory because the stubs jump through them after popal, when every register already
// holds the game's value again. The jump leaves the game's return address on top of the stack, so
// the routine returns straight to the patched call site.
uint32_t stats_target_401650 = 0x401650, stats_target_4016B0 = 0x4016B0, stats_target_41A640 = 0x41A640;
// Only stores EDI and jumps, so the stack is untouched and StatsDamageHook finds the three
// arguments of the game's call where a direct call would have put them. A mov leaves the flags
// alone.
void stats_damage_stub();
// Works only where the enclosing function keeps an EBP frame: 8(%ebp) is its first argument,
// 12(%ebp) its second. The called routine's own arguments are not looked at.
void stats_shield_stub_a();
void stats_shield_stub_b();
// Stack offsets count what was pushed before: pushal 32 bytes, pushfl 4 and the pushed 0 another 4
// put the return address at 40 and the first argument, the enemy, at 44. One more push would shift
// every offset by 4.
void stats_burn_stub();
// The same count as in the burn stub, but the enemy is the third argument here: 44 is the first,
// 48 the second, 52 the third. The pushed 1 tells StatsBurnEntry that the fire came through the
// effect routine.
void stats_burn_effect_stub();
// Zero until PlayersInstall builds them. The trace stubs jump through these, so a stub may be
// hooked in only after its trampoline is known not to be 0.
uint32_t trace_tag_trampoline = 0, trace_effect_trampoline = 0;
void trace_tag_stub();
void trace_effect_stub();
}

// The stubs keep every register and the flags for the game; the shield stubs take the hit
// message record from the enclosing function's second argument.
asm(R"(
  .text
  .globl _stats_damage_stub
_stats_damage_stub:
    movl %edi, _stats_pending_record
    jmp _StatsDamageHook

  .globl _stats_shield_stub_a
_stats_shield_stub_a:
    pushal
    pushfl
    pushl 12(%ebp)
    call _StatsShieldEntry
    addl $4, %esp
    popfl
    popal
    jmp *_stats_target_401650

  .globl _stats_shield_stub_b
_stats_shield_stub_b:
    pushal
    pushfl
    pushl 12(%ebp)
    call _StatsShieldEntry
    addl $4, %esp
    popfl
    popal
    jmp *_stats_target_4016B0

  # (enemy, ...) -> the set-on-fire routine.
  .globl _stats_burn_stub
_stats_burn_stub:
    pushal
    pushfl
    pushl $0
    pushl 44(%esp)
    call _StatsBurnEntry
    addl $8, %esp
    popfl
    popal
    jmp *_stats_target_41A640

  # (object, data): the animation tag routine, through its trampoline.
  .globl _trace_tag_stub
_trace_tag_stub:
    pushal
    pushfl
    pushl 44(%esp)
    pushl 44(%esp)
    call _TraceTagEntry
    addl $8, %esp
    popfl
    popal
    jmp *_trace_tag_trampoline

  # (effect, a, target, b): the effect routine, through its trampoline.
  .globl _trace_effect_stub
_trace_effect_stub:
    pushal
    pushfl
    pushl 48(%esp)
    pushl 44(%esp)
    call _TraceEffectEntry
    addl $8, %esp
    popfl
    popal
    jmp *_trace_effect_trampoline

  # (a, b, enemy, ...) -> the effect routine.
  .globl _stats_burn_effect_stub
_stats_burn_effect_stub:
    pushal
    pushfl
    pushl $1
    pushl 52(%esp)
    call _StatsBurnEntry
    addl $8, %esp
    popfl
    popal
    jmp *_stats_target_401650
)");

namespace {

// The hooks call these addresses directly. That does not lead back into the hooks, because the
// patches change the call sites and the handler pointer, not the start of these functions.
constexpr uintptr_t kDamage = 0x40CF80, kMessage = 0x401780, kPickUpHandler = 0x43A080, kOwnerOf = 0x4019E0;
constexpr uintptr_t kStateNames = 0x561060;
constexpr int kStateNameEntries = 81;
PlayersSettings g_settings;

// Built on first use, so it does not depend on the start-up order of other globals. Lines go
// through "%s" because a name read from the game may hold a percent sign.
TraceRecords& Traces() {
  static TraceRecords traces([](const std::string& line) { ModLog("%s", line.c_str()); });
  return traces;
}

bool Counting();
void TraceEnemyTypeOf(uintptr_t enemy, int32_t type, int32_t life);

// CallGuarded hands its function a single pointer, so a guarded copy packs source, target and size
// here.
struct Copy {
  uintptr_t from;
  void* to;
  size_t size;
};

bool ReadGame(uintptr_t address, void* out, size_t size) { return ModReadBytes(address, out, size); }

// Object goes in and owner comes out through the same struct, again because CallGuarded passes one
// pointer only.
struct OwnerCall {
  uintptr_t object, owner;
};

// The game's owner of an object: a method, the object in ECX.
void CallOwner(void* data) {
  auto* c = static_cast<OwnerCall*>(data);
  uint32_t result;
  uint32_t fn = kOwnerOf;
  asm volatile("call *%2" : "=a"(result) : "c"(static_cast<uint32_t>(c->object)), "r"(fn) : "edx", "memory", "cc");
  c->owner = result;
}

// The way back from StatsRecords to the game: the rules ask through this interface and never touch
// an address themselves. Failed reads come back as false, 0, -1 or an empty string.
struct GameStats : StatsGame {
  uint32_t Now() override { return GetTickCount(); }
  bool Counting() override { return PlayersEnabled() && PlayersLevelStats().Run().running; }
  bool VersusLevel() override { return PlayersLevelStats().Run().versus; }
  bool Detail() override { return g_mod.detail; }
  bool TraceAllows() override { return TraceBudget(); }
  uintptr_t PlayerCharacter(int slot) override { return CoopPlayer(slot); }
  bool ReadLife(uintptr_t o, int32_t* life) override { return ModRead(o + 0x90, life); }
  bool ReadType(uintptr_t o, int32_t* type) override { return ModRead(o + 0x78, type); }
  // The marker is the upper half of the 32-bit type at +0x78. A type of 0x00630005 has marker
  // 0x63, which is 99, the value LiveEnemy turns away. It is read as a signed 16-bit number, so
  // 0xFFFF gives -1.
  bool ReadMarker(uintptr_t o, int32_t* marker) override {
    int16_t m = 0;
    if (!ModRead(o + 0x7A, &m)) return false;
    *marker = m;
    return true;
  }
  // A guarded call into the game's own code; when it fails the object counts as having no owner.
  uintptr_t OwnerOf(uintptr_t o) override {
    OwnerCall c = {o, 0};
    return CallGuarded(&CallOwner, &c) ? c.owner : 0;
  }
  // Follows character +0xD0 to the controller, then controller +4 to the current state record,
  // whose first word is the state. Any null or unreadable step before that gives -1.
  int32_t StateOf(int slot) override {
    uint32_t controller = 0, current = 0;
    int32_t state = -1;
    uintptr_t character = CoopPlayer(slot);
    if (!character || !ModRead(character + 0xD0, &controller) || !controller || !ModRead(controller + 4, &current))
      return -1;
    // A null current record means the state is taken from the controller's +0x10C. A record that
    // is set but unreadable does not fall back to that field; the result is then -1.
    if (current ? ModRead(current, &state) : ModRead(controller + 0x10C, &state)) return state;
    return -1;
  }
  // Searches the table from the start, 24 bytes an entry, with the state number first and the
  // name's address second. An entry without a name is passed over, and an unreadable entry ends
  // the search with an empty name.
  std::string StateName(int32_t state) override {
    for (int i = 0; i < kStateNameEntries; ++i) {
      uint32_t entry[2] = {};
      if (!ReadGame(kStateNames + 24 * i, entry, sizeof entry)) return std::string();
      if (static_cast<int32_t>(entry[0]) != state || !entry[1]) continue;
      // One byte more than the loop fills, so a name cut at 40 characters still ends in a zero.
      // Reading byte by byte also gets a short name that lies right before unreadable memory.
      char name[41] = {};
      for (size_t n = 0; n < 40 && ModRead(entry[1] + n, &name[n]) && name[n]; ++n) {
      }
      return name;
    }
    return std::string();
  }
  std::string HeroName(int slot) override {
    int hero = PlayersLevelStats().Player(slot).hero;
    return hero >= 0 && hero <= 8 ? CoopHeroName(hero) : std::string();
  }
  std::string PlayerName(int slot) override { return PlayersName(slot); }
  // The leading :: is needed; without it the method would call itself without end.
  void VersusNoteHit(int attacker, int target, bool knocked) override { ::VersusNoteHit(attacker, target, knocked); }
  void TraceEnemyType(uintptr_t enemy, int32_t type, int32_t life) override { TraceEnemyTypeOf(enemy, type, life); }
  void Log(const std::string& line) override { ModLog("%s", line.c_str()); }
};

// PlayersRecords keeps using this object, and calling Game() while building the records makes sure
// it exists first.
GameStats& Game() {
  static GameStats game;
  return game;
}

// An unreadable life comes back as 0, so callers cannot tell it from a real 0.
int32_t Life(uintptr_t character) {
  int32_t life = 0;
  return ModRead(character + 0x90, &life) ? life : 0;
}

// Returns -1 when there is no controller or it cannot be read, which keeps an unknown count apart
// from 0 shots.
int32_t ShotCount(uintptr_t character) {
  uint32_t controller = 0;
  int32_t shots = -1;
  if (!ModRead(character + 0xD0, &controller) || !controller || !ModRead(controller + 0x68, &shots)) return -1;
  return shots;
}

// The record holds at +0xC the address of three words: attacker, kind and damage. On false the
// caller's attack is left as it was.
bool AttackOf(uint32_t record, StatsAttack* attack) {
  uint32_t pointer = 0;
  uint32_t words[3] = {};
  if (!ModRead(record + 0xC, &pointer) || !pointer || !ReadGame(pointer, words, sizeof words)) return false;
  attack->attacker = words[0];
  attack->kind = static_cast<int32_t>(words[1]);
  attack->damage = static_cast<int32_t>(words[2]);
  return true;
}

// All three fields must be readable and fit: marker other than 99, bit 0x08000000 set at +0x8C,
// bit 0 clear at +0x5E8. A failed read counts as not live.
bool LiveEnemy(uintptr_t object) {
  int16_t marker = 0;
  uint32_t flags = 0;
  uint8_t gone = 0;
  return ModRead(object + 0x7A, &marker) && marker != 99 && ModRead(object + 0x8C, &flags) && (flags & 0x08000000) &&
         ModRead(object + 0x5E8, &gone) && !(gone & 1);
}

bool Counting() { return Game().Counting(); }

// The names an enemy object carries: printable names its words point at, or one level deeper.
void TraceEnemyTypeOf(uintptr_t enemy, int32_t type, int32_t life) {
  if (!Traces().EnemyTypeFirst(type)) return;
  std::string names;
  int found = 0;
  // Looks at the first 128 words of the object and stops at four names. In the log, +16+8 means
  // the word at +16 points to a block whose word at +8 points to the name.
  for (uint32_t offset = 0; offset <= 508 && found < 4; offset += 4) {
    uint32_t word = 0;
    char name[41];
    if (!ModReadDword(enemy + offset, &word) || !ModReadable(word, 41)) continue;
    // A word that points at text is taken as a name at once, and the continue keeps the text's own
    // bytes from being followed as addresses below.
    if (ModReadName(word, name)) {
      names += " +" + std::to_string(offset) + "=\"" + name + "\"";
      ++found;
      continue;
    }
    for (uint32_t inner = 0; inner <= 60 && found < 4; inner += 4) {
      uint32_t deeper = 0;
      if (ModReadDword(word + inner, &deeper) && ModReadable(deeper, 41) && ModReadName(deeper, name)) {
        names += " +" + std::to_string(offset) + "+" + std::to_string(inner) + "=\"" + name + "\"";
        ++found;
      }
    }
  }
  int32_t full = 0;
  uint32_t controller = 0;
  // The full life is a 16-bit field of the controller, unlike the 32-bit life of the object. The
  // line says "of 0" when it cannot be read.
  int16_t life16 = 0;
  if (ModRead(enemy + 0xD0, &controller) && controller && ModRead(controller + 0x48, &life16)) full = life16;
  ModLog("players: enemy type %X (level %s, life %d of %d):%s", static_cast<unsigned>(type),
         PlayersLevelStats().Run().levelId.c_str(), life, full, names.empty() ? " no names" : names.c_str());
}

const char* Counted(bool ok) { return ok ? "counted" : "NOT counted (code not as expected)"; }

}  // namespace

// Holds the defaults of PlayersSettings until PlayersInstall has run.
const PlayersSettings& PlayersGetSettings() { return g_settings; }

// Builds a fresh copy and leaves g_settings alone, so reading again changes nothing until the
// caller stores the result.
PlayersSettings PlayersReadSettings() {
  PlayersSettings s;
  s.enabled = ModIniGetInt("Players", "Enabled", 1) != 0;
  // Each row carries the address of its field, which serves both as the default given to
  // PlayersFraction and as the place for the result. A new fraction needs only a row with its
  // range.
  struct Fraction {
    const char* key;
    float* value;
    float lo, hi;
  } fractions[] = {{"TextScale", &s.textScale, 0.2f, 3.0f},   {"TableScale", &s.tableScale, 0.2f, 3.0f},
                   {"NameScale", &s.nameScale, 0.2f, 3.0f},   {"SummaryScale", &s.summaryScale, 0.2f, 3.0f},
                   {"SummaryY", &s.summaryY, 0.0f, 0.95f},    {"Shade", &s.shade, 0.0f, 1.0f}};
  for (const Fraction& f : fractions) {
    char text[32];
    ModIniGetString("Players", f.key, "", text, sizeof text);
    *f.value = PlayersFraction(text, *f.value, f.lo, f.hi);
  }
  s.headNames = ModIniGetInt("Players", "HeadNames", 1) != 0;
  s.hudNames = ModIniGetInt("Players", "HudNames", 0) != 0;
  s.scoreSummary = ModIniGetInt("Players", "ScoreSummary", 0) != 0;
  s.askWhoPlays = ModIniGetInt("Players", "AskWhoPlays", 1) != 0;
  s.multiplayerPage = ModIniGetInt("Players", "MultiplayerPage", 1) != 0;
  return s;
}

// One object for all hooks, tied on first use to GameStats and the level statistics.
StatsRecords& PlayersRecords() {
  static StatsRecords records(Game(), PlayersLevelStats());
  return records;
}

// Records and traces are reset together with the same flag, so both always speak of the same
// level.
void StatsResetLevelTables(bool recentHitsOnly) {
  PlayersRecords().ResetLevel(recentHitsOnly);
  Traces().LevelStart(recentHitsOnly);
}

bool TraceBudget() { return Traces().Budget(g_mod.detail); }

void TraceLevelSummary() { Traces().Summary(g_mod.detail); }

void TraceScript(uint32_t command, uint32_t address, uint32_t position) {
  if (!g_mod.detail || !Counting()) return;
  float at[3];
  // The position may not be a usable address. Its three floats, 12 bytes, are read only when
  // readable, and otherwise the trace gets a null pointer instead of the unset array.
  bool readable = ModReadable(position, 12) && ReadGame(position, at, sizeof at);
  Traces().Script(true, command, address, readable ? at : nullptr);
}

void StatsPollStates() { PlayersRecords().PollStates(); }
const std::map<int32_t, int32_t>& StatsKillsByType(int player) { return PlayersRecords().KillsByType(player); }
const std::map<int32_t, int32_t>& StatsCombosByState(int player) { return PlayersRecords().CombosByState(player); }

using DamageFn = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t);
using MessageFn = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using HandlerFn = uint32_t(__cdecl*)(uint32_t, uint32_t, uint32_t);

extern "C" {

// The game's code keeps its stack aligned to 4 bytes only, while GCC may count on 16, for instance
// for SSE values. The attribute realigns the stack on entry, so every function the game or a stub
// calls needs it.
__attribute__((force_align_arg_pointer)) void __cdecl TraceTagEntry(uint32_t object, uint32_t data) {
  if (!g_mod.detail || !Counting()) return;
  uint32_t tag = 0, owner = 0;
  char name[41];
  if (!ModReadDword(data + 4, &tag) || !ModReadable(tag, 41) || !ModReadName(tag, name)) return;
  int32_t type = -1;
  if (!ModReadDword(object + 0xB8, &owner) || !owner || !ModRead(owner + 0x78, &type)) type = -1;
  Traces().Tag(true, name, type, owner);
}

// The first argument is itself the address of the effect's name, whereas a tag's name hangs one
// pointer deeper, at data +4. An effect without a target is still traced, with type -1.
__attribute__((force_align_arg_pointer)) void __cdecl TraceEffectEntry(uint32_t effect, uint32_t target) {
  if (!g_mod.detail || !Counting()) return;
  char name[41];
  if (!ModReadable(effect, 41) || !ModReadName(effect, name)) return;
  int32_t type = -1;
  if (!target || !ModRead(target + 0x78, &type)) type = -1;
  Traces().Effect(true, name, type, target);
}

// Two call sites come here directly and two through stats_damage_stub. Only the latter bring an
// attack record, from which attacker and kind are noted before the damage itself is reported.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl StatsDamageHook(uint32_t target, uint32_t damage,
                                                                          uint32_t attacker) {
  uint32_t record = stats_pending_record;
  // Cleared before the game's function runs, so that a later or nested hit from a site without the
  // stub does not inherit this hit's record.
  stats_pending_record = 0;
  StatsRecords& records = PlayersRecords();
  uint32_t words[2] = {};
  if (record && ReadGame(record, words, sizeof words)) records.SetPendingAttack(words[0], static_cast<int32_t>(words[1]));
  // Without a target there is no life to read, but the game's function still runs and the records
  // still hear of the call, with both read flags false.
  if (!target) {
    uint32_t result = reinterpret_cast<DamageFn>(kDamage)(0, damage, attacker);
    records.Damage(0, static_cast<int32_t>(damage), attacker, false, 0, false, 0);
    return result;
  }
  int32_t before = 0, after = 0;
  // Life is read on both sides of the game's call, since the damage asked for need not equal the
  // life lost. The flags tell a real 0 from a failed read.
  bool beforeRead = ModRead(target + 0x90, &before);
  uint32_t result = reinterpret_cast<DamageFn>(kDamage)(target, damage, attacker);
  bool afterRead = ModRead(target + 0x90, &after);
  records.Damage(target, static_cast<int32_t>(damage), attacker, beforeRead, before, afterRead, after);
  return result;
}

__attribute__((force_align_arg_pointer)) void __cdecl StatsCreditKill(uint32_t player, uint32_t enemy) {
  PlayersRecords().CreditKill(static_cast<int>(player), enemy);
}

// The number is unsigned, so the one comparison drops negative values too: -1 arrives as
// 4294967295, while 0 to 3 go on to StatsCreditKill.
__attribute__((force_align_arg_pointer)) void __cdecl StatsCreditKillEntry(uint32_t player, uint32_t enemy) {
  if (player <= 3) StatsCreditKill(player, enemy);
}

// The game handles the message first, because the byte behind flagPointer and the receiver's state
// are wanted as the hit left them. The game's result is returned unchanged.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl StatsMessageHook(uint32_t receiver, uint32_t id,
                                                                           uint32_t record, uint32_t flagPointer,
                                                                           uint32_t sender) {
  uint32_t result = reinterpret_cast<MessageFn>(kMessage)(receiver, id, record, flagPointer, sender);
  if (id == 601 && record && sender) {
    StatsAttack attack;
    if (AttackOf(record, &attack)) {
      // The sender of the message takes the place of the attacker named in the record; kind and
      // damage stay the record's.
      attack.attacker = sender;
      // Starts at 1 so that a missing or unreadable flag does not pass for zero.
      uint8_t flag = 1;
      bool flagZero = flagPointer && ModRead(flagPointer, &flag) && flag == 0;
      PlayersRecords().AttackHit(receiver, flagZero, LiveEnemy(receiver), attack);
    }
  }
  return result;
}

// Runs before the game's routine, as the stub jumps there afterwards. Both shield stubs share it,
// and records with an id other than 601 are ignored.
__attribute__((force_align_arg_pointer)) void __cdecl StatsShieldEntry(uint32_t record) {
  uint32_t id = 0;
  StatsAttack attack;
  if (record && ModRead(record + 8, &id) && id == 601 && AttackOf(record, &attack)) PlayersRecords().ShieldBreak(attack);
}

// The igniter is found by route: directly at +0x850 of the enemy, or, through the effect routine,
// at +4 of the object that +0x8F8 points to.
__attribute__((force_align_arg_pointer)) void __cdecl StatsBurnEntry(uint32_t enemy, int viaEffect) {
  if (!enemy || !Game().Counting()) return;
  uint32_t igniter = 0;
  if (viaEffect) {
    uint32_t effect = 0;
    if (!ModRead(enemy + 0x8F8, &effect) || !effect || !ModRead(effect + 4, &igniter)) igniter = 0;
  } else if (!ModRead(enemy + 0x850, &igniter)) {
    igniter = 0;
  }
  // An address without 0x700 readable bytes is not taken for an object. The burn is still
  // recorded, with igniter 0.
  if (igniter && !ModReadable(igniter, 0x700)) igniter = 0;
  int32_t type = -1;
  if (!ModRead(enemy + 0x78, &type)) type = -1;
  PlayersRecords().Burn(enemy, type, igniter);
}

// Stands in for the game's message handler, so every path must call the game's one exactly once
// and return its result. Id 601 is only logged and id 213 counted; others pass straight through.
__attribute__((force_align_arg_pointer)) uint32_t __cdecl StatsPickUpHook(uint32_t a, uint32_t receiver,
                                                                          uint32_t record) {
  HandlerFn game = reinterpret_cast<HandlerFn>(kPickUpHandler);
  if (!Game().Counting()) return game(a, receiver, record);
  int32_t id = -1;
  if (!record || !ModRead(record + 8, &id)) id = -1;
  // Stays -1 when the receiver is none of the four players' characters; then nothing is logged or
  // counted.
  int k = -1;
  for (int i = 0; i < 4; ++i)
    if (receiver && CoopPlayer(i) == receiver) k = i;
  if (id == 601 && k >= 0) {
    StatsAttack attack;
    if (AttackOf(record, &attack)) {
      int32_t type = -1;
      if (!attack.attacker || !ModRead(attack.attacker + 0x78, &type)) type = -1;
      if (TraceBudget())
        ModLog("players: player %d hit by %08X type %X, kind %X, damage %d, life %d", k + 1,
               static_cast<unsigned>(attack.attacker), static_cast<unsigned>(type), static_cast<unsigned>(attack.kind),
               attack.damage, Life(receiver));
    }
    return game(a, receiver, record);
  }
  if (id != 213) return game(a, receiver, record);
  // Taken before the handler runs, as the pick-up's effect shows only in the difference: life 40
  // before and 65 after means 25 gained.
  int32_t lifeBefore = Life(receiver), shotsBefore = ShotCount(receiver);
  uint32_t result = game(a, receiver, record);
  float type = 0, amount = 0;
  int32_t source = -1;
  if (k >= 0 && ModRead(record + 0xC, &type) && ModRead(record + 0x10, &amount) && ModRead(record + 0x18, &source))
    PlayersRecords().PickUp(receiver, type, amount, source, lifeBefore, Life(receiver), shotsBefore,
                            ShotCount(receiver));
  return result;
}

// The jump at the routine's start has no trampoline, so the game's routine no longer runs and the
// flag has to be set here. That happens before the Counting test, because the game needs it
// outside counted levels too.
__attribute__((force_align_arg_pointer)) void __cdecl StatsLadderHook(uint32_t object) {
  uint32_t ladder = 0;
  if (!ModRead(object + 0xB8, &ladder) || !ladder) return;
  uint32_t flags = 0;
  if (ModRead(ladder + 0x5E8, &flags)) {
    flags |= 0x100;
    // Writing goes through CallGuarded, since a successful read does not prove that the address
    // can be written. Only bit 0x100 is added: flags of 0x1 become 0x101.
    Copy c = {reinterpret_cast<uintptr_t>(&flags), reinterpret_cast<void*>(static_cast<uintptr_t>(ladder + 0x5E8)), 4};
    CallGuarded([](void* d) {
      auto* c = static_cast<Copy*>(d);
      std::memcpy(c->to, reinterpret_cast<const void*>(c->from), c->size);
    }, &c);
  }
  if (!Game().Counting()) return;
  float at[3];
  if (!ReadGame(ladder + 0x30, at, sizeof at)) return;
  // Absent or unreadable players keep zeros here, so the present array must be asked before a
  // position is used.
  float positions[4][3] = {};
  bool present[4] = {};
  for (int i = 0; i < 4; ++i) present[i] = CoopPlayer(i) && ReadGame(CoopPlayer(i) + 0x30, positions[i], 12);
  PlayersRecords().Ladder(ladder, at, positions, present);
}

}  // extern "C"

// Runs once at start-up. With Enabled=0 it returns before any patch is written, and the game's
// code stays as it is.
void PlayersInstall() {
  g_settings = PlayersReadSettings();
  if (!g_settings.enabled) {
    ModLog("player names and statistics: off ([Players] Enabled=0)");
    return;
  }
  PlayersMergeAddFile();
  PlayersLoadNames();
  StatsReadLastGame();

  bool hud = HudInstallBannerHook();
  bool damage = true;
  // The &= tries every site even after one has failed, so a false result can mean that some of the
  // sites are patched.
  for (uint32_t site : {0x4031BCu, 0x43A1A9u})
    damage &= PatchCall(site, kDamage, reinterpret_cast<const void*>(&StatsDamageHook));
  // These two sites hold the attack record in EDI and need the stub. At the two sites above, EDI
  // is not known to hold one, so the stub must not be used there.
  for (uint32_t site : {0x404D12u, 0x404D5Bu})
    damage &= PatchCall(site, kDamage, reinterpret_cast<const void*>(&stats_damage_stub));
  bool pickUps = PatchDword(0x43BA33, kPickUpHandler, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&StatsPickUpHook)));
  bool hits = PatchCall(0x418758, kMessage, reinterpret_cast<const void*>(&StatsMessageHook));
  // Each stub goes on into one fixed routine, which must be the one its site called before;
  // swapping the two stubs would run the wrong routine.
  bool shieldA = PatchCall(0x41C941, 0x401650, reinterpret_cast<const void*>(&stats_shield_stub_a));
  bool shieldB = PatchCall(0x421A0C, 0x4016B0, reinterpret_cast<const void*>(&stats_shield_stub_b));
  const uint8_t ladderStart[] = {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x80, 0xB8, 0x00, 0x00, 0x00};
  bool ladders = PatchJump(0x45D910, ladderStart, sizeof ladderStart, reinterpret_cast<const void*>(&StatsLadderHook));
  bool fire = true;
  for (uint32_t site : {0x403111u, 0x405755u, 0x405DA2u, 0x41BDA2u})
    fire &= PatchCall(site, 0x41A640, reinterpret_cast<const void*>(&stats_burn_stub));
  // This site calls the effect routine instead of the set-on-fire routine and has the enemy as
  // third argument, hence its own stub.
  fire &= PatchCall(0x41FE01, 0x401650, reinterpret_cast<const void*>(&stats_burn_effect_stub));

  ModLog("players: kicks, speed and fierce attacks %s", Counted(hits));
  ModLog("players: shields broken %s", shieldA && shieldB ? "counted" : "NOT all counted");
  ModLog("players: pick-ups %s, ladders %s", pickUps ? "counted" : "NOT installed", ladders ? "counted" : "NOT installed");
  ModLog("players: enemies set on fire %s", fire ? "counted" : "NOT all counted");
  if (g_mod.detail) {
    // The trampoline's return address must lie right behind the replaced bytes: 5 bytes at
    // 0x45E280 lead to 0x45E285, and the 8 bytes at 0x401650 to 0x401658. Changing an array's
    // length means changing its address.
    const uint8_t tagStart[] = {0xA0, 0xB0, 0x5B, 0x5A, 0x00};
    const uint8_t effectStart[] = {0x83, 0xEC, 0x10, 0x53, 0x8B, 0x5C, 0x24, 0x20};
    trace_tag_trampoline = ModTrampoline(tagStart, sizeof tagStart, 0x45E285);
    // The && leaves the routine's start alone when there is no trampoline, as the stub would
    // otherwise jump to address 0.
    bool tags = trace_tag_trampoline &&
                PatchJump(0x45E280, tagStart, sizeof tagStart, reinterpret_cast<const void*>(&trace_tag_stub));
    // With this patch in place, stats_shield_stub_a and stats_burn_effect_stub also pass through
    // the effect trace, since both jump to 0x401650 itself.
    trace_effect_trampoline = ModTrampoline(effectStart, sizeof effectStart, 0x401658);
    bool effects = trace_effect_trampoline && PatchJump(0x401650, effectStart, sizeof effectStart,
                                                        reinterpret_cast<const void*>(&trace_effect_stub));
    ModLog("trace: animation tags %s", tags ? "written" : "NOT installed");
    ModLog("trace: effects %s", effects ? "written" : "NOT installed");
  }
  std::string names[4];
  for (int i = 0; i < 4; ++i) names[i] = PlayersHasName(i) ? PlayersName(i) : "-";
  // "active" speaks of the banner hook and the four damage sites only; the other counters report
  // their own state in the lines before.
  ModLog("player names and statistics: %s (names %s / %s / %s / %s, who is playing? %s)",
         hud && damage ? "active" : "NOT completely installed", names[0].c_str(), names[1].c_str(), names[2].c_str(),
         names[3].c_str(), g_settings.askWhoPlays ? "before every game" : "off");
}
