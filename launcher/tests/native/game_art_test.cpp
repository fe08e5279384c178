// The games' own pictures over bytes written here from the layouts: DXT1 blocks, the third game's
// texture headers, the second game's XPR files, the fourth game's scene file with packed chunks
// and texture packs.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "art_writers.h"
#include "fix/game_art_decode.h"

using namespace art_test;

namespace {

// Source() hands out a view of bytes, not a copy, so the Memory must be a named object that
// outlives each use of the source and must not change its bytes meanwhile.
struct Memory {
  std::string bytes;
  xbe::MemorySource Source() const {
    return xbe::MemorySource(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }
};

// at counts pixels, not bytes: pixel 5 is read from bytes 20 to 23.
std::vector<uint8_t> Rgba(const unsigned char* p, size_t at) { return {p[4 * at], p[4 * at + 1], p[4 * at + 2], p[4 * at + 3]}; }

}  // namespace

TEST(GameArt, Dxt1ColoursAndModes) {
  struct Case {
    const char* what;
    std::string block;
    std::vector<std::vector<uint8_t>> colours;  // pixels 0..3 of the first row: indices 0, 1, 2, 3
  };
  // The index word 0xE4 is 11 10 01 00 in binary, read from the low bits, so the first four pixels
  // take indices 0, 1, 2 and 3. With c0 above c1, index 2 is two thirds of c0 and one third of c1:
  // red and blue give 2 x 255 / 3 = 170 and 85. Otherwise index 2 is the mean, 255 / 2 = 127
  // rounded down, and index 3 is black, here still with alpha 255.
  const Case cases[] = {
      {"four colours", Block(0xF800, 0x001F, 0xE4), {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
      {"truncated channels", Block(0x0821, 0x0000, 0xE4), {{8, 4, 8, 255}, {0, 0, 0, 255}, {5, 2, 5, 255}, {2, 1, 2, 255}}},
      {"three colours", Block(0x07E0, 0x07E0, 0xE4), {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 255}}},
      {"three colours, c0 below c1", Block(0x001F, 0xF800, 0xE4), {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 255}}},
  };
  for (const Case& c : cases) {
    unsigned char* px = nullptr;
    ASSERT_TRUE(DecodeDxt1(c.block, 4, 4, &px)) << c.what;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Rgba(px, i), c.colours[i]) << c.what << " index " << i;
    std::free(px);
  }
  // Pixel (x, y) takes the bits at 2 x (4y + x); blocks go row by row.
  std::string two = Block(0xF800, 0x001F, 1u << 2 * (4 * 3 + 2)) + Block(0x001F, 0xF800, 0);
  // The first block sets index 1 at bit 28 alone, which is x = 2, y = 3. In the 8-pixel-wide
  // output that is pixel 3 x 8 + 2 = 26, blue, while its left neighbour stays at index 0, red.
  // Pixel 4 is the first of the second block, whose c0 is blue.
  unsigned char* px = nullptr;
  ASSERT_TRUE(DecodeDxt1(two, 8, 4, &px));
  EXPECT_EQ(Rgba(px, 3 * 8 + 2), (std::vector<uint8_t>{0, 0, 255, 255}));
  EXPECT_EQ(Rgba(px, 3 * 8 + 1), (std::vector<uint8_t>{255, 0, 0, 255}));
  EXPECT_EQ(Rgba(px, 4), (std::vector<uint8_t>{0, 0, 255, 255}));
  std::free(px);
  px = nullptr;
  // Two blocks need 16 bytes. One byte fewer is refused with the pointer left null, so the caller
  // has nothing to free.
  EXPECT_FALSE(DecodeDxt1(two.substr(0, 15), 8, 4, &px));
  EXPECT_EQ(px, nullptr);
}

