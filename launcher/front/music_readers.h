// The menu music of the user's copies of the first three games, read from a game folder or a disc
// image (a location), as plain samples. Each reader fails without a message on anything it does
// not expect, so that the next copy can be tried.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/game_data.h"
#include "front/music_decode.h"

// The whole of a file of the game at `location` (backslash relative path), 64 bytes up to `largest`.
bool ReadGameFileBytes(const std::string& location, const std::string& relative, std::string& bytes,
                       uint64_t largest);
// `length` bytes from `offset` of such a file (fewer at its end; none when length is 0).
bool ReadGameFileRange(const std::string& location, const std::string& relative, uint64_t offset, uint32_t length,
                       std::string& bytes);

extern const char kMusicArchivePath[];

bool ReadMusicArchiveEntry(const std::string& location, const std::string& name, MusicSamples& music);
// The archive's piece names of the first copy (one per line of `locations`) that lists any.
std::vector<std::string> ListMusicArchive(const std::string& locations);
bool ReadWaveBankMusic(const std::string& location, MusicSamples& music);
bool ReadMovieAudio(const std::string& location, MusicSamples& music);
bool ReadSasMusic(const std::string& location, MusicSamples& music);
