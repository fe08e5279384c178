// The scene-file container over files written by the tests' own writer: the reader's walk, the
// resources' data, the full rebuild and its block rule, the in-place replacement and the byte
// patch, and every routine on a valid file cut at every length.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "quennet/scx.h"
#include "scx_writer.h"

namespace scx = quennet::scx;
using scxtest::Bytes;
using scxtest::SceneWriter;
using scxtest::Text;

namespace {

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (uint8_t& v : b) v = uint8_t(rng());
  return b;
}
Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i);
  return b;
}
Bytes Words(size_t n) {
  static const std::string text = "the hero passed the ashen gate and the hall of stone, ";
  Bytes b;
  // The letters shift by 0, 1 or 2 from one 997-byte stretch to the next, so the sentence repeats
  // within a stretch but not straight across its edge.
  for (size_t i = 0; b.size() < n; ++i) b.push_back(uint8_t(text[i % text.size()] + (i / 997) % 3));
  return b;
}
// Words picked at random: text that packs to under a third.
Bytes Prose(size_t n, uint32_t seed) {
  static const char* words[] = {"the ", "hero ", "gate ", "of ",      "ash ",    "stone ", "and ",  "in ",
                                "a ",   "dark ", "hall ", "Selvane ", "Dathen ", "42 ",    "mesh ", "bone\n"};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 16];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}
Bytes DataOf(const Bytes& file, const scx::Resource& r) {
  Bytes out;
  // A failure is reported under the resource's name, but the calling test goes on with whatever
  // out then holds.
  EXPECT_TRUE(scx::Data(file, r, out)) << r.name;
  return out;
}

// What the reader should list: name, header offset, data chunks (offset, packed) and end.
struct Listed {
  std::string name;
  size_t header;
  std::vector<std::pair<size_t, bool>> chunks;
  size_t end;
};

void ExpectList(const std::vector<scx::Resource>& got, const std::vector<Listed>& want, const std::string& what) {
  // A failed ASSERT leaves this helper, not the calling test. It has to come first because the
  // loop indexes got by the size of want.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].name) << what;
    EXPECT_EQ(got[i].header_offset, want[i].header) << what;
    EXPECT_EQ(got[i].end, want[i].end) << what << " " << i;
    ASSERT_EQ(got[i].chunks.size(), want[i].chunks.size()) << what << " " << i;
    for (size_t k = 0; k < want[i].chunks.size(); ++k) {
      EXPECT_EQ(got[i].chunks[k].offset, want[i].chunks[k].first) << what;
      EXPECT_EQ(got[i].chunks[k].packed, want[i].chunks[k].second) << what;
    }
  }
}

