// The records inside resources: texture packs (finding, rebuilding with first levels only and
// DXT5-to-DXT1 conversion, adding pictures), mesh vertices, skeleton bones, and the DXT codecs.
#include <gtest/gtest.h>

#include <array>

#include "quennet/scx.h"
#include "scx_writer.h"

namespace scx = quennet::scx;
using scxtest::Bytes;
using scxtest::Get16;
using scxtest::Get32;
using scxtest::Picture;
using scxtest::Put16;
using scxtest::Put32;
using scxtest::WritePack;

namespace {

// The values wrap after 255, so bytes 256 apart are equal; with different starts, two areas can be
// told apart.
Bytes Counting(size_t n, uint8_t from = 0) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(from + i);
  return b;
}

TEST(ScxTextures, Find) {
  // The area ends 8 bytes after the start of "tiny", whose record claims 16. One DXT1 block needs
  // just 8, so it is found, and with one byte cut off it isn't: the picture's own size decides,
  // not the record's.
  Bytes area = Counting(264);
  const Bytes pack = WritePack(
      {
          {"dathmapb", 8, 8, 12, {{0, 32}}},
          {"face", 4, 4, 14, {{128, 16}}},
          {"bad", 4, 4, 3, {{0, 16}}},
          {"wide", 0, 4, 12, {{0, 16}}},
          {"tiny", 1, 1, 12, {{256, 16}}},
      },
      area, 12);
  // The offset returned counts from the start of the pack, past the area's 8-byte head, while the
  // record's counts from the data.
  const size_t payload = scxtest::AreaOf(pack) + 8;
  struct Case {
    const char* what;
    Bytes pack;
    std::string name;
    bool ok;
    scx::Texture want;
  };
  Bytes cut = pack;
  cut.pop_back();
  Bytes foreign = pack;
  foreign[0] = 'X';
  const Case cases[] = {
      {"a name of 8 characters", pack, "dathmapb", true, {payload, 8, 8, 12}},
      {"a name of 9 characters never matches", pack, "dathmapbe", false, {}},
      {"a shorter name is not a prefix match", pack, "dathmap", false, {}},
      {"a DXT5 picture", pack, "face", true, {payload + 128, 4, 4, 14}},
      {"a 1x1 DXT1 picture with its 8 bytes", pack, "tiny", true, {payload + 256, 1, 1, 12}},
      {"a 1x1 DXT1 picture with 7", cut, "tiny", false, {}},
      {"another format", pack, "bad", false, {}},
      {"a width of 0", pack, "wide", false, {}},
      {"a missing name", pack, "none", false, {}},
      {"a pack not starting with its marker", foreign, "face", false, {}},
      {"a pack under 64 bytes", Bytes(pack.begin(), pack.begin() + 63), "face", false, {}},
  };
  for (const Case& c : cases) {
    scx::Texture t;
    ASSERT_EQ(scx::FindTexture(c.pack, c.name, t), c.ok) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(t.offset, c.want.offset) << c.what;
    EXPECT_EQ(t.width, c.want.width) << c.what;
    EXPECT_EQ(t.height, c.want.height) << c.what;
    EXPECT_EQ(t.format, c.want.format) << c.what;
  }
}

// A 4x4 DXT5 picture's block through FirstPictures.
Bytes Converted(const Bytes& block, bool listed) {
  // One block makes the whole data area. The format found afterwards tells whether the block was
  // converted to 8 bytes or kept at 16.
  Bytes pack = WritePack({{"pict", 4, 4, 14, {{0, 16}}}}, block);
  Bytes out = scx::FirstPictures(pack, listed ? std::vector<std::string>{"pict"} : std::vector<std::string>{});
  EXPECT_FALSE(out.empty());
  scx::Texture t;
  EXPECT_TRUE(scx::FindTexture(out, "pict", t));
  size_t n = t.format == 12 ? 8 : 16;
  return Bytes(out.begin() + ptrdiff_t(t.offset), out.begin() + ptrdiff_t(t.offset + n));
}

