/*
 * Holds the calculations for the extra pads, without system or SDL calls: axis scaling, the
 * buttons word, the identity key, the choice of a controller and the detection of new shoulder
 * presses. Results depend on the arguments alone; the only state between calls is the shoulder
 * table the caller passes in.
 */
#include "pads_rules.h"

#include <cstdio>
#include <cstring>

namespace {

// SDL gamepad button → the game's button number.
constexpr struct {
  // SDL button 5 has no entry and does nothing. The game's numbers 8 and 11 are missing because
  // PadsButtonsWord sets them from the triggers.
  int sdl, game;
} kButtonMap[] = {{0, 5}, {1, 7}, {2, 6}, {3, 4}, {9, 9}, {10, 10}, {4, 13}, {6, 12},
                  {7, 14}, {8, 15}, {11, 0}, {12, 1}, {13, 2}, {14, 3}};

constexpr float kTriggerPressed = 0.3f;
constexpr float kShoulderTrigger = 0.5f;

}  // namespace

// Two divisors because the range is uneven: -32768 gives exactly -1 and 32767 exactly 1.
float PadsAxisValue(int16_t raw) { return raw < 0 ? raw / 32768.0f : raw / 32767.0f; }

void PadsStick(int16_t rawX, int16_t rawY, float* x, float* y) {
  *x = PadsAxisValue(rawX);
  *y = PadsAxisValue(rawY);
  // 0.0144 is 0.12 squared, which saves the root. The point (0.1, 0.05) gives 0.0125 and is
  // centred; points outside keep their values unscaled.
  if (*x * *x + *y * *y < 0.0144f) *x = *y = 0.0f;
}

uint16_t PadsButtonMask(const uint16_t* masks, int b) {
  uint16_t m = masks ? masks[b] : 0;
  return m ? m : static_cast<uint16_t>(1u << b);
}

uint16_t PadsButtonsWord(const bool* sdlButtons, int16_t leftTrigger, int16_t rightTrigger, const uint16_t* masks) {
  uint16_t word = 0;
  for (const auto& m : kButtonMap)
    if (sdlButtons[m.sdl]) word |= PadsButtonMask(masks, m.game);
  // The comparison is strict: a raw value of 9830 is still released, 9831 is pressed.
  if (PadsAxisValue(leftTrigger) > kTriggerPressed) word |= PadsButtonMask(masks, 8);
  if (PadsAxisValue(rightTrigger) > kTriggerPressed) word |= PadsButtonMask(masks, 11);
  return word;
}

std::string PadsIdentityKey(const char* serial, const char* path) {
  const char* text;
  const char* prefix;
  if (serial && serial[0]) {
    text = serial;
    prefix = "S";
  } else if (path && path[0]) {
    text = path;
    prefix = "P";
  } else {
    return {};
  }
  // The start value is part of every key; with another one, pads remembered earlier would no
  // longer be recognised.
  uint64_t hash = 0x14650FB0739D0383ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    hash ^= *p;
    hash *= 0x100000001B3ull;
  }
  char key[24];
  std::snprintf(key, sizeof key, "%s%016llx", prefix, static_cast<unsigned long long>(hash));
  return key;
}

// A match by name ignores `alreadyOpen`, so a controller in use elsewhere can be taken. A
// controller without a name never matches.
bool PadsQualifies(bool byName, const char* padName, const char* controllerName, bool alreadyOpen) {
  if (byName && padName && padName[0]) return controllerName && std::strstr(controllerName, padName);
  return !alreadyOpen;
}

uint8_t PadsShoulderBits(bool leftShoulder, int16_t leftTrigger, bool rightShoulder, int16_t rightTrigger) {
  uint8_t bits = 0;
  if (leftShoulder || PadsAxisValue(leftTrigger) > kShoulderTrigger) bits |= 1;
  if (rightShoulder || PadsAxisValue(rightTrigger) > kShoulderTrigger) bits |= 2;
  return bits;
}

// A pad not in the table counts as released before, so a shoulder held when it first appears is a
// new press. If both sides are new on one pad, left wins. Pads absent from `now` are forgotten.
int PadsShoulderStep(std::vector<ShoulderEntry>& table, const std::vector<ShoulderEntry>& now) {
  int result = 0;
  std::vector<ShoulderEntry> next;
  for (const ShoulderEntry& e : now) {
    if (next.size() >= 8) break;
    uint8_t prev = 0;
    for (const ShoulderEntry& t : table)
      if (t.id == e.id) prev = t.bits;
    if ((e.bits & 1) && !(prev & 1))
      result = -1;
    else if ((e.bits & 2) && !(prev & 2))
      result = 1;
    next.push_back(e);
  }
  table = next;
  return result;
}
