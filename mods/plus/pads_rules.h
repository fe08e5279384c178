// The extra players' pads without the system: SDL's raw axes as the game's stick values, the
// game's buttons word, the key a pad is remembered by, and the shoulder presses of the pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A raw SDL axis as -1..1 (negative values over 32768, positive ones over 32767).
float PadsAxisValue(int16_t raw);
// Both axes of a stick; a point inside the radius 0.12 is the centre.
void PadsStick(int16_t rawX, int16_t rawY, float* x, float* y);

// The game's 16-bit mask of button number b: its table's entry, or 1 << b where that is 0.
// `masks` holds the game's 16 entries (null: none).
uint16_t PadsButtonMask(const uint16_t* masks, int b);
// The game's buttons word from SDL's button states (indexed by SDL gamepad button, at least 15)
// and the raw trigger axes.
uint16_t PadsButtonsWord(const bool* sdlButtons, int16_t leftTrigger, int16_t rightTrigger, const uint16_t* masks);

// "S" + the serial's or else "P" + the path's 64-bit FNV-1a as 16 lower-case hex digits;
// empty without either.
std::string PadsIdentityKey(const char* serial, const char* path);

// Player three with a pad name takes any controller whose name holds it (with case); otherwise
// the first free one.
bool PadsQualifies(bool byName, const char* padName, const char* controllerName, bool alreadyOpen);

// One open pad's shoulders this frame: bit 1 left (shoulder or trigger above 0.5), bit 2 right.
struct ShoulderEntry {
  uint32_t id;
  uint8_t bits;
};
uint8_t PadsShoulderBits(bool leftShoulder, int16_t leftTrigger, bool rightShoulder, int16_t rightTrigger);
// -1 for a new left press, +1 for a new right one, 0 otherwise; a later pad's new press
// overrides an earlier one. `now` becomes the table of the next call (at most 8 entries).
int PadsShoulderStep(std::vector<ShoulderEntry>& table, const std::vector<ShoulderEntry>& now);