// A DXT5 block: alpha endpoints and their sixteen 3-bit indices, then a colour block.
Bytes Dxt5(uint8_t a0, uint8_t a1, const std::array<uint8_t, 16>& alpha, uint16_t c0, uint16_t c1, uint32_t indices) {
  Bytes b(16, 0);
  b[0] = a0, b[1] = a1;
  uint64_t bits = 0;
  // Pixel 0 has the lowest three bits of a 48-bit number stored low byte first, so {6, 7} gives 6
  // + 7 * 8 = 62 in the first byte.
  for (int i = 0; i < 16; ++i) bits |= uint64_t(alpha[i]) << (3 * i);
  for (int i = 0; i < 6; ++i) b[2 + i] = uint8_t(bits >> (8 * i));
  Put16(b, 8, c0), Put16(b, 10, c1), Put32(b, 12, indices);
  return b;
}
Bytes Dxt1(uint16_t c0, uint16_t c1, uint32_t indices) {
  Bytes b(8, 0);
  Put16(b, 0, c0), Put16(b, 2, c1), Put32(b, 4, indices);
  return b;
}

// DXT1 reads the order of its colours as a mode: four colours when colour0 is above colour1,
// otherwise three and a transparent index 3. DXT5 colours don't depend on the order, so the
// conversion has to set it. 0xE4 gives four pixels the indices 0, 1, 2, 3, and exchanging the
// colours of an opaque block makes them 1, 0, 3, 2, or 0xB1.
TEST(ScxTextures, Dxt5BlocksBecomeDxt1) {
  // Index 1 picks the second alpha endpoint, so with endpoints 255 and 0 only pixel 0 is clear.
  const std::array<uint8_t, 16> opaque{}, first_clear = {1};
  const std::array<uint8_t, 16> edge = {6, 7};  // 128 and 114 in sevenths between 200 and 100
  struct Case {
    const char* what;
    Bytes dxt5, dxt1;
  };
  const Case cases[] = {
      {"opaque, colour0 above colour1: kept", Dxt5(255, 255, opaque, 0xF800, 0x001F, 0xE4E4E4E4),
       Dxt1(0xF800, 0x001F, 0xE4E4E4E4)},
      {"opaque, equal colours: every index 0", Dxt5(255, 255, opaque, 0x1234, 0x1234, 0xE4E4E4E4),
       Dxt1(0x1234, 0x1234, 0)},
      {"opaque, colour0 below colour1: exchanged, indices 0-1 1-0 2-3 3-2",
       Dxt5(255, 255, opaque, 0x001F, 0xF800, 0xE4E4E4E4), Dxt1(0xF800, 0x001F, 0xB1B1B1B1)},
      {"transparent pixels, colour0 above colour1: exchanged, then 3 for the clear and 2 for 3",
       Dxt5(255, 0, first_clear, 0xF800, 0x001F, 0xE4E4E4E4), Dxt1(0x001F, 0xF800, 0xA1A1A1A3)},
      {"transparent pixels, colour0 below colour1", Dxt5(255, 0, first_clear, 0x001F, 0xF800, 0xE4E4E4E4),
       Dxt1(0x001F, 0xF800, 0xA4A4A4A7)},
      {"an alpha of 128 is opaque, 114 is not", Dxt5(200, 100, edge, 0x001F, 0xF800, 0), Dxt1(0x001F, 0xF800, 0x0C)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Converted(c.dxt5, true), c.dxt1) << c.what;
    // A picture that isn't listed must come through with the same 16 bytes.
    EXPECT_EQ(Converted(c.dxt5, false), c.dxt5) << c.what << " (not listed)";
  }
  // An opaque block keeps its colours exactly.
  for (const Case& c : {cases[0], cases[2]}) {
    // Three bytes of each pixel are compared and alpha is left out. The two blocks cover both
    // colour orders, kept and exchanged.
    Bytes a = scx::DecodeDxt(c.dxt5, 4, 4, 14), b = scx::DecodeDxt(Converted(c.dxt5, true), 4, 4, 12);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i += 4) EXPECT_TRUE(std::equal(&a[i], &a[i + 3], &b[i])) << c.what << i;
  }
}

