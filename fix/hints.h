// When the game uses the virtual pad, its menu hints, special-ability texts and on-screen
// prompts name the real controller's buttons (or show their pictures), the mouse pointer hides
// while a controller is used, and the game's empty vibration functions reach SDL3 rumble. Each
// replacement does exactly what the game's code did when the virtual pad is not in use.
#pragma once

// Start-up patches, only with [Gamepad] Enabled: the hints, special texts and prompts first;
// the pointer and vibration after the button pictures.
void HintsInstall();
void HintsInstallPointerAndVibration();

// The replacements the patched sites call (cdecl, as the game's own functions are).
extern "C" {
// The name (or picture text) of a virtual button, copied into the game's name buffer; null
// unless the game opened player 1's virtual pad.
const char* GamepadButtonName(int virtualButton);
const char* GamepadHintKeyName(int code);
const char* GamepadHelpHintName();
void GamepadSpecialText(int k);
void GamepadSpecialBothText(char* buffer);
int GamepadSpecialPairText(int unused, char* buffer);
const char* GamepadPromptName(int a, int player, int action, int c, int flags);
int GamepadHidePointer(int x, int y);
}
