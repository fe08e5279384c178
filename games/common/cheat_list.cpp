// Cheat names from the environment.
#include "common/cheat_list.h"

#include <cstdlib>

namespace games::cheats {

std::string ReadList(const char* variable) {
  const char* text = std::getenv(variable);
  if (!text) return {};
  return "," + std::string(text) + ",";
}

bool Listed(const std::string& list, std::string_view name) {
  if (list.empty() || name.empty()) return false;
  std::string item;
  item.reserve(name.size() + 2);
  item += ',';
  item += name;
  item += ',';
  return list.find(item) != std::string::npos;
}

}  // namespace games::cheats
