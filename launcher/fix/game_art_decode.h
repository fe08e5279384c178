// The layouts of the games' own pictures over a byte source: the third game's texture headers, the
// second game's XPR files, the fourth game's scene file with its packed chunks and texture packs,
// and DXT1 blocks. File lookup and opening are game_art_win.cpp's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/game_data.h"
#include "fix/game_art.h"
#include "kernel/byte_source.h"

// The third game's pictures: each file and the offsets of its picture headers, in list order.
struct BffArtEntry {
  const char* file;
  uint64_t offset;
};
std::vector<BffArtEntry> BffArtEntries();
// The second game's four XPR files.
std::vector<std::string> XprArtFiles();

// An embedded picture reference: 0x02, the tag, ":", the decimal offset, ":", the path.
std::string EmbeddedPictureRef(const char* tag, uint64_t offset, const std::string& path);
bool ParseEmbeddedPictureRef(const std::string& ref, const char* tag, uint64_t* offset, std::string* path);

// One picture at `offset` of the source as malloc'ed RGBA. The third game's loader writes the
// sides once the pixel bytes were read, the second game's only with pixels.
bool DecodeBffPicture(const xbe::Source& file, uint64_t offset, unsigned char** pixels, int* width, int* rows);
bool DecodeXprPicture(const xbe::Source& file, uint64_t offset, unsigned char** pixels, int* width, int* rows);

// The chosen pictures of one texture pack resource.
void ReadSceneTexturePack(const std::string& pack, std::vector<ScenePicture>& pictures);
// Appends a packed chunk's `unpacked` bytes to `buffer`; false when the stream is damaged (the
// buffer then holds a part of them).
bool UnpackSceneChunk(const xbe::Source& file, uint64_t at, uint64_t length, uint32_t unpacked, std::string& buffer);
// Walks `size` bytes of the scene file from `start` in the source; true when any picture was found.
bool ReadScenePictures(const xbe::Source& file, uint64_t start, uint64_t size, std::vector<ScenePicture>& pictures);
