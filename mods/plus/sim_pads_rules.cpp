/*
 * Turns keyboard state into the stick and button values of a pad for up to three simulated
 * players. SimPadRead looks up a player's nine keys, adds player one's menu keys while that player
 * has the menu's turn, and ORs the matching masks together. SimPadMenuTurn carries the turn from
 * frame to frame; nothing is stored here, so the caller keeps the previous answer.
 */
#include "sim_pads_rules.h"

namespace {

// VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT, VK_RCONTROL, VK_RSHIFT, VK_DELETE, VK_END, VK_NEXT; the
// letters; VK_NUMPAD8/5/4/6/0, VK_DECIMAL, VK_NUMPAD1/2/3.
constexpr SimPadKeys kKeys[3] = {
    {{0x26, 0x28, 0x25, 0x27, 0xA3, 0xA1, 0x2E, 0x23, 0x22}},
    {{'I', 'K', 'J', 'L', 'U', 'O', 'P', 'Y', 'H'}},
    {{0x68, 0x65, 0x64, 0x66, 0x60, 0x6E, 0x61, 0x62, 0x63}},
};
constexpr int kButtons[5] = {5, 7, 6, 4, 11};
constexpr uint16_t kFallbackMasks[5] = {32, 128, 64, 16, 2048};

// A zero entry counts as unset, just like a missing table: number 3 then gives 1 << 3 = 8.
uint16_t Mask(const uint16_t masks[16], int number) {
  uint16_t m = masks ? masks[number] : 0;
  return m ? m : static_cast<uint16_t>(1u << number);
}

}  // namespace

const SimPadKeys& SimPadKeysOf(int simulated) { return kKeys[simulated < 0 || simulated > 2 ? 0 : simulated]; }

SimPadState SimPadRead(int simulated, const bool down[256], bool menuTurn, const uint16_t masks[16]) {
  const int* k = SimPadKeysOf(simulated).keys;
  auto key = [&](int vk) { return vk >= 0 && vk < 256 && down[vk]; };
  bool up = key(k[0]) || (menuTurn && key('W'));
  bool dn = key(k[1]) || (menuTurn && key('S'));
  bool left = key(k[2]) || (menuTurn && key('A'));
  bool right = key(k[3]) || (menuTurn && key('D'));
  SimPadState s;
  // Opposite keys cancel on the stick, but both direction bits are still set below.
  s.ly = up && dn ? 0.0f : up ? -1.0f : dn ? 1.0f : 0.0f;
  s.lx = left && right ? 0.0f : left ? -1.0f : right ? 1.0f : 0.0f;
  if (up) s.buttons |= Mask(masks, 0);
  if (dn) s.buttons |= Mask(masks, 1);
  if (left) s.buttons |= Mask(masks, 2);
  if (right) s.buttons |= Mask(masks, 3);
  for (int b = 0; b < 5; ++b) {
    bool pressed = key(k[4 + b]);
    if (menuTurn && b == 0) pressed |= key(0x0D) || key(0x20);
    if (menuTurn && b == 1) pressed |= key(0x1B) || key(0x08);
    if (!pressed) continue;
    uint16_t m = masks ? masks[kButtons[b]] : 0;
    // The fallbacks are 1 << kButtons[b], for instance button 11 gives 2048.
    s.buttons |= m ? m : kFallbackMasks[b];
  }
  return s;
}

bool SimPadMenuTurn(bool wasOn, bool allowed, bool menuKeyHeld) {
  if (!allowed) return false;
  // Once on, the turn survives held menu keys; only the start waits for their release.
  return wasOn || !menuKeyHeld;
}
