/*
 * Turns gamepad readings into the state layout a DirectInput caller asked for, and works out dead
 * zones, rumble and button names. PadMapFormat first matches the caller's format entries to a
 * fixed object table. For each reading PadObjectValues makes one value per object, and
 * PadWriteState lays these out by the mapping. The object index is the key shared by all three
 * steps. The rumble functions work on tick counts passed in by the caller.
 */
#include "pad_logic.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t Instance(uint32_t n) { return n << 8; }

// Axes first, then the POV, then the buttons. PadObjectValues fills its values by these positions,
// so a moved row would send a value to the wrong control.
constexpr PadObject kObjects[kPadObjectCount] = {
    {PadKind::X, 0, kDiAbsAxis | Instance(0), "Left Stick X"},
    {PadKind::Y, 4, kDiAbsAxis | Instance(1), "Left Stick Y"},
    {PadKind::Z, 8, kDiAbsAxis | Instance(2), "Left Trigger"},
    {PadKind::Rx, 12, kDiAbsAxis | Instance(3), "Right Stick X"},
    {PadKind::Ry, 16, kDiAbsAxis | Instance(4), "Right Stick Y"},
    {PadKind::Rz, 20, kDiAbsAxis | Instance(5), "Right Trigger"},
    {PadKind::Pov, 32, kDiPov | Instance(0), "D-pad"},
    {PadKind::Button, 48, kDiPushButton | Instance(0), "A"},
    {PadKind::Button, 49, kDiPushButton | Instance(1), "B"},
    {PadKind::Button, 50, kDiPushButton | Instance(2), "X"},
    {PadKind::Button, 51, kDiPushButton | Instance(3), "Y"},
    {PadKind::Button, 52, kDiPushButton | Instance(4), "LB"},
    {PadKind::Button, 53, kDiPushButton | Instance(5), "RB"},
    {PadKind::Button, 54, kDiPushButton | Instance(6), "Back"},
    {PadKind::Button, 55, kDiPushButton | Instance(7), "Start"},
    {PadKind::Button, 56, kDiPushButton | Instance(8), "LS"},
    {PadKind::Button, 57, kDiPushButton | Instance(9), "RS"},
    {PadKind::Button, 58, kDiPushButton | Instance(10), "LT"},
    {PadKind::Button, 59, kDiPushButton | Instance(11), "RT"},
    {PadKind::Button, 60, kDiPushButton | Instance(12), "Up"},
    {PadKind::Button, 61, kDiPushButton | Instance(13), "Down"},
    {PadKind::Button, 62, kDiPushButton | Instance(14), "Left"},
    {PadKind::Button, 63, kDiPushButton | Instance(15), "Right"},
};

uint32_t ObjectWidth(int object) { return kObjects[object].kind == PadKind::Button ? 1 : 4; }

// Summed in 64 bits so that an offset near the top of the range can't wrap round and seem to fit.
bool Fits(uint32_t offset, uint32_t width, uint32_t dataSize) {
  return static_cast<uint64_t>(offset) + width <= dataSize;
}

// The three name tables go by position on the pad: index 0 is A, Cross or B.
const char* const kXbox[kPadButtonCount] = {"A",    "B",     "X",          "Y",           "LB", "RB",
                                            "Back", "Start", "Left Stick", "Right Stick", "LT", "RT",
                                            "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right"};
const char* const kPlayStation[kPadButtonCount] = {"Cross", "Circle",  "Square", "Triangle", "L1", "R1",
                                                   "Share", "Options", "L3",     "R3",       "L2", "R2",
                                                   "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right"};
const char* const kNintendo[kPadButtonCount] = {"B",     "A",    "Y",          "X",           "L",  "R",
                                                "Minus", "Plus", "Left Stick", "Right Stick", "ZL", "ZR",
                                                "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right"};

}  // namespace

const PadObject& PadObjectAt(int index) { return kObjects[index]; }

