// Co-op for up to four players: the checks and patches that give the game four player slots,
// the game functions that serve the extra players, the camera, stuck players and keyboard
// controls. Runs on the game's thread inside the patched calls.
#include "coop.h"
#include "audio.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coop_rules.h"
#include "debug_aids.h"
#include "game_memory.h"
#include "level_stats_glue.h"
#include "mod_guard.h"
#include "pads.h"
#include "players.h"
#include "mod_ini.h"
#include "hud.h"
#include "menu.h"
#include "mod_log.h"
#include "mod_patch.h"
#include "screens.h"
#include "sound_banks.h"
#include "x86_code.h"

extern "C" {
// Read by the stubs below.
int32_t coop_serving = 0;
// Added by coop_set_shared_lives to the lives the game stores, so CoopChooseHeroes has to set it
// before that store runs. With EDX at 5 and two extra players, 7 is stored.
int32_t coop_extra_count = 0;
// The table that replaces the game's own player pointers: slot 0 is player one, slot 2 is player
// three. A zero entry means no character, so each loop over it tests for zero. The patched
// instructions hold this array's address, so it must stay in static storage.
uint32_t coop_players[4] = {};
uint32_t coop_models[4] = {};
// Control slot per player index, put in place of the game's table by the patch at 0x443016. Entry
// 2 is overwritten from the Input setting during installation.
uint8_t coop_controls[4] = {0, 1, 2, 3};
// Start addresses of the moved instructions, filled by Detour. The index hooks jump through them,
// so each must be set before its site is redirected.
uint32_t coop_trampoline_a = 0;
uint32_t coop_trampoline_b = 0;
// The hooks pop their return address into this stack, so the game's function finds its arguments
// exactly where its caller left them, and push it back before returning. It is shared by the
// replay and index hooks, which may nest.
uint32_t coop_return_stack[16] = {};
// Number of entries in use. At 16 a hook no longer saves anything and jumps straight to the game's
// function, so a deep recursion loses the extra player's handling but never writes past the stack.
int32_t coop_return_depth = 0;
// Keeps ECX while a hook uses that register as an index. It is one global, so it must be read back
// before the game's function is called, as a nested hook would overwrite it.
uint32_t coop_scratch = 0;
uint32_t coop_replay_target = 0x47F590;
// C linkage gives these functions the plain underscored names that the assembly below calls and
// defines.
void __cdecl coop_frame_update();
void __cdecl coop_replay_extra();
void coop_stamp_player_index();
void coop_set_shared_lives();
void coop_frame_hook();
void coop_replay_player_setup();
void coop_index_hook_a();
void coop_index_hook_b();
}

// In-place stubs and hooks that must keep the game's registers or its stack arguments as they are.
asm(R"(
  .text
  .globl _coop_stamp_player_index
_coop_stamp_player_index:
    pushfl
    pushl %eax
    movl _coop_serving, %eax
    incl %eax
    movl %eax, 0x690(%esi)
    popl %eax
    popfl
    ret

  .globl _coop_set_shared_lives
_coop_set_shared_lives:
    pushfl
    pushl %eax
    movl _coop_extra_count, %eax
    addl %edx, %eax
    movl %eax, 0x579B28
    popl %eax
    popfl
    ret

  .globl _coop_frame_hook
_coop_frame_hook:
    pushal
    pushfl
    call _coop_frame_update
    popfl
    popal
    movl $0x46F530, %eax
    jmp *%eax

  # The game's own call with its arguments in place: the return address is kept aside while the
  # function runs (ECX passes through untouched).
  .globl _coop_replay_player_setup
_coop_replay_player_setup:
    cmpl $16, _coop_return_depth
    jae 2f
    movl %ecx, _coop_scratch
    movl _coop_return_depth, %ecx
    popl _coop_return_stack(,%ecx,4)
    incl _coop_return_depth
    movl _coop_scratch, %ecx
    call *_coop_replay_target
    pushl %eax
    call _coop_replay_extra
    popl %eax
    decl _coop_return_depth
    movl _coop_return_depth, %ecx
    pushl _coop_return_stack(,%ecx,4)
    ret
2:  jmp *_coop_replay_target

  # Index in EAX: players three and four run the game's function as player two.
  .globl _coop_index_hook_a
_coop_index_hook_a:
    pushal
    pushfl
    pushl 40(%esp)
    pushl %eax
    call _StatsCreditKillEntry
    addl $8, %esp
    popfl
    popal
    cmpl $2, %eax
    jb 1f
    cmpl $3, %eax
    ja 1f
    cmpl $16, _coop_return_depth
    jae 1f
    movl %ecx, _coop_scratch
    movl _coop_return_depth, %ecx
    popl _coop_return_stack(,%ecx,4)
    incl _coop_return_depth
    leal -1(%eax), %ecx
    movl %ecx, _coop_serving
    movl _coop_scratch, %ecx
    call *_coop_trampoline_a
    movl $0, _coop_serving
    decl _coop_return_depth
    movl _coop_return_depth, %ecx
    pushl _coop_return_stack(,%ecx,4)
    ret
1:  jmp *_coop_trampoline_a

  # First stack argument a character: its player index at +0x690.
  .globl _coop_index_hook_b
_coop_index_hook_b:
    cmpl $16, _coop_return_depth
    jae 1f
    movl %ecx, _coop_scratch
    movl 4(%esp), %ecx
    testl %ecx, %ecx
    jz 3f
    movl 0x690(%ecx), %ecx
    cmpl $2, %ecx
    jb 3f
    cmpl $3, %ecx
    ja 3f
    decl %ecx
    movl %ecx, _coop_serving
    movl _coop_return_depth, %ecx
    popl _coop_return_stack(,%ecx,4)
    incl _coop_return_depth
    movl _coop_scratch, %ecx
    call *_coop_trampoline_b
    movl $0, _coop_serving
    decl _coop_return_depth
    movl _coop_return_depth, %ecx
    pushl _coop_return_stack(,%ecx,4)
    ret
3:  movl _coop_scratch, %ecx
1:  jmp *_coop_trampoline_b
)");