TEST(GameArt, ThirdAndSecondGamePictures) {
  // The list: 42 pictures, the second stills file without k = 3, pixels on 4 KiB boundaries.
  const std::vector<BffArtEntry> list = BffArtEntries();
  ASSERT_EQ(list.size(), 42u);
  // The skipped k = 3 still takes its place in the file, so the entry after k = 2 lies four
  // strides in, not three. 3968 + 128 is 4096 and the stride is 281 x 4096, which keeps the pixels
  // aligned.
  EXPECT_EQ(list[13].offset, 3968u + 4u * 1150976u);
  EXPECT_STREQ(list[13].file, "UI\\stills2.BFF");
  for (const BffArtEntry& e : list) EXPECT_EQ((e.offset + 128) % 4096, 0u);

  uint64_t offset = 0;
  std::string path;
  // The path holds a colon of its own, so only the colons before it may separate fields.
  ASSERT_TRUE(ParseEmbeddedPictureRef(EmbeddedPictureRef("saldris", 77, "C:\\games\\x.iso"), "saldris", &offset, &path));
  EXPECT_EQ(offset, 77u);
  EXPECT_EQ(path, "C:\\games\\x.iso");
  // The literal is split after \x02 because a hex escape takes every hex digit that follows, and
  // the b would become part of it.
  EXPECT_FALSE(ParseEmbeddedPictureRef("\x02" "bx:12:p", "saldris", &offset, &path));
  EXPECT_FALSE(ParseEmbeddedPictureRef("\x02" "saldris:12", "saldris", &offset, &path));

  struct Case {
    const char* what;
    std::string file;
    bool loads;
  };
  // Each pixel is stored blue, green, red and a fourth byte. The decoder has to swap the first and
  // third and put 255 in place of the fourth, so 1, 2, 3, 4 comes out as 3, 2, 1, 255.
  std::string bgr;
  for (int i = 0; i < 64 * 64; ++i) bgr += std::string{'\x01', '\x02', '\x03', '\x04'};
  // The refused sizes come with enough pixel data, so the size itself must be what fails: 2048 x
  // 2052 has its full 2,101,248 bytes, and width 66 has 32,768 where 16,896 would do. DXT1 at 64 x
  // 64 is 16 x 16 blocks of 8 bytes, exactly 2048.
  const Case cases[] = {
      {"32-bit", BffPicture(64, 64, 10, bgr), true},
      {"DXT1 64 x 64 in 2048 bytes", BffPicture(64, 64, 17, Dxt1Blocks(64, 64)), true},
      {"DXT1 one byte short", BffPicture(64, 64, 17, Dxt1Blocks(64, 64).substr(1)), false},
      {"2048 x 2052", BffPicture(2048, 2052, 17, std::string(2048 * 2052 / 2, '\0')), false},
      {"width not a multiple of 4", BffPicture(66, 64, 10, bgr + bgr), false},
      {"format 11", BffPicture(64, 64, 11, bgr), false},
      {"wrong magic", [&] { std::string f = BffPicture(64, 64, 10, bgr); f[0] = 0; return f; }(), false},
  };
  for (const Case& c : cases) {
    // The filler puts the picture at byte 1000, so a decoder that ignored its offset argument
    // would read z's as the header.
    Memory m{std::string(1000, 'z') + c.file};
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(DecodeBffPicture(m.Source(), 1000, &px, &w, &h), c.loads) << c.what;
    if (c.loads) {
      EXPECT_EQ(w, 64);
      EXPECT_EQ(h, 64);
    }
    if (px && std::string(c.what) == "32-bit") EXPECT_EQ(Rgba(px, 5), (std::vector<uint8_t>{3, 2, 1, 255}));
    // Refused cases arrive here with a null pointer, which free accepts.
    std::free(px);
  }

  // A row needs width x 4 bytes: 100 pixels take 400 of a 512-byte pitch, while 80 pixels need 320
  // and cannot fit in 256. The last case keeps the 64-byte header and 63 of the 64 rows.
  const Case xprs[] = {
      {"pitch padded", Xpr(100, 64, 512, 0x12), true},
      {"pitch exact", Xpr(64, 64, 256, 0x1E), true},
      {"pitch width x 4 - 64", Xpr(80, 64, 256, 0x12), false},
      {"swizzled format", Xpr(64, 64, 256, 0x06), false},
      {"header size 35", Xpr(64, 64, 256, 0x12, 35), false},
      {"rows missing", Xpr(64, 64, 256, 0x12).substr(0, 64 + 256 * 63), false},
  };
  for (const Case& c : xprs) {
    Memory m{c.file};
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(DecodeXprPicture(m.Source(), 0, &px, &w, &h), c.loads) << c.what;
    if (!c.loads) EXPECT_EQ(w, 0) << c.what;
    if (px && std::string(c.what) == "pitch padded") {
      EXPECT_EQ(w, 100);
      // Pixel 99 ends the first row and pixel 107 is x = 7 of the second. The output rows are
      // packed tight, so the decoder has to step 512 bytes in the file for each 400 it writes.
      EXPECT_EQ(Rgba(px, 99), (std::vector<uint8_t>{0x10, 0, 99, 255}));
      EXPECT_EQ(Rgba(px, 100 + 7), (std::vector<uint8_t>{0x10, 1, 7, 255}));  // the padding is skipped
    }
    std::free(px);
  }
}

