// Texture replacement and dumping: every texture the game fills is known by a hash of its size,
// format and level 0; with [Textures] Dump it is written once as a PNG by a thread of its own,
// with Replace a picture of the same name from QuennetFix\textures\replace is bound in its place.
// The hooks run on the game's rendering thread; the dump queue is shared with the dump thread.
#pragma once

#include <windows.h>

#include <d3d8.h>

// From the CreateTexture hook: the set-up at the first call, then the texture table's UnlockRect.
void TexturesInstallHooks(IDirect3DDevice8* device, void* realCreateTexture, IDirect3DTexture8* texture);
// From the SetTexture hook: what to bind for the game's texture (its replacement, or itself).
IDirect3DBaseTexture8* TexturesResolve(IDirect3DDevice8* device, IDirect3DBaseTexture8* texture, bool leaveAlone);
// From the texture Release hook: the texture is gone.
void TexturesForget(const void* texture);
// From the HUD decision: a texture drawn as a 2D picture.
void TexturesNoteHudPicture(IDirect3DBaseTexture8* texture);