// Entries are served in order and each takes the first free object that matches. Two entries for
// any axis of any kind get Left Stick X and then Left Stick Y. Entries beyond kPadFormatEntriesMax
// are ignored.
void PadMapFormat(const PadFormatEntry* entries, int count, uint32_t dataSize, PadFormat* out) {
  *out = PadFormat();
  out->dataSize = dataSize;
  if (count < 0) count = 0;
  if (count > kPadFormatEntriesMax) count = kPadFormatEntriesMax;
  out->entries = count;
  for (int o = 0; o < kPadObjectCount; ++o) out->objectEntry[o] = -1;
  for (int e = 0; e < count; ++e) {
    const PadFormatEntry& entry = entries[e];
    out->entry[e] = entry;
    out->entryObject[e] = -1;
    const uint32_t typeByte = entry.type & 0xFF;
    const bool anyInstance = (entry.type & kDiAnyInstance) == kDiAnyInstance;
    int found = -1;
    for (int o = 0; o < kPadObjectCount && found < 0; ++o) {
      const PadObject& object = kObjects[o];
      if (out->objectEntry[o] >= 0 || !(object.type & typeByte)) continue;
      if (entry.kind != PadKind::Any && entry.kind != object.kind) continue;
      if (!anyInstance && PadInstanceOf(entry.type) != PadInstanceOf(object.type)) continue;
      found = o;
    }
    // What would be written there: the object's value, or -1 for a POV entry nothing feeds.
    uint32_t width = found >= 0 ? ObjectWidth(found) : (typeByte & kDiPov) ? 4 : 0;
    // An entry that would write past the data is counted in outside and doesn't claim its object,
    // so a later entry can still take it. An entry with nothing to write counts as inside.
    out->inside[e] = width == 0 || Fits(entry.offset, width, dataSize);
    if (!out->inside[e]) {
      ++out->outside;
      continue;
    }
    if (found >= 0) {
      out->entryObject[e] = found;
      out->objectEntry[found] = e;
      ++out->mapped;
    }
  }
}

int32_t PadScaleAxis(int raw, bool trigger, const PadAxisRange& range) {
  // Triggers run from 0 to 32767 and are spread over -1 to 1. Sticks are divided by a different
  // limit on each side, so both ends reach full size.
  double c = trigger ? 2.0 * raw / 32767.0 - 1.0 : raw < 0 ? raw / 32768.0 : raw / 32767.0;
  if (c < -1) c = -1;
  if (c > 1) c = 1;
  if (range.deadZone != 0 || range.saturation != 10000) {
    // In ten thousandths: with dead zone 2000 and saturation 9000, 0.55 becomes (0.55 - 0.2) /
    // (0.9 - 0.2) = 0.5, which on a range of 0 to 65535 gives 49151.
    double f = range.deadZone / 10000.0, g = range.saturation / 10000.0;
    // Keeps the divisor below above zero.
    if (f >= g) g = f + 0.0001;
    double a = std::fabs(c);
    a = a <= f ? 0.0 : a >= g ? 1.0 : (a - f) / (g - f);
    c = c < 0 ? -a : a;
  }
  double v = std::round(range.min + (static_cast<double>(range.max) - range.min) * (c + 1.0) / 2.0);
  if (v < -2147483648.0) v = -2147483648.0;
  if (v > 2147483647.0) v = 2147483647.0;
  return static_cast<int32_t>(v);
}

void PadRadialDeadZone(int* x, int* y, int percent) {
  double d = percent / 100.0;
  double fx = *x / 32767.0, fy = *y / 32767.0;
  double m = std::sqrt(fx * fx + fy * fy);
  // Also catches a centred stick at 0 percent, where m would be a zero divisor.
  if (m <= d || d >= 1.0) {
    *x = *y = 0;
    return;
  }
  // Output grows from 0 at the dead zone's edge instead of jumping: at 20 percent, x = 16384 with
  // y = 0 gives 0.375, so 12288. The direction is kept, and a full diagonal is capped at 23170 on
  // both axes.
  double s = (m - d) / (1.0 - d);
  if (s > 1) s = 1;
  *x = static_cast<int>(std::lround(s * (fx / m) * 32767.0));
  *y = static_cast<int>(std::lround(s * (fy / m) * 32767.0));
}

int PadTriggerThreshold(int percent) { return percent * 32767 / 100; }

uint32_t PadPovFromButtons(bool up, bool down, bool left, bool right) {
  // Opposite directions cancel: up, down and right together give 9000.
  int v = (up && !down) ? -1 : (down && !up) ? 1 : 0;
  int h = (right && !left) ? 1 : (left && !right) ? -1 : 0;
  static const uint32_t kAngles[3][3] = {
      {31500, 0, 4500},       // up: left, centre, right
      {27000, kPadPovCentred, 9000},
      {22500, 18000, 13500},  // down
  };
  return kAngles[v + 1][h + 1];
}

void PadObjectValues(const PadInput& input, const PadAxisRange ranges[kPadAxisCount],
                     uint32_t values[kPadObjectCount]) {
  for (int a = 0; a < kPadAxisCount; ++a)
    values[a] = static_cast<uint32_t>(PadScaleAxis(input.axis[a], a == kAxisZ || a == kAxisRz, ranges[a]));
  values[kPadPovObject] = PadPovFromButtons(input.button[kPadUp], input.button[kPadDown], input.button[kPadLeft],
                                            input.button[kPadRight]);
  for (int b = 0; b < kPadButtonCount; ++b) values[kPadFirstButtonObject + b] = input.button[b] ? 0x80 : 0;
}