TEST(ScxRead, Walk) {
  struct Case {
    const char* what;
    // Builds the case's file and returns the list expected of it, made from the offsets the writer
    // hands back.
    std::function<std::vector<Listed>(SceneWriter&)> write;
  };
  const Case cases[] = {
      {"a file of 15 bytes",
       [](SceneWriter& w) {
         w.Header("abcd");
         // One byte short of the 16 the reader needs to look at a chunk, so even the header's
         // intact tag gives no resource.
         w.file.resize(15);
         return std::vector<Listed>{};
       }},
      {"data before the first header belongs to no resource",
       [](SceneWriter& w) {
         w.Raw(Text("stray"));
         size_t h = w.Header("txfs");
         size_t r = w.Raw(Text("mine"));
         // The unpacked size is 0, and the chunk is listed all the same.
         size_t p = w.Packed({0x88, 0x00}, 0);
         return std::vector<Listed>{{"txfs", h, {{r, false}, {p, true}}, w.file.size()}};
       }},
      {"a FILL goes to the next boundary whatever its length word says",
       [](SceneWriter& w) {
         size_t a = w.Header("frst");
         size_t r = w.Raw(Text("one"));
         // The length word is 8 and the hidden header is copied to f + 8, just where a reader
         // trusting that word would land and list "hide".
         size_t f = w.FillToBoundary(8);
         w.file[f + 8] = 0;
         SceneWriter inside;  // a header inside the filler is never seen
         inside.Header("hide");
         std::copy(inside.file.begin(), inside.file.end(), w.file.begin() + ptrdiff_t(f + 8));
         size_t b = w.Header("scnd");
         size_t s = w.Raw(Text("two"));
         // A resource ends where the next header starts, so the filler still belongs to "frst".
         // The last resource ends with the file.
         return std::vector<Listed>{{"frst", a, {{r, false}}, b}, {"scnd", b, {{s, false}}, w.file.size()}};
       }},
      {"PADD, CTRL and STOC under 8 bytes are skipped as 16",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         size_t p = w.Skipped("PADD", 4, 16);
         // A FILL met here would send the reader to the next 64 KiB boundary, past the end of this
         // short file, and the chunk "after" would be missing from the list.
         scxtest::PutTag(w.file, p + 8, "FILL");  // met only by a reader stepping less than 16
         size_t c = w.Skipped("CTRL", 7, 16);
         scxtest::PutTag(w.file, c + 12, "FILL");
         // Taken as it stands, a length of 0 would not move the reader forward at all.
         size_t s = w.Skipped("STOC", 0, 16);
         scxtest::PutTag(w.file, s + 8, "FILL");
         size_t r = w.Raw(Text("after"));
         return std::vector<Listed>{{"abcd", a, {{r, false}}, w.file.size()}};
       }},
      {"PADD, CTRL and STOC skip by their length",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         size_t p = w.Skipped("PADD", 40, 40);
         // This one catches the opposite mistake, a reader that steps 16 bytes whatever the length
         // says. The STOC of 8 below is the shortest length taken at its word.
         scxtest::PutTag(w.file, p + 16, "FILL");
         w.Skipped("CTRL", 24, 24);
         w.Skipped("STOC", 8, 8);
         size_t r = w.Raw(Text("after"));
         return std::vector<Listed>{{"abcd", a, {{r, false}}, w.file.size()}};
       }},
      {"a PADD longer than the rest of the file stops the walk",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         // The chunk claims 1,000 bytes but only 16 are written. As the walk stops here, "lost" is
         // not listed and "abcd" reaches to the end of the file.
         w.Skipped("PADD", 1000, 16);
         w.Header("lost");
         return std::vector<Listed>{{"abcd", a, {}, w.file.size()}};
       }},
      {"a SHOC chunk under 16 bytes stops the walk",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         // 12 bytes cannot be a whole chunk start of 16, so the length is not used as a step to
         // the next header.
         w.Shoc("SDAT", {}, 12);
         w.Header("lost");
         return std::vector<Listed>{{"abcd", a, {}, w.file.size()}};
       }},
      {"a SHOC chunk longer than the file stops the walk",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         size_t r = w.Raw(Text("kept"));
         // The chunk read before the bad one stays in the list; a stop does not discard what was
         // found.
         w.Shoc("SDAT", {}, 100000);
         return std::vector<Listed>{{"abcd", a, {{r, false}}, w.file.size()}};
       }},
      {"a resource header under 36 bytes stops the walk",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         // The data size is the word at byte 32, so 36 bytes is the least a header needs to hold
         // it, and 32 is one word short.
         w.Header("shrt", 0, 32);
         w.Header("lost");
         return std::vector<Listed>{{"abcd", a, {}, w.file.size()}};
       }},
      {"unknown words step 4 bytes and other sub-tags are skipped",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         // Eight zero bytes and JUNK are passed in three steps of 4, which brings the reader
         // exactly to the SHOC tag that follows.
         w.Zeros(8);
         w.file.insert(w.file.end(), {'J', 'U', 'N', 'K'});
         w.Shoc("XXXX", Text("other"));
         size_t r = w.Raw(Text("data"));
         return std::vector<Listed>{{"abcd", a, {{r, false}}, w.file.size()}};
       }},
      {"the walk stops with fewer than 16 bytes left",
       [](SceneWriter& w) {
         size_t a = w.Header("abcd");
         w.Zeros(4);
         size_t tail = w.file.size();
         w.Zeros(12);
         scxtest::PutTag(w.file, tail, "SHOC");  // 12 bytes: never read
         return std::vector<Listed>{{"abcd", a, {}, w.file.size()}};
       }},
  };
  for (const Case& c : cases) {
    SceneWriter w;
    std::vector<Listed> want = c.write(w);
    ExpectList(scx::Read(w.file), want, c.what);
  }
}

