// The games' own pictures under Wine: the lists of a folder copy and of a disc image, and the
// loaders over the files they name (paths with a drive letter's ":").
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fix/game_art.h"
#include "image_writer.h"
#include "native/art_writers.h"

using namespace art_test;

namespace {

// The running program's folder, with no backslash at its end, so callers add "\\name" themselves.
// The test files land beside the executable.
std::string Here() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p = path;
  return p.substr(0, p.find_last_of('\\'));
}

// Makes each parent folder before the file. The search starts at index 3, past a drive root such
// as "C:\", and a folder that is already there just makes CreateDirectoryA fail, which is ignored.
// The stream is a temporary, so the file is flushed and closed before the caller reads it back.
void WriteFile(const std::string& path, const std::string& bytes) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Options() {
  std::string bgr;
  // A braced list keeps the fourth, zero byte, where a string literal appended as text would stop
  // before it. 64 x 64 pixels of 4 bytes make 16,384 bytes.
  for (int i = 0; i < 64 * 64; ++i) bgr += std::string{'\x30', '\x20', '\x10', '\x00'};
  return std::string(3968, '\0') + BffPicture(64, 64, 10, bgr);
}

title::DiscFile Disc(const std::string& path, const std::string& bytes) {
  return {path, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

}  // namespace

TEST(GameArtFiles, ThirdGameFolderAndImage) {
  const std::string folder = Here() + "\\saldris_art";
  // These four hold no picture, yet they count towards the 32 references below: listing goes by
  // the files present, and the bad content only shows at loading.
  for (const char* f : {"stills1", "stills2", "stills4", "mainmenu"})
    WriteFile(folder + "\\UI\\" + f + ".BFF", std::string(5000, 'x'));
  WriteFile(folder + "\\UI\\options.BFF", Options());
  std::vector<std::string> refs;
  ListBffArtPictures(folder, refs);
  // Stops the test here on a wrong count, since refs[0] and refs.back() would be invalid on an
  // empty list.
  ASSERT_EQ(refs.size(), 32u) << "stills3 missing: 42 - 10";
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  EXPECT_FALSE(LoadBffArtPicture(refs[0], &px, &w, &h)) << "a wrong magic";
  ASSERT_TRUE(LoadBffArtPicture(refs.back(), &px, &w, &h));
  EXPECT_EQ(w, 64);
  // The file stores blue, green, red (0x30, 0x20, 0x10) and the loader returns red first, so the
  // outer two bytes trade places.
  EXPECT_EQ(px[0], 0x10);
  EXPECT_EQ(px[2], 0x30);
  std::free(px);
  EXPECT_FALSE(LoadXprArtPicture(refs.back(), &px, &w, &h)) << "another game's reference";

  const std::string image = Here() + "\\saldris_art.iso";
  ASSERT_TRUE(title::WriteDiscImage(image, {Disc("UI\\options.BFF", Options())}, 0x18300000ull));
  refs.clear();
  ListBffArtPictures(image, refs);
  ASSERT_EQ(refs.size(), 1u);
  // The image's path has a colon of its own after the drive letter, so a reference holds more than
  // one; the load below proves it is still taken apart correctly.
  EXPECT_NE(refs[0].find(":" + image), std::string::npos);
  px = nullptr;
  ASSERT_TRUE(LoadBffArtPicture(refs[0], &px, &w, &h));
  EXPECT_EQ(px[1], 0x20);
  std::free(px);
}

TEST(GameArtFiles, SecondGameAndTheSceneFile) {
  const std::string folder = Here() + "\\belmark_art";
  WriteFile(folder + "\\XboxMedia\\menus\\load_game_menu\\load_menu_background.xpr", Xpr(100, 64, 512, 0x12));
  std::vector<std::string> refs;
  ListXprArtPictures(folder, refs);
  ASSERT_EQ(refs.size(), 1u);
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  ASSERT_TRUE(LoadXprArtPicture(refs[0], &px, &w, &h));
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 64);
  std::free(px);

  const std::string pixels = Dxt1Blocks(256, 256);
  // The packed chunk also carries the unpacked size, so both TexturePack calls need the same
  // arguments.
  const std::string scene = Chunk(kHeader, "", kPackKind) +
                            Chunk(kPacked, Literals(TexturePack({{"mainback", 0, 256, 256, 1}}, pixels)), 0,
                                  static_cast<uint32_t>(TexturePack({{"mainback", 0, 256, 256, 1}}, pixels).size()));
  // A PC folder holding only the console's file name, and a disc image.
  const std::string pc = Here() + "\\quennet_art";
  WriteFile(pc + "\\Data\\Game\\dad\\cas03.scx", scene);
  std::vector<ScenePicture> pictures;
  ASSERT_TRUE(ListFrontScenePictures(pc, pictures));
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0].name, "mainback");
  ASSERT_TRUE(DecodeDxt1(pictures[0].dxt1, 256, 256, &px));
  std::free(px);
  const std::string image = Here() + "\\quennet_art.iso";
  ASSERT_TRUE(title::WriteDiscImage(image, {Disc("Data\\Game\\dad\\cas03.scx", scene)}));
  // Emptied so that the folder's picture can't be mistaken for the image's.
  pictures.clear();
  EXPECT_TRUE(ListFrontScenePictures(image, pictures));
  pictures.clear();
  EXPECT_FALSE(ListFrontScenePictures(Here() + "\\nowhere", pictures));
}
