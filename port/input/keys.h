#pragma once
// The keyboard and mouse as one console controller: the keyboard claims one port (player 1 or
// 2), and at each poll of that port its pressed keys, the mouse motion and the wheel are merged
// into the pad the host gamepad gave. Key bindings are the keyboard.<action> settings.
#include <cstdint>
#include <string>

#include "input/keys_logic.h"
#include "input/pad.h"

namespace keys {

// A key-down (virtual-key code) seen by the window, or a mouse-button down as 1, 2, 4, 5 or 6.
void Latch(unsigned vk);
// The window's creation, activation, raw input and wheel messages.
void Mouse(void* window, unsigned message, uint64_t wparam, int64_t lparam);
// Input changes hands (focus gained or lost, the overlay opened or closed): keys held now must
// be released before they count again.
void Swallow();
// keyboard.enabled is on and the port is keyboard.player's.
bool Claims(int port);
// The cursor is inside the game window's client area and that window is in front.
bool Over();
// Merges the keyboard and mouse into the pad of a port; the last step of input::Poll.
void Merge(int port, input::Pad& pad);
// The first key name of an action's list in the current settings (for key pictures in button
// hints); empty when the list is empty.
std::string FirstKey(Action action);

}  // namespace keys