TEST(ScxData, JoinsTrimsAndFails) {
  struct Case {
    const char* what;
    uint32_t data_size;
    // Runs after Read, so it can hand Data entries and bytes that the reader itself would not have
    // listed.
    std::function<void(SceneWriter&, std::vector<scx::Resource>&)> spoil;
    bool ok;
    std::string out;
  };
  auto none = [](SceneWriter&, std::vector<scx::Resource>&) {};
  // The raw chunk pads "hello" to 8 bytes and the packed one adds 5, which makes 13. The length is
  // passed because the text holds zeros.
  const std::string joined = std::string("hello\0\0\0world", 13);
  const Case cases[] = {
      {"a data size of 0 keeps all", 0, none, true, joined},
      {"the data size trims the joined data", 11, none, true, joined.substr(0, 11)},
      {"a data size larger than the data keeps all", 100, none, true, joined},
      {"a raw chunk under 64 bytes", 0, [](SceneWriter&, std::vector<scx::Resource>& l) { l[0].chunks[0].length = 60; },
       false, ""},
      {"a packed chunk under 68 bytes", 0,
       [](SceneWriter&, std::vector<scx::Resource>& l) { l[0].chunks[1].length = 66; }, false, ""},
      {"a packed stream that fails", 0,
       [](SceneWriter& w, std::vector<scx::Resource>& l) { w.file[l[0].chunks[1].offset + 68] = 0x00; }, false, ""},
      {"a chunk outside the file", 0,
       [](SceneWriter& w, std::vector<scx::Resource>& l) { l[0].chunks[1].length = w.file.size(); }, false, ""},
      {"a header outside the file", 0,
       [](SceneWriter& w, std::vector<scx::Resource>& l) { l[0].header_offset = w.file.size() - 20; }, false, ""},
  };
  for (const Case& c : cases) {
    SceneWriter w;
    w.Header("mesh", c.data_size);
    w.Raw(Text("hello"));
    w.Packed({0x88, 0x05, 'w', 'o', 'r', 'l', 'd'}, 5);
    std::vector<scx::Resource> list = scx::Read(w.file);
    ASSERT_EQ(list.size(), 1u);
    c.spoil(w, list);
    // The old content shows that a failing call leaves the output empty rather than untouched or
    // half filled.
    Bytes out = Text("old");
    EXPECT_EQ(scx::Data(w.file, list[0], out), c.ok) << c.what;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.what;
  }
}

TEST(ScxData, Key) {
  // The key is read from bytes 8 to 11, so 11 bytes are one too few and give 0, even though they
  // are all 0xFF.
  EXPECT_EQ(scx::Key(Bytes(11, 0xFF)), 0u);
  Bytes b(12, 0);
  b[8] = 1, b[9] = 2, b[10] = 3, b[11] = 4;
  // The four bytes are taken with the lowest first: 1, 2, 3, 4 become 0x04030201.
  EXPECT_EQ(scx::Key(b), 0x04030201u);
}

// Every SHOC chunk of a written file lies inside one 64 KiB block.
void ExpectBlocks(const Bytes& f, size_t from, const std::string& what) {
  // The check looks at a chunk's last byte, so one that ends exactly on a boundary passes: 8,192
  // bytes at 57,344 end with byte 65,535, still in block 0.
  std::vector<scxtest::Walked> chunks;
  ASSERT_TRUE(scxtest::Walk(f, chunks, from)) << what;
  for (const auto& c : chunks)
    EXPECT_EQ(c.offset / 65536, (c.offset + c.length - 1) / 65536) << what << " " << c.offset;
}

// A file of three resources; the second header lies at `second`.
Bytes ThreeResources(size_t second, size_t payload = 8128) {
  SceneWriter w;
  w.Header("frst");
  // The first header and this chunk's own header take 64 bytes each, hence 128. With second at
  // 1000 the payload is 872 bytes. It must not be padded, or an odd offset such as 2001 would be
  // missed.
  w.RawExact(Counting(second - 128));
  w.Header("scnd", uint32_t(payload));
  w.Raw(Random(payload, 1));
  w.Header("thrd");
  w.Raw(Text("the third"));
  return w.file;
}

