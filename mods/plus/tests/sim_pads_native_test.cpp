// Keyboard-simulated pads: keys to sticks and buttons, and the menu's turn.
#include <gtest/gtest.h>

#include <vector>

#include "sim_pads_rules.h"

TEST(SimPads, KeysToSticksAndButtons) {
  const uint16_t masks[16] = {0x1, 0x2, 0x4, 0x8, 0, 0x20, 0x40, 0x80, 0, 0, 0, 0};
  struct Case {
    int simulated;
    std::vector<int> keys;
    bool menuTurn;
    float lx, ly;
    uint16_t buttons;
  } cases[] = {
      {1, {'I', 'K'}, false, 0, 0, 0x3},           // up and down together: y 0, both d-pad buttons
      {1, {'I'}, false, 0, -1, 0x1},
      {1, {'J', 'U'}, false, -1, 0, 0x4 | 0x20},
      {0, {0x28, 0xA3, 0x22}, false, 0, 1, 0x2 | 0x20 | 0x800},  // button 11 from its fallback mask
      {2, {0x66, 0x6E}, false, 1, 0, 0x8 | 0x80},
      {1, {'W', 0x0D}, false, 0, 0, 0},            // player one's keys without a menu turn
      {1, {'W', 0x0D, 0x1B}, true, 0, -1, 0x1 | 0x20 | 0x80},
  };
  for (const Case& c : cases) {
    bool down[256] = {};
    for (int k : c.keys) down[k] = true;
    SimPadState s = SimPadRead(c.simulated, down, c.menuTurn, masks);
    EXPECT_EQ(s.lx, c.lx) << c.simulated << " " << c.keys.size();
    EXPECT_EQ(s.ly, c.ly) << c.simulated << " " << c.keys.size();
    EXPECT_EQ(s.buttons, c.buttons) << c.simulated << " " << c.keys.size();
  }
}

TEST(SimPads, MenuTurnWaitsForPlayerOnesKeys) {
  EXPECT_FALSE(SimPadMenuTurn(false, true, true));
  EXPECT_TRUE(SimPadMenuTurn(false, true, false));
  EXPECT_TRUE(SimPadMenuTurn(true, true, true));
  EXPECT_FALSE(SimPadMenuTurn(true, false, false));
}