// Each picture keeps its first level alone and the data is laid out anew at multiples of 128: 32
// bytes at 0, the converted 8 at 128, 256 at 256, so the area is 512 long. The old total of 99 is
// replaced by 3.
TEST(ScxTextures, FirstPictures) {
  Bytes area(512, 0);
  for (size_t i = 0; i < area.size(); ++i) area[i] = uint8_t(i * 7);
  const Bytes dxt5 = Dxt5(255, 255, {}, 0x001F, 0xF800, 0xE4E4E4E4);
  std::copy(dxt5.begin(), dxt5.end(), area.begin() + 64);
  const Bytes pack = WritePack(
      {
          {"aaaa", 8, 8, 12, {{200, 32}, {0, 16}}},
          {"bbbb", 4, 4, 14, {{64, 16}}},
          {"cccc", 16, 16, 14, {{256, 256}}, 3},
      },
      area, 4, 99);
  const Bytes out = scx::FirstPictures(pack, {"bbbb"});
  ASSERT_FALSE(out.empty());
  const size_t old_area = scxtest::AreaOf(pack), at = scxtest::AreaOf(out);
  ASSERT_EQ(at, old_area);
  // The bytes between the table and the data area, and the area's 4-byte marker, are carried over;
  // the length after them is written anew.
  EXPECT_TRUE(std::equal(pack.begin() + 32 + 240, pack.begin() + ptrdiff_t(old_area + 4), out.begin() + 32 + 240));
  EXPECT_EQ(Get32(out, at + 4), 512u);
  EXPECT_EQ(out.size(), at + 8 + 512);
  EXPECT_EQ(Get16(out, 16), 3u);
  struct Want {
    const char* name;
    // Two sizes of unit are in play: units counts 16 bytes, so 32 bytes are 2 and the converted 8
    // round up to 1, while start counts 256, so each of these pictures takes 1.
    uint32_t offset, units, start;
    uint8_t format;
    size_t from, bytes;  // where its data was in the old area
  };
  const Want want[] = {
      {"aaaa", 0, 2, 0, 12, 200, 32}, {"bbbb", 128, 1, 1, 12, 0, 0}, {"cccc", 256, 16, 2, 14, 256, 256}};
  for (size_t k = 0; k < 3; ++k) {
    const Want& w = want[k];
    const size_t e = 32 + 80 * k;
    EXPECT_EQ(Get32(out, e + 8), w.offset) << w.name;
    EXPECT_EQ(Get16(out, e + 12), w.units) << w.name;
    EXPECT_EQ(Get16(out, e + 14), 0xBEEFu) << w.name;
    EXPECT_EQ(Get16(out, e + 16), w.start) << w.name;
    EXPECT_EQ(out[e + 18], 2) << w.name;
    EXPECT_EQ(out[e + 19], 0) << w.name;
    // Level records are 12 bytes long from byte 8 on, so this is the room of the three further
    // levels. It must be cleared, as "aaaa" had a second level there.
    EXPECT_TRUE(std::all_of(out.begin() + ptrdiff_t(e + 20), out.begin() + ptrdiff_t(e + 56), [](uint8_t v) {
      return v == 0;
    })) << w.name;
    EXPECT_EQ(out[e + 60], w.format) << w.name;
    EXPECT_EQ(out[e + 61], 1) << w.name;
    EXPECT_EQ(out[e + 62], 0) << w.name;
    EXPECT_EQ(Get16(out, e + 56), Get16(pack, e + 56)) << w.name;
    // The converted picture has no old bytes to match and is checked by itself below.
    if (w.bytes)
      EXPECT_TRUE(std::equal(area.begin() + ptrdiff_t(w.from), area.begin() + ptrdiff_t(w.from + w.bytes),
                             out.begin() + ptrdiff_t(at + 8 + w.offset)))
          << w.name;
  }
  // The converted picture: its 8 bytes of DXT1, then zeros up to its 16-byte unit and beyond.
  EXPECT_EQ(Bytes(out.begin() + ptrdiff_t(at + 8 + 128), out.begin() + ptrdiff_t(at + 8 + 136)),
            Dxt1(0xF800, 0x001F, 0xB1B1B1B1));
  EXPECT_TRUE(std::all_of(out.begin() + ptrdiff_t(at + 8 + 136), out.begin() + ptrdiff_t(at + 8 + 256),
                          [](uint8_t v) { return v == 0; }));

  // A pack with no pictures: the header, a data area of length 0 and a total of 0.
  const Bytes none = scx::FirstPictures(WritePack({}, {}, 0, 99), {});
  // 32 bytes of header and 8 of data area head, with nothing between them.
  ASSERT_EQ(none.size(), 40u);
  EXPECT_EQ(Get32(none, 36), 0u);
  EXPECT_EQ(Get16(none, 16), 0u);

  // Pictures whose bytes lie outside the data, or a total of 65,536 units.
  EXPECT_TRUE(scx::FirstPictures(WritePack({{"aaaa", 8, 8, 12, {{500, 32}}}}, area), {}).empty());
  // Pictures of 4,096 units of 256 bytes each: 15 fit, 16 don't.
  std::vector<Picture> many(16, Picture{"big", 1024, 1024, 12, {{0, 1048560}}});
  // 1,048,560 bytes are 65,535 units of 16, the most a picture's 16-bit count holds, and round up
  // to 4,096 units of 256. Sixteen pictures make 65,536, which the header's 16-bit total can't
  // hold; fifteen make 61,440.
  EXPECT_TRUE(scx::FirstPictures(WritePack(many, Bytes(1048560)), {}).empty());
  many.pop_back();
  EXPECT_FALSE(scx::FirstPictures(WritePack(many, Bytes(1048560)), {}).empty());
}