TEST(ScxRebuild, Cases) {
  // The replacements hold pointers to these, so they are declared before the cases and outlive
  // them.
  const Bytes a8128 = Random(8128, 5), a8129 = Random(8129, 6), empty, small = Text("small"), other = Text("other");
  struct Case {
    const char* what;
    Bytes file;
    std::vector<scx::Replacement> replacements;
    std::function<void(const Bytes& in, const Bytes& out, const std::string& what)> check;
  };
  // Read's list is a temporary, so the resource is returned by value. A list that is too short
  // makes at() throw instead of reading past its end.
  auto second = [](const Bytes& out) { return scx::Read(out).at(1); };
  const Case cases[] = {
      {"no replacement keeps every resource's data",
       ThreeResources(1000),
       {},
       [](const Bytes& in, const Bytes& out, const std::string& what) {
         std::vector<scx::Resource> a = scx::Read(in), b = scx::Read(out);
         ASSERT_EQ(b.size(), 3u) << what;
         for (size_t i = 0; i < 3; ++i) EXPECT_EQ(DataOf(out, b[i]), DataOf(in, a[i])) << what;
       }},
      {"8,128 bytes give one SDAT chunk of 8,192",
       ThreeResources(1000),
       {{1, &a8128}},
       [&](const Bytes&, const Bytes& out, const std::string& what) {
         scx::Resource r = second(out);
         // 8,128 bytes and the 64-byte chunk header make 8,192, the longest chunk.
         ASSERT_EQ(r.chunks.size(), 1u) << what;
         EXPECT_EQ(r.chunks[0].length, 8192u) << what;
         EXPECT_FALSE(r.chunks[0].packed) << what;
         EXPECT_EQ(scxtest::Get32(out, r.header_offset + 32), 8128u) << what;
         EXPECT_EQ(DataOf(out, r), a8128) << what;
       }},
      {"8,129 bytes give chunks of 8,192 and 68",
       ThreeResources(1000),
       {{1, &a8129}},
       [&](const Bytes&, const Bytes& out, const std::string& what) {
         scx::Resource r = second(out);
         ASSERT_EQ(r.chunks.size(), 2u) << what;
         EXPECT_EQ(r.chunks[0].length, 8192u) << what;
         // The one byte left over takes 64 + 1 = 65 bytes, padded to 68. The data size of 8,129
         // then trims the three padding bytes when the data is read.
         EXPECT_EQ(r.chunks[1].length, 68u) << what;
         EXPECT_EQ(DataOf(out, r), a8129) << what;
       }},
      {"an empty replacement gives the header alone with data size 0",
       ThreeResources(1000),
       {{1, &empty}},
       [&](const Bytes& in, const Bytes& out, const std::string& what) {
         scx::Resource r = second(out);
         EXPECT_TRUE(r.chunks.empty()) << what;
         EXPECT_EQ(scxtest::Get32(out, r.header_offset + 32), 0u) << what;
         EXPECT_TRUE(DataOf(out, r).empty()) << what;
         // The resource after the emptied one must still be found with its data unchanged.
         EXPECT_EQ(DataOf(out, scx::Read(out).at(2)), DataOf(in, scx::Read(in).at(2))) << what;
       }},
      {"the last replacement of an index counts",
       ThreeResources(1000),
       {{2, &small}, {1, &other}, {2, &other}},
       [&](const Bytes&, const Bytes& out, const std::string& what) {
         // Index 2 is given twice, with another index between, and the later entry wins. The
         // entries need not be in order of index.
         EXPECT_EQ(DataOf(out, scx::Read(out).at(2)), other) << what;
         EXPECT_EQ(DataOf(out, scx::Read(out).at(1)), other) << what;
       }},
      {"the bytes before the second header are copied as they are",
       ThreeResources(2001),
       {{1, &small}},
       [&](const Bytes& in, const Bytes& out, const std::string& what) {
         // 2001 is not a multiple of 4, so this also shows that the first resource is not aligned
         // or laid out anew.
         ASSERT_GE(out.size(), 2001u) << what;
         EXPECT_TRUE(std::equal(in.begin(), in.begin() + 2001, out.begin())) << what;
         // The header is copied too, apart from its data size.
         Bytes head(in.begin() + 2001, in.begin() + 2001 + 64), got(out.begin() + 2001, out.begin() + 2001 + 64);
         // 5 is the length of "small", written to the data size word at byte 32.
         scxtest::Put32(head, 32, 5);
         EXPECT_EQ(got, head) << what;
       }},
  };
  for (const Case& c : cases) {
    std::vector<scx::Resource> list = scx::Read(c.file);
    ASSERT_EQ(list.size(), 3u) << c.what;
    Bytes out = scx::Rebuild(c.file, list, c.replacements);
    ASSERT_FALSE(out.empty()) << c.what;
    // Rebuild fills its output up to whole blocks of 64 KiB.
    EXPECT_EQ(out.size() % 65536, 0u) << c.what;
    // The walk starts at the second header because the bytes before it are copied and not placed
    // by the block rule.
    ExpectBlocks(out, list[1].header_offset, c.what);
    c.check(c.file, out, c.what);
  }
}

TEST(ScxRebuild, BlockRule) {
  // The second resource's data chunk (8,192 bytes) would end `left` bytes before the boundary.
  for (size_t left : {0, 1, 2, 3, 4, 8, 12, 15, 16, 20}) {
    // With left at 4 the header lies at 57,276 and its chunk at 57,340, so the chunk would end at
    // 65,532.
    const size_t second = 65536 - 64 - 8192 - left;
    const Bytes in = ThreeResources(second);
    std::vector<scx::Resource> list = scx::Read(in);
    ASSERT_EQ(list.size(), 3u);
    const Bytes out = scx::Rebuild(in, list, {});
    ASSERT_EQ(out.size() % 65536, 0u) << left;
    std::vector<scx::Resource> got = scx::Read(out);
    ASSERT_EQ(got.size(), 3u) << left;
    ASSERT_EQ(got[1].chunks.size(), 1u);
    const size_t data_at = got[1].chunks[0].offset;
    // The chunk may stay if it ends on the boundary or leaves at least 16 bytes before it. With 1
    // to 15 bytes left it moves to the next block and a FILL takes its place.
    if (left == 0 || left >= 16) {
      EXPECT_EQ(data_at, second + 64) << left;
    } else {
      EXPECT_EQ(data_at, 65536u) << left;
      EXPECT_TRUE(scxtest::TagAt(out, second + 64, "FILL")) << left;
      // The FILL covers the whole way to the boundary. With left at 4 that is 65,536 - 57,340 =
      // 8,196 bytes.
      EXPECT_EQ(scxtest::Get32(out, second + 68), 8192 + left) << left;
    }
    EXPECT_EQ(DataOf(out, got[1]), DataOf(in, list[1])) << left;
    EXPECT_EQ(DataOf(out, got[2]), DataOf(in, list[2])) << left;
    ExpectBlocks(out, second, "left " + std::to_string(left));
  }
}

