/*
 * Decides from its arguments alone, with no state kept between calls, so the functions can be
 * called in any order.
 */
#include "mod_rules.h"

#include <cstring>

size_t ModLogFinishLine(char* line, size_t prefix, int formatted) {
  // With a prefix of 15, a message of 1006 fits (15 + 1006 + 1 = 1022); one of 1007 loses its last
  // character to the break.
  if (formatted >= 0 && prefix + static_cast<size_t>(formatted) + 1 <= kModLogLineMax) {
    line[prefix + formatted] = '\n';
    return prefix + formatted + 1;
  }
  line[kModLogLineMax - 1] = '\n';
  return kModLogLineMax;
}

namespace {

void CopyCut(char* out, size_t size, const char* text, size_t length) {
  if (size == 0) return;
  if (length >= size) length = size - 1;
  std::memcpy(out, text, length);
  out[length] = 0;
}

}  // namespace

bool ModClaimOf(const char* value, unsigned long processId, char* path, size_t pathSize, char* description,
                size_t descriptionSize) {
  if (!value) return false;
  unsigned long long number = 0;
  size_t i = 0;
  for (; value[i] >= '0' && value[i] <= '9'; ++i) {
    number = number * 10 + static_cast<unsigned>(value[i] - '0');
    // Tested after each digit, so a long run of digits can't wrap round to a matching id.
    if (number > 0xFFFFFFFFull) return false;
  }
  if (i == 0 || number != processId || value[i] != '|') return false;
  const char* first = value + i + 1;
  const char* second = std::strchr(first, '|');
  if (!second) return false;
  CopyCut(path, pathSize, first, static_cast<size_t>(second - first));
  CopyCut(description, descriptionSize, second + 1, std::strlen(second + 1));
  return true;
}

// The 5 leaves room for a whole call rel32 inside the range: the lowest value accepted is
// 0x401005.
bool ModIsGameInRange(uint32_t value) { return value >= kGameCodeStart + 5 && value < kGameCodeEnd; }

bool ModIsReturnFromCall(const uint8_t b[6]) {
  // b[5] is the byte at value - 1, b[0] the one at value - 6.
  auto slashTwo = [](uint8_t modrm) { return ((modrm >> 3) & 7) == 2; };
  if (b[1] == 0xE8) return true;                           // call rel32
  if (b[0] == 0xFF && slashTwo(b[1])) return true;         // call [disp32] and the like
  return b[4] == 0xFF && slashTwo(b[5]);                   // call reg, call [reg]
}
