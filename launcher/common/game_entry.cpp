/*
 * Translates between a game kind, its word, its title and its certificate title id by scanning one
 * constant table. Lookups by kind go through Row, and those by word or title id walk the table
 * themselves; a miss ends in a fallback value. The region functions work on an entry's flags
 * instead of the table.
 */
#include "common/game_entry.h"

#include "common/text_util.h"
#include "kernel/xbe.h"

namespace {

struct KindRow {
  GameKind kind;
  const char* word;
  const char* title;
  uint32_t titleId;
};

const KindRow kKinds[] = {
    {kKindQuennetPc, "quennet-pc", "Quennet  -  PC", 0},
    {kKindQuennetXbox, "quennet-xbox", "Quennet  -  Xbox", 0x7A3C0104},
    {kKindSaldrisXbox, "saldris-xbox", "Saldris  -  Xbox", 0x7A3C0103},
    {kKindBelmarkXbox, "belmark-xbox", "Belmark  -  Xbox", 0x7A3C0102},
    {kKindOlvornXbox, "olvorn-xbox", "Olvorn  -  Xbox", 0x7A3C0101},
};

// Null for kKindNone and any other value without a row, so callers must test the result.
const KindRow* Row(GameKind kind) {
  for (const KindRow& r : kKinds) {
    if (r.kind == kind) return &r;
  }
  return nullptr;
}

}  // namespace

const char* GameKindWord(GameKind kind) {
  const KindRow* r = Row(kind);
  return r ? r->word : "none";
}

GameKind GameKindFromWord(const std::string& word) {
  for (const KindRow& r : kKinds) {
    if (EqualsIgnoreAsciiCase(word, r.word)) return r.kind;
  }
  return kKindNone;
}

const char* GameKindTitle(GameKind kind) {
  const KindRow* r = Row(kind);
  return r ? r->title : "Unknown game";
}

const char* GameKindPlatform(GameKind kind) {
  if (kind == kKindNone) return "";
  return kind == kKindQuennetPc ? "PC" : "Xbox";
}

bool IsPcKind(GameKind kind) { return kind == kKindQuennetPc; }

bool IsSupportedRelease(const GameEntry& entry) {
  // The PC edition has no console certificate to take region flags from, so it is accepted before
  // they are looked at.
  if (entry.kind == kKindQuennetPc) return true;
  return xbe::ForNorthAmerica(entry.regionFlags);
}

const char* RegionName(const GameEntry& entry) {
  uint32_t r = entry.regionFlags;
  // North America wins over the other bits: flags of 7 give "US".
  if (r & kRegionNorthAmerica) return "US";
  r &= 7;
  if (r == kRegionJapan) return "Japanese";
  if (r == kRegionRestOfWorld) return "European";
  // Only 6, Japan together with the rest of the world, gets here.
  if (r != 0) return "non-US";
  return "unknown-region";
}

GameKind KindForTitleId(uint32_t titleId) {
  for (const KindRow& r : kKinds) {
    // The PC row holds 0, which also means that no id was read; without this test such a copy
    // would be taken for the PC edition.
    if (r.titleId != 0 && r.titleId == titleId) return r.kind;
  }
  return kKindNone;
}