TEST(ScxRebuild, Refusals) {
  const Bytes in = ThreeResources(1000), data = Text("x");
  std::vector<scx::Resource> list = scx::Read(in);
  // An empty result means refusal. A list of one resource is refused because Rebuild works from
  // the second header on.
  EXPECT_TRUE(scx::Rebuild(in, {list[0]}, {}).empty());
  auto spoiled = list;
  // 32 bytes end just before the data size word, which Rebuild has to write.
  spoiled[2].header_length = 32;
  EXPECT_TRUE(scx::Rebuild(in, spoiled, {}).empty());
  spoiled = list;
  // The chunk does not start at 0, so a length equal to the file's size runs past its end.
  spoiled[1].chunks[0].length = in.size();
  EXPECT_TRUE(scx::Rebuild(in, spoiled, {}).empty());
  spoiled = list;
  spoiled[2].header_offset = in.size() - 32;
  EXPECT_TRUE(scx::Rebuild(in, spoiled, {}).empty());
  EXPECT_TRUE(scx::Rebuild(in, list, {{1, nullptr}}).empty());
}

// A file whose second resource's chunks take `room` bytes from its first chunk, at `at`, to the
// third resource's header (raw chunks and FILLs as the block rule places them).
Bytes Spaced(size_t room, size_t at = 200) {
  SceneWriter w;
  w.Header("frst");
  // The two resource headers and this chunk's header take 3 * 64 = 192 bytes. For at = 200 the
  // payload is 8 bytes, and the second resource's chunks start at 64 + 72 + 64 = 200.
  w.Raw(Bytes(at - 192, 'f'));
  w.Header("txfs", 0);
  const size_t end = w.file.size() + room;
  Bytes filler = Random(room, 3);
  while (w.file.size() < end) {
    size_t left = end - w.file.size(), space = 65536 - w.file.size() % 65536;
    // Less than 128 bytes before the boundary is filled rather than used for a tiny chunk, unless
    // the room ends there as well.
    if (space < 128 && space < left) {
      w.FillToBoundary(uint32_t(space));
      continue;
    }
    size_t chunk = std::min({left, space, size_t{8192}});
    // A rest of 1 to 63 bytes could not hold a chunk header, so this chunk gives up 64. With 8,200
    // bytes left it becomes 8,128 and leaves 72 instead of 8.
    if (left - chunk > 0 && left - chunk < 64) chunk -= 64;
    // The room has to be a multiple of 4, or padding would carry the last chunk past the end.
    w.Raw(Bytes(filler.begin(), filler.begin() + ptrdiff_t(chunk - 64)));
  }
  w.Header("last");
  w.Raw(Text("the last resource"));
  return w.file;
}

