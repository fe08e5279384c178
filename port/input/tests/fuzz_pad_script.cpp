// The pad script reader and player over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/pad_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input::PadScript script;
  script.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const input::ScriptPress& p : script.Entries())
    if (!(p.start >= 0 && p.end >= p.start && p.index < 8)) __builtin_trap();
  // The first application fixes the script's clock origin, so 0.0 comes first and the later times
  // are seconds into the script.
  for (double t : {0.0, 0.1, 1.0, 10.0, 1e7}) {
    input::Pad pad;
    script.Apply(pad, t);
    // Holds whether or not a press is active.
    if (!script.Entries().empty() && !pad.connected) __builtin_trap();
  }
  return 0;
}
