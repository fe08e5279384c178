#pragma once
// The cheats an environment variable switches on, for testing: cheat names parted by commas,
// each compared whole and with its letter case (SALDRIS_CHEATS=Invulnerable,PerfectMode).
#include <string>

namespace games {

class CheatList {
 public:
  // The list in the variable's text now; empty when the variable is not set.
  explicit CheatList(const char* variable);
  // The list of a text, as the variable would hold it.
  static CheatList Of(const std::string& text);
  // The name is one of the list's items.
  bool Has(const std::string& name) const;

 private:
  CheatList() = default;
  std::string list_;  // "," + text + ",", empty for no text
};

}  // namespace games