TEST(ScxReplaceInPlace, Cases) {
  struct Case {
    const char* what;
    size_t room;
    Bytes data;
    bool ok;
    // Changes the test's copy of the resource and leaves the list as it was read.
    std::function<void(scx::Resource&, const std::vector<scx::Resource>&)> spoil;
    int packed = -1;  // packed chunks expected
    size_t start = 200;
  };
  auto none = [](scx::Resource&, const std::vector<scx::Resource>&) {};
  const Case cases[] = {
      {"packed data into raw chunks", 200000, Prose(400000, 12), true, none},
      {"data that fills the space raw", 3 * 8192, Random(3 * 8128, 9), true, none},
      // 100 bytes packed take a chunk of 172, raw one of 164: each leaves 1 to 63 bytes of 196.
      {"a leftover of 1 to 63 bytes in both attempts", 196, Counting(100), false, none},
      {"the second attempt stores the completing piece raw", 164, Counting(100), true, none, 0},
      {"a leftover of 60 in the first attempt, of 68 in the second", 232, Counting(100), true, none, 0},
      {"a leftover of 64 closes with an empty chunk", 236, Counting(100), true, none, 1},
      // The second chunk would end exactly on the boundary: a FILL chunk goes first.
      {"no chunk ends on a boundary", 40000, Random(3 * 8128, 10), true, none, 0, 65536 - 2 * 8192},
      {"data larger than the space", 8192, Random(9000, 4), false, none},
      {"an area holding another resource's chunk", 200000, Words(1000), false,
       [](scx::Resource& r, const std::vector<scx::Resource>& l) { r.end = l[2].end; }},
      {"an area ending inside another chunk", 8192, Words(1000), false,
       [](scx::Resource& r, const std::vector<scx::Resource>&) { r.end += 4; }},
      {"a resource without chunks", 8192, Words(1000), false,
       [](scx::Resource& r, const std::vector<scx::Resource>&) { r.chunks.clear(); }},
      // Nothing would tell the new data from the zero payload of the chunks that fill the rest.
      {"empty data", 8192, {}, false, none},
  };
  for (const Case& c : cases) {
    Bytes file = Spaced(c.room, c.start);
    const Bytes before = file;
    std::vector<scx::Resource> list = scx::Read(file);
    ASSERT_EQ(list.size(), 3u) << c.what;
    scx::Resource r = list[1];
    // Makes sure the writer left exactly the room that the case's sums rely on.
    ASSERT_EQ(r.end - r.chunks[0].offset, c.room) << c.what;
    c.spoil(r, list);
    ASSERT_EQ(scx::ReplaceInPlace(file, r, c.data), c.ok) << c.what;
    if (!c.ok) {
      // A refusal must not leave a half-written area behind, so the whole file is compared.
      EXPECT_EQ(file, before) << c.what;
      continue;
    }
    std::vector<scx::Resource> got = scx::Read(file);
    ASSERT_EQ(got.size(), 3u) << c.what;
    EXPECT_EQ(DataOf(file, got[1]), c.data) << c.what;
    EXPECT_EQ(DataOf(file, got[2]), DataOf(before, list[2])) << c.what;
    EXPECT_EQ(got[1].end, list[1].end) << c.what;
    // Only the chunk area and the data size changed.
    Bytes expected = before;
    // The area is taken from the result itself, so the comparison below fails only for a change
    // outside it or a wrong data size.
    std::copy(file.begin() + ptrdiff_t(r.chunks[0].offset), file.begin() + ptrdiff_t(r.end),
              expected.begin() + ptrdiff_t(r.chunks[0].offset));
    scxtest::Put32(expected, r.header_offset + 32, uint32_t(c.data.size()));
    EXPECT_EQ(file, expected) << c.what;
    // No chunk crosses a boundary or ends on one; none is longer than 8,192 bytes.
    std::vector<scxtest::Walked> chunks;
    ASSERT_TRUE(scxtest::Walk(file, chunks, r.chunks[0].offset, r.end)) << c.what;
    int packed = 0;
    for (const auto& k : chunks) {
      // This is stricter than ExpectBlocks: without the - 1, a chunk ending exactly on a boundary
      // counts as lying in two blocks and fails.
      EXPECT_EQ(k.offset / 65536, (k.offset + k.length) / 65536) << c.what << " " << k.offset;
      EXPECT_LE(k.length, 8192u) << c.what;
      EXPECT_GE(k.length, 64u) << c.what;
      packed += k.sub == "Rdat";
    }
    if (c.packed >= 0) EXPECT_EQ(packed, c.packed) << c.what;
  }
}

TEST(ScxReplaceInPlace, PacksWhatFits) {
  Bytes file = Spaced(200000);
  std::vector<scx::Resource> list = scx::Read(file);
  const Bytes data = Prose(400000, 12);
  ASSERT_TRUE(scx::ReplaceInPlace(file, list[1], data));
  scx::Resource r = scx::Read(file)[1];
  size_t packed = 0;
  for (const scx::Chunk& c : r.chunks) packed += c.packed;
  EXPECT_GT(packed, 10u);
  // The 400,000 bytes of text fit in the 200,000 of space only packed, most chunks nearly full.
  size_t full = 0;
  // A chunk holds 8,192 bytes at most, so over 8,000 counts as nearly full, and more than half of
  // the packed ones must be.
  for (const scx::Chunk& c : r.chunks) full += c.packed && c.length > 8000;
  EXPECT_GT(full, packed / 2);
  // The first chunk's guess comes from a ratio of 0.8: 8124 / 0.8 * 0.98 = 9,951 bytes. Packed
  // text fits, so the input grows by a 32nd through 12 more packings.
  size_t input = 9951;
  // The first step adds 9,951 / 32 = 310 and gives 10,261. The floor of 64 does not come into play
  // at these sizes.
  for (int k = 0; k < 12; ++k) input += std::max<size_t>(64, input / 32);
  ASSERT_TRUE(r.chunks[0].packed);
  // The word at byte 64 of a packed chunk is its unpacked size, which here is the input the packer
  // settled on.
  EXPECT_EQ(scxtest::Get32(file, r.chunks[0].offset + 64), input);
  EXPECT_EQ(input, 14385u);
}

