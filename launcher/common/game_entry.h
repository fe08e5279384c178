// One game copy the launcher knows, and the kinds of game it can be.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Written in Lanthorn.ini and on command lines by the words of GameKindWord.
using GameKind = int;
constexpr GameKind kKindNone = 0;
constexpr GameKind kKindQuennetPc = 1;
constexpr GameKind kKindQuennetXbox = 2;
constexpr GameKind kKindSaldrisXbox = 3;
constexpr GameKind kKindBelmarkXbox = 4;
constexpr GameKind kKindOlvornXbox = 5;

// Region bits of a console executable's certificate.
constexpr uint32_t kRegionNorthAmerica = 1;
constexpr uint32_t kRegionJapan = 2;
constexpr uint32_t kRegionRestOfWorld = 4;

struct GameEntry {
  GameKind kind = kKindNone;
  std::string location;   // folder (no trailing separator) or disc image path, ANSI code page
  bool isDiscImage = false;
  uint32_t titleId = 0;   // from the certificate; 0 when none was read (always 0 for the PC edition)
  std::string title;      // UTF-8, from the certificate
  uint32_t regionFlags = 0;
};

// "quennet-pc", ..., "olvorn-xbox"; "none" for any other value.
const char* GameKindWord(GameKind kind);
// The kind of a word, compared case-insensitively; 0 for an unknown word.
GameKind GameKindFromWord(const std::string& word);
// "Quennet  -  PC", ...; "Unknown game" for any value outside 1 ... 5.
const char* GameKindTitle(GameKind kind);
// "PC", "Xbox" or "".
const char* GameKindPlatform(GameKind kind);
bool IsPcKind(GameKind kind);
bool IsSupportedRelease(const GameEntry& entry);
// "US", "Japanese", "European", "non-US" or "unknown-region".
const char* RegionName(const GameEntry& entry);
// The game kind of a certificate title id; 0 for an unknown one.
GameKind KindForTitleId(uint32_t titleId);
