// Hero and foe portraits taken from the game while it is played, and the pictures the pages
// draw from them: the game device's SetTexture is replaced so each of its textures is examined
// once a level; a known portrait is written as QuennetPlus_icons\<name>.raw in the game folder.
#pragma once

#include <windows.h>

#include <d3d8.h>

#include <cstddef>

#include "portraits_rules.h"

// Every frame of the pages' step; `reset` on the first frame after a level starts. The first
// call reads [Players] CaptureIcons and takes the table the textures are matched against.
void PortraitsInstall(bool reset, const PortraitRow* table = kPortraitTable, size_t count = kPortraitCount);

// Puts the device's own SetTexture back (the mod is leaving a process that goes on).
void PortraitsRemove();

// Stands in the device's method table for SetTexture.
HRESULT WINAPI PortraitsSetTextureHook(IDirect3DDevice8* device, DWORD stage, IDirect3DBaseTexture8* texture);

// Examines one texture against the table; the number of portraits written.
int PortraitsCapture(IDirect3DBaseTexture8* texture, const PortraitRow* table, size_t count);

// The portrait file of that name exists.
bool PortraitsHave(const char* name);

// Crops, scales and writes one portrait from width × height RGBA pixels; true when written.
bool PortraitsSave(const char* name, const uint8_t* rgba, int width, int height);

// The picture of a name from QuennetPlus_icons, read once and kept as a texture of the game's
// device; null when there is none or it could not be read.
IDirect3DTexture8* PagesIcon(const char* name);

// The next PagesIcon of the name reads its file again.
void PortraitsForget(const char* name);

// Makes the `.raw.tmp` beside a picture file and moves it over the file: a torn write never
// leaves a file of the picture's name.
bool PortraitsWriteFile(const char* path, const void* bytes, size_t size);