TEST(GameArt, PackedChunksAndTexturePacks) {
  // Each token kind of the packed stream.
  struct Case {
    const char* what;
    std::string stream;
    uint32_t unpacked;
    const char* expected;  // nullptr: damaged
  };
  // Copies may overlap what they write: two bytes back after "ab" goes on as "abab". Backwards
  // copies read downwards: after "abcdefgh", 0x8005 starts at f and gives "fed". Output beyond the
  // stated size is cut off without an error, but a stream that ends before reaching that size is
  // damaged. The last size is 64 MiB plus one byte.
  const Case cases[] = {
      {"literal", Literal("abcdef"), 6, "abcdef"},
      {"forward copy repeating", Literal("ab") + Token(0x1002), 6, "ababab"},
      {"long copy", Literal("xy") + Token(0x7002) + std::string(1, '\x01'), 12, "xyxyxyxyxyxy"},
      {"byte run", Literal("q") + Token(0x9801), 5, "qqqqq"},
      {"byte run distance from bits 8-10", Literal("abcdefghi") + Token(0x9900), 12, "abcdefghiaaa"},
      {"backwards to the chunk start", Literal("abc") + Token(0x8003), 6, "abccba"},
      {"backwards copy", Literal("abcdefgh") + Token(0x8005), 11, "abcdefghfed"},
      {"cut at the size", Literal("abcdef"), 4, "abcd"},
      {"one token short", Literal("ab") + Token(0x1002), 8, nullptr},
      {"distance past the start", Literal("ab") + Token(0x1003), 6, nullptr},
      {"backwards below the chunk", Literal("abc") + Token(0x9003), 7, nullptr},
      {"literal past the end", Token(0x8805) + "abc", 5, nullptr},
      {"one byte", std::string(1, 'a'), 1, nullptr},
      {"above 64 MiB", Literal("a"), 67108865, nullptr},
  };
  for (const Case& c : cases) {
    Memory m{c.stream};
    // The unpacker appends, and distances count from the start of the chunk's own output. With
    // text already in the buffer, a copy reaching three back after "ab" would find the e of
    // "before" if the check used the whole buffer; it must be refused instead.
    std::string buffer = "before";
    const bool ok = UnpackSceneChunk(m.Source(), 0, c.stream.size(), c.unpacked, buffer);
    EXPECT_EQ(ok, c.expected != nullptr) << c.what;
    if (ok && c.expected) EXPECT_EQ(buffer, std::string("before") + c.expected) << c.what;
  }

  // The pack keeps known names once, DXT1 formats, sides 256..2048 in fours, data within TXDA.
  const std::string pixels = Dxt1Blocks(256, 256);
  // Formats 1 and 12 are both taken as DXT1. Of the seven entries, the second repeats a name, the
  // fourth has an unknown one, the fifth has another format, the sixth is 252 wide, and the last
  // starts one byte in, so its data would end one byte past the pixels.
  std::vector<ScenePicture> pictures;
  ReadSceneTexturePack(TexturePack({{"mainback", 0, 256, 256, 1},
                                    {"mainback", 0, 256, 256, 12},
                                    {"codebkgd", 0, 256, 256, 12},
                                    {"unknown", 0, 256, 256, 1},
                                    {"front1", 0, 256, 256, 5},
                                    {"front2", 0, 252, 256, 1},
                                    {"front3", 1, 256, 256, 1}},
                                   pixels),
                       pictures);
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].name, "mainback");
  EXPECT_EQ(pictures[1].name, "codebkgd");
  EXPECT_EQ(pictures[0].dxt1, pixels);
}

