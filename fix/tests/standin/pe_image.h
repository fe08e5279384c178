// A small writer of 32-bit PE executables for the tests: a flat image in memory (headers at
// offset 0, every section at its address) that becomes a file. Plain C++, no windows.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeImport {
  struct Entry {
    std::string name;      // empty: imported by ordinal
    uint16_t ordinal = 0;
  };
  std::string dll;
  std::vector<Entry> entries;
  uint32_t iat = 0;             // address of the first import slot
  bool lookupTable = true;      // false: the descriptor names no lookup table (old linkers)
};

constexpr uint32_t kPeCode = 0x60000020;      // code, execute, read
constexpr uint32_t kPeReadOnly = 0x40000040;  // initialised data, read
constexpr uint32_t kPeReadWrite = 0xC0000040; // initialised data, read, write
constexpr uint32_t kPeNoAccess = 0x00000040;  // initialised data, no access at all

class PeBuilder {
 public:
  PeBuilder(uint32_t imageBase, uint32_t sizeOfImage);

  uint32_t base() const { return base_; }
  // The image as the loader would lay it out (headers appear once File() ran).
  const std::vector<uint8_t>& image() const { return image_; }

  void Put(uint32_t address, const std::vector<uint8_t>& bytes);
  void Put32(uint32_t address, uint32_t value);
  void PutText(uint32_t address, const std::string& text);  // with its NUL
  uint8_t& At(uint32_t address);

  // Sections in address order; `rawSize` bytes of each go into the file.
  void AddSection(const std::string& name, uint32_t address, uint32_t virtualSize, uint32_t rawSize,
                  uint32_t characteristics);
  // Descriptors, lookup tables and names at `tables`; each import's slots at its own address.
  void AddImports(uint32_t tables, const std::vector<PeImport>& imports);
  // Slot address of an import (after AddImports).
  uint32_t Slot(const std::string& dll, const std::string& function) const;

  // Writes the headers into the image and returns the file, padded to `minimumFileSize`.
  std::vector<uint8_t> File(uint32_t timeDateStamp, uint32_t entryPoint, uint16_t subsystem, size_t minimumFileSize = 0);

 private:
  struct Section {
    std::string name;
    uint32_t rva, virtualSize, rawSize, characteristics;
  };
  uint32_t base_;
  std::vector<uint8_t> image_;
  std::vector<Section> sections_;
  uint32_t importRva_ = 0, importSize_ = 0, iatRva_ = 0, iatSize_ = 0;
  std::vector<PeImport> imports_;
};

// A few x86 instructions with labels, assembled at a known address.
class Asm {
 public:
  enum Reg : uint8_t { eax, ecx, edx, ebx, esp, ebp, esi, edi };
  struct Label {
    int id;
  };

  explicit Asm(uint32_t address) : start_(address) {}
  uint32_t here() const { return start_ + static_cast<uint32_t>(code_.size()); }
  const std::vector<uint8_t>& code() const { return code_; }

  void Bytes(std::initializer_list<uint8_t> bytes);
  void U32(uint32_t value);

  void PushImm(uint32_t value);               // 68 imm32
  void PushMem(uint32_t address);             // FF 35 addr
  void CallMem(uint32_t address);             // FF 15 addr
  void CallRel(uint32_t target);              // E8 rel32
  void JmpRel(uint32_t target);               // E9 rel32
  void MovImm(Reg reg, uint32_t value);       // B8+r imm32
  void MovMemReg(uint32_t address, Reg reg);  // 89 /r [addr]
  void MovRegMem(Reg reg, uint32_t address);  // 8B /r [addr]
  void MovMemImm(uint32_t address, uint32_t value);    // C7 05 addr imm32
  void MovMemImm16(uint32_t address, uint16_t value);  // 66 C7 05 addr imm16
  void MovzxRegMem16(Reg reg, uint32_t address);       // 0F B7 /r [addr]
  void CmpRegImm(Reg reg, uint32_t value);    // 81 /7 imm32
  void CmpRegMem(Reg reg, uint32_t address);  // 3B /r [addr]
  void CmpMemImm(uint32_t address, uint32_t value);  // 81 3D addr imm32
  void IncMem(uint32_t address);              // FF 05 addr
  void AddEsp(uint8_t value);                 // 83 C4 imm8
  void TestEax();                             // 85 C0

  Label NewLabel();
  void Bind(Label label);
  void Jcc(uint8_t condition, Label label);   // 0F 80+cc rel32
  void Jmp(Label label);                      // E9 rel32
  static constexpr uint8_t kBelow = 0x2, kEqual = 0x4, kNotEqual = 0x5, kSign = 0x8;

 private:
  void Rel32To(Label label);
  uint32_t start_;
  std::vector<uint8_t> code_;
  std::vector<int64_t> labels_;                   // bound offset, or -1
  std::vector<std::pair<size_t, int>> fixups_;    // rel32 field offset, label
 public:
  // Resolves label references; call once at the end.
  void Finish();
};