void PadWriteState(const PadFormat& format, const uint32_t values[kPadObjectCount], uint8_t* state) {
  std::memset(state, 0, format.dataSize);
  for (int e = 0; e < format.entries; ++e) {
    if (!format.inside[e]) continue;
    int object = format.entryObject[e];
    uint8_t* at = state + format.entry[e].offset;
    if (object >= 0) {
      if (ObjectWidth(object) == 1)
        *at = static_cast<uint8_t>(values[object]);
      else
        std::memcpy(at, &values[object], 4);
    } else if (format.entry[e].type & kDiPov) {
      // 0 would mean up, so a POV that nothing feeds has to be set to centred.
      std::memcpy(at, &kPadPovCentred, 4);
    }
  }
}

void PadEventRing::Push(const PadEvent& e, int limit) {
  if (limit > kCapacity) limit = kCapacity;
  // When full, the new event is lost and the older ones stay in order.
  if (count_ >= limit) {
    overflow_ = true;
    return;
  }
  ring_[(head_ + count_) % kCapacity] = e;
  ++count_;
}

void PadEventRing::Drop(int n) {
  if (n > count_) n = count_;
  if (n <= 0) return;
  head_ = (head_ + n) % kCapacity;
  count_ -= n;
}

uint16_t PadHeavyStrength(int vibrationPercent) { return static_cast<uint16_t>(vibrationPercent * 65535 / 100); }

// Only the low byte counts; 255 x 257 = 65535 fills 16 bits. A strength of 128 at 50 percent gives
// 16448.
uint16_t PadLightStrength(int strength, int vibrationPercent) {
  return static_cast<uint16_t>((strength & 0xFF) * vibrationPercent * 257 / 100);
}

uint32_t PadRumbleEnd(uint32_t now, float seconds) {
  // Written this way round so that NaN also ends at once.
  if (!(seconds > 0)) return now;
  if (seconds > 5) seconds = 5;
  return now + static_cast<uint32_t>(seconds * 1000.0f);
}

PadRumbleCall PadRumblePlan(uint32_t now, const PadMotor& heavy, const PadMotor& light) {
  auto left = [now](const PadMotor& m) {
    // The signed difference stays right across a tick wrap, and an end already passed counts as 0.
    int32_t r = static_cast<int32_t>(m.end - now);
    return r > 0 ? static_cast<uint32_t>(r) : 0u;
  };
  uint32_t heavyLeft = left(heavy), lightLeft = left(light);
  PadRumbleCall call;
  call.heavy = heavyLeft ? heavy.strength : 0;
  call.light = lightLeft ? light.strength : 0;
  call.durationMs = heavyLeft > lightLeft ? heavyLeft : lightLeft;
  // One call carries one duration for both motors. With 300 ms left for heavy and 100 for light it
  // lasts 300, and reapplyAt is light's end, when a new plan gives light 0.
  if (call.heavy && call.light && heavy.end != light.end) {
    call.reapply = true;
    call.reapplyAt = heavyLeft < lightLeft ? heavy.end : light.end;
  }
  return call;
}

uint32_t PadActivityWord(const bool physical[kPadButtonCount], int leftX, int leftY) {
  uint32_t word = 0;
  for (int b = 0; b < kPadButtonCount; ++b)
    if (physical[b]) word |= 1u << b;
  // Bits 20 and 21 lie clear of the button bits; 16000 is just under half the stick's travel.
  if (leftX > 16000 || leftX < -16000) word |= 0x100000;
  if (leftY > 16000 || leftY < -16000) word |= 0x200000;
  return word;
}

bool PadMovieStart::Step(bool movie, bool aDown) {
  // Needs a fresh press during a movie: A held from before doesn't count. Once active it lasts
  // until A is released, even if the movie ends first.
  if (!aDown)
    active = false;
  else if (movie && !aWasDown)
    active = true;
  aWasDown = aDown;
  return active;
}

const char* PadButtonName(PadStyle style, int physical, bool ps5) {
  if (physical < 0 || physical >= kPadButtonCount) return nullptr;
  switch (style) {
    case kStylePlayStation:
      return physical == kPadBack && ps5 ? "Create" : kPlayStation[physical];
    case kStyleNintendo:
      return kNintendo[physical];
    default:
      return kXbox[physical];
  }
}