TEST(GameArt, SceneFilesAndTheirResources) {
  const std::string pixels = Dxt1Blocks(256, 256);
  const std::string pack1 = TexturePack({{"mainback", 0, 256, 256, 1}}, pixels);
  // This second mainback is valid by itself and has all its data, so only the name already found
  // in the first resource keeps it out. The width of 256 checked below shows which one stayed.
  const std::string pack2 = TexturePack({{"codebkgd", 0, 256, 256, 1}, {"mainback", 0, 512, 256, 1}}, pixels + pixels);
  // front1 is only in the resource that fails to unpack: its absence shows that a damaged resource
  // is dropped while the rest of the file is still read.
  const std::string damaged = Literals(TexturePack({{"front1", 0, 256, 256, 1}}, pixels));
  // Resource 1 plain, resource 2 packed in two chunks, resource 3 packed and damaged (one token
  // short), then a resource of another kind and a stray word.
  std::string scene = "junk" + Chunk(kHeader, "", kPackKind) + Chunk(kData, pack1) + Chunk(kHeader, "", kPackKind) +
                      Chunk(kPacked, Literals(pack2.substr(0, 5000)), 0, 5000) +
                      Chunk(kPacked, Literals(pack2.substr(5000)), 0, static_cast<uint32_t>(pack2.size() - 5000)) +
                      Chunk(kHeader, "", kPackKind) +
                      Chunk(kPacked, damaged.substr(0, damaged.size() - 2049), 0, static_cast<uint32_t>(damaged.size())) +
                      Chunk(kHeader, "", 0x12345678) + Chunk(kData, TexturePack({{"front2", 0, 256, 256, 1}}, pixels));
  // The second pack is cut at byte 5000, between two chunks, so codebkgd is found only if the
  // chunks of a resource are joined before the pack is read.
  Memory m{scene};
  std::vector<ScenePicture> pictures;
  ASSERT_TRUE(ReadScenePictures(m.Source(), 0, scene.size(), pictures));
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].name, "mainback");
  EXPECT_EQ(pictures[0].width, 256);
  EXPECT_EQ(pictures[1].name, "codebkgd");
  // A range past the source, or too small, finds nothing.
  pictures.clear();
  // Starting at 1 with the full length runs one byte past the end. The whole range is refused, not
  // shortened to what is there.
  EXPECT_FALSE(ReadScenePictures(m.Source(), 1, scene.size(), pictures));
  EXPECT_FALSE(ReadScenePictures(m.Source(), 0, 63, pictures));
}

TEST(GameArt, ASparseSceneFileOfLyingChunks) {
  // 512 MiB, mostly a hole: packed chunks of 8 MiB each claim 64 MiB unpacked.
  const auto path = std::filesystem::temp_directory_path() / ("scene_" + std::to_string(getpid()) + ".scx");
  const uint64_t total = 536870912, step = 8u << 20;
  {
    std::ofstream out(path, std::ios::binary);
    // 512 MiB in steps of 8 MiB makes 64 chunks. Only the first is preceded by a resource header,
    // so all of them belong to one resource and together claim 4 GiB.
    for (uint64_t at = 0; at + step <= total; at += step) {
      std::string c = at == 0 ? Chunk(kHeader, "", kPackKind) : std::string();
      std::string packed(64, '\0');
      std::memcpy(&packed[0], "COHS", 4);
      // The first chunk is shorter by the header chunk in front of it, so the next one still
      // begins exactly at 8 MiB.
      Put32(packed, 4, static_cast<uint32_t>(step - c.size()));
      Put32(packed, 16, kPacked);
      Put32(packed, 64, 67108864);
      packed += Literal("abc") + Token(0x1003);  // then zeros: copies of distance 0, refused
      c += packed;
      // Seeking past the end leaves a hole, so little of the 512 MiB is really written.
      out.seekp(static_cast<std::streamoff>(at));
      out.write(c.data(), static_cast<std::streamsize>(c.size()));
    }
  }
  // The stream is closed by the end of its block before this. Growing the file gives the last
  // chunk the full length its header states.
  std::filesystem::resize_file(path, total);
  xbe::FileSource file(path);
  ASSERT_TRUE(file.IsOpen());
  std::vector<ScenePicture> pictures;
  EXPECT_FALSE(ReadScenePictures(file, 0, total, pictures));
  EXPECT_FALSE(ReadScenePictures(file, 0, total + 1, pictures));
  // This is the peak of the whole process, earlier tests included, so it is printed for a reader
  // and not compared with a limit.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak memory after the 512 MiB scene file: %ld KiB\n", u.ru_maxrss);
  std::filesystem::remove(path);
}
