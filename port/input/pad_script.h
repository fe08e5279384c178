#pragma once
// The pad script of the developer switch XBE_PAD_SCRIPT: timed presses played on the first port,
// one per line: a start time in seconds, a name ("A", "START", "LX-", "SHOT"...) and an optional
// duration in seconds (0.15 when left out). Blank lines and lines beginning with '#' are
// skipped; every other line that cannot be read is noted with its number and left out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/pad.h"

namespace input {

struct ScriptPress {
  double start = 0, end = 0;  // seconds after the script's time origin
  int index = -1;             // pressure byte to press, -1 for none
  uint16_t buttons = 0;       // buttons bits to set
  int lx = 0, ly = 0;         // -1, 0 or +1: left stick deflection (+1 right, up)
  uint8_t kind = 0;           // 0 press, 1 screenshot
  uint8_t fired = 0;          // a screenshot entry has been carried out
};

class PadScript {
 public:
  static constexpr size_t kMaxEntries = 10000;

  // Reads a script's text; the problems found name their line numbers.
  void Parse(std::string_view text);
  const std::vector<ScriptPress>& Entries() const { return entries_; }
  const std::vector<std::string>& Problems() const { return problems_; }

  // Adds the presses active at `now` (seconds of a steady clock) to the pad; the first call fixes
  // the time origin. The pad reads connected while the script has entries. Returns how many
  // screenshots fell due.
  int Apply(Pad& pad, double now);

 private:
  std::vector<ScriptPress> entries_;
  std::vector<std::string> problems_;
  bool started_ = false;
  double origin_ = 0;
};

}  // namespace input
