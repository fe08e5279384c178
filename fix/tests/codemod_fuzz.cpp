// Fuzz target: the mod-file check reads any bytes within their bounds, and calls a file a code mod
// only when it holds the name ModInit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mod_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (CodeModFileVerdict(data, size) == ModFileVerdict::CodeMod &&
      std::string_view(reinterpret_cast<const char*>(data), size).find(std::string_view("ModInit", 8)) ==
          std::string_view::npos)
    __builtin_trap();
  return 0;
}
