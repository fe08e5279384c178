#pragma once
// The games' translated texts shown together on one subtitle line.
#include <string>
#include <vector>

namespace games::subtitles {

// The separator between two texts of one line: two spaces, a middle dot, two spaces.
inline constexpr const char* kSeparator = "  \xC2\xB7  ";

// The texts in order, each text already taken left out, joined by kSeparator.
std::string JoinBatch(const std::vector<std::string>& texts);

}  // namespace games::subtitles
