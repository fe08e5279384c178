// A game's bindings as its recompiled code meets them, under Wine over real guest memory: the
// table against the game's design (counts, no address twice, every address in the code range),
// every row called on a synthetic guest stack (what it pops, and that it advances the state
// generation on a drawing thread only where its library and the game say so), and
// calls through the bindings that reach the sound, controller, socket and movie libraries with
// their arguments read from the stack, a table per library. Linked with one game's bindings and
// record, and that game's own test file (expectations and stand-ins).
#include <windows.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "audio/dsound.h"
#include "audio/engine.h"
#include "d3d8/d3d8.h"
#include "games_test.h"
#include "gpu/recording_backend.h"
#include "input/pad.h"
#include "kernel/dispatch.h"
#include "kernel/memory.h"
#include "text/text.h"

namespace games::test {

namespace {

constexpr uint32_t kReturnAddress = 0x00ABCDE0;
constexpr uint32_t kStackSize = 0x10000, kScratchSize = 0x10000;

uint32_t g_stack = 0, g_scratch = 0;
std::filesystem::path g_log;
std::map<uint32_t, size_t> g_runs;
std::map<uint32_t, std::function<void(X86Context&)>> g_fakes;

// Stand-ins of the game's own reference counting (one stack argument) and default-state set-up.
void PopOne(X86Context& ctx, uint8_t*) { kernel::Return(ctx, 1, 0); }
void PopNone(X86Context& ctx, uint8_t*) { kernel::Return(ctx, 0, 0); }

std::unique_ptr<gpu::Backend> Recording() { return std::make_unique<gpu::RecordingBackend>(); }

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* why = nullptr;
    ASSERT_TRUE(mem::Init(&why)) << (why ? why : "");
    ASSERT_TRUE(mem::MapImage(0x00400000, &why)) << (why ? why : "");
    // One log a game: the four games' tests run at the same time.
    g_log = std::filesystem::temp_directory_path() / (L"lanthorn-games-test-" + text::Wide(app::kGame.id) + L".log");
    logx::Open(g_log.wstring());
    g_stack = mem::AllocSystem(kStackSize, 4096);
    g_scratch = mem::AllocSystem(kScratchSize, 4096);
    ASSERT_TRUE(g_stack && g_scratch);
    d3d::Renderers r;
    r.choice = [] { return 0; };
    r.create = r.create_d3d12 = r.create_vulkan = &Recording;
    d3d::g_renderers = r;
    const d3d::DeviceData& data = d3d::Data();
    if (data.add_ref) dispatch::Bind(data.add_ref, &PopOne);
    if (data.release) dispatch::Bind(data.release, &PopOne);
    if (data.init_default_state) dispatch::Bind(data.init_default_state, &PopNone);
    Prepare();
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

const Binding* ByAddress(uint32_t address) {
  for (size_t i = 0; i < kBindingCount; ++i)
    if (kBindings[i].address == address) return &kBindings[i];
  return nullptr;
}

std::string Hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

}  // namespace

size_t GameRuns(uint32_t address) { return g_runs[address]; }
__attribute__((weak)) bool AnswersWithoutTheGame(uint32_t, uint32_t&) { return false; }
__attribute__((weak)) uint64_t BindingsItCalls(uint32_t) { return 0; }
void OnGameRoutine(uint32_t address, std::function<void(X86Context&)> fake) {
  if (fake)
    g_fakes[address] = std::move(fake);
  else
    g_fakes.erase(address);
}
uint32_t StackTop() { return g_stack + kStackSize / 2; }
uint32_t Scratch(uint32_t offset) { return g_scratch + offset; }
void ClearScratch() { std::memset(kernel::g_base + g_scratch, 0, kScratchSize); }
const Binding* FindBinding(const char* routine) {
  for (size_t i = 0; i < kBindingCount; ++i)
    if (std::strcmp(kBindings[i].routine, routine) == 0) return &kBindings[i];
  return nullptr;
}
uint32_t At(const char* routine) {
  const Binding* b = FindBinding(routine);
  EXPECT_NE(b, nullptr) << routine;
  return b ? b->address : 0;
}
uint32_t Rd(uint32_t a) { return x86_load32(kernel::g_base, a); }
void Wr(uint32_t a, uint32_t v) { x86_store32(kernel::g_base, a, v); }

std::string LogText() {
  logx::Flush();
  std::string text;
  app::ReadWholeFile(g_log, text, 64u << 20);
  return text;
}
size_t LogCount(const std::string& text) {
  const std::string log = LogText();
  size_t n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
  return n;
}

size_t TextLines(const std::string& text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (end > at && text[at] != ';') ++n;
    at = end + 1;
  }
  return n;
}

