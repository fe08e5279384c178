// Saldris's developer variables: the registry of named tuning values the game keeps, watched so
// that the damage settings can scale its per-difficulty factors and SALDRIS_DEV can pin any of
// them (SALDRIS_DEV_LOG lists them); its four secret-code cheats applied every frame while the
// port holds them; and its push-buffer recording replaced by drawing at once.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "app/ach/ach.h"
#include "app/log.h"
#include "common/cheat_list.h"
#include "kernel/dispatch.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "saldris/saldris.h"
#include "saldris/saldris_guest.h"

namespace saldris {

namespace {

using logx::Level;
using u32 = uint32_t;
using namespace guestio;

constexpr u32 kPlayer = 0x0043B15C;
constexpr u32 kDevastating = 0x0043B214, kMissiles = 0x0043B215, kSlowMotion = 0x004B8B80;
constexpr u32 kReflection = 0x008D2484;
constexpr u32 kPixelShaderSetter = 0x00119260;

enum Type : u32 { kInt = 1, kFloat = 2, kByte = 3 };

struct Known {
  std::string name;
  u32 type = 0, address = 0, initial = 0;
};
std::vector<Known> g_known;

bool DevLog() {
  static const bool on = std::getenv("SALDRIS_DEV_LOG") != nullptr;
  return on;
}

std::string Trimmed(u32 name) {
  std::string s = kernel::ReadCString(name, 256);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

Known* Find(const std::string& name) {
  for (Known& k : g_known)
    if (k.name == name) return &k;
  return nullptr;
}

u32 InitialBits(u32 type, u32 address) { return type == kFloat && address > 0xFFFF ? U32(address) : 0; }

std::string Format(const Known& k) {
  if (k.address < 0x10000) return "?";
  char text[48];
  if (k.type == kByte)
    std::snprintf(text, sizeof text, "%u", unsigned(U8(k.address)));
  else if (k.type == kFloat)
    std::snprintf(text, sizeof text, "%g", double(F32(k.address)));
  else
    std::snprintf(text, sizeof text, "%d", int(U32(k.address)));
  return text;
}

// The value of a difficulty factor at a percentage of its initial value; 100 leaves a side that
// was never changed as the game has it.
bool g_touched[2] = {false, false};

void ApplySide(int side, u32 percent) {
  if (percent == 100 && !g_touched[side]) return;
  g_touched[side] = true;
  static const char* const kSides[2] = {"Good Guy", "Bad Guy"};
  for (const char* difficulty : {"Easy", "Normal", "Hard"}) {
    const Known* k = Find(std::string("DIFFICULTY/") + kSides[side] + " " + difficulty);
    if (!k || k->type != kFloat || k->address < 0x10000) continue;
    PutF32(k->address, float(percent) * FromBits(k->initial) / 100.0f);
  }
}

u32 Percent(int setting, u32 virtue) {
  const u32 p = u32(std::max(setting, 0)) * virtue / 100;
  return std::clamp<u32>(p, 10, 500);
}

std::vector<std::pair<std::string, std::string>> ReadHolds() {
  std::vector<std::pair<std::string, std::string>> holds;
  const char* text = std::getenv("SALDRIS_DEV");
  if (!text) return holds;
  const std::string all = text;
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(';', at);
    if (end == std::string::npos) end = all.size();
    const std::string item = all.substr(at, end - at);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) holds.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    at = end + 1;
  }
  return holds;
}

void Hold(const std::string& name, const std::string& value) {
  const Known* k = Find(name);
  if (!k || k->address <= 0xFFFF) return;
  if (k->type == kByte)
    PutU8(k->address, uint8_t(std::atoi(value.c_str())));
  else if (k->type == kFloat)
    PutF32(k->address, float(std::atof(value.c_str())));
  else
    PutU32(k->address, u32(std::atoi(value.c_str())));
}

// One cheat: written while wanted, cleared once when the player turns it off, else left to the
// game's own code.
struct Cheat {
  const char* name;
  bool applied = false;
};
Cheat g_invulnerable{"invulnerable"}, g_devastating{"always_devastating"}, g_missiles{"infinite_missiles"},
    g_slow{"slow_motion"};

bool Listed(const char* name) {
  static const games::CheatList list("SALDRIS_CHEATS");
  return list.Has(name);
}

template <typename Write>
void Apply(Cheat& cheat, bool setting, Write write) {
  if (setting || Listed(cheat.name)) {
    write(true);
    cheat.applied = true;
  } else if (cheat.applied) {
    write(false);
    cheat.applied = false;
  }
}

}  // namespace

