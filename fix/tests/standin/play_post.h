// The stand-in game's scenes for the renderer's last stage (standin_play.dll): frames presented
// while the test sends real keys, the game's brightness values and ramp builder, and the window's
// picture.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include "play_input.h"

// The game's brightness values and its ramp builder, before its device is made.
void PlayPostReady(const InputPlay& play);
// Plays what [Play] asks of the post scenes on the game's device and window.
void PlayPost(const InputPlay& play, IDirect3DDevice8* device, HWND window);