TEST(ScxPatchData, Cases) {
  // Joined, the chunks hold bytes 0 to 999, 1,000 to 5,095 and 5,096 to 5,595, so 5,596 is the
  // first offset past the data.
  const Bytes a = Counting(1000), b = Words(4096), c = Random(500, 8);
  Bytes all = a;
  all.insert(all.end(), b.begin(), b.end());
  all.insert(all.end(), c.begin(), c.end());
  struct Case {
    const char* what;
    uint64_t offset;
    Bytes bytes;
    bool ok;
    std::function<void(Bytes&, scx::Resource&)> spoil;
  };
  auto none = [](Bytes&, scx::Resource&) {};
  const Case cases[] = {
      {"inside a raw chunk", 10, Text("PATCH"), true, none},
      {"across a raw and a packed chunk", 990, Text("twenty bytes across!"), true, none},
      {"across all three chunks", 900, Words(4300), true, none},
      {"the last byte", 5595, Text("!"), true, none},
      {"a repack longer than the old room", 2000, Random(300, 2), false, none},
      {"a patch overlapping no chunk", 5596, Text("x"), false, none},
      {"a patch running past the data", 5590, Text("ten bytes!"), false, none},
      {"no bytes", 10, {}, false, none},
      {"a packed chunk that does not decode", 990, Text("twenty bytes across!"), false,
       [](Bytes& f, scx::Resource& r) { f[r.chunks[1].offset + 68] = 0x00; }},
      {"a chunk outside the file", 10, Text("PATCH"), false,
       [](Bytes& f, scx::Resource& r) { r.chunks[2].length = f.size(); }},
  };
  for (const Case& k : cases) {
    SceneWriter w;
    w.Header("pics", uint32_t(all.size()));
    w.Raw(a);
    Bytes stream = scx::Pack(b);
    // The zeros after the stream must not disturb unpacking, and they give a repacked stream room
    // to be longer.
    stream.resize(stream.size() + 64, 0);  // room to spare after the stream
    w.Packed(stream, uint32_t(b.size()));
    w.Raw(c);
    w.Header("next");
    w.Raw(Text("next"));
    std::vector<scx::Resource> list = scx::Read(w.file);
    ASSERT_EQ(list.size(), 2u);
    scx::Resource r = list[0];
    k.spoil(w.file, r);
    // Taken after the spoiling, so the comparison shows what PatchData changed and not what the
    // case did.
    const Bytes before = w.file;
    ASSERT_EQ(scx::PatchData(w.file, r, k.offset, k.bytes), k.ok) << k.what;
    if (!k.ok) {
      EXPECT_EQ(w.file, before) << k.what;
      continue;
    }
    Bytes want = all;
    std::copy(k.bytes.begin(), k.bytes.end(), want.begin() + ptrdiff_t(k.offset));
    std::vector<scx::Resource> got = scx::Read(w.file);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(DataOf(w.file, got[0]), want) << k.what;
    EXPECT_EQ(DataOf(w.file, got[1]), Text("next")) << k.what;
    // Chunks keep their lengths, so nothing after them moves and the offsets listed earlier stay
    // valid.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(got[0].chunks[i].length, list[0].chunks[i].length) << k.what;
    EXPECT_EQ(scxtest::Get32(w.file, list[0].chunks[1].offset + 64), b.size()) << k.what;
  }
}

// Lengths and offsets near 2^32 or 2^64 taken from a file never wrap a bounds test.
TEST(ScxContainer, LengthsNear4GiB) {
  // In 32 bits the first length added to the chunk's offset of 64 would wrap to 60 and seem to lie
  // inside the file. The last one is negative when read as a signed number.
  for (uint32_t length : {0xFFFFFFFCu, 0xFFFFFFF0u, 0x80000000u}) {
    SceneWriter w;
    w.Header("abcd");
    size_t raw = w.Raw(Text("data"));
    w.Header("efgh");
    w.Raw(Text("more"));
    Bytes file = w.file;
    scxtest::Put32(file, raw + 4, length);  // the reader stops at it
    std::vector<scx::Resource> list = scx::Read(file);
    ASSERT_EQ(list.size(), 1u) << length;
    // The walk stops at the damaged chunk, so "abcd" has no chunks and "efgh" is not reached.
    EXPECT_TRUE(list[0].chunks.empty()) << length;

    file = w.file;
    scxtest::PutTag(file, raw, "PADD");
    scxtest::Put32(file, raw + 4, length);
    list = scx::Read(file);
    ASSERT_EQ(list.size(), 1u) << length;

    // A packed chunk claiming an unpacked size near 4 GiB, patched: refused without a change.
    SceneWriter p;
    p.Header("pack");
    size_t packed = p.Packed({0x88, 0x02, 'o', 'k'}, 2);
    p.Raw(Text("tail"));
    scxtest::Put32(p.file, packed + 64, length);
    list = scx::Read(p.file);
    const Bytes before = p.file;
    Bytes out;
    // The stream holds two bytes of data, so it cannot give the size claimed, and the call must
    // fail.
    EXPECT_FALSE(scx::Data(p.file, list[0], out)) << length;
    EXPECT_FALSE(scx::PatchData(p.file, list[0], 0, Text("x"))) << length;
    EXPECT_EQ(p.file, before) << length;
  }
  SceneWriter w;
  w.Header("abcd");
  w.Raw(Text("data"));
  std::vector<scx::Resource> list = scx::Read(w.file);
  const Bytes before = w.file;
  // The end of the patch would wrap: 2^64 - 2 + 3 gives 1, which looks like a place inside the
  // data.
  EXPECT_FALSE(scx::PatchData(w.file, list[0], UINT64_MAX - 1, Text("xyz")));
  scx::Resource r = list[0];
  // Adding the chunk's 68 bytes to this offset wraps to 59, which is less than the file's size.
  r.chunks[0].offset = UINT64_MAX - 8;
  Bytes out;
  EXPECT_FALSE(scx::Data(w.file, r, out));
  EXPECT_FALSE(scx::PatchData(w.file, r, 0, Text("x")));
  EXPECT_FALSE(scx::ReplaceInPlace(w.file, r, Text("x")));
  // The sound resource goes first because Rebuild refuses a list of one whatever it holds.
  EXPECT_TRUE(scx::Rebuild(w.file, {list[0], r}, {}).empty());
  r = list[0];
  // Here the 36 bytes needed of the header wrap to 19.
  r.header_offset = UINT64_MAX - 16;
  EXPECT_FALSE(scx::Data(w.file, r, out));
  EXPECT_EQ(w.file, before);
}

