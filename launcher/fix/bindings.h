// The capture of pad buttons and keys for the bindings pages.
#pragma once

union SDL_Event;
struct LauncherState;

// The frame loop's hooks, called for every event: true when the key event was taken as a binding.
bool CaptureKeyBinding(LauncherState& state, const SDL_Event& event);
void CaptureGamepadBinding(LauncherState& state, const SDL_Event& event);

#include <string>

// The "Keyboard and mouse" section: the on/off box, the player, and one capture button per binding
// with Clear, then "Default keys". The three lists hold count entries; true when anything changed.
bool DrawKeyboardBindings(LauncherState& state, bool& enabled, int& player, std::string* bindings,
                          const char* const* labels, const char* const* defaults, int count);