// The source's pictures go behind the target's, data and records alike, and the target's own must
// not move. The target's data ends at 16, so src1 goes to the next multiple of 128; its 144 bytes
// end at 272, so src2 goes to 384 and the area ends at 400.
TEST(ScxTextures, AddTextures) {
  const Bytes target_area = Counting(16, 100), source_area = Counting(400, 1);
  Bytes target = WritePack({{"tgt1", 4, 4, 12, {{0, 16}}}}, target_area, 8, 5);
  for (int i = 0; i < 8; ++i) target[32 + 80 + i] = uint8_t(0xA0 + i);  // kept between the table and "TXDA"
  const Bytes source =
      WritePack({{"src1", 8, 8, 12, {{256, 32}, {384, 16}}}, {"src2", 4, 4, 14, {{0, 16}}}}, source_area);
  const Bytes out = scx::AddTextures(target, source, {"src1", "src2"});
  ASSERT_FALSE(out.empty());
  // Picture count, table length and total must all grow together: 3 pictures, 3 * 80 = 240 bytes,
  // and the target's total of 5 plus 1 for each picture added.
  EXPECT_EQ(Get16(out, 18), 3u);
  EXPECT_EQ(Get32(out, 28), 240u);
  EXPECT_EQ(Get16(out, 16), 7u);
  const size_t at = scxtest::AreaOf(out);
  // The 8 bytes behind the target's table move along with the area when the table grows.
  ASSERT_EQ(at, 32 + 240 + 8u);
  EXPECT_EQ(Bytes(out.begin() + 32 + 240, out.begin() + 32 + 248),
            Bytes({0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}));
  EXPECT_EQ(Get32(out, at + 4), 400u);
  EXPECT_EQ(out.size(), at + 8 + 400);
  EXPECT_TRUE(std::equal(target.begin(), target.begin() + 16, out.begin()));
  EXPECT_TRUE(std::equal(target.begin() + 32, target.begin() + 112, out.begin() + 32));
  EXPECT_TRUE(std::equal(target_area.begin(), target_area.end(), out.begin() + ptrdiff_t(at + 8)));
  // src1 keeps its two levels' layout 128 bytes into the area; src2 follows at 384.
  const size_t e1 = 32 + 80, e2 = 32 + 160;
  EXPECT_EQ(Get32(out, e1 + 8), 128u);
  // The second level lay 384 - 256 = 128 bytes after the first in the source, and still does: 128
  // + 128.
  EXPECT_EQ(Get32(out, e1 + 20), 256u);
  // Starts count on from the target's old total of 5. Both levels of src1 share that unit, and
  // src2 gets the next.
  EXPECT_EQ(Get16(out, e1 + 16), 5u);
  EXPECT_EQ(Get16(out, e1 + 28), 5u);
  // Byte 72 holds the picture's place in the table, so it is rewritten for the new table.
  EXPECT_EQ(Get16(out, e1 + 72), 1u);
  EXPECT_EQ(Get32(out, e2 + 8), 384u);
  EXPECT_EQ(Get16(out, e2 + 16), 6u);
  EXPECT_EQ(Get16(out, e2 + 72), 2u);
  // The comparison runs over both levels and the 96 bytes between them, so src1's stretch is
  // copied as one piece.
  EXPECT_TRUE(std::equal(source_area.begin() + 256, source_area.begin() + 400, out.begin() + ptrdiff_t(at + 8 + 128)));
  EXPECT_TRUE(std::equal(source_area.begin(), source_area.begin() + 16, out.begin() + ptrdiff_t(at + 8 + 384)));
  scx::Texture t;
  ASSERT_TRUE(scx::FindTexture(out, "src2", t));
  EXPECT_EQ(t.offset, at + 8 + 384);

  struct Refusal {
    const char* what;
    Bytes target, source;
    std::vector<std::string> names;
  };
  // Each spoiled copy differs from a good pack in one field, so a refusal can be put down to that
  // field.
  Bytes table_length = target;
  Put32(table_length, 28, 81);
  Bytes no_head = source;
  no_head[8] = 'X';
  Bytes long_area = source;
  Put32(long_area, scxtest::AreaOf(source) + 4, 401);
  const Refusal refusals[] = {
      {"a missing name", target, source, {"src1", "none"}},
      {"a table length other than 80 per picture", table_length, source, {"src1"}},
      {"a source without its HEAD marker", target, no_head, {"src1"}},
      {"a data area longer than the data", target, long_area, {"src1"}},
      {"levels outside the source data", target, WritePack({{"src1", 8, 8, 12, {{390, 32}}}}, source_area), {"src1"}},
      {"a total over 65,535 units",
       WritePack({{"tgt1", 4, 4, 12, {{0, 16}}}}, target_area, 0, 65535),
       source,
       {"src2"}},
  };
  // A refusal gives an empty result and not a pack with some of the names added. In the last case
  // src2 needs one unit on top of 65,535, more than the 16-bit total holds.
  for (const Refusal& r : refusals) EXPECT_TRUE(scx::AddTextures(r.target, r.source, r.names).empty()) << r.what;
}

