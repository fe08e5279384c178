#include "kernel/disc.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace xbe {
namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

constexpr uint32_t kEntryHeader = 14;

// Walks the tree of one directory, calling visit(entry) for each examined entry; visit returns
// true to stop. Each offset is examined at most once, so a damaged tree with loops ends early.
template <typename Visit>
void Walk(const std::vector<uint8_t>& dir, Visit visit) {
  const size_t size = dir.size();
  std::vector<uint32_t> stack{0};
  std::vector<bool> seen(size / 4 + 1, false);
  for (uint32_t steps = 0; !stack.empty() && steps < kMaxWalkSteps; ++steps) {
    uint32_t o = stack.back();
    stack.pop_back();
    if (uint64_t{o} + kEntryHeader > size) continue;
    const uint8_t* e = dir.data() + o;
    uint16_t left = U16(e), right = U16(e + 2);
    if (left == 0xFFFF) continue;
    uint8_t length = e[13];
    if (uint64_t{o} + kEntryHeader + length > size) continue;
    if (seen[o / 4]) continue;
    seen[o / 4] = true;
    DiscEntry entry;
    entry.sector = U32(e + 4);
    entry.size = U32(e + 8);
    entry.attributes = e[12];
    entry.name.assign(reinterpret_cast<const char*>(e + kEntryHeader), length);
    if (visit(entry)) return;
    if (left) stack.push_back(uint32_t{left} * 4);
    if (right) stack.push_back(uint32_t{right} * 4);
  }
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) { return text::SameLetters(a, b); }

bool HasVolumeAt(const Source& source, uint64_t partition_start) {
  uint8_t d[28];
  if (!source.Read(partition_start + kVolumeDescriptorOffset, d, sizeof d)) return false;
  return std::memcmp(d, kVolumeMagic, 20) == 0;
}

bool Disc::OpenAt(const Source& source, uint64_t partition_start) {
  uint8_t d[28];
  if (!source.Read(partition_start + kVolumeDescriptorOffset, d, sizeof d) || std::memcmp(d, kVolumeMagic, 20) != 0)
    return false;
  source_ = &source;
  partition_ = partition_start;
  root_ = DiscEntry{};
  root_.sector = U32(d + 20);
  root_.size = U32(d + 24);
  root_.attributes = kAttrDirectory;
  return true;
}

bool Disc::Open(const Source& source) {
  for (uint64_t start : kPartitionStarts)
    if (OpenAt(source, start)) return true;
  return false;
}

bool Disc::ReadDirectory(const DiscEntry& dir, std::vector<uint8_t>& bytes) const {
  if (!source_ || !dir.IsDirectory() || dir.size == 0 || dir.size > kMaxDirectorySize) return false;
  bytes.resize(dir.size);
  return source_->Read(DataOffset(dir), bytes.data(), bytes.size());
}

bool Disc::List(const DiscEntry& dir, std::vector<DiscEntry>& out) const {
  out.clear();
  if (source_ && dir.IsDirectory() && dir.size == 0) return true;
  std::vector<uint8_t> bytes;
  if (!ReadDirectory(dir, bytes)) return false;
  Walk(bytes, [&](DiscEntry& e) {
    out.push_back(std::move(e));
    return false;
  });
  return true;
}

bool Disc::Lookup(const DiscEntry& dir, std::string_view name, DiscEntry& out) const {
  std::vector<uint8_t> bytes;
  if (!ReadDirectory(dir, bytes)) return false;
  bool found = false;
  Walk(bytes, [&](DiscEntry& e) {
    if (!SameName(e.name, name)) return false;
    out = std::move(e);
    found = true;
    return true;
  });
  return found;
}

namespace {
// Follows a path from the root: components split at any of `separators`, empty ones skipped.
bool Follow(const Disc& disc, std::string_view path, const char* separators, DiscEntry& out) {
  DiscEntry current = disc.Root();
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find_first_of(separators, at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    DiscEntry next;
    if (!disc.Lookup(current, part, next)) return false;
    current = std::move(next);
  }
  out = std::move(current);
  return true;
}
}  // namespace

bool Disc::Find(std::string_view path, DiscEntry& out) const { return source_ && Follow(*this, path, "\\/", out); }

size_t Disc::ReadFile(const DiscEntry& e, uint64_t offset, void* out, size_t size) const {
  if (!source_ || offset >= e.size) return 0;
  uint64_t left = e.size - offset;
  size_t n = size < left ? size : static_cast<size_t>(left);
  uint64_t at = DataOffset(e) + offset;
  if (source_->Read(at, out, n)) return n;
  // The image ends inside the file: read what is there.
  uint64_t total = source_->Size();
  if (at >= total) return 0;
  size_t part = static_cast<size_t>(std::min<uint64_t>(n, total - at));
  return source_->Read(at, out, part) ? part : 0;
}

bool FindFileInDiscImage(const Source& image, std::string_view inner_path, uint64_t& offset, uint32_t& size) {
  Disc disc;
  DiscEntry current;
  // Components are separated by backslashes only here, as the launcher gives them.
  if (!disc.Open(image) || !Follow(disc, inner_path, "\\", current)) return false;
  if (current.IsDirectory()) return false;
  offset = disc.DataOffset(current);
  size = current.size;
  return true;
}

}  // namespace xbe
