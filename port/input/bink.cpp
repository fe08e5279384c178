/*
 * Raises a movie object's timing field before passing the call, arguments untouched, to the game's
 * own routine.
 */
#include "input/bink.h"

namespace bink {

void RaiseFloor(uint8_t* base, uint32_t movie) {
  if (!movie) return;
  // The 64-bit product cannot overflow: 0x80000000 gives 500.
  uint32_t floor = static_cast<uint32_t>(uint64_t{x86_load32(base, movie + 0x134)} * 1000 >> 32);
  if (x86_load32(base, movie + 0x13C) < floor) x86_store32(base, movie + 0x13C, floor);
}

void TimingFloor(X86Context& ctx, uint8_t* base, X86Function game) {
  RaiseFloor(base, x86_load32(base, ctx.esp + 4));
  game(ctx, base);
}

void PassThrough(X86Context& ctx, uint8_t* base, X86Function game) { game(ctx, base); }

}  // namespace bink