// A valid file cut at every length: a shorter list or false, and never a change to the bytes.
TEST(ScxContainer, CutAtEveryLength) {
  SceneWriter w;
  w.Header("frst");
  w.Raw(Text("first resource"));
  // The data size of 300 is the 200 bytes unpacked from the first chunk and the 100 raw ones after
  // it.
  w.Header("scnd", 300);
  w.Packed(scx::Pack(Words(200)), 200);
  w.Raw(Counting(100));
  w.Header("thrd");
  w.Raw(Counting(40));
  const Bytes full = w.file;
  const std::vector<scx::Resource> list = scx::Read(full);
  ASSERT_EQ(list.size(), 3u);
  std::vector<Bytes> data;
  for (const scx::Resource& r : list) data.push_back(DataOf(full, r));
  const Bytes replacement = Text("new"), patch = Text("PATCH");
  auto inside = [](const scx::Resource& r, size_t n) {
    // Only the 36 bytes up to the end of the data size word are needed, not the header's full 64.
    bool ok = r.header_offset + 36 <= n;
    for (const scx::Chunk& c : r.chunks) ok = ok && c.offset + c.length <= n;
    return ok;
  };
  for (size_t n = 0; n < full.size(); ++n) {
    const Bytes cut(full.begin(), full.begin() + ptrdiff_t(n));
    std::vector<scx::Resource> got = scx::Read(cut);
    ASSERT_LE(got.size(), list.size()) << n;
    for (size_t i = 0; i < got.size(); ++i) {
      // Cutting may shorten the list but not reorder it, so the entries left match the full list
      // from its start.
      EXPECT_EQ(got[i].name, list[i].name) << n;
      EXPECT_LE(got[i].end, n) << n;
      ASSERT_LE(got[i].chunks.size(), list[i].chunks.size()) << n;
      for (const scx::Chunk& c : got[i].chunks) EXPECT_LE(c.offset + c.length, n) << n;
    }
    bool all_inside = true;
    for (size_t i = 0; i < list.size(); ++i) {
      const scx::Resource& r = list[i];
      Bytes out;
      // The entry comes from the uncut file, so its offsets may point past the end of the cut one.
      // Data must succeed exactly when all it reads is still there.
      bool ok = scx::Data(cut, r, out);
      EXPECT_EQ(ok, inside(r, n)) << n << " " << i;
      if (ok) EXPECT_EQ(out, data[i]) << n;
      all_inside = all_inside && inside(r, n);

      // A new copy for each resource keeps one call's change from reaching the next check.
      Bytes changed = cut;
      // ReplaceInPlace needs the area up to the resource's end, while PatchData below needs the
      // header and each chunk, even though the patch starts at offset 0.
      if (r.end > n) EXPECT_FALSE(scx::ReplaceInPlace(changed, r, replacement)) << n;
      if (!inside(r, n)) EXPECT_FALSE(scx::PatchData(changed, r, 0, patch)) << n;
      if (r.end > n || !inside(r, n)) EXPECT_EQ(changed, cut) << n;
    }
    // Rebuild reads the whole list, so a single resource cut short is enough for an empty result.
    if (!all_inside) EXPECT_TRUE(scx::Rebuild(cut, list, {{1, &replacement}}).empty()) << n;
  }
}

}  // namespace
