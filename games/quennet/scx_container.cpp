// The scene files' chunk container: the reader of resources and their data, and the three
// writers (a full rebuild, a replacement inside a resource's present space, a byte patch).
#include <algorithm>
#include <cmath>

#include "quennet/scx_internal.h"

namespace quennet::scx {

using namespace detail;

namespace {

// Where a writer closes a block with a FILL chunk before the next chunk: Rebuild when the chunk
// is longer than the room left or would leave 1 to 15 bytes (so a chunk may end exactly on the
// boundary); ReplaceInPlace when it is longer or would leave 0 to 3 bytes (so none ever does).
enum class Rule { kRebuild, kInPlace };

bool Closes(uint64_t space, uint64_t length, Rule rule) {
  if (space < length) return true;
  return rule == Rule::kRebuild ? space > length && space - length < 16 : space - length < 4;
}

uint64_t NextBoundary(uint64_t at) { return (at & ~(kBlock - 1)) + kBlock; }

// A zero-filled FILL chunk of `length` bytes: its tag where there are 4 bytes, its length where
// there are 8.
void Fill(Bytes& out, uint64_t length) {
  const size_t at = out.size();
  out.resize(at + length, 0);
  if (length >= 4) Put32(&out[at], kFill);
  if (length >= 8) Put32(&out[at + 4], uint32_t(length));
}

// Appends a chunk to `out`, whose first byte lies at file offset `origin`, under the rule.
void Add(Bytes& out, uint64_t origin, const uint8_t* chunk, uint64_t length, Rule rule) {
  const uint64_t space = kBlock - (origin + out.size()) % kBlock;
  if (Closes(space, length, rule)) Fill(out, space);
  out.insert(out.end(), chunk, chunk + length);
}

// A data chunk of `length` bytes: raw (SDAT) or, given its packed stream, packed (Rdat), zero
// padded to a multiple of 4.
Bytes DataChunk(const uint8_t* bytes, size_t length, const Bytes* stream) {
  const size_t body = stream ? stream->size() + 4 : length;
  const size_t size = (kHead + body + 3) & ~size_t{3};
  Bytes c(size, 0);
  Put32(&c[0], kShoc);
  Put32(&c[4], uint32_t(size));
  Put32(&c[16], stream ? kRdat : kSdat);
  if (stream) {
    Put32(&c[64], uint32_t(length));
    std::copy(stream->begin(), stream->end(), c.begin() + 68);
  } else {
    std::copy(bytes, bytes + length, c.begin() + 64);
  }
  return c;
}

// An SDAT chunk with nothing but its tag, length and sub-tag.
void EmptyData(Bytes& out, uint64_t length) {
  const size_t at = out.size();
  out.resize(at + length, 0);
  Put32(&out[at], kShoc);
  Put32(&out[at + 4], uint32_t(length));
  Put32(&out[at + 16], kSdat);
}

bool ChunksInside(const Bytes& file, const Resource& r) {
  return std::all_of(r.chunks.begin(), r.chunks.end(),
                     [&](const Chunk& c) { return Holds(file.size(), c.offset, c.length); });
}

// The chunk area of ReplaceInPlace: `data` laid out from file offset `start` to exactly `end`.
// With `raw_last` the piece that completes the data is stored raw.
bool BuildArea(const Bytes& data, uint64_t start, uint64_t end, bool raw_last, Bytes& area) {
  const uint64_t room = end - start;
  double ratio = 0.8;  // packed size over input of the last packed chunk
  size_t taken = 0;
  auto place = [&](const Bytes& chunk) { Add(area, start, chunk.data(), chunk.size(), Rule::kInPlace); };
  while (taken < data.size()) {
    if (area.size() > room) return false;
    const uint8_t* src = data.data() + taken;
    const size_t rest = data.size() - taken;
    size_t input = std::max<size_t>(kMaxStream, size_t(std::floor(kMaxStream / ratio * 0.98)));
    input = std::min(input, rest);
    size_t best = 0;
    Bytes best_stream;
    // The guess and one try beside it, then at most 11 more packings.
    for (int packings = 1;; ++packings) {
      Bytes stream = Pack(src, input);
      if (stream.size() <= kMaxStream) {
        best = input, best_stream = std::move(stream);
        if (input == rest) break;
        const size_t grow = std::min(std::max<size_t>(64, input / 32), rest - input);
        if (grow < 64 && packings > 1) break;
        input += grow;
      } else {
        if (best || input <= kMaxStream) break;
        input = std::max<size_t>(kMaxStream, input - input / 16);
      }
      if (packings == 13) break;
    }
    if (best == rest && raw_last) {
      for (; taken < data.size(); taken += std::min<size_t>(data.size() - taken, kMaxRaw))
        place(DataChunk(data.data() + taken, std::min<size_t>(data.size() - taken, kMaxRaw), nullptr));
    } else if (best) {
      place(DataChunk(src, best, &best_stream));
      ratio = std::max(0.05, double(best_stream.size()) / double(best));
      taken += best;
    } else {
      const size_t k = std::min<size_t>(rest, kMaxRaw);
      place(DataChunk(src, k, nullptr));
      taken += k;
    }
  }
  if (area.size() > room) return false;
  for (;;) {
    const uint64_t at = start + area.size(), boundary = NextBoundary(at);
    if (boundary > end) break;
    Fill(area, boundary - at);
  }
  uint64_t gap = room - area.size();
  if (gap > 0 && gap < 64) return false;
  while (gap > 0) {
    uint64_t take = std::min<uint64_t>(gap, kMaxChunk);
    if (gap - take > 0 && gap - take < 64) take -= 64;
    EmptyData(area, take);
    gap -= take;
  }
  return area.size() == room;
}

}  // namespace

std::vector<Resource> Read(const Bytes& file) {
  std::vector<Resource> list;
  const uint64_t size = file.size();
  if (size < 16) return list;
  for (uint64_t at = 0;;) {
    const uint8_t* p = &file[at];
    const uint32_t tag = Get32(p);
    uint64_t length = Get32(p + 4);  // at least 16 bytes remain here
    const uint64_t rest = size - at;
    uint64_t next = at + 4;
    if (tag == kShoc) {
      if (length < 16 || length > rest) break;
      const uint32_t sub = U32(file, at + 16);
      if (sub == kShdr) {
        if (length < 36) break;
        if (!list.empty()) list.back().end = at;
        Resource r;
        r.name = {char(p[27]), char(p[26]), char(p[25]), char(p[24])};
        r.header_offset = at;
        r.header_length = length;
        list.push_back(std::move(r));
      } else if ((sub == kSdat || sub == kRdat) && !list.empty()) {
        list.back().chunks.push_back({at, length, sub == kRdat});
      }
      next = at + length;
    } else if (tag == kFill) {
      next = NextBoundary(at);
    } else if (tag == kPadd || tag == kCtrl || tag == kStoc) {
      if (length < 8) length = 16;
      if (length > rest) break;
      next = at + length;
    }
    if (next > size || size - next < 16) break;
    at = next;
  }
  if (!list.empty()) list.back().end = size;
  return list;
}

bool Data(const Bytes& file, const Resource& r, Bytes& out) {
  out.clear();
  const uint64_t size = file.size();
  if (!Holds(size, r.header_offset, 36) || !ChunksInside(file, r)) return false;
  uint64_t total = 0;
  for (const Chunk& c : r.chunks) total += c.packed ? (c.length >= 68 ? Get32(&file[c.offset + 64]) : 0) : c.length;
  if (total <= kMaxUnpacked) out.reserve(size_t(total));
  for (const Chunk& c : r.chunks) {
    const uint8_t* p = &file[c.offset];
    bool ok;
    if (!c.packed) {
      ok = c.length >= kHead;
      if (ok) out.insert(out.end(), p + kHead, p + c.length);
    } else {
      ok = c.length >= kHead + 4 && UnpackAppend(p + 68, size_t(c.length - 68), Get32(p + 64), out);
    }
    if (!ok) {
      out.clear();
      return false;
    }
  }
  const uint32_t data_size = Get32(&file[r.header_offset + 32]);
  if (data_size != 0 && data_size <= out.size()) out.resize(data_size);
  return true;
}

uint32_t Key(const Bytes& bytes) { return bytes.size() >= 12 ? Get32(&bytes[8]) : 0; }

Bytes Rebuild(const Bytes& file, const std::vector<Resource>& resources, const std::vector<Replacement>& replacements) {
  const uint64_t size = file.size();
  if (resources.size() < 2) return {};
  for (const Resource& r : resources)
    if (r.header_length < 36 || !Holds(size, r.header_offset, r.header_length) || !ChunksInside(file, r)) return {};
  for (const Replacement& x : replacements)
    if (!x.data || x.data->size() > UINT32_MAX) return {};

  Bytes out(file.begin(), file.begin() + ptrdiff_t(resources[1].header_offset));
  for (size_t i = 1; i < resources.size(); ++i) {
    const Resource& r = resources[i];
    const Bytes* data = nullptr;
    for (const Replacement& x : replacements)
      if (x.index == i) data = x.data;
    const uint8_t* header = &file[r.header_offset];
    if (!data) {
      Add(out, 0, header, r.header_length, Rule::kRebuild);
      for (const Chunk& c : r.chunks) Add(out, 0, &file[c.offset], c.length, Rule::kRebuild);
      continue;
    }
    Bytes head(header, header + r.header_length);
    Put32(&head[32], uint32_t(data->size()));
    Add(out, 0, head.data(), head.size(), Rule::kRebuild);
    for (size_t at = 0; at < data->size(); at += kMaxRaw) {
      Bytes chunk = DataChunk(data->data() + at, std::min<size_t>(data->size() - at, kMaxRaw), nullptr);
      Add(out, 0, chunk.data(), chunk.size(), Rule::kRebuild);
    }
  }
  if (out.size() % kBlock) Fill(out, kBlock - out.size() % kBlock);
  return out;
}

bool ReplaceInPlace(Bytes& file, const Resource& r, const Bytes& data) {
  const uint64_t size = file.size();
  // Empty data can't be told apart from the zero payload of the chunks that fill the space: a
  // data size of 0 means "all of it".
  if (data.empty() || data.size() > UINT32_MAX || r.chunks.empty()) return false;
  if (!Holds(size, r.header_offset, 36)) return false;
  const uint64_t start = r.chunks.front().offset, end = r.end;
  if (end > size || end <= start) return false;

  // The space may hold only this resource's chunks, FILL chunks and zero words.
  std::vector<uint64_t> own;
  for (const Chunk& c : r.chunks) own.push_back(c.offset);
  std::sort(own.begin(), own.end());
  for (uint64_t at = start; at < end;) {
    if (!Holds(end, at, 4)) return false;
    const uint32_t tag = Get32(&file[at]);
    if (tag == kShoc) {
      if (!Holds(end, at, 8) || !std::binary_search(own.begin(), own.end(), at)) return false;
      const uint64_t length = Get32(&file[at + 4]);
      if (length < 16 || !Holds(end, at, length)) return false;
      at += length;
    } else if (tag == kFill) {
      at = NextBoundary(at);
    } else if (tag == 0) {
      at += 4;
    } else {
      return false;
    }
  }

  for (bool raw_last : {false, true}) {
    Bytes area;
    if (!BuildArea(data, start, end, raw_last, area)) continue;
    std::copy(area.begin(), area.end(), file.begin() + ptrdiff_t(start));
    Put32(&file[r.header_offset + 32], uint32_t(data.size()));
    return true;
  }
  return false;
}

bool PatchData(Bytes& file, const Resource& r, uint64_t offset, const Bytes& bytes) {
  const uint64_t size = file.size();
  if (bytes.empty() || offset > UINT64_MAX - bytes.size()) return false;
  const uint64_t stop = offset + bytes.size();
  struct Write {
    uint64_t at;
    Bytes chunk;
  };
  std::vector<Write> writes;
  uint64_t from = 0;  // where the chunk's data begins in the resource's data
  for (const Chunk& c : r.chunks) {
    if (!Holds(size, c.offset, c.length) || c.length < (c.packed ? kHead + 4 : kHead)) return false;
    const uint8_t* p = &file[c.offset];
    const uint64_t length = c.packed ? Get32(p + 64) : c.length - kHead;
    const uint64_t lo = std::max(from, offset), hi = std::min(from + length, stop);
    if (lo < hi) {
      Bytes d;
      if (c.packed) {
        if (!Unpack(p + 68, size_t(c.length - 68), length, d) || d.size() != length) return false;
      } else {
        d.assign(p + kHead, p + c.length);
      }
      std::copy(bytes.begin() + ptrdiff_t(lo - offset), bytes.begin() + ptrdiff_t(hi - offset),
                d.begin() + ptrdiff_t(lo - from));
      Bytes chunk(p, p + c.length);
      if (c.packed) {
        Bytes stream = Pack(d);
        if (stream.size() > c.length - 68) return false;
        std::fill(chunk.begin() + 68, chunk.end(), uint8_t{0});
        std::copy(stream.begin(), stream.end(), chunk.begin() + 68);
      } else {
        std::copy(d.begin(), d.end(), chunk.begin() + kHead);
      }
      writes.push_back({c.offset, std::move(chunk)});
    }
    from += length;
  }
  // Bytes past the last chunk's data would be dropped: such a patch is refused whole.
  if (writes.empty() || stop > from) return false;
  for (const Write& w : writes) std::copy(w.chunk.begin(), w.chunk.end(), file.begin() + ptrdiff_t(w.at));
  return true;
}

}  // namespace quennet::scx
