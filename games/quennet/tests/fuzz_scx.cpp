// Fuzzes every scene-file routine on one input read as a scene file, as a packed stream and as
// each kind of record, and checks what must hold whatever the bytes: the writers change nothing
// when they fail, what they write reads back, and packing round-trips.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "quennet/scx.h"

namespace scx = quennet::scx;
using scx::Bytes;

namespace {

// Traps instead of using assert, so the checks also hold in builds with NDEBUG.
void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// True when all offsets and lengths are multiples of 4, the condition under which Container
// demands an exact read-back.
bool Aligned(const scx::Resource& r) {
  bool ok = r.header_offset % 4 == 0 && r.header_length % 4 == 0 && r.end % 4 == 0;
  for (const scx::Chunk& c : r.chunks) ok = ok && c.offset % 4 == 0 && c.length % 4 == 0;
  return ok;
}

void Container(const Bytes& file, const Bytes& piece) {
  const std::vector<scx::Resource> list = scx::Read(file);
  // Only the first six resources are unpacked and compared, which bounds the work per input.
  const size_t n = std::min<size_t>(list.size(), 6);
  std::vector<std::pair<bool, Bytes>> data(n);
  for (size_t i = 0; i < n; ++i) {
    const scx::Resource& r = list[i];
    Check(r.end <= file.size() && r.header_offset + r.header_length <= file.size());
    for (const scx::Chunk& c : r.chunks) Check(c.offset + c.length <= r.end);
    // Keeps the outcome as well as the bytes, because a resource that fails to unpack must fail
    // again after the rebuild.
    data[i].first = scx::Data(file, r, data[i].second);
  }
  (void)scx::Key(file);

  const Bytes rebuilt = scx::Rebuild(file, list, {{1, &piece}});
  // An empty result passes too, as 0 is a multiple of 65536.
  Check(rebuilt.size() % 65536 == 0);
  if (!rebuilt.empty() && std::all_of(list.begin(), list.end(), Aligned)) {
    const std::vector<scx::Resource> again = scx::Read(rebuilt);
    Check(again.size() == list.size());
    for (size_t i = 0; i < n; ++i) {
      Bytes out;
      bool ok = scx::Data(rebuilt, again[i], out);
      // Resource 1 was replaced and must read as `piece`; its neighbours must be unchanged.
      if (i == 1)
        Check(ok && out == piece);
      else
        Check(ok == data[i].first && out == data[i].second);
    }
  }

  for (size_t i = 0; i < std::min<size_t>(n, 3); ++i) {
    const scx::Resource& r = list[i];
    // Each resource starts from a fresh copy, so one replacement cannot affect the next check.
    Bytes changed = file;
    if (!scx::ReplaceInPlace(changed, r, piece)) {
      Check(changed == file);
    } else if (Aligned(r) && r.chunks.front().offset % 4 == 0) {
      const uint64_t start = r.chunks.front().offset;
      // These three comparisons leave only the four bytes at header + 32 and the span from the
      // first chunk to the resource's end free to change.
      Check(std::equal(file.begin(), file.begin() + ptrdiff_t(r.header_offset + 32), changed.begin()));
      Check(std::equal(file.begin() + ptrdiff_t(r.header_offset + 36), file.begin() + ptrdiff_t(start),
                       changed.begin() + ptrdiff_t(r.header_offset + 36)));
      Check(std::equal(file.begin() + ptrdiff_t(r.end), file.end(), changed.begin() + ptrdiff_t(r.end)));
      const std::vector<scx::Resource> again = scx::Read(changed);
      Check(again.size() > i && again[i].header_offset == r.header_offset);
      Bytes out;
      Check(scx::Data(changed, again[i], out) && out == piece);
    }
    changed = file;
    // The patch offset comes from the input, so a failing case repeats. It goes up to 255 * 37 =
    // 9435, so it can also fall outside small data.
    const uint64_t at = piece.empty() ? 0 : piece[0] * 37u;
    if (!scx::PatchData(changed, r, at, Bytes(piece.begin(), piece.begin() + ptrdiff_t(piece.size() / 3))))
      Check(changed == file);
  }
}

void Stream(const uint8_t* data, size_t size) {
  if (size < 2) return;
  // The first two bytes give the expected size, low byte first: 0x10, 0x02 ask for 528 bytes. The
  // rest is the stream.
  const uint64_t expected = data[0] | uint64_t(data[1]) << 8;
  // The three letters show that UnpackAppend adds behind existing bytes and leaves them alone when
  // it fails.
  Bytes out, appended = {'a', 'b', 'c'};
  const bool ok = scx::Unpack(data + 2, size - 2, expected, out);
  Check(ok == scx::UnpackAppend(data + 2, size - 2, expected, appended));
  Check(ok ? out.size() == expected && appended.size() == expected + 3 : out.empty() && appended.size() == 3);
  Check(std::equal(out.begin(), out.end(), appended.begin() + 3));

  // Here the whole input is plain data, including the two size bytes, and must survive packing and
  // unpacking.
  const Bytes packed = scx::Pack(data, size);
  Check(scx::Unpack(packed.data(), packed.size(), size, out) && std::equal(out.begin(), out.end(), data));
}

void Records(const Bytes& file) {
  std::vector<std::string> names = {"dathmapb", "selamapc"};
  // With 272 bytes or more, the names of the first three entries are taken from the input itself,
  // so lookups can succeed without guessing a name.
  if (file.size() >= 32 + 80 * 3)
    for (size_t k = 0; k < 3; ++k) {
      const char* p = reinterpret_cast<const char*>(&file[32 + 80 * k]);
      names.emplace_back(p, std::find(p, p + 8, '\0'));
    }
  for (const std::string& name : names) {
    scx::Texture t;
    if (scx::FindTexture(file, name, t)) Check(t.offset <= file.size() && (t.format == 12 || t.format == 14));
  }
  const Bytes first = scx::FirstPictures(file, names);
  // Feeds the rebuilt pack back in, so the routines also run on their own output.
  if (!first.empty()) (void)scx::FirstPictures(first, {});
  (void)scx::AddTextures(file, file, names);
  // The last name is the third entry's when the input is long enough, otherwise the second fixed
  // one.
  if (!first.empty()) (void)scx::AddTextures(first, file, {names.back()});

  std::vector<uint64_t> offsets;
  if (scx::Vertices(file, offsets))
    for (uint64_t o : offsets) Check(o + 20 <= file.size());
  for (const scx::Bone& b : scx::Bones(file)) (void)b;

  if (file.size() < 3) return;
  // Sides run from 1 to 40, so many are not multiples of 4 and reach the partial blocks at the
  // edges.
  const uint32_t w = 1 + file[0] % 40, h = 1 + file[1] % 40;
  const uint8_t format = file[2] & 1 ? 14 : 12;
  const Bytes pixels = scx::DecodeDxt(file, w, h, format);
  Check(pixels.empty() || pixels.size() == size_t(w) * h * 4);
  const std::vector<uint64_t> blocks = scx::EncodeDxt1(file, w, h);
  Check(blocks.empty() || blocks.size() == size_t((w + 3) / 4) * ((h + 3) / 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Bytes file(data, data + size);
  // The replacement data is the end of the input reversed, at most 3000 bytes, so it varies with
  // the input and may be empty.
  Bytes piece(file.rbegin(), file.rbegin() + ptrdiff_t(std::min<size_t>(size, 3000)));
  Container(file, piece);
  Stream(data, size);
  Records(file);
  return 0;
}
