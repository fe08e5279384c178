// A minimal 32-bit PE DLL file for tests of the mod-file check: headers, one section holding an
// export table with the given names. Each field the check reads can be set wrong.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct PeDll {
  static constexpr uint32_t kSectionRva = 0x1000, kSectionFile = 0x200, kSectionSize = 0x400;
  static constexpr size_t kNamesOffset = kSectionFile + 0x80;  // where the name texts begin

  explicit PeDll(std::vector<std::string> exportNames) : names(std::move(exportNames)) {}

  std::vector<std::string> names;
  bool mz = true;
  uint32_t peOffset = 0x40;
  uint16_t machine = 0x14C;
  uint16_t sections = 1;
  uint16_t characteristics = 0x2102;  // executable, 32-bit, DLL
  uint16_t magic = 0x10B;
  uint32_t exportRva = kSectionRva;
  uint32_t nameCount = 0xFFFFFFFF;     // the number of names unless set
  uint32_t firstNameRva = 0;           // the first name's address unless 0

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> f(kSectionFile + kSectionSize, 0);
    auto u16 = [&](size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); };
    auto u32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    if (mz) f[0] = 'M', f[1] = 'Z';
    u32(0x3C, peOffset);
    const size_t pe = 0x40, optional = pe + 24, table = optional + 0xE0;
    std::memcpy(&f[pe], "PE\0\0", 4);
    u16(pe + 4, machine);
    u16(pe + 6, sections);
    u16(pe + 20, 0xE0);
    u16(pe + 22, characteristics);
    u16(optional, magic);
    u32(optional + 60, 0x200);  // SizeOfHeaders
    u32(optional + 92, 16);     // data directories
    u32(optional + 96, exportRva);
    u32(optional + 100, 0x100);
    std::memcpy(&f[table], ".edata", 6);
    u32(table + 8, kSectionSize);
    u32(table + 12, kSectionRva);
    u32(table + 16, kSectionSize);
    u32(table + 20, kSectionFile);
    // The export directory, the name addresses at +0x40, the texts from +0x80.
    const size_t dir = kSectionFile;
    u32(dir + 24, nameCount != 0xFFFFFFFF ? nameCount : static_cast<uint32_t>(names.size()));
    u32(dir + 32, kSectionRva + 0x40);
    size_t text = kNamesOffset;
    for (size_t i = 0; i < names.size(); ++i) {
      uint32_t rva = static_cast<uint32_t>(kSectionRva + (text - kSectionFile));
      u32(dir + 0x40 + i * 4, i == 0 && firstNameRva ? firstNameRva : rva);
      std::memcpy(&f[text], names[i].c_str(), names[i].size() + 1);
      text += names[i].size() + 1;
    }
    return f;
  }
};