// Offsets run through the parts in order, 20 bytes apart: 3 + 2 vertices give five, and the last
// one ends exactly at the end of the mesh.
TEST(ScxMesh, Vertices) {
  std::vector<uint64_t> offsets;
  const Bytes two = scxtest::WriteMesh({3, 2});
  ASSERT_TRUE(scx::Vertices(two, offsets));
  const uint64_t first = 1200 + 64;
  EXPECT_EQ(offsets, (std::vector<uint64_t>{first, first + 20, first + 40, first + 60, first + 80}));
  EXPECT_EQ(first + 100, two.size());

  struct Case {
    const char* what;
    Bytes mesh;
    bool ok;
  };
  // One byte short spoils only the last vertex, yet the whole mesh is refused.
  Bytes cut = two;
  cut.pop_back();
  Bytes no_skin = two;
  no_skin[784] = 'X';
  const Case cases[] = {
      {"16 parts", scxtest::WriteMesh(std::vector<uint32_t>(16, 1)), true},
      {"17 parts", scxtest::WriteMesh(std::vector<uint32_t>(17, 1)), false},
      {"no parts", scxtest::WriteMesh({}), false},
      {"a stride of 19", scxtest::WriteMesh({3}, 19), false},
      {"vertices past the end", cut, false},
      {"no skin block", no_skin, false},
      {"under 848 bytes", Bytes(two.begin(), two.begin() + 847), false},
  };
  for (const Case& c : cases) {
    // The old entries show that a failure clears the list, so a caller can't mistake stale offsets
    // for the mesh's own.
    offsets = {1, 2};
    EXPECT_EQ(scx::Vertices(c.mesh, offsets), c.ok) << c.what;
    if (!c.ok) EXPECT_TRUE(offsets.empty()) << c.what;
  }
}

