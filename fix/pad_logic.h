// The virtual gamepad's rules apart from Windows and SDL: its objects, how a game's data format
// maps onto them, the axis arithmetic (stick dead zone, trigger threshold, DirectInput range,
// dead zone and saturation), the D-pad as a POV, the event ring of buffered reads, rumble
// planning and the controllers' button names. Plain C++ (no windows.h); times are tick counts
// in milliseconds given by the caller.
#pragma once

#include <cstddef>
#include <cstdint>

// The physical (and virtual) buttons, in the settings' order.
enum PadButton {
  kPadA, kPadB, kPadX, kPadY, kPadLB, kPadRB, kPadBack, kPadStart,
  kPadLS, kPadRS, kPadLT, kPadRT, kPadUp, kPadDown, kPadLeft, kPadRight,
  kPadButtonCount
};

// The six axes in the pad's object order: left stick, left trigger, right stick, right trigger.
enum PadAxis { kAxisX, kAxisY, kAxisZ, kAxisRx, kAxisRy, kAxisRz, kPadAxisCount };

// What a data-format entry or an object is, by its DirectInput GUID.
enum class PadKind : uint8_t { X, Y, Z, Rx, Ry, Rz, Pov, Button, Any, Other };

// DirectInput's object type bits.
constexpr uint32_t kDiRelAxis = 0x01, kDiAbsAxis = 0x02, kDiAxis = 0x03;
constexpr uint32_t kDiPushButton = 0x04, kDiToggleButton = 0x08, kDiButton = 0x0C, kDiPov = 0x10;
constexpr uint32_t kDiAnyInstance = 0x00FFFF00;
constexpr uint32_t kDiAspectPosition = 0x100;  // the flag of the six axes
inline uint32_t PadInstanceOf(uint32_t type) { return (type >> 8) & 0xFFFF; }

// The virtual pad's 23 objects: six axes, the D-pad as a POV, 16 buttons.
constexpr int kPadObjectCount = 23;
constexpr int kPadPovObject = 6;
constexpr int kPadFirstButtonObject = 7;
struct PadObject {
  PadKind kind;
  uint32_t offset;  // in a DIJOYSTATE
  uint32_t type;    // type bits and instance
  const char* name;
};
const PadObject& PadObjectAt(int index);

// Maps a data format onto the objects. An entry takes the first free object whose type bits
// meet the entry's type byte and whose kind matches (Any matches every kind); a named instance
// must be equal too. Entries that don't lie wholly inside the data size are never mapped nor
// written (they are counted in `outside`).
constexpr int kPadFormatEntriesMax = 256;
struct PadFormatEntry {
  PadKind kind;
  uint32_t offset;
  uint32_t type;
};
struct PadFormat {
  uint32_t dataSize = 0;
  int entries = 0;
  PadFormatEntry entry[kPadFormatEntriesMax] = {};
  bool inside[kPadFormatEntriesMax] = {};      // lies inside the data size
  int entryObject[kPadFormatEntriesMax] = {};  // -1 none
  int objectEntry[kPadObjectCount] = {};       // -1 none
  int mapped = 0;
  int outside = 0;
};
void PadMapFormat(const PadFormatEntry* entries, int count, uint32_t dataSize, PadFormat* out);

// One axis's DirectInput properties.
struct PadAxisRange {
  int32_t min = 0, max = 65535;
  uint32_t deadZone = 0, saturation = 10000;  // of 10000
};
// A raw SDL value (-32768..32767 for sticks, 0..32767 for triggers) in the axis's range.
int32_t PadScaleAxis(int raw, bool trigger, const PadAxisRange& range);
// The radial stick dead zone (`percent` of full travel) of one stick, in place.
void PadRadialDeadZone(int* x, int* y, int percent);
// A trigger counts as a button above `percent` of its travel.
int PadTriggerThreshold(int percent);
// The POV angle of four D-pad directions (hundredths of a degree; 0xFFFFFFFF centred).
constexpr uint32_t kPadPovCentred = 0xFFFFFFFFu;
uint32_t PadPovFromButtons(bool up, bool down, bool left, bool right);

// What one poll hands to the device: six axes (after the stick dead zone, triggers 0..32767),
// and the 16 virtual buttons.
struct PadInput {
  int axis[kPadAxisCount] = {};
  bool button[kPadButtonCount] = {};
};
// The objects' values as a state or events carry them: scaled axes, the POV angle, 0x80 or 0.
void PadObjectValues(const PadInput& input, const PadAxisRange ranges[kPadAxisCount],
                     uint32_t values[kPadObjectCount]);
// Writes a state of `format.dataSize` bytes (cleared first) into `state`.
void PadWriteState(const PadFormat& format, const uint32_t values[kPadObjectCount], uint8_t* state);

// Buffered reads: a ring of at most 256 events.
struct PadEvent {
  uint32_t offset, data, time, sequence, appData;
};
class PadEventRing {
 public:
  static constexpr int kCapacity = 256;
  void Clear() { head_ = count_ = 0; }
  // Appends, or sets the overflow flag when `limit` (at most 256) events wait already.
  void Push(const PadEvent& e, int limit);
  int count() const { return count_; }
  const PadEvent& At(int i) const { return ring_[(head_ + i) % kCapacity]; }
  void Drop(int n);
  // True once after an overflow.
  bool TakeOverflow() {
    bool o = overflow_;
    overflow_ = false;
    return o;
  }

 private:
  PadEvent ring_[kCapacity] = {};
  int head_ = 0, count_ = 0;
  bool overflow_ = false;
};

// Rumble: the motor strengths of the game's calls, and what one SDL call asks for.
uint16_t PadHeavyStrength(int vibrationPercent);
uint16_t PadLightStrength(int strength, int vibrationPercent);
// The end of a rumble of `seconds` (at most 5) from `now`.
uint32_t PadRumbleEnd(uint32_t now, float seconds);
struct PadMotor {
  uint16_t strength = 0;
  uint32_t end = 0;
};
struct PadRumbleCall {
  uint16_t heavy = 0, light = 0;
  uint32_t durationMs = 0;
  bool reapply = false;  // both run and end apart: apply again at `reapplyAt`
  uint32_t reapplyAt = 0;
};
PadRumbleCall PadRumblePlan(uint32_t now, const PadMotor& heavy, const PadMotor& light);

// Controller activity: the pressed physical buttons, and the left stick past 16000 either way.
uint32_t PadActivityWord(const bool physical[kPadButtonCount], int leftX, int leftY);

// A press of A that starts while a movie plays also presses Start while A stays down.
struct PadMovieStart {
  bool active = false;
  bool aWasDown = false;
  // Whether Start is pressed now.
  bool Step(bool movie, bool aDown);
};

// Button names in the three controller styles.
enum PadStyle { kStyleXbox = 0, kStylePlayStation = 1, kStyleNintendo = 2 };
// `ps5`: Back is "Create" on a PlayStation 5 controller.
const char* PadButtonName(PadStyle style, int physical, bool ps5);
