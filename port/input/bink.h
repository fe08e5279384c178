#pragma once
// Overrides of routines of the movie player library linked into some of the games. Each game's
// binding Part says at which guest address, if any, each one replaces the game's own translated
// routine; each ends by running that routine (its generated default), which reads the
// arguments, sets EAX and pops them itself.
#include <cstdint>

#include "kernel/recompiled.h"

namespace bink {

// The playback floor of a movie object (argument 0): the field at +0x134, read as a fraction of
// 2^32, in thousandths, is the least value of the field at +0x13C. A null object is left alone.
void RaiseFloor(uint8_t* base, uint32_t movie);

// The timing floor, then the game's routine.
void TimingFloor(X86Context& ctx, uint8_t* base, X86Function game);
// The game's routine unchanged (also for the one-argument routine: the game's routine pops it).
void PassThrough(X86Context& ctx, uint8_t* base, X86Function game);

}  // namespace bink
