// The parts of game identification that need no file system: locations, certificates and disc
// images over a byte source (portable, fuzzed natively).
#include <vector>

#include "common/text_util.h"
#include "kernel/disc.h"
#include "kernel/xbe.h"
#include "shell/identify.h"

std::string GameLocationForPath(const std::string& path) {
  std::string p = path;
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  size_t slash = p.find_last_of("\\/");
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  if (EqualsIgnoreAsciiCase(last, "default.xbe")) p = slash == std::string::npos ? std::string() : p.substr(0, slash);
  return p;
}

bool ReadXbeCertificate(const XbeReader& reader, uint64_t offset, uint32_t* titleId, std::string* title,
                        uint32_t* regionFlags) {
  if (!reader.source) return false;
  uint64_t at = reader.base + offset;
  if (at < reader.base) return false;
  xbe::Certificate c;
  if (!xbe::ReadCertificate(*reader.source, at, c)) return false;
  *titleId = c.title_id;
  *title = c.title;
  *regionFlags = c.regions;
  return true;
}

GameKind IdentifyDiscImage(const xbe::Source& image, GameEntry& entry) {
  for (uint64_t start : xbe::kPartitionStarts) {
    xbe::Disc disc;
    if (!disc.OpenAt(image, start)) continue;
    const xbe::DiscEntry& root = disc.Root();
    if (root.size < 1 || root.size > xbe::kMaxDirectorySize) continue;
    std::vector<xbe::DiscEntry> entries;
    if (!disc.List(root, entries)) continue;
    const xbe::DiscEntry* executable = nullptr;
    bool worlds = false;
    for (const xbe::DiscEntry& e : entries) {
      if (!executable && xbe::SameName(e.name, "default.xbe")) executable = &e;
      if (xbe::SameName(e.name, "Worlds")) worlds = true;
    }
    if (!executable) continue;
    uint32_t id = 0, regions = 0;
    std::string title;
    XbeReader reader{&image, start};
    if (ReadXbeCertificate(reader, uint64_t{executable->sector} * xbe::kSectorSize, &id, &title, &regions)) {
      entry.titleId = id;
      entry.title = title;
      entry.regionFlags = regions;
      GameKind kind = KindForTitleId(id);
      if (kind != kKindNone) return kind;
    }
    return worlds ? kKindSaldrisXbox : kKindNone;
  }
  return kKindNone;
}
