#pragma once
// The sound engine's native tests: guest memory (the graphics tests' fake reservation), a guest
// stack to call the routines with, and stand-ins of the kernel that record what the engine asks
// of it (guest calls, signalled events, started threads, the output's fill function).
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "audio/dsound.h"
#include "gpu/tests/guest_fixture.h"

namespace audiotest {

using u32 = uint32_t;

// A guest call the engine made through kernel::CallGuest.
struct GuestCall {
  u32 address;
  std::vector<u32> args;
};
std::vector<GuestCall> Calls();
void ClearCalls();
// Handles of the events kernel::SetEvent signalled, in order; handles FromHandle knows (all
// but 0xDEAD).
std::vector<u32> Signalled();
// The host service threads started (name, body).
struct Started {
  std::string name;
  std::function<void(X86Context&)> body;
};
std::vector<Started> Threads();
bool OutputStarted();
// The guest system allocator fails from the next call on (until reset).
void FailSystemAllocations(bool fail);
// The guest addresses that dispatch::Find knows as recompiled functions.
void SetRecompiled(std::vector<u32> addresses);

// Zeroed committed guest memory.
inline u32 Alloc(u32 size) { return gputest::Alloc(size); }
inline void Put(u32 at, std::initializer_list<u32> words) {
  for (u32 w : words) std::memcpy(gputest::Ptr(at), &w, 4), at += 4;
}
inline u32 Get(u32 at) {
  u32 v;
  std::memcpy(&v, gputest::Ptr(at), 4);
  return v;
}
inline u32 F(float f) {
  u32 w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Calls a routine as a binding would, with its stack arguments; returns its result.
using Routine = u32 (*)(X86Context&, const kernel::Args&);
u32 Call(Routine r, std::initializer_list<u32> args);
X86Context& Context();

// Log lines (without time stamps) since the last ClearLog, and how many equal `text`.
inline std::vector<std::string> Log() { return gputest::Log(); }
int Count(const std::string& text);
bool Logged(const std::string& part);

}  // namespace audiotest
