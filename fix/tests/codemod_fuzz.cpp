// Fuzz target: the mod-file check reads any bytes within their bounds.
#include <cstddef>
#include <cstdint>

#include "mod_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CodeModFileVerdict(data, size);
  return 0;
}
