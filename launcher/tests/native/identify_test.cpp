// Identification over byte sources: locations, certificates at a base offset, and disc images
// at each partition start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image_writer.h"
#include "kernel/disc.h"
#include "shell/identify.h"
#include "test_executable.h"

namespace {

// An image that holds partitions' bytes at their start offsets and zeros elsewhere.
class SparseImage final : public xbe::Source {
 public:
  // The defaults of size_ and pieces_ are in place before this body runs, so Add can grow them
  // from here.
  SparseImage(std::vector<uint8_t> partition, uint64_t start) { Add(std::move(partition), start); }
  void Add(std::vector<uint8_t> partition, uint64_t start) {
    // The size is taken before the move below, which would leave partition empty. The image ends
    // where its furthest piece ends, in whatever order pieces are added.
    size_ = std::max(size_, start + partition.size());
    pieces_.push_back({start, std::move(partition)});
  }
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* out, size_t size) const override {
    if (!Holds(offset, size)) return false;
    auto* o = static_cast<uint8_t*>(out);
    // Zeros go in first, so gaps between pieces read as 0 and the loop copies over them. A read
    // may straddle the edge of a piece: with 4 bytes held at 10, reading 4 from 8 gives two zeros,
    // then bytes[0] and bytes[1].
    std::memset(o, 0, size);
    for (const auto& [start, bytes] : pieces_) {
      for (size_t i = 0; i < size; ++i) {
        uint64_t at = offset + i;
        if (at >= start && at < start + bytes.size()) o[i] = bytes[at - start];
      }
    }
    return true;
  }

 private:
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> pieces_;
  uint64_t size_ = 0;
};

}  // namespace

