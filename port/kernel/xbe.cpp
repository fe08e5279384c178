#include "kernel/xbe.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace xbe {
namespace {

constexpr uint32_t kUserTop = 0x80000000u;
constexpr uint32_t kMaxSections = 4096;
constexpr uint32_t kMaxLibraries = 4096;

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads the title name's UTF-16 units up to the first zero.
std::string Title(const uint8_t* p) {
  uint16_t units[cert::kTitleUnits];
  size_t n = 0;
  while (n < cert::kTitleUnits) {
    uint16_t u = U16(p + 2 * n);
    if (!u) break;
    units[n++] = u;
  }
  return text::Utf8(units, n);
}

// A bounded view of the file.
struct View {
  std::span<const uint8_t> bytes;
  bool Has(uint64_t offset, uint64_t size) const {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  }
  uint32_t U(uint64_t offset) const { return U32(bytes.data() + offset); }
};

bool InRange(uint32_t lo, uint32_t size, uint32_t start, uint32_t length) {
  // [lo, lo + size) inside [start, start + length), all 64-bit so nothing wraps.
  return uint64_t{lo} >= start && uint64_t{lo} + size <= uint64_t{start} + length;
}

}  // namespace

bool ReadCertificate(const Source& source, uint64_t offset, Certificate& out) {
  uint8_t head[384];
  if (!source.Read(offset, head, sizeof head) || U32(head + header::kMagic) != kMagic) return false;
  uint32_t base = U32(head + header::kBase), at = U32(head + header::kCertificate);
  if (at < base || at - base > 0x10000) return false;
  uint64_t where = offset + (at - base);
  if (where < offset) return false;
  uint8_t c[cert::kIdentitySize];
  if (!source.Read(where, c, sizeof c)) return false;
  out.title_id = U32(c + cert::kTitleId);
  out.title = Title(c + cert::kTitleName);
  out.regions = U32(c + cert::kRegions);
  return true;
}

int64_t Image::FileOffset(uint32_t address, uint32_t size) const {
  if (InRange(address, size, base, headers_size)) return address - base;
  for (const Section& s : sections) {
    if (InRange(address, size, s.virtual_address, s.file_size)) return int64_t{s.file_offset} + (address - s.virtual_address);
  }
  return -1;
}