namespace {

// The game's globals.
constexpr uintptr_t kPlayerOne = 0x57916C;
// Like the player pointers, the first of two adjacent 32-bit pointers; the second is at +4.
constexpr uintptr_t kModelOne = 0x99CE40;
// Hero numbers, with -1 for none. kAllies is the first of three consecutive 32-bit entries.
constexpr uintptr_t kHeroP1 = 0x562A84, kHeroP2 = 0x562A88, kAllies = 0x562A8C;
constexpr uintptr_t kTwoPlayerFlag = 0x562A98;
constexpr uintptr_t kHeroTable = 0x562448;
// The same address is written as a literal in coop_set_shared_lives, so the two must change
// together.
constexpr uintptr_t kSharedLives = 0x579B28;
constexpr uintptr_t kPlayersInGame = 0x579B2C;
constexpr uintptr_t kHoldCounter = 0x5C078C;
// One 60-byte record per hero, indexed by hero number and not by player.
constexpr uintptr_t kLevelRecords = 0x5BE05C;
constexpr uintptr_t kEntityList = 0x579188;
// Two 16-byte records. coop_frame_update compares their first three floats and copies them back
// whole.
constexpr uintptr_t kCameraPoint0 = 0x5A5BA0, kCameraPoint1 = 0x5A5B90;
constexpr uintptr_t kGameSettingsPath = 0x5BE8F2;
constexpr size_t kGameSettingsPathSize = 260;

// GameCharacter fields.
constexpr uintptr_t kPosition = 0x30, kPosition2 = 0x40, kPosition3 = 0x6C0, kPosition4 = 0x6E0;
constexpr uintptr_t kIdentifier = 0x70, kMessageKey = 0x74, kType = 0x78, kFlags = 0x8C, kPlayerIndex = 0x690;
constexpr uintptr_t kDownFlag = 0x810, kByte81C = 0x81C, kStateRecord = 0xD0, kNextEntity = 0x60;

// Addresses of 32-bit operands inside the game's instructions, not of the instructions themselves.
// Entry i belongs with entry i of kPlayerSiteValues, so the two lists must keep the same order and
// length.
const uint32_t kPlayerSites[] = {0x41015B, 0x410183, 0x4101A7, 0x4101C3, 0x4101DC, 0x4101F7, 0x41026F,
                                 0x410433, 0x4104B1, 0x410BF2, 0x410D14, 0x410D79, 0x410DD9, 0x4116E3,
                                 0x4124B4, 0x4102DB, 0x410C30, 0x410D7E, 0x410DF1, 0x410348, 0x4103B5};
// The distance from 0x57916C is carried over to the new table: 0x579178 is 12 bytes on, so its
// operand becomes coop_players + 12.
const uint32_t kPlayerSiteValues[] = {0x57916C, 0x57916C, 0x57916C, 0x57916C, 0x57916C, 0x57916C, 0x57916C,
                                      0x57916C, 0x57916C, 0x57916C, 0x57916C, 0x57916C, 0x57916C, 0x57916C,
                                      0x57916C, 0x579170, 0x579170, 0x579170, 0x579170, 0x579174, 0x579178};
// Operands that refer to the model pointers, paired by index with kModelSiteValues in the same
// way.
const uint32_t kModelSites[] = {0x492AE3, 0x492B2D, 0x492BB3, 0x492BE3, 0x492BF7, 0x492C28, 0x492C61, 0x492BC2};
const uint32_t kModelSiteValues[] = {0x99CE40, 0x99CE40, 0x99CE40, 0x99CE40, 0x99CE40, 0x99CE40, 0x99CE40, 0x99CE44};

// A game array with one entry for each of two players: its address and the size of one entry in
// bytes.
struct WidenedArray {
  uint32_t start;
  uint32_t entry;
};
// The order fixes each array's row in g_arrays. The ranges of two entries must not overlap, since
// ArrayOf takes the first match.
const WidenedArray kArrays[] = {{0x578E60, 4},   {0x578E68, 4},   {0x578E70, 8}, {0x578E80, 100},
                                {0x99DB80, 324}, {0x579B30, 4}, {0x579B38, 4}};
constexpr int kArrayCount = sizeof kArrays / sizeof kArrays[0];
// Replacement storage with room for four entries of the largest size, 324 bytes. A row is 1296
// bytes, a multiple of 16, so each row starts on a 16-byte boundary.
alignas(16) uint8_t g_arrays[kArrayCount][4 * 324];

// Operands that point into one of kArrays. No list of expected values goes with them: ArrayOf
// finds the array from the value itself, which may also lie in the middle of an entry.
const uint32_t kArraySites[] = {
    0x445A81, 0x445A87, 0x445A9A, 0x445AAC, 0x445ABB, 0x445ACA, 0x445AD9, 0x445AE8, 0x445AF7, 0x445B06,
    0x445BE1, 0x445C0E, 0x445C4D, 0x445C60, 0x445D5C, 0x445EA6, 0x4462E5, 0x446310, 0x446354, 0x446374,
    0x43CFD5, 0x441469, 0x40C608, 0x40C617, 0x40C849, 0x40C86D, 0x40C873, 0x40C88D, 0x40C8A9, 0x40CAE8,
    0x40CB49, 0x40CC2D, 0x40CD67, 0x40CD74, 0x40CD83, 0x40CDA5, 0x40CE20, 0x40CEDC, 0x40CF2B, 0x40CF3D,
    0x40CF44, 0x40D0B0, 0x40D156, 0x40D2AE, 0x40D315, 0x40D349};

// In the member order of CoopSettings; a member added in the middle would shift the values after
// it.
CoopSettings g_settings = {true, -1, 2, true, false, "", true, 0.0f, -0.72f, false, 0.66f};
// Heroes of players three and four, at index k - 1 for extra player k; -1 means that player does
// not take part in the level.
int g_extraHero[2] = {-1, -1};
// When false, coop_frame_update returns at once, which also turns off bringing back stuck players.
bool g_camera = true;
// Indexed by player slot. CoopCameraEdgeHook writes the edge time and CoopStuckStep works with it
// on the next frame.
CoopStuckSlot g_stuck[4];
int g_controlsLogs = 0;
int g_menuPlayers = 2;
// Menu choices of players three and four, kept apart from g_extraHero, which holds what
// CoopChooseHeroes finally settled on.
int g_selection[2] = {-1, -1};

// Copies with memcpy because an operand inside an instruction need not be aligned. On failure
// `value` is left unset, so callers test the result first.
bool Readable32(uint32_t site, uint32_t* value) {
  if (!ModReadable(site, 4)) return false;
  std::memcpy(value, reinterpret_cast<const void*>(static_cast<uintptr_t>(site)), 4);
  return true;
}

// The readable test comes first, so the comparison never touches memory that is not mapped.
bool BytesAre(uint32_t site, const void* bytes, size_t length) {
  return ModReadable(site, length) && std::memcmp(reinterpret_cast<const void*>(static_cast<uintptr_t>(site)), bytes, length) == 0;
}

// Finds the two-entry array an address falls in, the end excluded. 0x578E7C lies in 0x578E70 to
// 0x578E7F, so index is 2; 0x578E80 already belongs to the next array. When nothing matches,
// `index` is not written.
const WidenedArray* ArrayOf(uint32_t value, int* index) {
  for (int i = 0; i < kArrayCount; ++i)
    if (value >= kArrays[i].start && value < kArrays[i].start + 2 * kArrays[i].entry) {
      *index = i;
      return &kArrays[i];
    }
  return nullptr;
}

// The bytes each site must hold before it is patched. Their count is also the length replaced, so
// it has to end where an instruction ends if execution comes back behind it.
const uint8_t kStampExpected[] = {0xC7, 0x86, 0x90, 0x06, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
const uint8_t kHeroGetterExpected[] = {0xA1, 0x88, 0x2A, 0x56, 0x00};
const uint8_t kControlsExpected[] = {0x8A, 0x91, 0x30, 0x18, 0x56, 0x00};
const uint8_t kLivesExpected[] = {0x89, 0x15, 0x28, 0x9B, 0x57, 0x00};
const uint8_t kSetByteExpected[] = {0x56, 0x6A, 0x00, 0xE8, 0x38};
// Used for two sites, since the hold and the release function begin with the same five bytes.
const uint8_t kHoldExpected[] = {0xA1, 0x8C, 0x07, 0x5C, 0x00};
// Both hook sequences are also what Detour copies into the trampoline. They run at another address
// there, so they may hold no instruction relative to its own place.
const uint8_t kHookAExpected[] = {0x83, 0xEC, 0x14, 0x8B, 0x15, 0x48, 0x3E, 0x57, 0x00};
const uint8_t kHookBExpected[] = {0x56, 0x57, 0x8B, 0x7C, 0x24, 0x0C};

// Step 1: every site as the supported release has it.
bool GameCodeAsExpected() {
  // CoopInstall writes nothing until all these checks have passed, so a mismatch leaves the game's
  // code untouched.
  for (size_t i = 0; i < sizeof kPlayerSites / sizeof kPlayerSites[0]; ++i) {
    uint32_t v;
    if (!Readable32(kPlayerSites[i], &v) || v != kPlayerSiteValues[i]) return false;
  }
  for (size_t i = 0; i < sizeof kModelSites / sizeof kModelSites[0]; ++i) {
    uint32_t v;
    if (!Readable32(kModelSites[i], &v) || v != kModelSiteValues[i]) return false;
  }
  // An array operand passes when it points anywhere inside one of the known arrays.
  for (uint32_t site : kArraySites) {
    uint32_t v;
    int index;
    if (!Readable32(site, &v) || !ArrayOf(v, &index)) return false;
  }
  // For the three calls only the opcode is compared here; the target expected at a call is passed
  // to PatchCall later.
  const uint8_t cmp2[] = {0x83, 0xF9, 0x02}, cmpEsi2[] = {0x83, 0xFE, 0x02}, call[] = {0xE8};
  return BytesAre(0x47EF80, kHeroGetterExpected, 5) && BytesAre(0x442F25, kStampExpected, 10) &&
         BytesAre(0x443014, kControlsExpected, 6) && BytesAre(0x4101D1, cmp2, 3) && BytesAre(0x492AFB, cmpEsi2, 3) &&
         BytesAre(0x492B87, call, 1) && BytesAre(0x4BEDA1, call, 1) && BytesAre(0x4AC9BF, call, 1);
}

// A call to `stub` and nops in place of `length` expected bytes.
bool PatchInPlaceCall(uint32_t site, const uint8_t* expected, size_t length, const void* stub) {
  // `length` must be from 5 to 16: the call takes five bytes and the rest become nops, so ten
  // expected bytes give a call and five nops. The stub returns into those nops and must itself do
  // what the replaced instruction did.
  uint8_t bytes[16];
  X86EncodeBranch(bytes, kX86Call, site, Address(stub));
  std::memset(bytes + 5, kX86Nop, length - 5);
  return PatchBytes(site, expected, bytes, length);
}

// One executable page cut into 32-byte slots, shared by the detours. It stays allocated because
// the patched game code keeps jumping into it.
uint8_t* g_trampolines = nullptr;

// A detour whose trampoline runs the moved instructions and returns into the game after them.
bool Detour(uint32_t site, const uint8_t* expected, size_t length, const void* hook, uint32_t* trampoline, int slot) {
  // Allocated by the first detour. If that fails, the game's function has not been changed yet.
  if (!g_trampolines) {
    g_trampolines = static_cast<uint8_t*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (!g_trampolines) return false;
  }
  // A slot must hold the moved bytes and a five-byte jump: 9 + 5 = 14 for slot 0 and 6 + 5 = 11
  // for slot 1. Two detours must not use the same slot.
  uint8_t* code = g_trampolines + 32 * slot;
  std::memcpy(code, expected, length);
  // The jump is encoded for the place where it will run, directly behind the moved bytes. For
  // 0x417E70 with six bytes moved it leads to 0x417E76.
  X86EncodeBranch(code + length, kX86Jump, Address(code + length), site + static_cast<uint32_t>(length));
  FlushInstructionCache(GetCurrentProcess(), code, 32);
  *trampoline = Address(code);
  // The site is redirected last, when the trampoline is complete and its address stored, because
  // the hook may run from then on.
  return PatchJump(site, expected, length, hook);
}

// Takes the state from the object at +4 of the state record, or from +0x10C of the record itself
// when that pointer is null. The character and its record must be valid; neither is tested.
int CharacterState(uintptr_t character) {
  uintptr_t record = Field<uintptr_t>(character, kStateRecord);
  uintptr_t current = Field<uintptr_t>(record, 4);
  return current ? Field<int32_t>(current, 0) : Field<int32_t>(record, 0x10C);
}

// The game functions the replacements call.
using Fn1 = uint32_t(__cdecl*)(uint32_t);
using Fn2 = uint32_t(__cdecl*)(uint32_t, uint32_t);
using Fn5 = int(__cdecl*)(int, int, int, int, int);
using Fn0 = uint32_t(__cdecl*)();

// Input and result of one walk. `self` and `key` describe the new character, `largest` starts at
// INT32_MIN and `shared` at 0; `shared` becomes -1 when the list does not end.
struct EntityWalk {
  uintptr_t self;
  int32_t key;
  int32_t largest;
  int shared;
};

// Takes a void pointer so that CallGuarded can run it, as the list is the game's and a link may be
// bad.
void WalkEntities(void* data) {
  auto* walk = static_cast<EntityWalk*>(data);
  int steps = 0;
  for (uintptr_t e = Game<uintptr_t>(kEntityList); e; e = Field<uintptr_t>(e, kNextEntity)) {
    // A list that loops never ends on its own.
    if (++steps > 100000) {
      walk->shared = -1;
      return;
    }
    int32_t key = Field<int32_t>(e, kMessageKey);
    // The new character's own key counts too, so largest + 1 is above each key met. With keys 5, 7
    // and 7, one of them its own, `shared` is 1 and the new key is 8.
    if (key > walk->largest) walk->largest = key;
    if (e != walk->self && key == walk->key) ++walk->shared;
  }
}

void LogSlots() {
  for (int s = 0; s < 4; ++s) {
    uintptr_t c = coop_players[s];
    char name[16];
    std::snprintf(name, sizeof name, "player %d", s + 1);
    if (!c) {
      ModLog("    %s: none", name);
      continue;
    }
    ModLog("    %s: %08X type %d index %d position (%.2f, %.2f, %.2f)", name, static_cast<unsigned>(c),
           Field<int16_t>(c, kType), Field<int32_t>(c, kPlayerIndex), Field<float>(c, kPosition),
           Field<float>(c, kPosition + 4), Field<float>(c, kPosition + 8));
  }
}

// Finishes extra player k, whose character is expected in slot 1 + k. It gives the character an
// identifier and a message key of its own where they clash, then clears the hero's level
// statistics.
void CoopAfterCreate(int k) {
  // Ends the serving begun in CoopCreateExtraPlayers; from here the hero getter answers for player
  // two again.
  coop_serving = 0;
  uintptr_t two = coop_players[1], created = coop_players[1 + k];
  if (two && created) {
    uintptr_t one = coop_players[0];
    ModLog("co-op: player identifiers %d %d %d", one ? Field<int32_t>(one, kIdentifier) : -1,
           Field<int32_t>(two, kIdentifier), Field<int32_t>(created, kIdentifier));
    // The first other player with the same identifier causes one change. For k = 2 and player
    // two's identifier 17 the new one is 2 * 4096 + 17 = 8209.
    for (int s = 0; s < 4; ++s) {
      uintptr_t other = coop_players[s];
      if (s == 1 + k || !other || Field<int32_t>(other, kIdentifier) != Field<int32_t>(created, kIdentifier)) continue;
      int32_t id = k * 4096 + Field<int32_t>(two, kIdentifier);
      Field<int32_t>(created, kIdentifier) = id;
      ModLog("co-op: identifier of player %d changed to %d", k + 2, id);
      break;
    }
    ModLog("co-op: message keys %d %d %d", one ? Field<int32_t>(one, kMessageKey) : -1,
           Field<int32_t>(two, kMessageKey), Field<int32_t>(created, kMessageKey));
    // The key is compared with the whole entity list, not only with the players.
    EntityWalk walk = {created, Field<int32_t>(created, kMessageKey), INT32_MIN, 0};
    if (!CallGuarded(&WalkEntities, &walk) || walk.shared < 0) {
      ModLog("co-op: entity list unreadable");
    } else if (walk.shared > 0) {
      Field<int32_t>(created, kMessageKey) = walk.largest + 1;
      ModLog("co-op: key of player %d shared with %d entities, changed to %d", k + 2, walk.shared, walk.largest + 1);
    }
  }
  // Done even when no character was created. Hero 3's record, for example, is 180 bytes behind the
  // first, at 0x5BE110. A hero outside 0 to 8 has no record here.
  int h = g_extraHero[k - 1];
  if (h >= 0 && h <= 8) {
    uintptr_t record = kLevelRecords + 60 * static_cast<uintptr_t>(h);
    ModLog("co-op: level statistics of player %d reset (experience %g, kills %u/%u/%u/%u)", k + 2,
           Field<float>(record, 32), Field<uint32_t>(record, 44), Field<uint32_t>(record, 48),
           Field<uint32_t>(record, 52), Field<uint32_t>(record, 56));
    // Logged above before they are cleared, so the old values can still be found in the log.
    Field<float>(record, 32) = 0;
    for (int i = 0; i < 4; ++i) Field<uint32_t>(record, 44 + 4 * i) = 0;
  }
  ModLog("co-op: %d players in the game, shared lives %d", Game<int32_t>(kPlayersInGame), Game<int32_t>(kSharedLives));
  // Lists the slots once, after the last extra player: at k = 2, or at k = 1 when player four has
  // no hero.
  if (k == 2 || g_extraHero[1] < 0) LogSlots();
}

// Passes the text as an argument of "%s", so a percent sign in it is not taken as a format.
struct LogToMod : CoopLogSink {
  void Line(const char* text) override { ModLog("%s", text); }
};

// game.heroTable points into `names`, so the caller must keep that buffer as long as it uses
// `game`. An entry that can't be read stays null.
void ReadHeroTable(char names[kHeroes][64], HeroChoice& game) {
  for (int i = 0; i < kHeroes; ++i) {
    game.heroTable[i] = nullptr;
    uintptr_t text = 0;
    if (!ModReadable(kHeroTable + 4 * i, 4)) continue;
    text = Game<uintptr_t>(kHeroTable + 4 * i);
    if (!ModReadable(text, 1)) continue;
    size_t n = 0;
    // Tests each byte, because a text may run up to the end of readable memory. At most 63
    // characters are kept, leaving room for the terminator.
    while (n < 63 && ModReadable(text + n, 1) && Field<char>(text, n)) {
      names[i][n] = Field<char>(text, n);
      ++n;
    }
    names[i][n] = 0;
    game.heroTable[i] = names[i];
  }
}

}  // namespace

extern "C" {

// Takes the place of the game's getter for player two's hero. While coop_serving is 1 or 2 it
// answers with that extra player's hero, so game code written for player two works for players
// three and four. Otherwise it gives the game's own value, with numbers above 8 turned into -1.
int __cdecl CoopHeroOfPlayer2() {
  if (coop_serving == 1 || coop_serving == 2) return g_extraHero[coop_serving - 1];
  int32_t hero = Game<int32_t>(kHeroP2);
  return hero > 8 ? -1 : hero;
}

// Runs the game's creation as called, then once more as player two for each extra player. For k =
// 1 the index stub stamps 1 + 1 = 2, the index of player three.
uint32_t __cdecl CoopCreateExtraPlayers(uint32_t argument) {
  uint32_t result = reinterpret_cast<Fn1>(0x492AC0)(argument);
  for (int k = 1; k <= 2; ++k) {
    int hero = g_extraHero[k - 1];
    if (hero < 0) continue;
    // Must be set before the call, since both the hero getter and the index stub read it during
    // the creation.
    coop_serving = k;
    ModLog("co-op: %s (player %d) is created next to player 2", CoopHeroName(hero), k + 2);
    reinterpret_cast<Fn1>(0x492AC0)(2);
    CoopAfterCreate(k);
  }
  // The caller gets the result of its own call, not that of an extra creation.
  return result;
}

// Asks the game first and keeps its answer while slot 2 is empty. Otherwise the first other player
// in slot order whose state is not 40, which counts as down here, is returned.
uintptr_t __cdecl CoopPickTeammate(uintptr_t character) {
  uintptr_t answer = reinterpret_cast<Fn1>(0x445A40)(character);
  if (!coop_players[2]) return answer;
  for (int s = 0; s < 4; ++s) {
    uintptr_t other = coop_players[s];
    if (!other || other == character) continue;
    if (CharacterState(other) != 40) return other;
  }
  // Reached when each other player present is in state 40; the game's own answer is then the
  // fallback.
  ModLog("co-op: died with every teammate down, lives left %d", Game<int32_t>(kSharedLives));
  return answer;
}

// Wraps the game's lookup of a level's ally and answers -1 for a hero that player three or four
// has chosen, so the same hero does not appear twice.
int __cdecl CoopAllyFilter(int level, int ally, int a3, int a4, int a5) {
  int hero = reinterpret_cast<Fn5>(0x481A50)(level, ally, a3, a4, a5);
  // Testing hero >= 0 also keeps a missing hero, -1, from matching a player without a choice,
  // which is -1 too.
  if (a5 == 1 && MenuHasThirdPlayer() && hero >= 0) {
    int player = SelectionChoice(3) == hero ? 3 : SelectionChoice(4) == hero ? 4 : 0;
    if (player) {
      ModLog("co-op: ally %d of level %d (%s) was chosen by player %d: removed from the allies", ally, level,
             CoopHeroName(hero), player);
      return -1;
    }
  }
  return hero;
}

// Called in place of the game's function at 0x4E0690 when a level starts. It collects the game's
// and the menu's choices, lets CoopChooseHeroesIn decide, publishes the result and only then calls
// the game's function.
uint32_t __cdecl CoopChooseHeroes(PackageList* list) {
  AudioLogNewLevel();
  // Has to come before the players are created, because CoopAfterCreate clears the statistics of
  // the extra heroes.
  StatsSnapshot("level start, before the extra players' statistics are reset");
  // Drops the heroes of the previous level before anything can ask for them.
  g_extraHero[0] = g_extraHero[1] = -1;
  HeroChoice game;
  game.heroP1 = Game<int32_t>(kHeroP1);
  game.heroP2 = Game<int32_t>(kHeroP2);
  for (int i = 0; i < 3; ++i) game.allies[i] = Game<int32_t>(kAllies + 4 * i);
  game.twoPlayer = Game<int32_t>(kTwoPlayerFlag) == 1;
  game.menuHasThird = MenuHasThirdPlayer();
  game.menuPlayers = MenuPlayers();
  game.selection[0] = SelectionChoice(3);
  game.selection[1] = SelectionChoice(4);
  game.iniHero = g_settings.hero;
  char names[kHeroes][64];
  ReadHeroTable(names, game);
  LogToMod log;
  HeroChoiceResult r;
  // With an unreadable list the choice is skipped and `r` keeps its initial values.
  if (list && ModReadable(list, sizeof *list)) r = CoopChooseHeroesIn(*list, game, log);
  // Only removals are written back. If allies 4, 2, -1 come back as 4, -1, -1, just the second
  // entry is stored; any other change stays in the local copy.
  for (int i = 0; i < 3; ++i)
    if (game.allies[i] == -1 && Game<int32_t>(kAllies + 4 * i) != -1) Game<int32_t>(kAllies + 4 * i) = -1;
  g_extraHero[0] = r.extra[0];
  g_extraHero[1] = r.extra[1];
  coop_extra_count = r.extraCount;
  MenuSetScreenHeroes(r.extra[0], r.extra[1]);
  if (r.hasLevelName) StatsLevelStart(r.levelName.c_str());
  // Last, so the game works on the list as the choice left it.
  return reinterpret_cast<Fn1>(0x4E0690)(Address(list));
}

// Stores the opposite of its argument: 0 writes 1 and any other value writes 0. It replaces the
// game's function completely, so it must reach players one and two as well.
void __cdecl CoopSetAllPlayersByte(uint8_t value) {
  for (uint32_t c : coop_players)
    if (c) Field<uint8_t>(c, kByte81C) = value == 0 ? 1 : 0;
}

// Holds are counted. Only the first one sets the flag on the characters; later ones just raise the
// counter.
void __cdecl CoopHoldPlayers() {
  int32_t& counter = Game<int32_t>(kHoldCounter);
  if (counter == 0)
    for (uint32_t c : coop_players)
      if (c) Field<uint32_t>(c, kFlags) |= 2;
  counter += 1;
}

// Clears the flag only with the last release: after two holds and one release the counter is 1 and
// the players stay held. A release without a hold is ignored, so the counter does not go below
// zero.
void __cdecl CoopReleasePlayers() {
  int32_t& counter = Game<int32_t>(kHoldCounter);
  if (counter <= 0) return;
  counter -= 1;
  if (counter == 0)
    for (uint32_t c : coop_players)
      if (c) Field<uint32_t>(c, kFlags) &= ~2u;
}

// Called by coop_replay_player_setup after the game's own call, with EAX saved around it so the
// game's result survives. For each extra player it repeats the setup chain, each result feeding
// the next call.
void __cdecl coop_replay_extra() {
  for (int k = 1; k <= 2; ++k) {
    if (!CoopExtraPlayerReady(k)) continue;
    // The getter calls in the chain return this player's hero only while this is set; it is
    // cleared at the end of each round.
    coop_serving = k;
    Fn1 hero = reinterpret_cast<Fn1>(0x47EF80);
    uint32_t h1 = hero(1);
    uint32_t a = reinterpret_cast<Fn1>(0x47F300)(h1);
    reinterpret_cast<Fn1>(0x481710)(a);
    // The getter is called with and without an argument. Its replacement takes none, and under
    // cdecl the caller removes what it pushed, so both forms work.
    uint32_t h2 = reinterpret_cast<Fn0>(0x47EF80)();
    uint32_t b = reinterpret_cast<Fn1>(0x480140)(h2);
    uint32_t c = reinterpret_cast<Fn1>(0x47F300)(b);
    uint32_t d = hero(c);
    reinterpret_cast<Fn1>(0x47F590)(d);
    coop_serving = 0;
  }
}

// Notes when the game's function reports a nonzero result for a player; coop_frame_update uses
// that time to find stuck players.
uint32_t __cdecl CoopCameraEdgeHook(uintptr_t character, uint32_t second) {
  uint32_t result = reinterpret_cast<Fn2>(0x43DCB0)(character, second);
  if (result && character) {
    int32_t index = Field<int32_t>(character, kPlayerIndex);
    // The lowest bit is set so the time is never 0, not even when the tick count is: 4000 is
    // stored as 4001.
    if (index >= 0 && index <= 3) g_stuck[index].edgeTime = GetTickCount() | 1;
  }
  return result;
}

// Reached through coop_frame_hook, which saves the registers and then goes on to the game's
// function. First it brings back stuck players, then it chooses the two points the camera has to
// frame, so a moved player counts at the new place.
void __cdecl coop_frame_update() {
  if (!coop_players[2] || !g_camera) return;
  uint32_t now = GetTickCount();
  CoopPlayerView views[4];
  for (int s = 0; s < 4; ++s) {
    uintptr_t c = coop_players[s];
    // An empty slot gets zeros and is marked absent; its pointer is never followed.
    views[s] = {c != 0, c && Field<uint8_t>(c, kDownFlag) != 0, c ? Field<float>(c, kPosition) : 0,
                c ? Field<float>(c, kPosition + 4) : 0, c ? Field<float>(c, kPosition + 8) : 0};
  }
  CoopMove moves[4];
  int n = CoopStuckStep(g_stuck, views, now, moves);
  for (int i = 0; i < n; ++i) {
    uintptr_t c = coop_players[moves[i].slot];
    // The character keeps its position in four places, and all of them get the new one so that
    // none still holds the old.
    for (uintptr_t record : {kPosition, kPosition2, kPosition3, kPosition4}) {
      Field<float>(c, record) = moves[i].x;
      Field<float>(c, record + 4) = moves[i].y;
      Field<float>(c, record + 8) = moves[i].z;
    }
    using Move = uint32_t(__cdecl*)(uintptr_t, int, int, int, int);
    reinterpret_cast<Move>(0x401780)(c, 98, 0, 0, 0);
    ModLog("co-op: player %d was stuck outside the camera frame (at %.1f), brought back next to a teammate",
           moves[i].slot + 1, moves[i].distance);
  }
  // Room for the game's two points and one for each extra player. These are copies, so writing the
  // first result back cannot spoil the source of the second.
  alignas(16) uint8_t records[4][16];
  std::memcpy(records[0], reinterpret_cast<const void*>(kCameraPoint0), 16);
  std::memcpy(records[1], reinterpret_cast<const void*>(kCameraPoint1), 16);
  int count = 2;
  for (int s = 2; s < 4; ++s) {
    uintptr_t c = coop_players[s];
    // Players who are down do not pull the camera.
    if (!c || Field<uint8_t>(c, kDownFlag)) continue;
    reinterpret_cast<Fn2>(0x4402C0)(c, Address(records[count]));
    ++count;
  }
  // Only the game's own two points are there, so they stay as they are.
  if (count == 2) return;
  float points[4][3];
  // Three floats, 12 bytes, are compared; the remaining four bytes of a record only travel along
  // when it is copied back.
  for (int i = 0; i < count; ++i) std::memcpy(points[i], records[i], 12);
  int a, b;
  CoopFarthestPair(points, count, &a, &b);
  std::memcpy(reinterpret_cast<void*>(kCameraPoint0), records[a], 16);
  std::memcpy(reinterpret_cast<void*>(kCameraPoint1), records[b], 16);
}

}  // extern "C"

namespace {

// The game's own settings file, where the extra players' keyboard controls are written: only
// an existing file named Quennet.ini, copied once before the mod first writes into it.
bool GameSettingsFile(std::string* path) {
  if (!ModReadable(kGameSettingsPath, 1)) return false;
  // Filled byte by byte, as the path is in the game's memory. `n` counts the terminator: a path of
  // eight characters gives 9. A path without a terminator stops at 260, and the length is passed
  // on because the buffer then has no end mark.
  char raw[kGameSettingsPathSize];
  size_t n = 0;
  while (n < sizeof raw && ModReadable(kGameSettingsPath + n, 1)) {
    raw[n] = Game<char>(kGameSettingsPath + n);
    if (!raw[n++]) break;
  }
  if (!CoopSettingsPathAccepted(raw, n, path)) return false;
  // The file must exist already, because the profile functions would otherwise create a new one.
  DWORD attributes = GetFileAttributesA(path->c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string g_backedUp;  // the file copied already

// Must succeed before each write into the settings file. After the first success for a path it
// answers at once.
bool BackUpBeforeWriting(const std::string& path) {
  if (g_backedUp == path) return true;
  std::string copy = path + ".QuennetPlus.bak";
  // TRUE forbids overwriting, so a copy from an earlier run is kept and counts as success. It
  // holds the file as it was before the mod's first write.
  if (CopyFileA(path.c_str(), copy.c_str(), TRUE) || GetLastError() == ERROR_FILE_EXISTS) {
    g_backedUp = path;
    return true;
  }
  ModLog("co-op: no copy of %s could be made (error %lu), nothing written into it", path.c_str(), GetLastError());
  return false;
}

}  // namespace

// Gives control slot n, counted from zero, a keyboard entry and keys. For n = 2 these are [input2]
// and [input_KB_BASE_2], for player 3. What the player has already set there is kept.
void CoopKeyboardSection(int n) {
  std::string path;
  if (!GameSettingsFile(&path)) {
    ModLog("co-op: the game's settings file is not an existing Quennet.ini, no keyboard controls written for player %d",
           n + 1);
    return;
  }
  // The player keeps this file as it is.
  if (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) {
    ModLog("co-op: %s is read-only, no keyboard controls written for player %d", path.c_str(), n + 1);
    return;
  }
  char section[32], map[64];
  std::snprintf(section, sizeof section, "input%d", n);
  // A missing section and an empty map both give an empty text, and only then is the section
  // written.
  GetPrivateProfileStringA(section, "map", "", map, sizeof map, path.c_str());
  if (!map[0]) {
    if (!BackUpBeforeWriting(path)) return;
    if (WritePrivateProfileStringA(section, "map", "QuennetDefault", path.c_str()) &&
        WritePrivateProfileStringA(section, "mode", "KB", path.c_str()))
      ModLog("co-op: wrote [%s] (keyboard) in %s", section, path.c_str());
    else
      ModLog("co-op: [%s] could not be written in %s (error %lu)", section, path.c_str(), GetLastError());
  }
  static char buffer[8192];
  char base[32];
  std::snprintf(base, sizeof base, "input_KB_BASE_%d", n);
  // The result is the number of characters read, so a section that already has keys ends the work
  // here.
  if (GetPrivateProfileSectionA(base, buffer, sizeof buffer, path.c_str()) > 2) return;
  // The section arrives as texts that each end in a zero, with one more zero at the end, which is
  // the form the write call takes, so the buffer can be handed on unchanged.
  DWORD read = GetPrivateProfileSectionA("input_KB_BASE_1", buffer, sizeof buffer, path.c_str());
  // A section cut at the buffer's end would be copied cut.
  if (read > 2 && read < sizeof buffer - 2 && BackUpBeforeWriting(path) &&
      WritePrivateProfileSectionA(base, buffer, path.c_str()))
    ModLog("co-op: [%s] copied from [input_KB_BASE_1] (%lu bytes)", base, read);
  else
    ModLog("co-op: [input_KB_BASE_1] missing, player %d has no keys", n + 1);
}


// Follows the game's own initialisation with one for slots 2 and 3. Both keyboard sections are
// written before those calls, so the settings file is complete when they run.
extern "C" uint32_t __cdecl CoopControlsInit(int slot, int8_t flag) {
  // The flag is widened with its sign: -1 is passed as 0xFFFFFFFF.
  uint32_t result = reinterpret_cast<Fn2>(0x4AC670)(static_cast<uint32_t>(slot), static_cast<uint32_t>(int32_t{flag}));
  CoopKeyboardSection(2);
  CoopKeyboardSection(3);
  uint32_t r2 = reinterpret_cast<Fn2>(0x4AC670)(2, 0);
  uint32_t r3 = reinterpret_cast<Fn2>(0x4AC670)(3, 0);
  // The message is written for the first three calls only, so repeated initialisation does not
  // fill the log.
  if (g_controlsLogs < 3) {
    ++g_controlsLogs;
    ModLog("co-op: controls of players 3 and 4 initialised (%d %d)", static_cast<int>(r2), static_cast<int>(r3));
  }
  return result;
}

namespace {

// A number too large for a float is no place on the screen: the default.
float DecimalOr(const char* text, float defaultValue) {
  // Text without a number gives 0, not the default, since atof reports no error.
  float value = static_cast<float>(std::atof(text));
  return std::isfinite(value) ? value : defaultValue;
}

}  // namespace

// Has to run before CoopInstall, which takes the control slot, the pad and the HUD values from
// g_settings.
void CoopReadSettings() {
  CoopSettings& s = g_settings;
  s.enabled = ModIniGetInt("Coop", "Enabled", 1) != 0;
  char text[64];
  CoopIniString("Hero", "auto", text);
  s.hero = CoopHeroFromText(text);
  s.input = ModIniGetInt("Coop", "Input", 2);
  // A control slot outside 0 to 3 becomes 2 and is not moved to the nearest end.
  if (s.input < 0 || s.input > 3) s.input = 2;
  s.pad = ModIniGetInt("Coop", "Pad", 1) != 0;
  s.keyboardFallback = ModIniGetInt("Coop", "KeyboardFallback", 0) != 0;
  CoopIniString("PadName", "", s.padName);
  s.hud = ModIniGetInt("Coop", "Hud", 1) != 0;
  // `text` is reused for each setting, so a value must be converted before the next read.
  CoopIniString("HudX", "0", text);
  s.hudX = DecimalOr(text, 0.0f);
  CoopIniString("HudY", "-0.72", text);
  s.hudY = DecimalOr(text, -0.72f);
  s.hudRow = ModIniGetInt("Coop", "HudRow", 0) != 0;
  CoopIniString("HudScale", "0.66", text);
  s.hudScale = DecimalOr(text, 0.66f);
  // A scale outside 0.3 to 1.0 falls back to the default: 1.5 becomes 0.66, not 1.0.
  if (!(s.hudScale >= 0.3f && s.hudScale <= 1.0f)) s.hudScale = 0.66f;
  ModLog("ini: [Coop] Enabled=%d Hero=%d Input=%d Pad=%d PadName=%s Hud=%d HudX=%.2f HudY=%.2f", s.enabled ? 1 : 0,
         s.hero, s.input, s.pad ? 1 : 0, s.padName, s.hud ? 1 : 0, s.hudX, s.hudY);
}

const CoopSettings& CoopGetSettings() { return g_settings; }

namespace {

// Covers the functions that find the hero by player index: one hook reads the index from EAX, the
// other from the character passed to it. The second detour is tried even when the first fails.
bool CoopIndexInstall() {
  bool a = Detour(0x40D110, kHookAExpected, sizeof kHookAExpected, reinterpret_cast<const void*>(&coop_index_hook_a),
                  &coop_trampoline_a, 0);
  bool b = Detour(0x417E70, kHookBExpected, sizeof kHookBExpected, reinterpret_cast<const void*>(&coop_index_hook_b),
                  &coop_trampoline_b, 1);
  ModLog("hero of the extra players in index-based functions (experience, kills): %s", a && b ? "active" : "NOT installed");
  return a && b;
}

}  // namespace

// Checks the game's code, copies its two-player data into the larger tables, then redirects the
// code to them and installs the hooks. The result is false when nothing was changed or when some
// step failed.
bool CoopInstall() {
  if (!GameCodeAsExpected()) {
    ModLog("co-op: the game's code is not what was expected, nothing was changed");
    return false;
  }
  SoundBanksInstall(ModIniGetInt("Coop", "SoundBanks", 1) != 0);
  // The tables take over the game's present values before any instruction is pointed at them;
  // otherwise players one and two would start out empty.
  coop_players[0] = Game<uint32_t>(kPlayerOne);
  coop_players[1] = Game<uint32_t>(kPlayerOne + 4);
  coop_models[0] = Game<uint32_t>(kModelOne);
  coop_models[1] = Game<uint32_t>(kModelOne + 4);
  coop_controls[2] = static_cast<uint8_t>(g_settings.input);
  // Collected with &=, which does not cut short, so one failed patch does not stop the later ones.
  bool ok = true;
  for (size_t i = 0; i < sizeof kPlayerSites / sizeof kPlayerSites[0]; ++i)
    ok &= PatchDword(kPlayerSites[i], kPlayerSiteValues[i], Address(coop_players) + (kPlayerSiteValues[i] - kPlayerOne));
  for (size_t i = 0; i < sizeof kModelSites / sizeof kModelSites[0]; ++i)
    ok &= PatchDword(kModelSites[i], kModelSiteValues[i], Address(coop_models) + (kModelSiteValues[i] - kModelOne));
  for (int i = 0; i < kArrayCount; ++i) {
    const WidenedArray& a = kArrays[i];
    // Entries one and two are copied, and entries three and four begin as copies of the second.
    // With 100-byte entries, bytes 100 to 199 are repeated at 200 and at 300.
    std::memcpy(g_arrays[i], reinterpret_cast<const void*>(static_cast<uintptr_t>(a.start)), 2 * a.entry);
    std::memcpy(g_arrays[i] + 2 * a.entry, g_arrays[i] + a.entry, a.entry);
    std::memcpy(g_arrays[i] + 3 * a.entry, g_arrays[i] + a.entry, a.entry);
  }
  for (uint32_t site : kArraySites) {
    uint32_t value = 0;
    int index = 0;
    Readable32(site, &value);
    const WidenedArray* a = ArrayOf(value, &index);
    // The offset within the array is kept: an operand of 0x578E7C becomes g_arrays[2] + 12, inside
    // the second 8-byte entry.
    ok &= a && PatchDword(site, value, Address(g_arrays[index]) + (value - a->start));
  }

  const uint8_t two[] = {0x02}, four[] = {0x04};
  const uint8_t cmp2[] = {0x83, 0xF8, 0x02}, cmp4[] = {0x83, 0xF8, 0x04};
  const uint8_t push2[] = {0x6A, 0x02, 0xE8}, push4[] = {0x6A, 0x04, 0xE8};
  // This and the next patch change only the last byte of the three-byte compares checked at
  // 0x4101D1 and 0x492AFB, raising the player count from 2 to 4.
  ok &= PatchBytes(0x4101D3, two, four, 1);
  ok &= PatchBytes(0x492AFD, two, four, 1);
  ok &= PatchBytes(0x4124A8, cmp2, cmp4, 3);
  // The address operand of the instruction checked at 0x443014, two bytes into it.
  ok &= PatchDword(0x443016, 0x561830, Address(coop_controls));
  ok &= PatchBytes(0x410C65, push2, push4, 3);
  ok &= PatchInPlaceCall(0x442F25, kStampExpected, sizeof kStampExpected, reinterpret_cast<const void*>(&coop_stamp_player_index));
  ok &= PatchJump(0x47EF80, kHeroGetterExpected, 5, reinterpret_cast<const void*>(&CoopHeroOfPlayer2));
  // The call inside the game's code goes to the wrapper, while the wrapper calls 0x492AC0 directly
  // and so does not come back to itself.
  ok &= PatchCall(0x492B87, 0x492AC0, reinterpret_cast<const void*>(&CoopCreateExtraPlayers));
  ok &= PatchInPlaceCall(0x4432CB, kLivesExpected, sizeof kLivesExpected, reinterpret_cast<const void*>(&coop_set_shared_lives));
  ok &= PatchCall(0x434DB9, 0x445A40, reinterpret_cast<const void*>(&CoopPickTeammate));
  for (uint32_t site : {0x4BEB36u, 0x4BEBF2u, 0x4BECBBu})
    ok &= PatchCall(site, 0x481A50, reinterpret_cast<const void*>(&CoopAllyFilter));
  ok &= PatchCall(0x4BEDA1, 0x4E0690, reinterpret_cast<const void*>(&CoopChooseHeroes));
  ok &= PatchJump(0x445960, kSetByteExpected, 5, reinterpret_cast<const void*>(&CoopSetAllPlayersByte));
  ok &= PatchJump(0x488C20, kHoldExpected, 5, reinterpret_cast<const void*>(&CoopReleasePlayers));
  ok &= PatchJump(0x488C60, kHoldExpected, 5, reinterpret_cast<const void*>(&CoopHoldPlayers));
  ok &= PatchCall(0x480C6B, 0x47F590, reinterpret_cast<const void*>(&coop_replay_player_setup));

  // Read before the frame hook goes in. The hook is installed either way, and coop_frame_update
  // tests the switch.
  g_camera = ModIniGetInt("Coop", "Camera", 1) != 0;
  if (!g_camera) ModLog("co-op: camera frames only players 1 and 2 ([Coop] Camera=0)");
  ok &= PatchCall(0x46FBBA, 0x46F530, reinterpret_cast<const void*>(&coop_frame_hook));
  ok &= PatchCall(0x441454, 0x43DCB0, reinterpret_cast<const void*>(&CoopCameraEdgeHook));
  ok &= PatchCall(0x4AC9BF, 0x4AC670, reinterpret_cast<const void*>(&CoopControlsInit));
  // The input poll hook carries the frame work of versus and the menus too, so it is there with
  // co-op on; [Coop] Pad decides only whether the extra pads are polled.
  PadsInstall(g_settings.padName, g_settings.pad);
  ok &= CoopIndexInstall();
  ok &= MenuInstall();
  PlayersInstall();
  if (g_settings.hud)
    HudInstallExtraPlayers(g_settings.hudX, g_settings.hudY, g_settings.hudRow, g_settings.hudScale);
  else
    ModLog("HUD of the extra players: off ([Coop] Hud=0)");
  // The players pages are drawn from the element draw hook.
  if (PlayersEnabled() && !HudInstallBannerHook()) ModLog("players: the pages can NOT be drawn (no element draw hook)");

  ModLog("co-op with 3 or 4 players: %s (players at %p, models at %p, third player's controls from slot %d)",
         ok ? "installed" : "installed IN PART, see errors above", static_cast<void*>(coop_players),
         static_cast<void*>(coop_models), g_settings.input);
  return ok;
}

// Returns 0 both for an empty slot and for a slot outside 0 to 3.
uintptr_t CoopPlayer(int slot) { return slot >= 0 && slot < 4 ? coop_players[slot] : 0; }
// Hands out the live table itself, so the reader sees later changes.
const void* CoopPlayersTable() { return coop_players; }
const void* CoopModelsTable() { return coop_models; }
// Takes the zero-based player index: 2 and 3 give the extra players' heroes, anything else -1.
int CoopPlayerHero(int playerIndex) {
  return playerIndex == 2 || playerIndex == 3 ? g_extraHero[playerIndex - 2] : -1;
}
// Returns the character that was there, so the caller can put it back with a second call. A bad
// slot changes nothing and gives 0, the same as an empty one.
uintptr_t CoopSwapPlayer(int slot, uintptr_t character) {
  if (slot < 0 || slot > 3) return 0;
  uintptr_t old = coop_players[slot];
  coop_players[slot] = static_cast<uint32_t>(character);
  return old;
}
// A caller sets the extra player to serve and later restores the returned value; a value left at 1
// or 2 would keep the hero getter answering for that player.
int CoopSwapServing(int extra) {
  int old = coop_serving;
  coop_serving = extra;
  return old;
}
// Needs both a chosen hero and a created character; a hero alone is not enough, since he is chosen
// before the character exists.
bool CoopExtraPlayerReady(int k) {
  return (k == 1 || k == 2) && g_extraHero[k - 1] >= 0 && coop_players[1 + k] != 0;
}

int MenuPlayers() { return g_menuPlayers; }
bool MenuHasThirdPlayer() { return g_menuPlayers >= 3; }
int SelectionChoice(int player) { return player == 3 || player == 4 ? g_selection[player - 3] : -1; }
// Keeps the count within 1 to 4: 0 becomes 1 and 7 becomes 4.
void MenuSetPlayers(int players) { g_menuPlayers = players < 1 ? 1 : players > 4 ? 4 : players; }
// Choices of players one and two are ignored here, as the game keeps those itself. The hero number
// is stored unchecked, and -1 clears the choice.
void SelectionSetChoice(int player, int hero) {
  if (player == 3 || player == 4) g_selection[player - 3] = hero;
}