// Bones finds the longest run of valid 20-byte records wherever it starts, so the runs here begin
// at odd places such as 7 and 301. Of runs equally long the first one wins.
TEST(ScxSkeleton, Bones) {
  EXPECT_TRUE(scx::Bones(Bytes(19, 0)).empty());
  Bytes one(20, 0);
  scxtest::PutBone(one, 0, 7, 1);
  EXPECT_EQ(scx::Bones(one).size(), 1u);

  // The filler is non-zero, so it can't pass for a record's zero bytes and lengthen a run.
  Bytes b(1000, 0x11);
  for (int i = 0; i < 3; ++i) scxtest::PutBone(b, 7 + 20 * i, 100 + i, i);
  for (int i = 0; i < 5; ++i)
    scxtest::PutBone(b, 301 + 20 * i, 0x1122334455667788ull + i, i == 4 ? 0xFFFFFFFE : 0x0102 + i);
  for (int i = 0; i < 5; ++i) scxtest::PutBone(b, 600 + 20 * i, 900 + i, i);  // as long: the first run counts
  std::vector<scx::Bone> bones = scx::Bones(b);
  ASSERT_EQ(bones.size(), 5u);
  EXPECT_EQ(bones[0].key, 0x1122334455667788ull);
  EXPECT_EQ(bones[0].index, 0x0102);
  EXPECT_EQ(bones[3].index, 0x0105);
  // 0xFFFFFFFE read as a signed number; a negative index doesn't end the run.
  EXPECT_EQ(bones[4].index, -2);
  // A longer run later wins.
  scxtest::PutBone(b, 700, 905, 5);
  bones = scx::Bones(b);
  ASSERT_EQ(bones.size(), 6u);
  EXPECT_EQ(bones[0].key, 900u);
  // A record with a non-zero byte where zeros belong breaks the run.
  b[600 + 20 * 2 + 17] = 1;
  bones = scx::Bones(b);
  // Breaking the third record leaves pieces of two and three, so the run of five at 301 is the
  // longest again.
  ASSERT_EQ(bones.size(), 5u);
  EXPECT_EQ(bones[0].key, 0x1122334455667788ull);
}

// Offsets and counts near 2^32 in records never wrap a bounds test.
TEST(ScxRecords, FieldsNear4GiB) {
  Bytes area(64, 0);
  // In 32 bits 0xFFFFFFF8 + 16 comes to 8 and would pass a test against the 64-byte area.
  // 0xFFFFFFC0 + 16 doesn't wrap, but does once the area's own start, over 64, is added.
  for (uint32_t offset : {0xFFFFFFF8u, 0xFFFFFFC0u}) {
    Bytes pack = WritePack({{"far", 4, 4, 12, {{offset, 16}}}}, area);
    scx::Texture t;
    EXPECT_FALSE(scx::FindTexture(pack, "far", t)) << offset;
    EXPECT_TRUE(scx::FirstPictures(pack, {}).empty()) << offset;
    EXPECT_TRUE(scx::AddTextures(WritePack({}, {}), pack, {"far"}).empty()) << offset;
  }
  // 0x0CCCCCCD vertices of 20 bytes are 4 bytes past 2^32.
  Bytes mesh = scxtest::WriteMesh({1});
  // A 32-bit product would be 4 bytes, which fits the mesh easily, so the size has to be worked
  // out in 64 bits.
  Put32(mesh, 1200 + 16, 0x0CCCCCCD);
  std::vector<uint64_t> offsets;
  EXPECT_FALSE(scx::Vertices(mesh, offsets));
  mesh = scxtest::WriteMesh({1});
  // Adding 16 or more to 0xFFFFFFF0 wraps a 32-bit sum to a small number that would look like a
  // place inside the mesh.
  Put32(mesh, 1200 + 20, 0xFFFFFFF0);
  EXPECT_FALSE(scx::Vertices(mesh, offsets));
  mesh = scxtest::WriteMesh({1});
  Put32(mesh, 812, 0xFFFFFFF0);
  EXPECT_FALSE(scx::Vertices(mesh, offsets));
  // Rounding 0xFFFFFFFF up to whole blocks in 32 bits gives 2 / 4 = 0 blocks, a size that any
  // input would satisfy.
  EXPECT_TRUE(scx::DecodeDxt(Bytes(64), 0xFFFFFFFF, 0xFFFFFFFF, 12).empty());
  // 0x80000000 * 2 is 2^32, or 0 pixels in 32 bits.
  EXPECT_TRUE(scx::EncodeDxt1(Bytes(64), 0x80000000, 2).empty());
}

