// The test port's sound bindings for the synthetic title, as a game integration writes them:
// one host function per library address that runs the framework's routine and pops the call;
// the title's handled list and its stream layout keys. With TITLE_AUDIO_NO_LAYOUT set the port
// gives no stream layout, as the ports of games without streams do.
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
    xdk::SetLayout({{"DSound_StreamVtable", static_cast<int32_t>(kVtable)}, {"DSound_StreamVtable2", static_cast<int32_t>(kVtable2)}});
  return true;
}();

}  // namespace

#define TITLE_AUDIO_BIND(name, address, words) \
  void sub_##address(X86Context& ctx, uint8_t*) { Bound<hle_##name, words>(ctx); }
TITLE_AUDIO_LIBRARY(TITLE_AUDIO_BIND)
#undef TITLE_AUDIO_BIND
