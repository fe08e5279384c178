// The test port's sound bindings for the synthetic title, as a game integration writes them:
// one host function per library address that runs the framework's routine and pops the call;
// the title's handled list and its stream layout keys (with TITLE_AUDIO_NO_LAYOUT set none, as
// the ports of games without streams have); and the host routine of the mixer benchmark.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "audio/dsound.h"
#include "gpu/backend.h"
#include "title_audio.h"

using namespace title::audio;

namespace {

// The binding contract: the state generation first on a drawing thread, then the routine, its
// result in EAX and the return address and arguments popped.
template <uint32_t (*Routine)(X86Context&, const kernel::Args&), uint32_t Words>
void Bound(X86Context& ctx) {
  if (core::t_draw_thread) ++core::g_state_gen;
  const uint32_t result = Routine(ctx, kernel::Args(ctx));
  kernel::Return(ctx, Words, result);
}

const bool g_installed = [] {
  std::vector<uint32_t> handled;
  for (uint32_t f = 0; f < kLibCount; ++f) handled.push_back(Fn(static_cast<Lib>(f)));
  audio::SetHandled(std::move(handled));
  if (!std::getenv("TITLE_AUDIO_NO_LAYOUT"))
    xdk::SetLayout({{"DSound_StreamVtable", static_cast<int32_t>(kVtable)},
                    {"DSound_StreamVtable2", static_cast<int32_t>(kVtable2)}});
  return true;
}();

}  // namespace

#define TITLE_AUDIO_BIND(name, address, words) \
  void sub_##address(X86Context& ctx, uint8_t*) { Bound<hle_##name, words>(ctx); }
TITLE_AUDIO_LIBRARY(TITLE_AUDIO_BIND)
#undef TITLE_AUDIO_BIND

// uint32 BenchMix(blocks): nanoseconds per block that the mixer takes for the voices playing
// (on the title's thread; the output thread waits for the engine's lock meanwhile).
void sub_00028200(X86Context& ctx, uint8_t*) {
  const uint32_t blocks = kernel::Args(ctx)[0];
  static float out[2 * 480];
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  audio::Render(out, 480);  // warm
  QueryPerformanceCounter(&a);
  for (uint32_t i = 0; i < blocks; ++i) audio::Render(out, 480);
  QueryPerformanceCounter(&b);
  kernel::Return(ctx, 1, static_cast<uint32_t>((b.QuadPart - a.QuadPart) * 1000000000 / f.QuadPart / blocks));
}
