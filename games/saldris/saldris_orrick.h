#pragma once
// Companion play: the two companions, their figures read from the world archive, the search
// for a companion's character in a level and the mapping of the hero's posed skeleton onto the
// companion's.
#include <cstdint>
#include <string>
#include <vector>

namespace saldris::orrick {

using u32 = uint32_t;

struct Who {
  const char* key;   // lower case; also the start of the character's name in the level
  const char* name;
  u32 bones;
  const int32_t* map;  // per companion bone: the hero bone it follows, -1 none
  u32 excluded[2];     // bones placed on the hero's bone rather than by their own length
  int32_t turn;        // the bone turned about x with its children, -1 none
  float angle;         // radians
  bool blast;          // its spell gets a light
};
inline constexpr u32 kHeroBones = 51, kMaxBones = 96;
const Who& Companion(int i);  // 0 Orrick, 1 Brannoc

// The archive's keys of each companion's pieces, of types 100 (model), 150 (skeleton and
// animation bank) and 300 (skin).
inline constexpr u32 kPieceTypes[3] = {100, 150, 300};
inline constexpr u32 kPieceKeys[2][3] = {{0x7139CB4A, 0xA9D6B5BC, 0x0D02E40C}, {0x7D506646, 0x3BF89E36, 0xA9443216}};

// The figures' pieces of one companion in the archive: types 100 (model), 150 (skeleton and
// animation bank), 300 (skin).
struct Piece {
  u32 offset = 0;
  std::vector<uint8_t> bytes;
};
// Finds both companions' six pieces; false when the archive is not valid or a piece is missing
// (what was found stays filled).
bool FindPieces(const std::vector<uint8_t>& archive, Piece out[2][3]);

// One bone transform of a pose: three rotation rows and a translation; a point p at rest goes to
// p x R + t.
struct Bone {
  float r[3][3];
  float t[3];
};
// The companion's bones from the hero's 51 posed bones: `rest_h` the hero's rest positions,
// `rest_c` and `parent` the companion's (parent -1 none).
void RetargetBones(const Who& who, const float (*rest_h)[3], const float (*rest_c)[3], const int32_t* parent,
                   const Bone* hero, Bone* out);

// The first character object in [from, to), in steps of 16, other than `player`, whose name
// begins with the key, not already worn and with a body; 0 when there is none. Reads only
// committed pages.
u32 FindCompanion(const char* key, u32 player, u32 from, u32 to);

}  // namespace saldris::orrick
