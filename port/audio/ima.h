#pragma once
// IMA ADPCM as the console stores it: the step and index tables and one nibble's step of the
// decoder. A block holds, per channel, a header {first sample (i16), step index (u8), 0} and then
// 64 nibbles in groups of eight: group j of channel c is the 4 bytes at header end +
// (j x channels + c) x 4, low nibble first. It plays 64 frames: the header sample, then the
// first 63 nibbles (the last one is never played).
#include <algorithm>
#include <cstdint>

namespace audio::ima {

inline constexpr int kIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
inline constexpr int kStep[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Applies one nibble to the predictor and the step index (kept in [0, 88]); returns the sample.
inline int16_t Next(int& predictor, int& index, int nibble) {
  const int step = kStep[index];
  int diff = step >> 3;
  if (nibble & 4) diff += step;
  if (nibble & 2) diff += step >> 1;
  if (nibble & 1) diff += step >> 2;
  predictor = std::clamp(nibble & 8 ? predictor - diff : predictor + diff, -32768, 32767);
  index = std::clamp(index + kIndex[nibble & 15], 0, 88);
  return static_cast<int16_t>(predictor);
}

}  // namespace audio::ima
