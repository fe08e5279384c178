#pragma once
// The console executable (XBE): its image header, certificate, section headers, library
// versions and TLS directory. All fields are little-endian; "addresses" are guest addresses once
// the image is loaded at its base address, and a header structure at address a lies at file
// offset a - base (the headers are loaded at the base address unchanged).
//
//   ReadCertificate: the few certificate fields that identify a game, read straight from a file
//     or from inside a disc image (the launcher and the shell's game check).
//   Parse: the whole header, checked, for loading the image (the kernel's boot).
//
// Every read stays inside the source; a truncated or hostile file gives false with a reason.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kernel/byte_source.h"

namespace xbe {

inline constexpr uint32_t kMagic = 0x48454258;  // "XBEH"

// The entry point and the kernel thunk table address are stored XOR-ed with a key that tells a
// retail executable from a debug one.
inline constexpr uint32_t kEntryRetailKey = 0xA8FC57AB, kEntryDebugKey = 0x94859D4B;
inline constexpr uint32_t kThunkRetailKey = 0x5B6D40B6, kThunkDebugKey = 0xEFB1F152;

// Byte offsets of the image header fields.
namespace header {
inline constexpr uint32_t kMagic = 0x000, kSignature = 0x004, kBase = 0x104, kHeadersSize = 0x108,
                          kImageSize = 0x10C, kImageHeaderSize = 0x110, kTimeDate = 0x114,
                          kCertificate = 0x118, kSectionCount = 0x11C, kSections = 0x120,
                          kInitFlags = 0x124, kEntry = 0x128, kTls = 0x12C, kStackCommit = 0x130,
                          kHeapReserve = 0x134, kHeapCommit = 0x138, kPeBase = 0x13C,
                          kPeImageSize = 0x140, kPeChecksum = 0x144, kPeTimeDate = 0x148,
                          kDebugPath = 0x14C, kDebugName = 0x150, kDebugUnicodeName = 0x154,
                          kKernelThunk = 0x158, kImportDirectory = 0x15C, kLibraryCount = 0x160,
                          kLibraries = 0x164, kKernelLibrary = 0x168, kXapiLibrary = 0x16C,
                          kLogo = 0x170, kLogoSize = 0x174;
inline constexpr uint32_t kMinSize = 0x178;  // the fields above
}  // namespace header

// Byte offsets of the certificate fields.
namespace cert {
inline constexpr uint32_t kSize = 0x000, kTimeDate = 0x004, kTitleId = 0x008, kTitleName = 0x00C,
                          kAlternateIds = 0x05C, kMedia = 0x09C, kRegions = 0x0A0,
                          kRatings = 0x0A4, kDiscNumber = 0x0A8, kVersion = 0x0AC,
                          kLanKey = 0x0B0, kSignatureKey = 0x0C0, kAlternateKeys = 0x0D0;
inline constexpr uint32_t kTitleUnits = 40;     // UTF-16 code units of the title name
inline constexpr uint32_t kIdentitySize = 164;  // the bytes ReadCertificate reads (to the regions)
inline constexpr uint32_t kFullSize = 0x1D0;    // the whole certificate of a retail executable
}  // namespace cert

// Section header: 56 bytes.
inline constexpr uint32_t kSectionHeaderSize = 0x38;
enum SectionFlags : uint32_t {
  kSectionWritable = 0x01,
  kSectionPreload = 0x02,
  kSectionExecutable = 0x04,
  kSectionInserted = 0x08,
  kSectionHeadReadOnly = 0x10,
  kSectionTailReadOnly = 0x20,
};
inline constexpr uint32_t kLibraryVersionSize = 16;
inline constexpr uint32_t kTlsSize = 24;

// Region bits of the certificate.
enum Regions : uint32_t { kRegionNorthAmerica = 1, kRegionJapan = 2, kRegionRestOfWorld = 4 };
// The ports were made from the releases for North America: a copy whose certificate's regions
// include it is the supported release (the launcher and the ports' game check judge alike).
constexpr bool ForNorthAmerica(uint32_t regions) { return (regions & kRegionNorthAmerica) != 0; }

struct Certificate {
  uint32_t title_id = 0;
  std::string title;  // UTF-8, cut at the first zero unit (at most 40 units)
  uint32_t regions = 0;
  // Filled by Parse only (ReadCertificate reads the identity fields above):
  uint32_t size = 0;
  uint32_t time_date = 0;
  std::array<uint32_t, 16> alternate_ids{};
  uint32_t media = 0;
  uint32_t ratings = 0;
  uint32_t disc_number = 0;
  uint32_t version = 0;
  std::array<uint8_t, 16> lan_key{};
  std::array<uint8_t, 16> signature_key{};
};

// The identity of a game: reads the executable at `offset` in the source (0 for an executable
// file, the file's data offset for one inside a disc image): 384 header bytes with the magic,
// then the certificate, which must lie at most 0x10000 bytes after the base address. The output
// is written only on success.
bool ReadCertificate(const Source& source, uint64_t offset, Certificate& out);

struct Section {
  std::string name;
  uint32_t flags = 0;
  uint32_t virtual_address = 0;
  uint32_t virtual_size = 0;
  uint32_t file_offset = 0;  // "raw address": offset in the file
  uint32_t file_size = 0;
  std::array<uint8_t, 20> digest{};
};

struct Library {
  std::string name;  // up to 8 characters
  uint16_t major = 0, minor = 0, build = 0, flags = 0;
};

struct Tls {
  uint32_t data_start = 0;  // guest addresses of the TLS template
  uint32_t data_end = 0;
  uint32_t index_address = 0;  // where the loader stores the TLS index
  uint32_t callbacks = 0;      // zero-ended list of callback addresses, or 0
  uint32_t zero_fill = 0;      // bytes of zeros after the template
  uint32_t characteristics = 0;
};

struct Image {
  uint32_t base = 0;
  uint32_t headers_size = 0;
  uint32_t image_size = 0;
  uint32_t image_header_size = 0;
  uint32_t time_date = 0;
  uint32_t certificate_address = 0;
  uint32_t init_flags = 0;
  uint32_t entry = 0;         // decoded
  uint32_t kernel_thunk = 0;  // decoded: address of the zero-ended import table
  bool debug = false;         // the debug keys decoded the entry point
  uint32_t tls_address = 0;   // 0: none
  uint32_t stack_commit = 0;
  uint32_t heap_reserve = 0, heap_commit = 0;
  uint32_t pe_base = 0, pe_image_size = 0, pe_checksum = 0, pe_time_date = 0;
  uint32_t library_count = 0, libraries_address = 0;
  uint32_t kernel_library_address = 0, xapi_library_address = 0;
  uint32_t logo_address = 0, logo_size = 0;
  std::string debug_name;  // the debug file name, "" when absent

  Certificate certificate;
  std::vector<Section> sections;
  std::vector<Library> libraries;
  Tls tls;  // meaningful when tls_address != 0

  // Byte offset in the file of the guest range [address, address + size) when it lies wholly in
  // the headers or in the file bytes of one section; -1 otherwise.
  int64_t FileOffset(uint32_t address, uint32_t size) const;
};

// Parses and checks a whole executable held in memory: the magic; headers inside the file and
// at least the fixed fields; base, image size and every section inside the user address space
// (below 0x80000000) without wrapping; each section's file bytes inside the file; names,
// certificate, library versions and TLS directory inside the headers; the entry point inside a
// section. False with a reason (one short English sentence) otherwise.
bool Parse(std::span<const uint8_t> file, Image& out, std::string& why);

}  // namespace xbe
