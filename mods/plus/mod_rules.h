// Rules of the code mod that need no system: the log line's length, the one-copy claim, the
// return addresses the crash handler's stack scan takes as game callers. Plain C++, tested on
// Linux.
#pragma once

#include <cstddef>
#include <cstdint>

// A log line is at most this long, its line break included.
constexpr size_t kModLogLineMax = 1022;

// Ends a line in `line` (kModLogLineMax bytes) whose first `prefix` bytes hold the time and whose
// message a printf-style formatter wrote after them, given the formatter's result (negative
// when it failed or ran out of room, or the length the message needed). The line break follows
// a message that fits; otherwise the line is cut to kModLogLineMax bytes, the last being the
// break. Returns the line's length.
size_t ModLogFinishLine(char* line, size_t prefix, int formatted);

// QUENNETPLUS_ACTIVE ("<process id>|<DLL path>|<description>"): true when it names process
// `processId`; the path and the description are then cut to fit their buffers.
bool ModClaimOf(const char* value, unsigned long processId, char* path, size_t pathSize, char* description,
                size_t descriptionSize);

// The game's code range, and whether `value` is a return address into it: the code before it
// is a call (E8 rel32, FF /2 with a 32-bit operand field, or FF /2 through a register).
// `before` holds the 6 bytes in front of `value`.
constexpr uint32_t kGameCodeStart = 0x401000;
constexpr uint32_t kGameCodeEnd = 0x535000;
bool ModIsGameInRange(uint32_t value);
bool ModIsReturnFromCall(const uint8_t before[6]);
