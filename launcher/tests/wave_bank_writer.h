// Game sound files for the music tests: constant Xbox ADPCM (every code 0 keeps the block's first
// sample for the whole block) and a one-entry wave bank around it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

inline void PutLittle(std::string& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

// One ADPCM block per channel: a header with its first sample and step index 0, then all codes 0.
inline std::string ConstantAdpcmBlock(const std::vector<int16_t>& perChannel) {
  std::string block(36 * perChannel.size(), '\0');
  for (size_t c = 0; c < perChannel.size(); ++c) PutLittle(block, 4 * c, static_cast<uint16_t>(perChannel[c]), 2);
  return block;
}

inline std::string ConstantAdpcm(const std::vector<int16_t>& perChannel, size_t blocks) {
  const std::string block = ConstantAdpcmBlock(perChannel);
  std::string out;
  for (size_t i = 0; i < blocks; ++i) out += block;
  return out;
}

// A wave bank holding one ADPCM entry of `channels` at `rate` Hz.
inline std::string XboxWaveBank(uint32_t channels, uint32_t rate, const std::string& sound) {
  std::string bank(120, '\0');
  std::memcpy(&bank[0], "WBND", 4);
  PutLittle(bank, 4, 2, 4);
  PutLittle(bank, 16, 48, 4);
  PutLittle(bank, 20, 72, 4);
  PutLittle(bank, 32, 120, 4);
  PutLittle(bank, 96 + 4, 1u | channels << 2 | rate << 5, 4);
  PutLittle(bank, 96 + 12, static_cast<uint32_t>(sound.size()), 4);
  return bank + sound;
}
