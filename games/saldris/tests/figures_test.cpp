// The companions' figures: their pieces found in a world archive, refused archives read no byte
// past their end (each a heap block of its exact size, under the sanitizers), and the hero's pose
// mapped onto a companion's skeleton.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "saldris/saldris_orrick.h"
#include "saldris/tests/archive_writer.h"

namespace {

using saldris::orrick::Bone;
using saldris::orrick::FindPieces;
using saldris::orrick::Piece;

using saldris::test::Archive;

// Sizes run 20 to 25 and fill bytes 0 to 5, so a piece taken for another shows in both its length
// and its content. The pieces end at byte 143, where the directory starts, and Done() then gives
// 219 bytes.
Archive Both() {
  Archive a;
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p)
      a.Add(saldris::orrick::kPieceTypes[p], saldris::orrick::kPieceKeys[c][p], 20 + 3 * c + p, uint8_t(c * 3 + p));
  return a;
}

TEST(Figures, BothCompanionsPiecesAreFound) {
  Piece got[2][3];
  ASSERT_TRUE(FindPieces(Both().Done(), got));
  // Pieces follow the 8-byte head without gaps, so the expected offsets are running sums: 8, 28,
  // 49, 71, 94, 118.
  uint32_t offset = 8;
  for (int c = 0; c < 2; ++c)
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(got[c][p].offset, offset);
      EXPECT_EQ(got[c][p].bytes, std::vector<uint8_t>(20 + 3 * c + p, uint8_t(c * 3 + p)));
      offset += 20 + 3 * c + p;
    }
}

TEST(Figures, BadArchivesAreRefusedWithinTheirBytes) {
  const std::vector<uint8_t> full = Both().Done();
  // Three are too short for the head, one lacks the last byte of its final record, and the one cut
  // to 100 bytes names a directory at 143, past its end. A count of 0x15555556 times 12 bytes a
  // record is 0x100000008, which would wrap to a harmless-looking 8 in 32 bits. The last has a
  // directory without records.
  std::vector<std::vector<uint8_t>> bad = {
      {}, {1, 2, 3}, std::vector<uint8_t>(full.begin(), full.begin() + 7),
      std::vector<uint8_t>(full.begin(), full.end() - 1), std::vector<uint8_t>(full.begin(), full.begin() + 100),
      Both().Done(0x15555556), Both().Done(0xFFFFFFFF), Archive().Done()};
  Archive gone = Both();
  gone.records.pop_back();  // Brannoc's skin missing
  bad.push_back(gone.Done());
  Archive far = Both();
  far.records[5][1] = 0x7FFFFF00;  // a piece starting past the end
  bad.push_back(far.Done());
  std::vector<uint8_t> directory_past = full;
  // Only two bytes are left from this place on, too few for the four-byte count.
  const uint32_t past = uint32_t(full.size()) - 2;
  std::memcpy(directory_past.data() + 4, &past, 4);
  bad.push_back(directory_past);
  for (size_t i = 0; i < bad.size(); ++i) {
    Piece got[2][3];
    EXPECT_FALSE(FindPieces(bad[i], got)) << i;
  }
}

TEST(Figures, AnIdentityPoseLeavesTheCompanionAtRest) {
  Bone identity[51] = {}, out[96];
  for (auto& b : identity)
    for (int r = 0; r < 3; ++r) b.r[r][r] = 1.0f;
  for (int c = 0; c < 2; ++c) {
    const auto& who = saldris::orrick::Companion(c);
    float rest_h[51][3] = {}, rest_c[96][3] = {};
    int32_t parent[96];
    for (uint32_t i = 0; i < 51; ++i)
      for (int k = 0; k < 3; ++k) rest_h[i][k] = float(i + k) * 0.5f;
    for (uint32_t i = 0; i < who.bones; ++i) {
      parent[i] = int32_t(i) - 1;
      for (int k = 0; k < 3; ++k) rest_c[i][k] = float((i * 5 + k * 3) % 7) + float(i) * 0.2f;
    }
    // In the chain built above, the next bone is the turned bone's one child, so it is hung on the
    // turned bone's own parent instead.
    parent[who.turn + 1] = who.turn - 1;  // the turned bone has no children
    for (uint32_t i : {0u, 1u, who.excluded[0], who.excluded[1]}) std::memcpy(rest_h[who.map[i]], rest_c[i], 12);
    saldris::orrick::RetargetBones(who, rest_h, rest_c, parent, identity, out);
    for (uint32_t i = 0; i < who.bones; ++i)
      for (int k = 0; k < 3; ++k) {
        // A row vector times the matrix, plus the translation: with the identity pose this must
        // give the rest position back.
        const float at = rest_c[i][0] * out[i].r[0][k] + rest_c[i][1] * out[i].r[1][k] +
                         rest_c[i][2] * out[i].r[2][k] + out[i].t[k];
        EXPECT_NEAR(at, rest_c[i][k], 1e-4) << who.name << " " << i;
      }
  }
}

}  // namespace
