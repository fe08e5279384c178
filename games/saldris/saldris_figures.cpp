// The two companions, their figures' pieces in the world archive, and the mapping of the hero's
// posed skeleton onto a companion's: plain data and arithmetic, built natively too.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "saldris/saldris_orrick.h"

namespace saldris::orrick {

namespace {

// --- The companions ----------------------------------------------------------------------------

constexpr int32_t kOrrickMap[66] = {0,  1,  -1, -1, -1, 2,  3,  6,  4,  5,  -1, -1, -1, -1, 9,  10, -1,
                                    -1, -1, -1, 11, 12, 13, -1, -1, -1, -1, 14, 8,  15, 7,  -1, 16, 17,
                                    18, 21, 22, -1, 24, 23, -1, 25, 26, 27, 28, 29, 30, 31, -1, 33, 32,
                                    -1, 34, 35, 36, 37, 38, 39, -1, 40, -1, -1, -1, -1, -1, -1};
// Several bones here follow the same hero bone: 5, 8 and 10 all take hero bone 4, and 4, 9 and 11
// take hero bone 5. An entry of -1 has no counterpart and inherits its parent's rotation in
// RetargetBones.
constexpr int32_t kBrannocMap[50] = {0,  1,  2,  3,  5,  4,  -1, -1, 4,  5,  4,  5,  -1, -1, 8,  -1, -1,
                                     12, 13, 14, 9,  10, 11, 15, 16, 17, 18, 21, 22, 24, 25, 26, 27, 28,
                                     29, 30, 31, 33, 34, 35, 36, 37, 38, 39, -1, -1, 40, -1, -1, -1};
// Each map needs as many entries as its bone count, since RetargetBones indexes it by bone. The
// excluded pairs map to hero bones 24 and 33 on both figures, and the turned bone, 32 or 24, to
// hero bone 16. Angles are in radians.
constexpr Who kWho[2] = {
    {"orrick", "Orrick", 66, kOrrickMap, {38, 49}, 32, 0.17f, true},
    {"brannoc", "Brannoc", 50, kBrannocMap, {29, 37}, 24, -0.1f, false},
};

}  // namespace

const Who& Companion(int i) { return kWho[i ? 1 : 0]; }

// The word at 4 locates a directory: a count, then 12-byte records of type, offset and key.
// Records carry no length, so a piece runs to the next higher offset. On false, `out` may already
// hold some pieces.
bool FindPieces(const std::vector<uint8_t>& archive, Piece out[2][3]) {
  const uint64_t size = archive.size();
  // Does no bounds check; the size tests below must come before the reads they cover.
  auto word = [&](uint64_t at) {
    u32 v;
    std::memcpy(&v, archive.data() + at, 4);
    return v;
  };
  if (size < 8) return false;
  const u32 d = word(4);
  if (d == 0 || uint64_t(d) + 4 > size) return false;
  const uint64_t n = word(d);
  if (uint64_t(d) + 4 + 12 * n > size || n == 0) return false;
  std::vector<u32> ends;
  ends.reserve(n + 1);
  for (uint64_t i = 0; i < n; ++i) ends.push_back(word(d + 8 + 12 * i));
  // The directory's own offset closes the last piece. With pieces at 16, 100 and 400 and the
  // directory at 900, the piece at 100 ends at 400 and the one at 400 ends at 900.
  ends.push_back(d);
  std::sort(ends.begin(), ends.end());
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p) {
      bool found = false;
      for (uint64_t i = 0; i < n && !found; ++i) {
        const uint64_t r = d + 4 + 12 * i;
        if (word(r) != kPieceTypes[p] || word(r + 8) != kPieceKeys[c][p]) continue;
        const u32 from = word(r + 4);
        // Strictly greater, so records sharing an offset get the same full extent instead of an
        // empty one.
        const auto end = std::upper_bound(ends.begin(), ends.end(), from);
        if (end == ends.end() || *end > size) return false;
        out[c][p].offset = from;
        out[c][p].bytes.assign(archive.begin() + from, archive.begin() + *end);
        found = true;
      }
      if (!found) return false;
    }
  return true;
}

