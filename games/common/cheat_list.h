#pragma once
// Cheats named in an environment variable, as a list of names separated by commas
// ("invulnerable,slow_motion"): a name counts only as a whole item.
#include <string>
#include <string_view>

namespace games::cheats {

// The variable's text with a comma before and after; empty when it is not set.
std::string ReadList(const char* variable);
// Whether the list (as ReadList makes it) holds the name as a whole item.
bool Listed(const std::string& list, std::string_view name);

}  // namespace games::cheats
