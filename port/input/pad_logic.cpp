/*
 * Turns one host read into a console pad and decides which host gamepad sits in which port slot.
 * Convert keeps no state: it maps buttons and triggers to pressure bytes, then passes both sticks
 * through Deadzone. Slots does keep state: Add and Remove follow the host's plug events, open and
 * close pads through PadHost, and hold filled_ and info_ in step with what is open. Under Wine,
 * Add may refuse a pad or evict one already placed, and Remove calls Add to bring refused ones
 * back. Nothing here locks, so callers must serialize calls on one Slots object.
 */
#include "input/pad_logic.h"

#include <algorithm>
#include <cmath>

#include "app/log.h"

namespace input {

namespace {

using logx::Level;

constexpr uint16_t kValve = 0x28DE, kSteamVirtualProduct = 0x11FF;

int16_t Clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

bool IsXInput(const PadInfo& p) { return p.has_path && p.path.compare(0, 6, "XInput") == 0; }

}  // namespace

// The length of the pair is tested, not each axis, so a diagonal push keeps its angle. With
// percent 20, x = 16384 and y = 0 the length is about 0.5, the scale (0.5 - 0.2) / 0.8 / 0.5 =
// 0.75, and x becomes 12288.
void Deadzone(int& x, int& y, int percent) {
  if (percent < 1 || percent > 99) return;
  float d = static_cast<float>(percent) / 100.0f;
  float fx = static_cast<float>(x) / 32767.0f, fy = static_cast<float>(y) / 32767.0f;
  float m = std::sqrt(fx * fx + fy * fy);
  // This also catches a centred stick: d is at least 0.01 here, so m = 0 returns before the
  // division by m below.
  if (d >= m) {
    x = y = 0;
    return;
  }
  float s = (m - d) / (1.0f - d) / m;
  x = Clamp16(std::lround(fx * s * 32767.0f));
  y = Clamp16(std::lround(fy * s * 32767.0f));
}

uint8_t Trigger(int axis, int threshold) {
  // The shift brings 0..32767 down to 0..255.
  int t = std::max(axis, 0) >> 7;
  t = std::min(t, 255);
  if (threshold > 0) {
    // The cap at 90 keeps cut at 229 or less, so the divisor 255 - cut cannot reach 0. With
    // threshold 10, cut is 25: t = 25 reads 0, t = 26 reads 1 and t = 255 stays 255.
    int p = std::min(threshold, 90);
    int cut = p * 255 / 100;
    if (t <= cut) return 0;
    t = std::min((t - cut) * 255 / (255 - cut), 255);
  }
  return static_cast<uint8_t>(t);
}

Pad Convert(const HostState& h, const Tuning& tuning) {
  Pad p;
  p.connected = true;
  p.buttons = static_cast<uint16_t>((h.up ? kUp : 0) | (h.down ? kDown : 0) | (h.left ? kLeft : 0) |
                                    (h.right ? kRight : 0) | (h.start ? kStart : 0) | (h.back ? kBack : 0) |
                                    (h.left_stick ? kLeftStick : 0) | (h.right_stick ? kRightStick : 0));
  auto full = [](bool b) -> uint8_t { return b ? 255 : 0; };
  const uint8_t source[kSourceCount] = {full(h.south),
                                        full(h.east),
                                        full(h.west),
                                        full(h.north),
                                        full(h.left_shoulder),
                                        full(h.right_shoulder),
                                        Trigger(h.left_trigger, tuning.trigger_threshold),
                                        Trigger(h.right_trigger, tuning.trigger_threshold),
                                        full(h.left_stick),
                                        full(h.right_stick),
                                        0};
  // Black takes source 5, the right shoulder, and White takes source 4, the left one, so these two
  // entries are crossed on purpose.
  static constexpr int kPlain[8] = {0, 1, 2, 3, 5, 4, 6, 7};
  for (int k = 0; k < 8; ++k) {
    int s = tuning.remap ? tuning.sources[k] : kPlain[k];
    // A setting outside the table selects the constant 0 entry instead of reading past the array.
    if (s < 0 || s > kSourceNone) s = kSourceNone;
    p.analog[k] = source[s];
    // A stick click that feeds a pressure button loses its own button bit, so one click does not
    // count as two inputs.
    if (tuning.remap && s == 8) p.buttons &= static_cast<uint16_t>(~kLeftStick);
    if (tuning.remap && s == 9) p.buttons &= static_cast<uint16_t>(~kRightStick);
  }
  int lx = h.lx, ly = h.ly, rx = h.rx, ry = h.ry;
  Deadzone(lx, ly, tuning.deadzone);
  Deadzone(rx, ry, tuning.deadzone);
  // SDL's Y grows downwards; NOT rather than negation, so that -32768 (fully up) gives 32767.
  p.lx = Clamp16(lx);
  p.ly = static_cast<int16_t>(~Clamp16(ly));
  p.rx = Clamp16(rx);
  p.ry = static_cast<int16_t>(~Clamp16(ry));
  return p;
}

// --- Slots ---------------------------------------------------------------------------------------

bool Slots::SteamVirtual(const PadInfo& p) const {
  if (p.vendor == kValve && p.product == kSteamVirtualProduct) return true;
  // A pad on an XInput path with another vendor's ID also counts as Steam's virtual pad, but only
  // when Steam started the program.
  return IsXInput(p) && p.vendor != kValve && steam_launched_;
}

bool Slots::AnySubstitute() const {
  for (int s = 0; s < kCount; ++s)
    if (filled_[s] && SteamVirtual(info_[s])) return true;
  return false;
}

// Returns true the first time an id is refused, which limits the log to one line until Remove
// forgets the id.
bool Slots::FirstLeftOut(uint32_t id) {
  if (std::find(left_out_.begin(), left_out_.end(), id) != left_out_.end()) return false;
  left_out_.push_back(id);
  return true;
}

void Slots::Empty(int slot) {
  host_.Close(slot);
  filled_[slot] = false;
  info_[slot] = PadInfo{};
}

void Slots::Add(uint32_t id) {
  // A pad already in a slot is ignored, so the same id may be reported both at start and by an
  // event.
  for (int s = 0; s < kCount; ++s)
    if (filled_[s] && info_[s].id == id) return;
  PadInfo listed = host_.Describe(id);
  if (wine_) {
    if (listed.vendor == kValve && listed.product != kSteamVirtualProduct && AnySubstitute()) {
      if (FirstLeftOut(id))
        logx::Write(Level::Info, "input: %s left out: Steam Input gives it as its virtual pad (Wine/Proton)",
                    listed.name.empty() ? "a Steam controller" : listed.name.c_str());
      return;
    }
    // Wine may list one pad twice: through XInput and through another driver. The XInput one
    // is kept.
    for (int s = 0; s < kCount; ++s) {
      // Only pads with equal vendor and product are compared. If both or neither come through
      // XInput they count as two separate pads, and both stay.
      if (!filled_[s] || info_[s].vendor != listed.vendor || info_[s].product != listed.product) continue;
      bool old_xinput = IsXInput(info_[s]), new_xinput = IsXInput(listed);
      if (old_xinput && !new_xinput) {
        if (FirstLeftOut(id))
          logx::Write(Level::Info, "input: %s left out: the same pad as controller %d (Wine)",
                      listed.has_path ? listed.path.c_str() : "a pad", s + 1);
        return;
      }
      // Evicting before the search below lets the XInput listing take over the freed slot if it is
      // the lowest one.
      if (new_xinput && !old_xinput) Empty(s);
    }
  }
  int slot = 0;
  while (slot < kCount && filled_[slot]) ++slot;
  if (slot == kCount) return;
  PadInfo opened;
  std::string kind, error;
  bool ok = host_.Open(slot, id, opened, kind, error);
  if (ok) {
    // Remove and the duplicate test find a pad by this id, so it is set here whatever the host
    // filled in.
    opened.id = id;
    filled_[slot] = true;
    info_[slot] = opened;
    if (wine_ && SteamVirtual(opened)) {
      for (int s = 0; s < kCount; ++s) {
        if (s == slot || !filled_[s] || info_[s].vendor != kValve || info_[s].product == kSteamVirtualProduct) continue;
        logx::Write(Level::Info, "input: controller %d (%s) gives way to Steam's virtual pad", s + 1,
                    info_[s].name.c_str());
        Empty(s);
      }
    }
  }
  const PadInfo& shown = ok ? opened : listed;
  logx::Write(Level::Info, "input: controller %d %s: %s (vendor %04X product %04X, %s, %s)", slot + 1,
              ok ? "plugged in" : "failed to open", ok ? opened.name.c_str() : error.c_str(), ok ? opened.vendor : 0,
              ok ? opened.product : 0, shown.has_path ? shown.path.c_str() : "no path", kind.c_str());
}

void Slots::Remove(uint32_t id) {
  left_out_.erase(std::remove(left_out_.begin(), left_out_.end(), id), left_out_.end());
  bool substitute_left = false;
  for (int s = 0; s < kCount; ++s) {
    if (!filled_[s] || info_[s].id != id) continue;
    // This must be read before Empty, which clears the identity that SteamVirtual looks at.
    if (wine_ && SteamVirtual(info_[s])) substitute_left = true;
    Empty(s);
    logx::Write(Level::Detail, "input: controller %d unplugged", s + 1);
  }
  // The physical Steam controllers that were left out for the virtual pad come back.
  if (substitute_left && !AnySubstitute()) {
    // The host may still list the pad being removed, so its id is skipped. Add ignores those that
    // already hold a slot.
    for (uint32_t other : host_.List())
      if (other != id && host_.Describe(other).vendor == kValve) Add(other);
  }
}

}  // namespace input