// Trailing separators of either kind are dropped, and a last component equal to default.xbe, in
// upper or lower case, goes together with the separator before it. That is why "C:\default.xbe"
// gives "C:" while "C:\" keeps its backslash.
TEST(Identify, LocationOfAPath) {
  struct Case { const char* path; const char* location; } cases[] = {
      {"C:\\Games\\Saldris\\", "C:\\Games\\Saldris"},
      {"C:\\Games\\Saldris\\\\//", "C:\\Games\\Saldris"},
      {"C:\\Games\\Saldris\\default.xbe", "C:\\Games\\Saldris"},
      {"C:\\Games\\Saldris\\DEFAULT.XBE", "C:\\Games\\Saldris"},
      {"C:\\Games\\Saldris\\default.xbe.bak", "C:\\Games\\Saldris\\default.xbe.bak"},
      {"C:\\", "C:\\"},  // three characters or fewer are not trimmed
      {"D:/", "D:/"},
      {"C:\\default.xbe", "C:"},
      {"default.xbe", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(GameLocationForPath(c.path), c.location) << c.path;
}

TEST(Identify, CertificateAtABase) {
  std::vector<uint8_t> xbe = TestExecutable(0x7A3C0102, 4, u"Belmark \u00e9");
  // The filler puts the executable at 100, so a read from 0 meets 0xEE bytes instead of a header
  // and has to fail.
  std::vector<uint8_t> file(100, 0xEE);
  file.insert(file.end(), xbe.begin(), xbe.end());
  xbe::MemorySource source(file);
  uint32_t id = 0, regions = 0;
  std::string title;
  EXPECT_FALSE(ReadXbeCertificate(XbeReader{&source, 0}, 0, &id, &title, &regions));
  // The reader's base and the offset are added: 60 + 40 = 100, where the executable starts.
  EXPECT_TRUE(ReadXbeCertificate(XbeReader{&source, 60}, 40, &id, &title, &regions));
  EXPECT_EQ(id, 0x7A3C0102u);
  EXPECT_EQ(regions, 4u);
  // The title is stored as UTF-16 and comes back as UTF-8, so U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ(title, "Belmark \xC3\xA9");
  EXPECT_FALSE(ReadXbeCertificate(XbeReader{nullptr, 0}, 0, &id, &title, &regions));
  // The largest 64-bit value plus 101 wraps round to 100, exactly where the executable starts. A
  // plain sum would succeed here, so the overflow has to be noticed.
  EXPECT_FALSE(ReadXbeCertificate(XbeReader{&source, ~uint64_t{0}}, 101, &id, &title, &regions));
}

TEST(Identify, DiscImageAtEachPartitionStart) {
  struct Case { uint32_t id; uint32_t regions; GameKind kind; } kinds[] = {
      {0x7A3C0104, 1, kKindQuennetXbox}, {0x7A3C0103, 2, kKindSaldrisXbox},
      {0x7A3C0102, 4, kKindBelmarkXbox}, {0x7A3C0101, 6, kKindOlvornXbox}};
  int i = 0;
  for (uint64_t start : xbe::kPartitionStarts) {
    // One row is used up for each start, so kinds needs at least as many rows as kPartitionStarts
    // has values.
    const Case& c = kinds[i++];
    std::vector<title::DiscFile> files = {{"default.xbe", TestExecutable(c.id, c.regions)},
                                          {"media\\intro.bin", {1, 2, 3}}};
    SparseImage image(title::WriteDiscPartition(files), start);
    GameEntry e;
    EXPECT_EQ(IdentifyDiscImage(image, e), c.kind) << std::hex << start;
    EXPECT_EQ(e.titleId, c.id);
    EXPECT_EQ(e.regionFlags, c.regions);
    EXPECT_EQ(e.title, "Test Title");
    uint64_t offset = 0;
    uint32_t size = 0;
    // Names match without regard to case. The offset found counts from the start of the image, not
    // of the partition, since it goes straight to image.Read below.
    ASSERT_TRUE(xbe::FindFileInDiscImage(image, "MEDIA\\Intro.bin", offset, size));
    EXPECT_EQ(size, 3u);
    uint8_t data[3];
    ASSERT_TRUE(image.Read(offset, data, 3));
    EXPECT_EQ(data[2], 3);
    // A folder is not found as a file, and a file cannot serve as a folder in a longer path.
    EXPECT_FALSE(xbe::FindFileInDiscImage(image, "media", offset, size));
    EXPECT_FALSE(xbe::FindFileInDiscImage(image, "default.xbe\\x", offset, size));
  }
}

TEST(Identify, UnknownTitlesAndWorlds) {
  std::vector<title::DiscFile> worlds = {{"default.xbe", TestExecutable(0x11112222, 1, u"Other")},
                                         {"Worlds\\w1.bfa", {7}}};
  GameEntry e;
  SparseImage withWorlds(title::WriteDiscPartition(worlds), 0);
  EXPECT_EQ(IdentifyDiscImage(withWorlds, e), kKindSaldrisXbox);
  EXPECT_EQ(e.titleId, 0x11112222u);  // an unknown title keeps what the certificate said
  EXPECT_EQ(e.title, "Other");
  GameEntry u;
  SparseImage unknown(title::WriteDiscPartition({{"default.xbe", TestExecutable(0x11112222, 1)}}), 0);
  EXPECT_EQ(IdentifyDiscImage(unknown, u), kKindNone);
  EXPECT_EQ(u.titleId, 0x11112222u);
  // A damaged executable with Worlds beside it is still the third game.
  std::vector<uint8_t> broken = TestExecutable(0x7A3C0104, 1);
  // Overwriting the first four bytes makes the certificate unreadable, so titleId stays 0 and the
  // worlds entry decides; its lower case is accepted too.
  std::memcpy(broken.data(), "XBEX", 4);
  GameEntry b;
  SparseImage damaged(title::WriteDiscPartition({{"default.xbe", broken}, {"worlds", {}}}), 0);
  EXPECT_EQ(IdentifyDiscImage(damaged, b), kKindSaldrisXbox);
  EXPECT_EQ(b.titleId, 0u);
  // No volume descriptor at any start.
  std::vector<uint8_t> nothing(0x20000, 0);
  xbe::MemorySource empty(nothing);
  GameEntry n;
  EXPECT_EQ(IdentifyDiscImage(empty, n), kKindNone);
}

TEST(Identify, FirstPartitionWithTheExecutableDecides) {
  // A descriptor at 0 whose root lacks the executable, and the game at 0x18300000: the second is read.
  std::vector<uint8_t> first = title::WriteDiscPartition({{"readme.txt", {1}}});
  std::vector<uint8_t> second = title::WriteDiscPartition({{"default.xbe", TestExecutable(0x7A3C0101, 1)}});
  SparseImage image(first, 0);
  image.Add(second, 0x18300000);
  GameEntry e;
  // Stopping at the first partition with a volume would give kKindNone; the search has to go on
  // until a root holds the executable.
  EXPECT_EQ(IdentifyDiscImage(image, e), kKindOlvornXbox);
}
