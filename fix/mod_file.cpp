/*
 * Decides from a file's raw bytes whether it is a code mod. CodeModFileVerdict first lets
 * ReadHeaders check the headers and note where sections and exports are; Exports then searches the
 * export names, using Offset to turn addresses into file positions. ReadHeaders must have
 * succeeded before the other two are used, since they rely on the fields it fills.
 */
#include "mod_file.h"

#include <cstring>

namespace {

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kExecutableImage = 0x0002;
constexpr uint16_t kDll = 0x2000;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr size_t kSectionHeader = 40;
constexpr size_t kOptionalHeaderFixed = 96;  // up to the data directories
constexpr size_t kExportDirectory = 40;

class PeFile {
 public:
  PeFile(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Testing offset first keeps size_ - offset from wrapping: with 100 bytes, offset 90 and length
  // 20, 20 <= 10 fails.
  bool Has(uint64_t offset, uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
  // No range check here: callers must have covered the bytes with Has or Offset first. The copy
  // allows unaligned offsets.
  uint16_t U16(size_t offset) const {
    uint16_t v;
    std::memcpy(&v, data_ + offset, 2);
    return v;
  }
  uint32_t U32(size_t offset) const {
    uint32_t v;
    std::memcpy(&v, data_ + offset, 4);
    return v;
  }

  // The headers; false when they are not those of a 32-bit x86 DLL.
  bool ReadHeaders() {
    if (!Has(0, 0x40) || data_[0] != 'M' || data_[1] != 'Z') return false;
    uint32_t pe = U32(0x3C);
    if (!Has(pe, 24) || std::memcmp(data_ + pe, "PE\0\0", 4) != 0) return false;
    uint16_t machine = U16(pe + 4);
    sections_ = U16(pe + 6);
    uint16_t optionalSize = U16(pe + 20);
    uint16_t characteristics = U16(pe + 22);
    if (machine != kMachineI386 || !(characteristics & kDll) || !(characteristics & kExecutableImage)) return false;
    size_t optional = pe + 24;
    if (optionalSize < kOptionalHeaderFixed || !Has(optional, optionalSize)) return false;
    if (U16(optional) != kPe32Magic) return false;
    headersSize_ = U32(optional + 60);
    uint32_t directories = U32(optional + 92);
    // The export entry is the first data directory. Without it exportRva_ stays 0 and the verdict
    // is NoModInit, not NotADll.
    if (directories >= 1 && optionalSize >= kOptionalHeaderFixed + 8) {
      exportRva_ = U32(optional + kOptionalHeaderFixed);
      exportSize_ = U32(optional + kOptionalHeaderFixed + 4);
    }
    sectionTable_ = optional + optionalSize;
    return Has(sectionTable_, static_cast<uint64_t>(sections_) * kSectionHeader);
  }

  // The file offset of `length` bytes at `rva`, when they lie whole in one section's raw data
  // (or in the headers); false otherwise.
  bool Offset(uint32_t rva, uint64_t length, size_t* offset) const {
    // Headers are mapped unchanged, so there the address is the file offset.
    if (rva < headersSize_ && length <= headersSize_ - rva && Has(rva, length)) {
      *offset = rva;
      return true;
    }
    for (uint32_t i = 0; i < sections_; ++i) {
      size_t s = sectionTable_ + i * kSectionHeader;
      uint32_t address = U32(s + 12), rawSize = U32(s + 16), rawOffset = U32(s + 20);
      if (rva < address || rva - address >= rawSize) continue;
      // With address 0x2000, raw size 0x600 and raw offset 0x400, rva 0x2010 gives 0x410. A range
      // running past the raw data fails, as those bytes aren't in the file.
      uint32_t into = rva - address;
      if (length > rawSize - into || !Has(static_cast<uint64_t>(rawOffset) + into, length)) return false;
      *offset = rawOffset + into;
      return true;
    }
    return false;
  }

  // Whether the export table names `name`.
  bool Exports(const char* name) const {
    if (exportRva_ == 0 || exportSize_ == 0) return false;
    size_t dir;
    if (!Offset(exportRva_, kExportDirectory, &dir)) return false;
    uint32_t count = U32(dir + 24), namesRva = U32(dir + 32);
    size_t names;
    if (count == 0 || !Offset(namesRva, static_cast<uint64_t>(count) * 4, &names)) return false;
    // Comparing the NUL too keeps a longer name such as ModInit2 from matching.
    size_t wanted = std::strlen(name) + 1;  // with its NUL
    for (uint32_t i = 0; i < count; ++i) {
      size_t text;
      if (Offset(U32(names + i * 4), wanted, &text) && std::memcmp(data_ + text, name, wanted) == 0) return true;
    }
    return false;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  uint16_t sections_ = 0;
  size_t sectionTable_ = 0;
  uint32_t headersSize_ = 0;
  uint32_t exportRva_ = 0, exportSize_ = 0;
};

}  // namespace

ModFileVerdict CodeModFileVerdict(const uint8_t* file, size_t size) {
  PeFile pe(file, size);
  // The constructor only stores the pointer, so the null test still comes before the first read.
  if (!file || !pe.ReadHeaders()) return ModFileVerdict::NotADll;
  return pe.Exports("ModInit") ? ModFileVerdict::CodeMod : ModFileVerdict::NoModInit;
}

const char* ModFileVerdictText(ModFileVerdict verdict) {
  switch (verdict) {
    case ModFileVerdict::CodeMod:
      return "a code mod";
    case ModFileVerdict::NotADll:
      return "not a 32-bit Windows DLL";
    case ModFileVerdict::NoModInit:
      break;
  }
  // Also covers a value outside the enum, so the result is never null.
  return "it has no ModInit export";
}
