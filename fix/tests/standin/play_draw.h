// The stand-in game's draw scenes (standin_play.dll): projections set and read back, 3D frames,
// 2D across a wide screen, HUD pictures, text, movie pictures and textures, with pictures of the
// window as the screen shows it.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <string>

#include "play_input.h"

// Plays what [Play] asks of drawing on the game's device and window.
void PlayDraws(const InputPlay& play, IDirect3DDevice8* device, HWND window);
// The window's client area as the screen shows it once `device` (if given) has done its work,
// read through GDI, as the PNG file `name`.png beside the game; "WxH", or what went wrong.
std::string PlayPicture(HWND window, const std::string& name, IDirect3DDevice8* device);
