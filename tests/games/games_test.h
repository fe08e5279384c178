#pragma once
// What each game's test program gives the shared binding tests (bindings_test.cpp): the numbers
// of guest functions its design binds at real addresses, library by library, and stand-ins of the
// game's own routines that its bindings call.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/bindings.h"
#include "gpu/recording_backend.h"

namespace games::test {

struct Counts {
  size_t d3d8 = 0, math = 0, dsound = 0, xapi = 0, xnet = 0, bink = 0, hooks = 0;
};
// Bound at real guest addresses, by library, as the game's design lists them.
extern const Counts kBound;
// Entries of the sound library's handled list.
extern const size_t kHandled;
// The game's gamepad table (the device type its pads are opened with) and its second device
// type's table, as the design gives them.
extern const uint32_t kGamepadTable, kSecondTable;

// Binds the game's own routines that the bindings call through kernel::CallGuest (beyond the
// Direct3D reference counting, which the shared tests bind) to stand-ins.
void Prepare();

// The game's own routine at an address ran (its stand-in); calls of each address in order.
size_t GameRuns(uint32_t address);
// Hook rows that answer in the game's place, without running it, when called with the shared
// tests' zeroed registers and arguments (a guard of data the game has not loaded yet), and the
// stack bytes they then pop. None unless the game's test defines this.
bool AnswersWithoutTheGame(uint32_t address, uint32_t& pop_bytes);
// How many other counting bindings a row calls through the guest (each advances the state
// generation once more). 0 unless the game's test defines this.
uint64_t BindingsItCalls(uint32_t address);
// What a stand-in of the game's routine at an address does when it runs (until cleared).
void OnGameRoutine(uint32_t address, std::function<void(X86Context&)> fake);

// One call through the binding at an address, on this thread's synthetic guest stack: the
// arguments are written above a return address, the registers given are set; returns the
// context after the call.
struct Call {
  std::vector<uint32_t> args;
  uint32_t ecx = 0, edx = 0, eax = 0;
};
X86Context CallBinding(uint32_t address, const Call& call);
// The guest stack pointer a call starts with.
uint32_t StackTop();
// Guest memory for a test's records (zeroed by each test that asks for it).
uint32_t Scratch(uint32_t offset = 0);
void ClearScratch();
const games::Binding* FindBinding(const char* routine);
// The guest address of the binding of a routine; a failure of the test, and 0, when there is none.
uint32_t At(const char* routine);
// A word of guest memory.
uint32_t Rd(uint32_t address);
void Wr(uint32_t address, uint32_t value);
// The test log's text so far.
std::string LogText();
// How often a text stands in the log.
size_t LogCount(const std::string& text);
// The lines of a text that are neither empty nor comments (";").
size_t TextLines(const std::string& text);
// A new, empty folder of that name in the temporary folder.
std::filesystem::path EmptyTempFolder(const char* name);
// The overlay applies each of the live rows ("section.key") at once, and none of the others.
void ExpectLiveKeys(const std::vector<std::string>& live, const std::vector<std::string>& others);
// Makes the device through the game's binding, as the game does at start (once).
void MakeDevice();
// The recording renderer the device was made with.
gpu::RecordingBackend& Renderer();

}  // namespace games::test
