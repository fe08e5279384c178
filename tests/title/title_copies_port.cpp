// The test port's binding of the copies' library function: the console's CopyRects.
#include "d3d8/d3d8.h"
#include "kernel/kernel.h"
#include "title_copies.h"

void sub_0002F800(X86Context& ctx, uint8_t*) {  // CopyRects(source, rects, count, destination, points)
  if (core::t_draw_thread) ++core::g_state_gen;
  kernel::Return(ctx, 5, hle_D3DDevice_CopyRects(ctx, kernel::Args(ctx)));
}
