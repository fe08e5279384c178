#pragma once
// The console's controller ports: up to four host gamepads, opened through SDL3, as ports 0..3
// (players 1 to 4), read into the console's own pad record, and the game's view of a port
// (focus rule, overlay, the game's pad hook, keyboard and mouse).
#include <cstdint>

namespace input {

// One controller as the console sees it: the console's gamepad report (buttons word, eight
// pressure bytes, four stick words) preceded by `connected`. A zeroed Pad is unplugged, nothing
// pressed, sticks centred.
struct Pad {
  bool connected = false;  // a pad, the keyboard or the pad script drives this port
  uint16_t buttons = 0;    // kUp..kRightStick; bits 8-15 stay 0
  uint8_t analog[8] = {};  // A, B, X, Y, Black, White, left trigger, right trigger: 0..255
  int16_t lx = 0, ly = 0, rx = 0, ry = 0;  // right and up positive
};

constexpr uint16_t kUp = 0x01, kDown = 0x02, kLeft = 0x04, kRight = 0x08, kStart = 0x10, kBack = 0x20,
                   kLeftStick = 0x40, kRightStick = 0x80;

// Indices of Pad::analog.
enum Analog : int { kA, kB, kX, kY, kBlack, kWhite, kLeftTrigger, kRightTrigger };

// The host controls that can feed a pressure button (the controls.* settings hold the index):
// A, B, X, Y, LB, RB, LT, RT, LS, RS, none.
inline constexpr int kSourceCount = 11;
inline constexpr int kSourceNone = 10;

// Starts SDL's gamepad support once, before the game boots.
void Init();
// The host pad of a port as it is: no remapping, focus rule, overlay, game hook or keyboard.
Pad Raw(int port);
// The game's view of a port.
Pad Poll(int port);
// The port has a host pad, or the keyboard claims it.
bool Connected(int port);
// The two motor speeds (0..65535) of a port's pad; they hold until the next call.
void Rumble(int port, uint16_t left, uint16_t right);
// The button-picture family of the port's pad: 0 Xbox or unknown, 1 PlayStation, 2 Nintendo.
int Style(int port);

// A port outside 0..3 reads as a zeroed pad, has style 0 and takes no rumble.

}  // namespace input
