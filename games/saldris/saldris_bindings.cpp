// The guest-CPU helper only this port's recompiled code calls.
#include <cmath>
#include <cstdint>

#include "kernel/recompiled.h"

// An x87 value stored as a 64-bit integer: rounded by the guest control word's rounding bits;
// out of range, NaN included, the integer indefinite 0x8000000000000000.
int64_t x87_to_i64(X86Context& ctx, double value) {
  if (std::isnan(value)) return INT64_MIN;
  const double r = x87_round(ctx, value);
  if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}