std::filesystem::path EmptyTempFolder(const char* name) {
  const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

void ExpectLiveKeys(const std::vector<std::string>& live, const std::vector<std::string>& others) {
  for (const std::vector<std::string>* ids : {&live, &others}) {
    for (const std::string& id : *ids) {
      const size_t dot = id.find('.');
      const cfg::Desc* d = app::FindRow(id.substr(0, dot).c_str(), id.substr(dot + 1).c_str());
      ASSERT_NE(d, nullptr) << id;
      EXPECT_EQ(app::LiveRow(*d), ids == &live) << id;
    }
  }
}

void MakeDevice() {
  if (d3d::g_backend) return;
  const Binding* create = FindBinding("hle_Direct3D_CreateDevice");
  ASSERT_NE(create, nullptr);
  ClearScratch();
  CallBinding(create->address, Call{{0, 0, 0, 0, Scratch(0x100), Scratch(0x200)}});
  ASSERT_TRUE(d3d::g_backend);
}
gpu::RecordingBackend& Renderer() { return static_cast<gpu::RecordingBackend&>(*d3d::g_backend); }

X86Context CallBinding(uint32_t address, const Call& call) {
  const Binding* b = ByAddress(address);
  X86Context ctx;
  if (!b) {
    ADD_FAILURE() << "no binding at " << Hex(address);
    return ctx;
  }
  ctx.esp = StackTop();
  Wr(ctx.esp, kReturnAddress);
  uint32_t at = ctx.esp + 4;
  for (uint32_t a : call.args) Wr(at, a), at += 4;
  ctx.ecx = call.ecx, ctx.edx = call.edx, ctx.eax = call.eax;
  b->host(ctx, kernel::g_base);
  return ctx;
}

}  // namespace games::test

// The game's own routines the bindings run: their stand-ins count the runs.
void games::probe::GameRan(uint32_t address, X86Context& ctx, uint8_t*) {
  ++games::test::g_runs[address];
  auto f = games::test::g_fakes.find(address);
  if (f != games::test::g_fakes.end()) f->second(ctx);
}