void DevRegister(X86Context& ctx, uint8_t* base, X86Function game) {
  const kernel::Args args(ctx);
  const u32 name = args[0], type = args[1], address = args[2];
  game(ctx, base);
  if (type < 1 || type > 3 || name == 0 || address == 0) return;
  const std::string trimmed = Trimmed(name);
  if (Known* k = Find(trimmed)) {
    k->address = address;
    k->initial = InitialBits(type, address);
  } else {
    g_known.push_back({trimmed, type, address, InitialBits(type, address)});
  }
  if (DevLog()) {
    const Known& k = *Find(trimmed);
    logx::Write(Level::Detail, "dev: + %s (type %u) at %08x = %s", k.name.c_str(), type, address, Format(k).c_str());
  }
}

void DevMove(X86Context& ctx, uint8_t* base, X86Function game) {
  const kernel::Args args(ctx);
  const u32 name = args[0], address = args[1];
  game(ctx, base);
  if (name == 0) return;
  Known* k = Find(Trimmed(name));
  if (!k) return;
  k->address = address;
  if (k->type == kFloat) k->initial = InitialBits(kFloat, address);
  if (DevLog()) logx::Write(Level::Detail, "dev: > %s now at %08x = %s", k->name.c_str(), address, Format(*k).c_str());
}

void DevSettingsFrame() {
  ApplySide(0, Percent(g_damage_taken, ach::VirtueTaken()));
  ApplySide(1, Percent(g_enemy_damage, ach::VirtueDealt()));
  static uint64_t frames = 0;
  ++frames;
  if (DevLog() && frames % 600 == 0) {
    const u32 object = U32(kReflection);
    if (object != 0) {
      const u32 plane = object + 0x4810;
      logx::Write(Level::Detail, "dev: reflection object %08x: plane %g on %u", object,
                  plane < 0x10000 ? 0.0 : double(F32(plane)), unsigned(U8(object + 0x480D)));
    }
    if (frames == 600)
      for (const Known& k : g_known) logx::Write(Level::Detail, "dev: = %s = %s", k.name.c_str(), Format(k).c_str());
  }
  static const std::vector<std::pair<std::string, std::string>> holds = ReadHolds();
  for (const auto& [name, value] : holds) Hold(name, value);
}

void CheatsFrame(X86Context&) {
  OrrickFrame();
  if (InMenus()) return;
  const u32 player = U32(kPlayer);
  const bool valid = Record(player);
  Apply(g_invulnerable, g_cheat_invulnerable, [&](bool on) {
    if (!valid) return;
    const u32 flags = U32(player + 0x110);
    PutU32(player + 0x110, on ? flags | 1 : flags & ~1u);
  });
  Apply(g_devastating, g_cheat_devastating, [](bool on) { PutU8(kDevastating, on); });
  Apply(g_missiles, g_cheat_missiles, [](bool on) { PutU8(kMissiles, on); });
  Apply(g_slow, g_cheat_slow, [](bool on) { PutU32(kSlowMotion, on); });
}

// The push buffer (rows of the Direct3D library, which count the state generation): recording
// is replaced by drawing at once, so a recorded list has already been drawn when the game runs it.
u32 BeginPushBuffer(X86Context&, const kernel::Args& args) {
  static std::atomic<int> calls{0};
  if (calls.fetch_add(1) == 0)
    logx::Write(Level::Detail, "saldris: BeginPushBuffer %08X (recording replaced by direct drawing)", args[0]);
  return 0;
}

u32 PushBufferDone(X86Context&, const kernel::Args&) {
  return 0;
}

u32 InsertCallback(X86Context& ctx, const kernel::Args& args) {
  const u32 callback = args[1], context = args[2];
  if (callback == 0) return 0;
  if (!dispatch::Find(callback)) {
    LOG_LIMITED(3, Level::Warning, "saldris: push-buffer callback %08X is no function of the game: skipped", callback);
    return 0;
  }
  kernel::CallGuest(ctx, callback, &context, 1);
  return 0;
}

// The game's pixel-shader setter takes the address of a holder whose word at 8 is the program.
u32 SetPixelShaderProgram(X86Context& ctx, const kernel::Args& args) {
  const u32 program = args[0];
  static u32 holder = 0;
  u32 arg = 0;
  if (program != 0) {
    if (holder == 0) holder = mem::AllocSystem(16, 16);
    if (holder != 0 && PutU32(holder + 8, program)) {
      arg = holder;
    } else {
      LOG_LIMITED(1, Level::Warning, "saldris: no guest memory for the pixel-shader program %08X: shader cleared",
                  program);
    }
  }
  return kernel::CallGuest(ctx, kPixelShaderSetter, &arg, 1);
}

}  // namespace saldris
