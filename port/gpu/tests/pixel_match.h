#pragma once
// Pixels compared as the renderers' tests compare them: each channel of two ARGB words within a
// tolerance.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace rendertest {

inline ::testing::AssertionResult Near(uint32_t got, uint32_t want, int tolerance = 1) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = int((got >> shift) & 0xFF), b = int((want >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance)
      return ::testing::AssertionFailure() << std::hex << got << " is not within " << std::dec << tolerance << " of "
                                           << std::hex << want;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace rendertest
