#pragma once
// The platform-free part of the host pads: turning what a host gamepad reports into the
// console's pad record (remapping, radial deadzone, trigger threshold), and the rules that put
// host gamepads into the four port slots (lowest free slot first, slots never shift, and under
// Wine the rules for Steam's virtual pad and for pads listed twice). The SDL side is pads.cpp.
#include <cstdint>
#include <string>
#include <vector>

#include "input/pad.h"

namespace input {

// One read of a host gamepad.
struct HostState {
  bool up = false, down = false, left = false, right = false, start = false, back = false;
  bool left_stick = false, right_stick = false;
  bool south = false, east = false, west = false, north = false, left_shoulder = false, right_shoulder = false;
  int left_trigger = 0, right_trigger = 0;  // SDL trigger axes, 0..32767 (negative reads as 0)
  int lx = 0, ly = 0, rx = 0, ry = 0;       // SDL stick axes, -32768..32767, Y growing downwards
};

// The settings a read uses, taken afresh at each read.
struct Tuning {
  int deadzone = 0;           // input.stick_deadzone, percent
  int trigger_threshold = 0;  // input.trigger_threshold, percent
  bool remap = false;         // apply `sources`
  int sources[8] = {0, 1, 2, 3, 5, 4, 6, 7};  // controls.a .. controls.right_trigger
};

// Radial deadzone of a stick pair: with percent 1..99 a deflection inside percent/100 of the
// travel reads 0 and the rest is stretched back to the full travel, keeping the direction;
// other percents leave the pair as it is.
void Deadzone(int& x, int& y, int percent);
// A trigger axis as a pressure byte after the threshold.
uint8_t Trigger(int axis, int threshold);
// The console pad of a host read.
Pad Convert(const HostState& host, const Tuning& tuning);

// --- Slots ---------------------------------------------------------------------------------

// What the slot rules know of a host gamepad.
struct PadInfo {
  uint32_t id = 0;
  uint16_t vendor = 0, product = 0;
  bool has_path = false;
  std::string path;  // SDL's device path, when it has one
  std::string name;  // empty when SDL gives none
};

// The host gamepad layer the slots drive (SDL in the port, a fake in the tests).
class PadHost {
 public:
  virtual ~PadHost() = default;
  // The gamepads the host lists now, in its order.
  virtual std::vector<uint32_t> List() = 0;
  // A listed gamepad's identity, before it is opened.
  virtual PadInfo Describe(uint32_t id) = 0;
  // Opens a gamepad into a slot: true with its identity and what kind it is ("virtual", "has
  // triggers" or "no trigger axes"), false with the host's error text.
  virtual bool Open(int slot, uint32_t id, PadInfo& opened, std::string& kind, std::string& error) = 0;
  virtual void Close(int slot) = 0;
};

class Slots {
 public:
  static constexpr int kCount = 4;
  Slots(PadHost& host, bool wine, bool steam_launched) : host_(host), wine_(wine), steam_launched_(steam_launched) {}

  // A gamepad the host reports added (or lists at start).
  void Add(uint32_t id);
  // A gamepad the host reports removed.
  void Remove(uint32_t id);

  bool Filled(int slot) const { return slot >= 0 && slot < kCount && filled_[slot]; }
  const PadInfo& Info(int slot) const { return info_[slot]; }

 private:
  bool SteamVirtual(const PadInfo& p) const;
  bool AnySubstitute() const;
  void Empty(int slot);
  bool FirstLeftOut(uint32_t id);

  PadHost& host_;
  bool wine_, steam_launched_;
  bool filled_[kCount] = {};
  PadInfo info_[kCount];
  std::vector<uint32_t> left_out_;  // devices already logged as left out (SDL may report one twice)
};

}  // namespace input
