#pragma once
// The damage rule the games share: a damage setting (percent of the game's own) times the
// launcher's virtue percent for that side, divided by 100 and held to 10..500.
#include <algorithm>
#include <cstdint>

namespace games {

// The percent before it is held to 10..500.
inline uint64_t DamageProduct(uint32_t setting, uint32_t virtue) { return uint64_t{setting} * virtue / 100; }
inline uint32_t DamagePercent(uint32_t setting, uint32_t virtue) {
  return static_cast<uint32_t>(std::clamp<uint64_t>(DamageProduct(setting, virtue), 10, 500));
}

}  // namespace games