bool Parse(std::span<const uint8_t> file, Image& out, std::string& why) {
  View f{file};
  out = Image{};
  if (!f.Has(0, header::kMinSize)) {
    why = "the file is too short for an executable header";
    return false;
  }
  if (f.U(header::kMagic) != kMagic) {
    why = "the file does not begin with XBEH";
    return false;
  }
  Image img;
  img.base = f.U(header::kBase);
  img.headers_size = f.U(header::kHeadersSize);
  img.image_size = f.U(header::kImageSize);
  img.image_header_size = f.U(header::kImageHeaderSize);
  img.time_date = f.U(header::kTimeDate);
  img.certificate_address = f.U(header::kCertificate);
  uint32_t section_count = f.U(header::kSectionCount);
  uint32_t sections_address = f.U(header::kSections);
  img.init_flags = f.U(header::kInitFlags);
  uint32_t entry = f.U(header::kEntry);
  img.tls_address = f.U(header::kTls);
  img.stack_commit = f.U(header::kStackCommit);
  img.heap_reserve = f.U(header::kHeapReserve);
  img.heap_commit = f.U(header::kHeapCommit);
  img.pe_base = f.U(header::kPeBase);
  img.pe_image_size = f.U(header::kPeImageSize);
  img.pe_checksum = f.U(header::kPeChecksum);
  img.pe_time_date = f.U(header::kPeTimeDate);
  uint32_t debug_name = f.U(header::kDebugName);
  uint32_t thunk = f.U(header::kKernelThunk);
  img.library_count = f.U(header::kLibraryCount);
  img.libraries_address = f.U(header::kLibraries);
  img.kernel_library_address = f.U(header::kKernelLibrary);
  img.xapi_library_address = f.U(header::kXapiLibrary);
  img.logo_address = f.U(header::kLogo);
  img.logo_size = f.U(header::kLogoSize);

  if (img.headers_size < header::kMinSize || img.headers_size > file.size()) {
    why = "the header size is outside the file";
    return false;
  }
  if (img.base < 0x1000 || img.image_size < img.headers_size ||
      uint64_t{img.base} + img.image_size > kUserTop) {
    why = "the image does not fit below 0x80000000";
    return false;
  }

  // Section headers and their names.
  if (section_count == 0 || section_count > kMaxSections ||
      !InRange(sections_address, section_count * kSectionHeaderSize, img.base, img.headers_size)) {
    why = "the section table is outside the headers";
    return false;
  }
  uint32_t table = sections_address - img.base;
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint8_t* h = file.data() + table + i * kSectionHeaderSize;
    Section s;
    s.flags = U32(h + 0x00);
    s.virtual_address = U32(h + 0x04);
    s.virtual_size = U32(h + 0x08);
    s.file_offset = U32(h + 0x0C);
    s.file_size = U32(h + 0x10);
    uint32_t name = U32(h + 0x14);
    std::memcpy(s.digest.data(), h + 0x24, 20);
    if (!InRange(s.virtual_address, std::max(s.virtual_size, s.file_size), img.base, img.image_size)) {
      why = "section " + std::to_string(i) + " lies outside the image";
      return false;
    }
    if (!f.Has(s.file_offset, s.file_size)) {
      why = "section " + std::to_string(i) + " runs past the end of the file";
      return false;
    }
    if (!InRange(name, 1, img.base, img.headers_size)) {
      why = "the name of section " + std::to_string(i) + " is outside the headers";
      return false;
    }
    uint32_t at = name - img.base, end = img.headers_size;
    while (at < end && file[at] && s.name.size() < 64) s.name += static_cast<char>(file[at++]);
    if (at >= end) {
      why = "the name of section " + std::to_string(i) + " is not terminated";
      return false;
    }
    img.sections.push_back(std::move(s));
  }

  // Certificate.
  if (!InRange(img.certificate_address, cert::kIdentitySize, img.base, img.headers_size)) {
    why = "the certificate is outside the headers";
    return false;
  }
  {
    uint32_t at = img.certificate_address - img.base;
    const uint8_t* c = file.data() + at;
    Certificate& cf = img.certificate;
    cf.size = U32(c + cert::kSize);
    cf.time_date = U32(c + cert::kTimeDate);
    cf.title_id = U32(c + cert::kTitleId);
    cf.title = Title(c + cert::kTitleName);
    for (int i = 0; i < 16; ++i) cf.alternate_ids[i] = U32(c + cert::kAlternateIds + 4 * i);
    cf.media = U32(c + cert::kMedia);
    cf.regions = U32(c + cert::kRegions);
    if (InRange(img.certificate_address, cert::kAlternateKeys, img.base, img.headers_size)) {
      cf.ratings = U32(c + cert::kRatings);
      cf.disc_number = U32(c + cert::kDiscNumber);
      cf.version = U32(c + cert::kVersion);
      std::memcpy(cf.lan_key.data(), c + cert::kLanKey, 16);
      std::memcpy(cf.signature_key.data(), c + cert::kSignatureKey, 16);
    }
  }

  // Entry point and kernel thunk table: the key whose entry falls inside a section wins.
  auto in_section = [&](uint32_t address) {
    for (const Section& s : img.sections)
      if (InRange(address, 1, s.virtual_address, std::max(s.virtual_size, s.file_size))) return true;
    return false;
  };
  if (in_section(entry ^ kEntryRetailKey)) {
    img.entry = entry ^ kEntryRetailKey;
    img.kernel_thunk = thunk ^ kThunkRetailKey;
  } else if (in_section(entry ^ kEntryDebugKey)) {
    img.entry = entry ^ kEntryDebugKey;
    img.kernel_thunk = thunk ^ kThunkDebugKey;
    img.debug = true;
  } else {
    why = "the entry point is in no section";
    return false;
  }
  if (!InRange(img.kernel_thunk, 4, img.base, img.image_size)) {
    why = "the kernel import table is outside the image";
    return false;
  }

  // Library versions.
  if (img.library_count) {
    if (img.library_count > kMaxLibraries ||
        !InRange(img.libraries_address, img.library_count * kLibraryVersionSize, img.base, img.headers_size)) {
      why = "the library versions are outside the headers";
      return false;
    }
    for (uint32_t i = 0; i < img.library_count; ++i) {
      const uint8_t* l = file.data() + (img.libraries_address - img.base) + i * kLibraryVersionSize;
      Library lib;
      for (int k = 0; k < 8 && l[k]; ++k) lib.name += static_cast<char>(l[k]);
      lib.major = U16(l + 8);
      lib.minor = U16(l + 10);
      lib.build = U16(l + 12);
      lib.flags = U16(l + 14);
      img.libraries.push_back(std::move(lib));
    }
  }

  // TLS directory: in the headers or in a section's file bytes.
  if (img.tls_address) {
    int64_t at = img.FileOffset(img.tls_address, kTlsSize);
    if (at < 0) {
      why = "the TLS directory is outside the file";
      return false;
    }
    const uint8_t* t = file.data() + at;
    img.tls.data_start = U32(t + 0);
    img.tls.data_end = U32(t + 4);
    img.tls.index_address = U32(t + 8);
    img.tls.callbacks = U32(t + 12);
    img.tls.zero_fill = U32(t + 16);
    img.tls.characteristics = U32(t + 20);
    if (img.tls.data_end < img.tls.data_start || img.tls.data_end - img.tls.data_start > 0x1000000 ||
        img.tls.zero_fill > 0x1000000) {
      why = "the TLS template is too large";
      return false;
    }
  }

  // The debug file name is optional: kept when it can be read.
  if (debug_name && InRange(debug_name, 1, img.base, img.headers_size)) {
    for (uint32_t at = debug_name - img.base; at < img.headers_size && file[at] && img.debug_name.size() < 260; ++at)
      img.debug_name += static_cast<char>(file[at]);
  }
  out = std::move(img);
  return true;
}

}  // namespace xbe
