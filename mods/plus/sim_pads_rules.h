// Keyboard-simulated pads for players 2, 3 and 4: which keys make which stick and buttons, when
// a simulated player has the menu's turn. Plain C++ over key states; tested on Linux.
#pragma once

#include <cstdint>

// The nine keys of a simulated player: up, down, left, right, then the keys of buttons 5, 7, 6,
// 4 and 11; player one's menu keys follow the same rule for the player with the menu's turn.
struct SimPadKeys {
  int keys[9];
};
// Players 2, 3 and 4 (index 0..2).
const SimPadKeys& SimPadKeysOf(int simulated);
// Player one's menu keys: Enter, Space, Escape, Backspace, W, A, S, D.
constexpr int kSimMenuKeys[8] = {0x0D, 0x20, 0x1B, 0x08, 'W', 'A', 'S', 'D'};

struct SimPadState {
  float lx = 0, ly = 0;
  uint16_t buttons = 0;
};
// The stick and buttons of one simulated player from `down` (256 virtual keys); `masks` the
// game's 16 button masks (0: 1 << number).
SimPadState SimPadRead(int simulated, const bool down[256], bool menuTurn, const uint16_t masks[16]);

// The menu's turn of one simulated player from frame to frame: on once the rule allows it and
// none of player one's menu keys is held; off at once when the rule stops allowing it.
bool SimPadMenuTurn(bool wasOn, bool allowed, bool menuKeyHeld);
