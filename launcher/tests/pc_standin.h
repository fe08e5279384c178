// The stand-in PC edition for the fix manager's tests: the fix's generated stand-in quennet.exe
// (release 1.0's image, sites and imports), completed with what the launcher reads of the game's
// executable: the third byte run of release 1.0, the large-address flag, and the string
// resource that names the game's settings folder in Documents.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "standin/quennet_standin.h"

struct PcStandInOptions {
  bool otherRelease = false;  // one byte of the release's code differs
  bool largeAddress = false;
  std::string settingsFolder;  // string 1007; none when empty
};

namespace pc_standin_detail {

inline uint32_t Get32(const std::vector<uint8_t>& f, size_t at) {
  uint32_t v;
  std::memcpy(&v, &f[at], 4);
  return v;
}
inline void Set32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }
inline void Set16(std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }

// The file offset of a virtual address, through the section table.
inline size_t FileOffset(const std::vector<uint8_t>& f, uint32_t va) {
  size_t pe = Get32(f, 0x3C);
  uint16_t count;
  std::memcpy(&count, &f[pe + 6], 2);
  uint16_t optional;
  std::memcpy(&optional, &f[pe + 20], 2);
  uint32_t rva = va - Get32(f, pe + 52);
  size_t table = pe + 24 + optional;
  for (size_t i = 0; i < count; ++i) {
    size_t s = table + i * 40;
    uint32_t vaddr = Get32(f, s + 12), raw = Get32(f, s + 16);
    if (rva >= vaddr && rva < vaddr + raw) return rva - vaddr + Get32(f, s + 20);
  }
  return 0;
}

// A resource section holding one string table block with string `id`.
inline std::vector<uint8_t> StringResource(uint32_t sectionRva, uint16_t id, const std::string& text) {
  std::vector<uint8_t> r(88, 0);
  auto directory = [&](size_t at, uint32_t entryId, uint32_t target) {
    r[at + 14] = 1;  // one entry with an id
    Set32(r, at + 16, entryId);
    Set32(r, at + 20, target);
  };
  directory(0, 6 /* RT_STRING */, 0x80000000u | 24);
  directory(24, id / 16 + 1, 0x80000000u | 48);
  directory(48, 0 /* neutral language */, 72);
  std::vector<uint8_t> block;
  for (int i = 0; i < 16; ++i) {
    std::string s = i == id % 16 ? text : std::string();
    block.push_back(static_cast<uint8_t>(s.size()));
    block.push_back(0);
    for (char c : s) {
      block.push_back(static_cast<uint8_t>(c));
      block.push_back(0);
    }
  }
  Set32(r, 72, sectionRva + 88);
  Set32(r, 76, static_cast<uint32_t>(block.size()));
  r.insert(r.end(), block.begin(), block.end());
  return r;
}

}  // namespace pc_standin_detail

inline std::vector<uint8_t> PcStandInExe(const PcStandInOptions& o) {
  using namespace pc_standin_detail;
  StandInOptions options;
  if (o.otherRelease) options.changes.push_back({0x482907, 0x3B});
  std::vector<uint8_t> f = BuildStandIn(options).file;
  static const uint8_t kRun[8] = {0x83, 0xEC, 0x18, 0xD9, 0x05, 0x4C, 0x5F, 0x53};
  std::memcpy(&f[FileOffset(f, 0x4A5010)], kRun, sizeof kRun);
  const size_t pe = Get32(f, 0x3C), oh = pe + 24;
  if (o.largeAddress) f[pe + 22] |= 0x20;
  if (!o.settingsFolder.empty()) {
    uint16_t count;
    std::memcpy(&count, &f[pe + 6], 2);
    const uint32_t rva = Get32(f, oh + 56);  // after the image
    std::vector<uint8_t> res = StringResource(rva, 1007, o.settingsFolder);
    const uint32_t raw = static_cast<uint32_t>((f.size() + 0x1FF) & ~size_t(0x1FF));
    const uint32_t rawSize = static_cast<uint32_t>((res.size() + 0x1FF) & ~size_t(0x1FF));
    size_t header = oh + 224 + count * 40;
    std::memcpy(&f[header], ".rsrc", 5);
    Set32(f, header + 8, static_cast<uint32_t>(res.size()));
    Set32(f, header + 12, rva);
    Set32(f, header + 16, rawSize);
    Set32(f, header + 20, raw);
    Set32(f, header + 36, 0x40000040);  // initialised data, read
    Set16(f, pe + 6, static_cast<uint16_t>(count + 1));
    Set32(f, oh + 56, rva + ((static_cast<uint32_t>(res.size()) + 0xFFF) & ~0xFFFu));
    Set32(f, oh + 96 + 2 * 8, rva);
    Set32(f, oh + 96 + 2 * 8 + 4, static_cast<uint32_t>(res.size()));
    f.resize(raw, 0);
    res.resize(rawSize, 0);
    f.insert(f.end(), res.begin(), res.end());
  }
  return f;
}

// The game's own controller file as the stand-in folder has it.
inline const char* StandInInputIni() {
  return "; Quennet controller settings\r\n"
         "[Settings]\r\n"
         "Version = 3\r\n"
         "\r\n"
         "[inputmap_QuennetDefault_BASE]\r\n"
         "\tPlayer_SpeedAttack\t\t\t\t= KEYID_RETURN\r\n"
         "\tPlayer_Parry\t\t\t\t\t= KEYID_Q\r\n"
         "[inputmap_QuennetDefault_UISCREENS]\r\n"
         "\tUIScreen_Start\t\t\t\t\t= KEYID_SPACE\r\n";
}
