// Belmark's guest hooks: the chapter a new game starts at, the cheats and the per-frame work, a
// guard in one clean-up function, two device functions and the push-buffer replay done for the
// host renderer, the player, the damage rule, the Combat Test arenas, the audio sample counter
// and the inverted camera sticks.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "app/app.h"
#include "app/log.h"
#include "belmark/belmark.h"
#include "belmark/belmark_world.h"
#include "common/clock.h"
#include "common/damage.h"
#include "input/pad.h"
#include "kernel/guest_view.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"

namespace belmark {

namespace {

using logx::Level;

// Address of a word that holds the cheat table's address, not the table itself, so Frame loads it
// anew each time and does nothing with the cheats while it is 0.
constexpr uint32_t kCheatTable = 0x001ECBD4;
constexpr uint32_t kCheatVeyl = 0x19A2, kCheatHealth = 0x19B2, kCheatSpirit = 0x19C2, kCheatAmmo = 0x19D2,
                   kCheatAny = 0x19E2;
// The text address CleanUp puts in place of a damaged field. A field that already holds it is
// passed over and not counted.
constexpr uint32_t kSafeText = 0x001E2C78;
constexpr uint32_t kFirstScene = 0x001E1070;
constexpr uint32_t kMakeSpace = 0x00190C40;
constexpr uint32_t kDevice = 0x0019E01C;
constexpr uint32_t kHealth = 1104;
constexpr char kCombatTest[] = "/Global/CombatTest/Enabled";  // 26 characters and the zero: 27 bytes

std::atomic<uint32_t> g_player{0};
// Guest address of the chosen scene's id, 0 until BELMARK_StartScene first needs it; the block is
// then kept and used again.
uint32_t g_start_text = 0;
std::atomic<int> g_cheat_lines{0}, g_cleanup_lines{0}, g_vb_lines{0}, g_up_lines{0}, g_push_lines{0},
    g_combat_lines{0};

// True for one caller even when several threads arrive together, since the add is atomic. Relaxed
// order is enough because the counter guards no other data.
bool First(std::atomic<int>& calls) { return calls.fetch_add(1, std::memory_order_relaxed) == 0; }

uint32_t Load(uint32_t a) {
  uint32_t v = 0;
  guest::Read32(a, v);
  return v;
}
void Store(uint32_t a, uint32_t v) {
  if (guest::Committed(a, 4)) std::memcpy(guest::MutableAt(a), &v, 4);
}
// Copies the bits and converts nothing: the word 0x3F800000 gives 1.0.
float LoadF(uint32_t a) {
  const uint32_t v = Load(a);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
void StoreF(uint32_t a, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Store(a, v);
}
void SetByte(uint32_t a) {
  if (guest::Committed(a, 1)) *guest::MutableAt(a) = 1;
}
// A guest address whose word can be read.
bool Readable(uint32_t a) { return a > 0xFFFF && mem::IsCommitted(a) && mem::IsCommitted(a + 3); }

}  // namespace

uint32_t Player() { return g_player.load(); }

// --- Per frame -------------------------------------------------------------------------------------

void Frame(X86Context& ctx, uint8_t* base, X86Function game) {
  const uint32_t table = Load(kCheatTable);
  if ((g_cheat_veyl || g_cheat_health || g_cheat_spirit || g_cheat_ammo) && table) {
    if (g_cheat_veyl) SetByte(table + kCheatVeyl);
    if (g_cheat_health) SetByte(table + kCheatHealth);
    if (g_cheat_spirit) SetByte(table + kCheatSpirit);
    if (g_cheat_ammo) SetByte(table + kCheatAmmo);
    // Goes with whichever cheat is on. These bytes are only set to 1 here, so switching a setting
    // off ends the writes but does not clear a byte.
    SetByte(table + kCheatAny);
    if (First(g_cheat_lines))
      logx::Write(Level::Detail, "belmark: cheats on:%s%s%s%s", g_cheat_veyl ? " Veyl" : "",
                  g_cheat_health ? " health" : "", g_cheat_spirit ? " spirit" : "", g_cheat_ammo ? " ammunition" : "");
  }
  // The camera and the button pictures come before the game's own function, so that the frame it
  // runs already finds them in place.
  CameraFrame(ctx, base);
  PromptsFrame();
  game(ctx, base);
}

// --- Clean-up guard --------------------------------------------------------------------------------

void CleanUp(X86Context& ctx, uint8_t* base, X86Function game) {
  const uint32_t object = ctx.ecx;
  // The fields used lie in the 44 bytes from the object on. Testing the first and last word is
  // enough, as so short a span touches two pages at most.
  if (Readable(object) && Readable(object + 40)) {
    int written = 0;
    for (uint32_t offset : {20u, 36u, 40u}) {
      const uint32_t field = Load(object + offset);
      if (field == kSafeText) continue;
      if (Readable(field)) {
        const uint32_t word = Load(field);
        // A sound field points to a word that is either 0 or itself a readable address. Anything
        // else is replaced, a null field too, since Readable refuses addresses up to 0xFFFF.
        if (word == 0 || Readable(word)) continue;
      }
      Store(object + offset, kSafeText);
      ++written;
    }
    const uint32_t p28 = Load(object + 28);
    // Null is left as it is here; only a non-null address that can't be read is cleared.
    if (p28 && !Readable(p28)) Store(object + 28, 0), ++written;
    const uint32_t p32 = Load(object + 32);
    // This field is judged only while the word at +24 is 1, and must then lead to a readable
    // address through a readable one.
    if (p32 && Load(object + 24) == 1 && !(Readable(p32) && Readable(Load(p32)))) Store(object + 32, 0), ++written;
    if (written && g_cleanup_lines.fetch_add(1) < 8)
      logx::Write(Level::Detail, "belmark: clean-up of %08X: %d field(s) written over, left out (see #21)", object,
                  written);
  }
  game(ctx, base);
}

// --- Device work left to the host renderer ---------------------------------------------------------

u32 StateVB(X86Context&, const Args&) {
  if (First(g_vb_lines)) logx::Write(Level::Detail, "belmark: CDevice_SetStateVB left to the host renderer");
  return 0;
}
u32 StateUP(X86Context&, const Args&) {
  if (First(g_up_lines)) logx::Write(Level::Detail, "belmark: CDevice_SetStateUP left to the host renderer");
  return 0;
}

u32 RunPushBuffer(X86Context& ctx, const Args& a) {
  const uint32_t object = a[0], fixup = ctx.eax;
  const uint32_t data = object ? Load(object + 4) : 0, size = object ? Load(object + 12) : 0;
  if (g_push_lines.fetch_add(1) < 4)
    logx::Write(Level::Detail, "belmark: RunPushBuffer %08X: %u bytes at %08X, fixup %08X", object, size, data, fixup);
  // The last 4 bytes are not copied, so at least 5 are needed for a body. The upper limit also
  // keeps size + 60 from overflowing.
  if (data == 0 || size < 5 || size > 0xFFFFFF) return 0;
  // The recorded data lies in guest memory as a whole.
  if (uint64_t{data} + size > 0x100000000ull || !guest::Committed(data, size)) return 0;
  const uint32_t args[2] = {size + 60, size + 60};
  // Runs the game's own function for room in the command stream; its result is where the copy
  // goes.
  const uint32_t dest = kernel::CallGuest(ctx, kMakeSpace, args, 2);
  if (dest == 0 || uint64_t{dest} + size > 0x100000000ull || !guest::Committed(dest, size)) return 0;
  const uint32_t device = Load(kDevice);
  if (device == 0) return 0;
  const uint64_t body = size - 4;
  std::memmove(guest::MutableAt(dest), guest::At(data), body);
  if (fixup) {
    // The fix-up list starts at the sum of two words of its header. Each entry is a length, an
    // offset into the copy and then that many bytes; a length of 0xFFFFFFFF ends the list.
    uint32_t at = Load(fixup + 12) + Load(fixup + 4);
    // The bound ends the walk even if the end mark never comes.
    for (int n = 0; n < 100000; ++n) {
      if (!guest::Committed(at, 8)) break;
      const uint32_t length = Load(at), offset = Load(at + 4);
      if (length == 0xFFFFFFFFu) break;
      // The offset is tested first so that the unsigned subtraction can't wrap. With a body of
      // 100, offset 96 and length 8, 8 > 4 ends the walk before anything is written past the body.
      if (offset > body || length > body - offset) break;  // offset + length within size - 4
      if (uint64_t{at} + 8 + length > 0x100000000ull || !guest::Committed(at + 8, length)) break;
      std::memmove(guest::MutableAt(dest + offset), guest::At(at + 8), length);
      at += 8 + length;
    }
  }
  // The stream's write position moves only now, after the copy and its fix-ups. The early returns
  // above leave it without this step, so a refused buffer adds no commands.
  Store(device, dest + static_cast<uint32_t>(body));
  return 0;
}

// --- The player and the damage rule ---------------------------------------------------------------

void PlayerObject(X86Context& ctx, uint8_t* base, X86Function game) {
  if (g_player.exchange(ctx.ecx) != ctx.ecx) logx::Write(Level::Detail, "belmark: player %08X", ctx.ecx);
  game(ctx, base);
}

void Damage(X86Context& ctx, uint8_t* base, X86Function game) {
  const uint32_t player = g_player.load(), target = ctx.ecx;
  // On entry ESP points at the return address, so the first stack argument is 4 bytes above it.
  const uint32_t blow = Load(ctx.esp + 4);
  if (!guest::Committed(blow + 4, 4) || !guest::Committed(blow + 80, 4)) {
    game(ctx, base);
    return;
  }
  const uint32_t attacker = Load(blow + 80);
  uint64_t product = 100;
  // The target is tested first, so a blow the player deals to himself counts as damage taken.
  if (target == player)
    product = games::DamageProduct(static_cast<uint32_t>(g_damage_taken), ach::VirtueTaken());
  else if (attacker == player)
    product = games::DamageProduct(static_cast<uint32_t>(g_enemy_damage), ach::VirtueDealt());
  // Held to 10..500 percent: a product of 250 turns a blow of 8 into 20, and a product of 5 is
  // applied as 10.
  const uint32_t pct = static_cast<uint32_t>(std::clamp<uint64_t>(product, 10, 500));
  // Must be read before the game applies the blow: a defeat counts only when health goes from
  // above 0 to 0 or less, so hitting a fallen enemy again adds none.
  const bool alive = target != 0 && guest::Committed(target + kHealth, 4) && LoadF(target + kHealth) > 0;
  const float amount = LoadF(blow + 4);
  if (product != 100) StoreF(blow + 4, static_cast<float>(pct) * amount / 100.0f);
  game(ctx, base);
  // The record gets its own amount back, so that it is not scaled twice if the game uses it again.
  if (product != 100) StoreF(blow + 4, amount);
  if (attacker == player && target != player && alive && LoadF(target + kHealth) <= 0) EnemyDefeated();
}

// --- Combat Test -----------------------------------------------------------------------------------

void CombatTest(X86Context& ctx, uint8_t* base, X86Function game) {
  const uint32_t text = ctx.eax, result = ctx.ecx;
  if (g_combat_test && text > 0xFFFF && result > 0xFFFF && mem::IsCommitted(text) && mem::IsCommitted(text + 26) &&
      mem::IsCommitted(result) && mem::IsCommitted(result + 15) &&
      std::memcmp(guest::At(text), kCombatTest, sizeof kCombatTest) == 0) {
    Store(result, 22);
    Store(result + 8, 1);
    ctx.eax = 0;
    // The game's function does not run here, so its return is done by hand: this takes the return
    // address off the stack.
    ctx.esp += 4;
    if (First(g_combat_lines)) logx::Write(Level::Info, "belmark: Combat Test on (the game asked for it)");
    return;
  }
  game(ctx, base);
}

// --- The audio sample counter ----------------------------------------------------------------------

u32 SampleCounter(X86Context&, const Args&) {
  // The clock starts at the first read; a thread that reads at the same moment waits for the start.
  static const int64_t start = games::clock::GuestNs();
  const int64_t ns = games::clock::GuestNs() - start;
  // Whole seconds and the rest are scaled apart, because ns * 48000 would overflow 64 bits after
  // about 53 hours. 1.5 s gives 48000 + 24000 = 72000. The 32-bit result wraps after about 24.8
  // hours.
  const int64_t seconds = ns / 1000000000, rest = ns % 1000000000;
  return static_cast<u32>(static_cast<uint64_t>(seconds * 48000 + rest * 48000 / 1000000000));
}

// --- Sticks ----------------------------------------------------------------------------------------

void Pad(int, input::Pad& pad) {
  // The extra -1 keeps the full range within 16 bits: -32768 becomes 32767, where plain negation
  // would give 32768. A centred 0 becomes -1.
  if (g_invert_camera_y) pad.ry = static_cast<int16_t>(-pad.ry - 1);
  if (g_invert_camera_x) pad.rx = static_cast<int16_t>(-pad.rx - 1);
}

}  // namespace belmark

// Inside the game's new-game function, with EAX the address of its first scene's id.
bool BELMARK_StartScene(X86Context& ctx, uint8_t*) {
  using belmark::world::kChapters;
  const int i = belmark::g_start_chapter;
  if (i < 1 || i > 7) return false;
  if (belmark::g_start_text == 0) {
    const uint32_t block = mem::AllocSystem(64, 16);
    if (block == 0) return false;
    char* text = reinterpret_cast<char*>(guest::MutableAt(block));
    // Zeroing 64 bytes and copying at most 63 keeps the id terminated, which strncpy alone does
    // not promise.
    std::memset(text, 0, 64);
    std::strncpy(text, kChapters[i - 1].scene, 63);
    belmark::g_start_text = block;
  }
  // Read before EAX is changed, as the log line names the scene that was replaced.
  const std::string own = kernel::ReadCString(ctx.eax, 63);
  ctx.eax = belmark::g_start_text;
  logx::Write(logx::Level::Info, "belmark: new game starts at %s (%s) in place of %s",
              kernel::ReadCString(ctx.eax, 63).c_str(), kChapters[i - 1].name, own.c_str());
  return false;
}
