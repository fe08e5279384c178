/*
 * Moves three tables of the game into g_tables and redirects the game's code to them.
 * SoundBanksInstall first compares every reference and count with the expected value, then copies
 * the old contents, and only then patches, so a mismatch found in the checks leaves the game's
 * code untouched. The patched code holds raw addresses into g_tables, which therefore has to stay
 * in place for the whole run.
 */
#include "sound_banks.h"

#include <cstring>

#include "mod_guard.h"
#include "mod_log.h"
#include "mod_patch.h"

namespace {

constexpr uint32_t kTables[3] = {0x99D640, 0x99D660, 0x99D680};
// In bytes: eight words for the first table, seven for each of the other two.
constexpr size_t kCopied[3] = {32, 28, 28};
constexpr int kPlaces = 32;

struct Reference {
  uint32_t site, value;
};
constexpr Reference kReferences[] = {
    {0x465EF4, 0x99D640}, {0x465F4B, 0x99D660}, {0x4662AA, 0x99D660}, {0x4666EA, 0x99D660}, {0x46677C, 0x99D660},
    {0x4668DA, 0x99D660}, {0x465EEC, 0x99D680}, {0x465F41, 0x99D680}, {0x4662B8, 0x99D680}, {0x466483, 0x99D680},
    {0x4664A8, 0x99D680}, {0x4664F4, 0x99D680}, {0x466536, 0x99D680}, {0x46658F, 0x99D680}, {0x4665CF, 0x99D680},
    {0x4666DA, 0x99D680}, {0x46672F, 0x99D680}, {0x4667A6, 0x99D680}, {0x4667DF, 0x99D680}, {0x46688B, 0x99D680},
    {0x4668E8, 0x99D680}, {0x466931, 0x99D680}, {0x46612A, 0x99D684},
};
constexpr uint32_t kCountSites[] = {0x4662A5, 0x4662B3, 0x4668D5, 0x4668E3};

uint32_t g_tables[3][kPlaces];

// Sorts by range, because a reference may point inside a table: 0x99D684 belongs to table 2, and
// its offset of 4 is kept in the moved address.
int TableOf(uint32_t address) { return address < 0x99D660 ? 0 : address < 0x99D680 ? 1 : 2; }

}  // namespace

const uint32_t* SoundBanksTable(int table) { return table >= 0 && table < 3 ? g_tables[table] : nullptr; }

bool SoundBanksInstall(bool on) {
  if (!on) {
    ModLog("sound banks: the game's 7 places ([Coop] SoundBanks=0): with extra heroes sounds can go silent");
    return false;
  }
  bool same = true;
  for (const Reference& r : kReferences) {
    uint32_t v = 0;
    if (!ModReadDword(r.site, &v) || v != r.value) {
      ModLog("sound banks: unexpected code at %08X", r.site);
      same = false;
      break;
    }
  }
  for (uint32_t site : kCountSites) {
    uint32_t v = 0;
    if (!same) break;
    if (!ModReadDword(site, &v) || v != 7) {
      ModLog("sound banks: unexpected code at %08X", site);
      same = false;
    }
  }
  for (int t = 0; t < 3 && same; ++t) {
    for (size_t w = 0; w < kCopied[t] / 4; ++w)
      if (!ModReadDword(kTables[t] + 4 * w, &g_tables[t][w])) same = false;
  }
  bool ok = same;
  if (same) {
    // Table 1 marks its added places with all ones; the added places of the other two stay zero
    // from static storage.
    for (int p = 7; p < kPlaces; ++p) g_tables[1][p] = 0xFFFFFFFF;
    for (const Reference& r : kReferences) {
      int t = TableOf(r.value);
      uint32_t moved = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g_tables[t])) + (r.value - kTables[t]);
      // The &= lets the remaining patches run after one has failed, while the result still reports
      // the failure.
      ok &= PatchDword(r.site, r.value, moved);
    }
    for (uint32_t site : kCountSites) ok &= PatchDword(site, 7, kPlaces);
  }
  ModLog("sound banks: %s", ok ? "32 places instead of 7" : "NOT moved (the game's 7 places stay)");
  return ok;
}