namespace {

using namespace games;
using namespace games::test;

bool Streams() { return xdk::Layout("DSound_StreamVtable") != -1 && xdk::Layout("DSound_StreamVtable2") != -1; }

// One call of a library's table: the routine the game's row runs, the call (made when its turn
// comes, from what the rows before found), and what it must have done.
struct LibraryRow {
  const char* routine;
  std::function<Call()> call;
  std::function<void(uint32_t eax)> check;
};
void RunRows(const std::vector<LibraryRow>& rows) {
  for (const LibraryRow& r : rows) {
    const Binding* b = FindBinding(r.routine);
    ASSERT_NE(b, nullptr) << r.routine << " is not bound";
    X86Context ctx = CallBinding(b->address, r.call());
    EXPECT_EQ(ctx.esp, StackTop() + 4 + 4 * static_cast<uint32_t>(b->args)) << r.routine;
    SCOPED_TRACE(r.routine);
    r.check(ctx.eax);
  }
}

// --- The table against the game's design ----------------------------------------------------------------------

TEST(Bindings, TheTableIsTheGamesDesign) {
  std::set<uint32_t> seen;
  Counts real;
  size_t listed = 0;
  const Binding* first_listed = nullptr;
  for (size_t i = 0; i < kBindingCount; ++i) {
    const Binding& b = kBindings[i];
    EXPECT_TRUE(seen.insert(b.address).second) << Hex(b.address) << " is bound twice";
    if (b.flags & kListed) {
      ++listed;
      if (!first_listed) first_listed = &b;
    }
    if (IsPseudo(b.address)) continue;
    EXPECT_GE(b.address, kCodeBase) << Hex(b.address) << " " << b.routine;
    EXPECT_LT(b.address, kCodeEnd) << Hex(b.address) << " " << b.routine;
    size_t* n = nullptr;
    switch (b.library) {
      case Library::kD3d8: n = &real.d3d8; break;
      case Library::kMath: n = &real.math; break;
      case Library::kDsound: n = &real.dsound; break;
      case Library::kXapi: n = &real.xapi; break;
      case Library::kXnet: n = &real.xnet; break;
      case Library::kBink: n = &real.bink; break;
      case Library::kHooks: n = &real.hooks; break;
    }
    ++*n;
  }
  EXPECT_EQ(real.d3d8, kBound.d3d8);
  EXPECT_EQ(real.math, kBound.math);
  EXPECT_EQ(real.dsound, kBound.dsound);
  EXPECT_EQ(real.xapi, kBound.xapi);
  EXPECT_EQ(real.xnet, kBound.xnet);
  EXPECT_EQ(real.bink, kBound.bink);
  EXPECT_EQ(real.hooks, kBound.hooks);
  EXPECT_EQ(listed, kHandled);
  if (kHandled) {
    ASSERT_NE(first_listed, nullptr);
    EXPECT_STREQ(first_listed->routine, "hle_DirectSoundCreate");
  }
}

// --- Every row on a synthetic stack ----------------------------------------------------------------------

// Each row's arguments are all the address of a zeroed block of guest memory, so that what a
// routine reads through them is there and its counts and indices are out of range; the
// registers are 0. The device is made first. Each row runs three times.
TEST(Bindings, EveryRowPopsItsArgumentsAndCountsOnlyOnADrawingThread) {
  std::vector<const Binding*> rows;
  for (size_t i = 0; i < kBindingCount; ++i) rows.push_back(&kBindings[i]);
  std::stable_partition(rows.begin(), rows.end(),
                        [](const Binding* b) { return std::strcmp(b->routine, "hle_Direct3D_CreateDevice") == 0; });
  for (const Binding* b : rows) {
    const std::string routine = b->routine;
    if (std::getenv("GAMES_TEST_TRACE")) std::fprintf(stderr, "%s %s\n", Hex(b->address).c_str(), b->routine);
    const uint32_t s = Scratch();
    Call call{{s, s, s, s, s, s, s, s, s, s}};
    // Sizes the routines take as they stand.
    if (routine == "audio::AnswerZeroBytes") call.args[4] = 64;
    // A first call off the drawing thread, which may change what the next ones do; then one off
    // and one on it.
    uint64_t delta[3];
    for (int pass = 0; pass < 3; ++pass) {
      const int on = pass == 2;
      ClearScratch();
      core::t_draw_thread = on;
      const uint64_t before = core::g_state_gen.load();
      const size_t runs = GameRuns(b->address);
      X86Context ctx = CallBinding(b->address, call);
      delta[pass] = core::g_state_gen.load() - before;
      const bool refused_launch = routine == "launch";
      uint32_t answer_bytes = 0;
      if ((b->flags & kGameRoutine) && AnswersWithoutTheGame(b->address, answer_bytes)) {
        EXPECT_EQ(ctx.esp, StackTop() + answer_bytes) << Hex(b->address) << " " << routine << ": answered";
        EXPECT_EQ(GameRuns(b->address), runs) << Hex(b->address) << " " << routine;
      } else if ((b->flags & kGameRoutine) && !refused_launch) {
        EXPECT_EQ(ctx.esp, StackTop()) << Hex(b->address) << " " << routine << ": the game's routine pops";
        EXPECT_EQ(GameRuns(b->address), runs + 1) << Hex(b->address) << " " << routine;
      } else {
        EXPECT_EQ(ctx.esp, StackTop() + 4 + 4 * static_cast<uint32_t>(b->args)) << Hex(b->address) << " " << routine;
      }
    }
    core::t_draw_thread = false;
    // A resource query takes back the generation its binding advanced: it changes no state.
    const uint64_t own =
        ((b->flags & kCounts) && routine != "hle_D3DResource_IsBusy" ? 1 : 0) + BindingsItCalls(b->address);
    EXPECT_EQ(delta[2] - delta[1], own) << Hex(b->address) << " " << routine;
  }
}

// --- Sound ---------------------------------------------------------------------------------------------

audio::Voice* VoiceOf(uint32_t object) {
  std::lock_guard lock(audio::g_lock);
  auto v = audio::g_voices.find(object);
  return v == audio::g_voices.end() ? nullptr : &v->second;
}

// The rows of each game's sound library, by routine: the arguments (named places of the
// scratch block and the objects made so far) and what the engine holds afterwards.
TEST(Bindings, SoundCallsReachTheEngineWithTheirArguments) {
  ClearScratch();
  const uint32_t out = Scratch(0x100), desc = Scratch(0x200), format = Scratch(0x240), status = Scratch(0x300);
  // A buffer description: 16-bit mono PCM at 22050 Hz, 4410 bytes.
  Wr(desc + 0, 36), Wr(desc + 4, 0), Wr(desc + 8, 4410), Wr(desc + 12, format);
  const uint16_t wave[8] = {1, 1, 0x5622, 0, 0xAC44, 0, 2, 16};  // tag, channels, rate, bytes/s, align, bits
  std::memcpy(kernel::g_base + format, wave, sizeof wave);
  uint32_t ds = 0, buffer = 0;
  const std::vector<LibraryRow> rows = {
      {"hle_DirectSoundCreate", [&] { return Call{{0, out, 0}}; },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         ds = Rd(out);
         EXPECT_NE(ds, 0u);
       }},
      {"hle_IDirectSound_CreateSoundBuffer", [&] { return Call{{ds, desc, out + 4, 0}}; },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         buffer = Rd(out + 4);
         audio::Voice* v = VoiceOf(buffer);
         ASSERT_NE(v, nullptr);
         EXPECT_EQ(v->rate, 22050u);
         EXPECT_EQ(v->channels, 1u);
       }},
      {"hle_IDirectSoundBuffer_SetFrequency", [&] { return Call{{buffer, 44100}}; },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         ASSERT_NE(VoiceOf(buffer), nullptr);
         EXPECT_EQ(VoiceOf(buffer)->frequency, 44100u);
       }},
      {"hle_IDirectSoundBuffer_Play", [&] { return Call{{buffer, 0, 0, 1}}; },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         ASSERT_NE(VoiceOf(buffer), nullptr);
         EXPECT_TRUE(VoiceOf(buffer)->playing);
         EXPECT_TRUE(VoiceOf(buffer)->looping);
       }},
      {"hle_IDirectSoundBuffer_GetStatus", [&] { return Call{{buffer, status}}; },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         EXPECT_EQ(Rd(status), 5u);  // playing, looping
       }},
      {"hle_IDirectSoundBuffer_Stop", [&] { return Call{{buffer}}; },
       [&](uint32_t) {
         ASSERT_NE(VoiceOf(buffer), nullptr);
         EXPECT_FALSE(VoiceOf(buffer)->playing);
       }},
      {"hle_IDirectSoundBuffer_SetFrequency", [&] { return Call{{0x12345678, 44100}}; },
       [&](uint32_t eax) { EXPECT_EQ(eax, 0x80004005u); }},  // not an object of the engine
      {"hle_IDirectSoundBuffer_Release", [&] { return Call{{buffer}}; },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         EXPECT_EQ(VoiceOf(buffer), nullptr);
       }},
      {"hle_DirectSoundDoWork", [&] { return Call{{}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},
      // A stream: made where the image has the stream layout; where it has none the game is
      // told it could not be made (E_FAIL, no object) and goes on.
      {"hle_DirectSoundCreateStream",
       [&] {
         Wr(desc + 0x80, 0), Wr(desc + 0x84, 1), Wr(desc + 0x88, format);
         Wr(out + 8, 0xDDDDDDDD);
         return Call{{desc + 0x80, out + 8}};
       },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, Streams() ? 0u : 0x80004005u);
         EXPECT_EQ(Rd(out + 8) != 0, Streams());
         if (Streams()) EXPECT_NE(VoiceOf(Rd(out + 8)), nullptr);
       }},
  };
  RunRows(rows);
}