struct Px {
  int r, g, b, a;
  bool operator==(const Px&) const = default;
};
Px At(const Bytes& p, size_t i) { return {p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]}; }

// The mixed colours are cut down, not rounded: halfway between 255 and 0 is 127, and (8 + 255) / 2
// is 131. Index byte 0xE4 gives the first four pixels indices 0 to 3, so each case shows the
// block's whole palette.
TEST(ScxDxt, Decode) {
  struct Case {
    const char* what;
    Bytes block;
    uint8_t format;
    std::array<Px, 4> first;  // pixels 0..3 of the block
  };
  // Pixels 0 to 7 take alpha indices 0 to 7 in turn, so one block shows all eight alpha values.
  std::array<uint8_t, 16> ramp{0, 1, 2, 3, 4, 5, 6, 7};
  const Case cases[] = {
      {"DXT1, colour0 above colour1: four colours",
       Dxt1(0xF800, 0x001F, 0xE4),
       12,
       {Px{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
      {"DXT1, colour0 not above colour1: the mid colour and transparent black",
       Dxt1(0x001F, 0xF800, 0xE4),
       12,
       {Px{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
      {"5- and 6-bit channels expand by 255/31 and 255/63",
       Dxt1(0x0841, 0xFFFF, 0xA4),
       12,
       {Px{8, 8, 8, 255}, {255, 255, 255, 255}, {131, 131, 131, 255}, {131, 131, 131, 255}}},
      {"DXT5: four colours whatever their order, alpha in sevenths",
       Dxt5(200, 100, ramp, 0x001F, 0xF800, 0xE4),
       14,
       {Px{0, 0, 255, 200}, {255, 0, 0, 100}, {85, 0, 170, 185}, {170, 0, 85, 171}}},
  };
  for (const Case& c : cases) {
    Bytes p = scx::DecodeDxt(c.block, 4, 4, c.format);
    ASSERT_EQ(p.size(), 64u) << c.what;
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(At(p, i), c.first[i]) << c.what << " " << i;
  }
  Bytes sevenths = scx::DecodeDxt(Dxt5(200, 100, ramp, 0, 0, 0), 4, 4, 14),
        fifths = scx::DecodeDxt(Dxt5(100, 200, ramp, 0, 0, 0), 4, 4, 14);
  // With the first endpoint above the second there are six steps between them: index 2 is (6 * 200
  // + 100) / 7 = 185. Otherwise there are four, (4 * 100 + 200) / 5 = 120, and indices 6 and 7 are
  // fixed at 0 and 255.
  const int a7[8] = {200, 100, 185, 171, 157, 142, 128, 114}, a5[8] = {100, 200, 120, 140, 160, 180, 0, 255};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(sevenths[4 * i + 3], a7[i]) << i;
    EXPECT_EQ(fifths[4 * i + 3], a5[i]) << i;
  }

  // 5x5: four blocks, 25 pixels, each of its block's colour.
  Bytes blocks;
  const uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (uint16_t c : colours) {
    Bytes b = Dxt1(c, c, 0);
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  Bytes p = scx::DecodeDxt(blocks, 5, 5, 12);
  ASSERT_EQ(p.size(), 100u);
  for (size_t y = 0; y < 5; ++y)
    for (size_t x = 0; x < 5; ++x) {
      // Blocks lie row by row, two to a row for a width of 5, so pixel (4, 0) reads block 1 and
      // pixel (0, 4) block 2. Index 0 is colour0 in either mode, so the colour1 of 0 has no
      // effect.
      Bytes one = scx::DecodeDxt(Dxt1(colours[(y / 4) * 2 + x / 4], 0, 0), 1, 1, 12);
      EXPECT_EQ(At(p, y * 5 + x), At(one, 0)) << x << "," << y;
    }
  // 5x5 needs all four blocks, though three of them are mostly outside the picture: 32 bytes of
  // DXT1 or 64 of DXT5, so 31 bytes fail, and so do these 32 when read as DXT5.
  EXPECT_TRUE(scx::DecodeDxt(Bytes(blocks.begin(), blocks.end() - 1), 5, 5, 12).empty());
  EXPECT_TRUE(scx::DecodeDxt(blocks, 5, 5, 14).empty());
  EXPECT_EQ(scx::DecodeDxt(Bytes(64), 5, 5, 14).size(), 100u);
  EXPECT_TRUE(scx::DecodeDxt(blocks, 0, 5, 12).empty());
}

Bytes Pixels(const std::vector<Px>& px) {
  Bytes b;
  for (const Px& p : px) b.insert(b.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b), uint8_t(p.a)});
  return b;
}

// A block is one 64-bit number with colour0 in the lowest 16 bits, colour1 above it and the
// indices in the upper half. A row of black, black, white, white under colours white and black has
// indices 1, 1, 0, 0, or 0x05; with the colours swapped it is 0x50, and a clear first pixel makes
// it 0x53.
TEST(ScxDxt, Encode) {
  // 128 in five bits is 15.56 and in six bits 31.6. Rounded, they are 16 and 32, which pack to
  // 0x8410; cut down they would give 0x7BEF.
  const Px k{0, 0, 0, 255}, w{255, 255, 255, 255}, t{90, 90, 90, 0}, g{128, 128, 128, 255};
  struct Case {
    const char* what;
    std::vector<Px> pixels;
    uint64_t block;
  };
  const Case cases[] = {
      {"all transparent: both colours 0, every index 3", std::vector<Px>(16, t), 0xFFFFFFFF00000000ull},
      {"opaque: colour0 the maximum, colour1 the minimum",
       {k, k, w, w, k, k, w, w, k, k, w, w, k, k, w, w},
       0x050505050000FFFFull},
      {"with transparency: the order swapped and index 3 for the clear",
       {t, k, w, w, k, k, w, w, k, k, w, w, k, k, w, w},
       0x50505053FFFF0000ull},
      {"one colour: quantised with rounding, index 0", std::vector<Px>(16, g), 0x0000000084108410ull},
  };
  for (const Case& c : cases) {
    std::vector<uint64_t> blocks = scx::EncodeDxt1(Pixels(c.pixels), 4, 4);
    ASSERT_EQ(blocks.size(), 1u) << c.what;
    EXPECT_EQ(blocks[0], c.block) << std::hex << blocks[0] << " " << c.what;
  }

  // 5x5 with only column 4 white: the right blocks read it for their clamped columns.
  std::vector<Px> px(25, k);
  // Columns past the right edge repeat column 4, so the right blocks are white all over: both
  // colours 0xFFFF and every index 0. Black or zero padding would bring a second colour in.
  for (size_t y = 0; y < 5; ++y) px[y * 5 + 4] = w;
  std::vector<uint64_t> blocks = scx::EncodeDxt1(Pixels(px), 5, 5);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], 0u);
  EXPECT_EQ(blocks[1], 0xFFFFFFFFull);
  EXPECT_EQ(blocks[2], 0u);
  EXPECT_EQ(blocks[3], 0xFFFFFFFFull);

  // Encoded and decoded, a smooth picture stays close.
  std::vector<Px> ramp;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ramp.push_back({x * 30, 60 + y, 100, 255});
  blocks = scx::EncodeDxt1(Pixels(ramp), 8, 8);
  Bytes raw;
  // DecodeDxt takes bytes, so each block is written out low byte first, which puts colour0 in
  // front.
  for (uint64_t b : blocks)
    for (int i = 0; i < 8; ++i) raw.push_back(uint8_t(b >> (8 * i)));
  Bytes back = scx::DecodeDxt(raw, 8, 8, 12);
  ASSERT_EQ(back.size(), 256u);
  for (size_t i = 0; i < 64; ++i) {
    // Within a block red rises in even steps of 30, which the four colours of a block can follow
    // closely, so the tolerance mainly covers the 5-bit endpoints and the mixing.
    EXPECT_NEAR(back[4 * i], ramp[i].r, 20) << i;
    EXPECT_NEAR(back[4 * i + 1], ramp[i].g, 8) << i;
    EXPECT_EQ(back[4 * i + 3], 255) << i;
  }

  // px has 25 pixels, or 100 bytes, and 5x6 asks for 120, so the size is tested before a pixel is
  // read.
  EXPECT_TRUE(scx::EncodeDxt1(Pixels(px), 5, 6).empty());
  EXPECT_TRUE(scx::EncodeDxt1(Pixels(px), 0, 5).empty());
}

}  // namespace
