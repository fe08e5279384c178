// The release's co-op sites as the game test writes them into the stand-in and the probe reads
// them back: written here from the game's facts, apart from the mod's own tables.
#pragma once

#include <cstdint>
#include <vector>

struct CoopSite {
  uint32_t site;
  uint32_t value;
};

inline const std::vector<CoopSite>& CoopPlayerSites() {
  static const std::vector<CoopSite> sites = {
      {0x41015B, 0x57916C}, {0x410183, 0x57916C}, {0x4101A7, 0x57916C}, {0x4101C3, 0x57916C}, {0x4101DC, 0x57916C},
      {0x4101F7, 0x57916C}, {0x41026F, 0x57916C}, {0x410433, 0x57916C}, {0x4104B1, 0x57916C}, {0x410BF2, 0x57916C},
      {0x410D14, 0x57916C}, {0x410D79, 0x57916C}, {0x410DD9, 0x57916C}, {0x4116E3, 0x57916C}, {0x4124B4, 0x57916C},
      {0x4102DB, 0x579170}, {0x410C30, 0x579170}, {0x410D7E, 0x579170}, {0x410DF1, 0x579170}, {0x410348, 0x579174},
      {0x4103B5, 0x579178}};
  return sites;
}

inline const std::vector<CoopSite>& CoopModelSites() {
  static const std::vector<CoopSite> sites = {{0x492AE3, 0x99CE40}, {0x492B2D, 0x99CE40}, {0x492BB3, 0x99CE40},
                                              {0x492BE3, 0x99CE40}, {0x492BF7, 0x99CE40}, {0x492C28, 0x99CE40},
                                              {0x492C61, 0x99CE40}, {0x492BC2, 0x99CE44}};
  return sites;
}

struct CoopArray {
  uint32_t start;
  uint32_t entry;
};
inline const std::vector<CoopArray>& CoopArrays() {
  static const std::vector<CoopArray> arrays = {{0x578E60, 4},   {0x578E68, 4}, {0x578E70, 8}, {0x578E80, 100},
                                                {0x99DB80, 324}, {0x579B30, 4}, {0x579B38, 4}};
  return arrays;
}

// Each array-pointer site with an address inside one of the arrays: the arrays in turn, each
// time one entry further in (of two).
inline std::vector<CoopSite> CoopArraySites() {
  static const uint32_t sites[] = {
      0x445A81, 0x445A87, 0x445A9A, 0x445AAC, 0x445ABB, 0x445ACA, 0x445AD9, 0x445AE8, 0x445AF7, 0x445B06,
      0x445BE1, 0x445C0E, 0x445C4D, 0x445C60, 0x445D5C, 0x445EA6, 0x4462E5, 0x446310, 0x446354, 0x446374,
      0x43CFD5, 0x441469, 0x40C608, 0x40C617, 0x40C849, 0x40C86D, 0x40C873, 0x40C88D, 0x40C8A9, 0x40CAE8,
      0x40CB49, 0x40CC2D, 0x40CD67, 0x40CD74, 0x40CD83, 0x40CDA5, 0x40CE20, 0x40CEDC, 0x40CF2B, 0x40CF3D,
      0x40CF44, 0x40D0B0, 0x40D156, 0x40D2AE, 0x40D315, 0x40D349};
  std::vector<CoopSite> out;
  const auto& arrays = CoopArrays();
  for (size_t i = 0; i < sizeof sites / sizeof sites[0]; ++i) {
    const CoopArray& a = arrays[i % arrays.size()];
    out.push_back({sites[i], a.start + ((i / arrays.size()) % 2) * a.entry + (a.entry > 4 ? 2 : 0)});
  }
  return out;
}