// Works in three passes: rotations and joint positions, the extra turn, then translations. `out`
// must not overlap `hero`, which is still read after earlier bones are written.
void RetargetBones(const Who& who, const float (*rest_h)[3], const float (*rest_c)[3], const int32_t* parent,
                   const Bone* hero, Bone* out) {
  const u32 n = std::min(who.bones, kMaxBones);
  float p[kMaxBones][3];
  int32_t up[kMaxBones];
  for (u32 i = 0; i < n; ++i) {
    const int32_t h = who.map[i] < static_cast<int32_t>(kHeroBones) ? who.map[i] : -1;
    // Only a lower-numbered parent counts: its rotation and position are already computed, and the
    // walk up `up` must end.
    const int32_t d = parent[i] >= 0 && parent[i] < static_cast<int32_t>(i) ? parent[i] : -1;
    up[i] = d;
    Bone& b = out[i];
    if (h >= 0)
      std::memcpy(b.r, hero[h].r, sizeof b.r);
    else if (d >= 0)
      std::memcpy(b.r, out[d].r, sizeof b.r);
    else
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) b.r[r][c] = r == c ? 1.0f : 0.0f;
    // A chained bone keeps the companion's own limb length, its rest offset being rotated by the
    // parent. The first two bones, the excluded pair and parentless bones sit at the hero's joint
    // instead.
    if ((h >= 0 || d >= 0) && i >= 2 && d >= 0 && i != who.excluded[0] && i != who.excluded[1]) {
      float off[3];
      for (int k = 0; k < 3; ++k) off[k] = rest_c[i][k] - rest_c[d][k];
      for (int c = 0; c < 3; ++c)
        p[i][c] = p[d][c] + off[0] * out[d].r[0][c] + off[1] * out[d].r[1][c] + off[2] * out[d].r[2][c];
    } else {
      // Without a counterpart, hero bone 0 supplies the position.
      const int32_t g = std::max(h, 0);
      for (int c = 0; c < 3; ++c)
        p[i][c] = rest_h[g][0] * hero[g].r[0][c] + rest_h[g][1] * hero[g].r[1][c] + rest_h[g][2] * hero[g].r[2][c] +
                  hero[g].t[c];
    }
  }
  const int32_t j = who.turn;
  if (j >= 0 && static_cast<u32>(j) < n && who.angle != 0.0f) {
    const float cs = std::cos(who.angle), sn = std::sin(who.angle);
    auto turn = [&](float v[3]) {
      const float y = v[1], z = v[2];
      v[1] = y * cs + z * sn;
      v[2] = -y * sn + z * cs;
    };
    const float pivot[3] = {p[j][0], p[j][1], p[j][2]};
    // Turns the chosen bone and its descendants about the pivot, around the x axis; the inner walk
    // finds whether the bone hangs below `j`.
    for (u32 i = 0; i < n; ++i) {
      int32_t k = static_cast<int32_t>(i);
      while (k >= 0 && k != j) k = up[k];
      if (k != j) continue;
      for (int r = 0; r < 3; ++r) turn(out[i].r[r]);
      float v[3] = {p[i][0] - pivot[0], p[i][1] - pivot[1], p[i][2] - pivot[2]};
      turn(v);
      for (int c = 0; c < 3; ++c) p[i][c] = pivot[c] + v[c];
    }
  }
  // Solves for the translation that carries the rest position to `p`, so it must follow the turn,
  // which changes both rotation and position.
  for (u32 i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c)
      out[i].t[c] = p[i][c] - (rest_c[i][0] * out[i].r[0][c] + rest_c[i][1] * out[i].r[1][c] +
                               rest_c[i][2] * out[i].r[2][c]);
}

}  // namespace saldris::orrick