// --- Controllers ---------------------------------------------------------------------------------------

TEST(Bindings, ControllerCallsReachTheLibraryWithTheirArguments) {
  ClearScratch();
  const uint32_t record = Scratch(0x100), feedback = Scratch(0x200), path = Scratch(0x400);
  uint32_t handle = 0;
  const std::vector<LibraryRow> rows = {
      {"hle_XInitDevices", [&] { return Call{{0, 0}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},
      {"hle_XInputOpen", [&] { return Call{{kGamepadTable, 0, 0, 0}}; },
       [&](uint32_t eax) {
         handle = eax;
         EXPECT_NE(handle, 0u);
       }},
      {"hle_XInputOpen", [&] { return Call{{kSecondTable, 0, 0, 0}}; },
       [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},  // not the gamepad type
      {"hle_XInputOpen", [&] { return Call{{kGamepadTable, 4, 0, 0}}; },
       [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},  // there are four ports
      {"games::GetState", [&] { return Call{{handle, record}}; },
       [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},  // port 0: the keyboard's pad
      {"hle_XInputSetState", [&] { return Call{{handle, feedback}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 997u); }},
      // Records at no address or outside guest memory: 87, and nothing is written.
      {"games::GetState", [&] { return Call{{handle, 0}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 87u); }},
      {"games::GetState", [&] { return Call{{handle, 0x70000000}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 87u); }},
      {"games::GetState", [&] { return Call{{handle, 0xFFFFFFF0}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 87u); }},
      {"hle_XInputSetState", [&] { return Call{{handle, 0}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 87u); }},
      {"hle_XInputSetState", [&] { return Call{{handle, 0x70000000}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 87u); }},
      {"hle_XInputClose", [&] { return Call{{handle}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},
      {"games::GetState", [&] { return Call{{handle, record}}; },
       [&](uint32_t eax) { EXPECT_EQ(eax, 6u); }},  // closed
      {"hle_XMountUtilityDrive", [&] { return Call{{0}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 1u); }},
  };
  RunRows(rows);

  // The launch of another executable: one the port runs goes on to the game's own routine, which
  // pops; any other is refused with 2, its two arguments popped.
  const Binding* launch = FindBinding("launch");
  ASSERT_NE(launch, nullptr);
  std::strcpy(reinterpret_cast<char*>(kernel::g_base + path), "D:\\Default.xbe");
  const size_t runs = GameRuns(launch->address);
  X86Context ctx = CallBinding(launch->address, Call{{path, 0}});
  EXPECT_EQ(GameRuns(launch->address), runs + 1);
  EXPECT_EQ(ctx.esp, StackTop());
  std::strcpy(reinterpret_cast<char*>(kernel::g_base + path), "d:\\demo\\other.xbe");
  ctx = CallBinding(launch->address, Call{{path, 0}});
  EXPECT_EQ(GameRuns(launch->address), runs + 1);
  EXPECT_EQ(ctx.eax, 2u);
  EXPECT_EQ(ctx.esp, StackTop() + 12);
}

// A controller plugged in while the game runs, as the game meets it through its own tables: the
// port thread marks it connected and changed in the gamepad table, and the game's state reads
// give its buttons with packet numbers; without a pad (and without the keyboard) the port reads
// "not connected". The pad is one of SDL's virtual joysticks.
TEST(Bindings, APadPluggedInIsReadThroughTheGamesTables) {
  input::Init();
  app::Get().keyboard.enabled = false;  // the keyboard claims no port
  ClearScratch();
  const uint32_t record = Scratch(0x100);
  for (uint32_t i = 0; i < 3; ++i) Wr(kGamepadTable + 4 * i, 0xEEEEEEEE), Wr(kSecondTable + 4 * i, 0xEEEEEEEE);
  CallBinding(At("hle_XInitDevices"), Call{{0, 0}});
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Rd(kGamepadTable + 4 * i), 0u) << "gamepad table word " << i;
    EXPECT_EQ(Rd(kSecondTable + 4 * i), 0u) << "second table word " << i;
  }
  const uint32_t handle = CallBinding(At("hle_XInputOpen"), Call{{kGamepadTable, 0, 0, 0}}).eax;
  ASSERT_NE(handle, 0u);
  std::memset(kernel::g_base + record, 0x5A, 22);
  EXPECT_EQ(CallBinding(At("games::GetState"), Call{{handle, record}}).eax, 1167u) << "no pad plugged in";
  EXPECT_EQ(Rd(record), 0x5A5A5A5Au) << "the record keeps its contents";

  SDL_VirtualJoystickDesc d;
  SDL_INIT_INTERFACE(&d);
  d.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  d.naxes = SDL_GAMEPAD_AXIS_COUNT;
  d.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
  d.vendor_id = 0x045E;
  d.product_id = 0x028E;
  d.name = "Test pad";
  const SDL_JoystickID id = SDL_AttachVirtualJoystick(&d);
  ASSERT_NE(id, 0u) << SDL_GetError();
  SDL_Joystick* joystick = SDL_OpenJoystick(id);
  ASSERT_NE(joystick, nullptr) << SDL_GetError();
  // The port thread looks every 250 ms.
  for (int i = 0; i < 3000 && !(Rd(kGamepadTable) & 1); ++i) Sleep(10);
  EXPECT_EQ(Rd(kGamepadTable), 1u) << "port 0 connected";
  EXPECT_EQ(Rd(kGamepadTable + 4) & 1, 1u) << "port 0 changed";

  // A, up on the pad and the left stick pushed right.
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX, 32767);
  uint32_t result = 0;
  uint16_t buttons = 0;
  for (int i = 0; i < 200; ++i, Sleep(10)) {
    result = CallBinding(At("games::GetState"), Call{{handle, record}}).eax;
    std::memcpy(&buttons, kernel::g_base + record + 4, 2);
    if (result == 0 && buttons == input::kUp && kernel::g_base[record + 6] == 255) break;
  }
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(buttons, input::kUp);
  const uint8_t* analog = kernel::g_base + record + 6;
  EXPECT_EQ(analog[0], 255u) << "A";
  for (int k = 1; k < 8; ++k) EXPECT_EQ(analog[k], 0u) << "analog " << k;
  int16_t lx = 0;
  std::memcpy(&lx, kernel::g_base + record + 14, 2);
  EXPECT_GT(lx, 30000);
  const uint32_t packet = Rd(record);
  EXPECT_GE(packet, 1u);
  EXPECT_EQ(CallBinding(At("games::GetState"), Call{{handle, record}}).eax, 0u);
  EXPECT_EQ(Rd(record), packet) << "nothing changed: the same packet";
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, false);
  for (int i = 0; i < 200 && kernel::g_base[record + 6] != 0; ++i, Sleep(10))
    CallBinding(At("games::GetState"), Call{{handle, record}});
  EXPECT_EQ(kernel::g_base[record + 6], 0u) << "A released";
  EXPECT_EQ(Rd(record), packet + 1) << "one change, one packet";

  // Unplugged: not connected again, and the table says so.
  SDL_CloseJoystick(joystick);
  SDL_DetachVirtualJoystick(id);
  for (int i = 0; i < 200 && CallBinding(At("games::GetState"), Call{{handle, record}}).eax != 1167u; ++i) Sleep(10);
  EXPECT_EQ(CallBinding(At("games::GetState"), Call{{handle, record}}).eax, 1167u);
  for (int i = 0; i < 3000 && (Rd(kGamepadTable) & 1); ++i) Sleep(10);
  EXPECT_EQ(Rd(kGamepadTable), 0u);
  CallBinding(At("hle_XInputClose"), Call{{handle}});
  app::Get().keyboard.enabled = true;
}

// --- Sockets -------------------------------------------------------------------------------------------

// The capabilities query of the games that bind it: a full pad, or 6 with nothing written.
TEST(Bindings, PadCapabilitiesDescribeAFullPad) {
  if (!FindBinding("games::PadCapabilities")) GTEST_SKIP() << "the game doesn't ask for its pads' capabilities";
  ClearScratch();
  const uint32_t record = Scratch(0x100), at = At("games::PadCapabilities");
  std::memset(kernel::g_base + record, 0x55, 32);
  X86Context ctx = CallBinding(at, Call{{0x100, record}});
  EXPECT_EQ(ctx.eax, 0u);
  EXPECT_EQ(ctx.esp, StackTop() + 12);
  EXPECT_EQ(kernel::g_base[record], 1u);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(kernel::g_base[record + i], 0u) << i;
  for (int i = 4; i < 26; ++i) EXPECT_EQ(kernel::g_base[record + i], 0xFFu) << i;
  EXPECT_EQ(kernel::g_base[record + 26], 0x55u);
  // No handle, no record, a record running into an uncommitted page: refused, nothing written.
  std::memset(kernel::g_base + record, 0x55, 32);
  EXPECT_EQ(CallBinding(at, Call{{0, record}}).eax, 6u);
  EXPECT_EQ(CallBinding(at, Call{{0x100, 0}}).eax, 6u);
  uint32_t reserved = 0, size = 0x2000;
  ASSERT_EQ(mem::Allocate(&reserved, &size, 0x2000, 4), 0u);
  uint32_t first = reserved, page = 0x1000;
  ASSERT_EQ(mem::Allocate(&first, &page, 0x1000, 4), 0u);
  std::memset(kernel::g_base + reserved + 0x1000 - 10, 0x55, 10);
  EXPECT_EQ(CallBinding(at, Call{{0x100, reserved + 0x1000 - 10}}).eax, 6u);
  EXPECT_EQ(kernel::g_base[reserved + 0x1000 - 10], 0x55u);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(kernel::g_base[record + i], 0x55u) << i;
  uint32_t whole = 0;
  mem::Free(&reserved, &whole, 0x8000);
}

TEST(Bindings, SocketCallsReachTheLibraryWithTheirArguments) {
  ClearScratch();
  const uint32_t data = Scratch(0x100), address = Scratch(0x200), length = Scratch(0x220), bytes = Scratch(0x300);
  uint32_t s = 0;
  const std::vector<LibraryRow> rows = {
      {"hle_WSAStartup", [&] { return Call{{0x0202, data}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},
      {"hle_socket", [&] { return Call{{2, 2, 17}}; },  // a datagram socket
       [&](uint32_t eax) {
         s = eax;
         EXPECT_NE(s, 0xFFFFFFFFu);
       }},
      {"hle_bind",
       [&] {
         const uint8_t loopback[16] = {2, 0, 0, 0, 127, 0, 0, 1};  // 127.0.0.1, a port the host picks
         std::memcpy(kernel::g_base + address, loopback, 16);
         return Call{{s, address, 16}};
       },
       [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},
      {"hle_getsockname",
       [&] {
         Wr(length, 16);
         std::memset(kernel::g_base + address, 0, 16);
         return Call{{s, address, length}};
       },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         EXPECT_EQ(kernel::g_base[address + 4], 127u);
         EXPECT_NE(kernel::g_base[address + 2] | kernel::g_base[address + 3], 0);  // a port was given
       }},
      {"hle_XNetRandom", [&] { return Call{{bytes, 16}}; },
       [&](uint32_t eax) {
         EXPECT_EQ(eax, 0u);
         const uint8_t zero[16] = {};
         EXPECT_NE(std::memcmp(kernel::g_base + bytes, zero, 16), 0);
       }},
      {"hle_closesocket", [&] { return Call{{s}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 0u); }},
      {"hle_closesocket", [&] { return Call{{s}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 0xFFFFFFFFu); }},
      {"hle_WSAGetLastError", [&] { return Call{{}}; }, [&](uint32_t eax) { EXPECT_EQ(eax, 10038u); }},
  };
  RunRows(rows);
}

// --- Movies --------------------------------------------------------------------------------------------

TEST(Bindings, MovieOverridesRaiseTheFloorAndRunTheGamesRoutine) {
  ClearScratch();
  const uint32_t movie = Scratch(0x400);
  struct Row {
    const char* routine;
    uint32_t rate, floor, want;
  };
  const Row rows[] = {
      {"bink:timing", 0x80000000, 200, 500},  // half of 2^32: at least 500
      {"bink:timing", 0x80000000, 700, 700},
      {"bink:pass", 0x80000000, 200, 200},
  };
  for (const Row& r : rows) {
    for (size_t i = 0; i < kBindingCount; ++i) {
      const Binding& b = kBindings[i];
      if (std::strcmp(b.routine, r.routine) != 0) continue;
      Wr(movie + 0x134, r.rate), Wr(movie + 0x13C, r.floor);
      const size_t runs = GameRuns(b.address);
      core::t_draw_thread = true;
      const uint64_t gen = core::g_state_gen.load();
      X86Context ctx = CallBinding(b.address, Call{{movie}});
      core::t_draw_thread = false;
      EXPECT_EQ(core::g_state_gen.load(), gen) << Hex(b.address);  // no part of the drawing-thread counter
      EXPECT_EQ(Rd(movie + 0x13C), r.want) << Hex(b.address) << " " << r.routine;
      EXPECT_EQ(GameRuns(b.address), runs + 1) << Hex(b.address);
      EXPECT_EQ(ctx.esp, StackTop());
    }
  }
  // A null movie object goes straight to the game's routine.
  const Binding* timing = FindBinding("bink:timing");
  ASSERT_NE(timing, nullptr);
  const size_t runs = GameRuns(timing->address);
  CallBinding(timing->address, Call{{0}});
  EXPECT_EQ(GameRuns(timing->address), runs + 1);
}

}  // namespace
