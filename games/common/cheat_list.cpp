// The environment's cheat list.
#include "common/cheat_list.h"

#include <cstdlib>

namespace games {

// Puts commas around both the list and the wanted name, so one substring search matches whole
// items only: ",Perfect," isn't found in ",PerfectMode,".
CheatList::CheatList(const char* variable) {
  const char* v = std::getenv(variable);
  if (v) list_ = "," + std::string(v) + ",";
}

CheatList CheatList::Of(const std::string& text) {
  CheatList c;
  c.list_ = "," + text + ",";
  return c;
}

// Spaces count as part of an item, since nothing trims them.
bool CheatList::Has(const std::string& name) const {
  return !list_.empty() && !name.empty() && list_.find("," + name + ",") != std::string::npos;
}

}  // namespace games
