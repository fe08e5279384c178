// Writes the seed corpora of the launcher's disc-image and certificate fuzz targets: small disc
// partitions and console executables of each game kind.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image_writer.h"
#include "test_executable.h"

namespace {

// The stream's state goes unchecked, so a path that cannot be written leaves no seed file and no
// error.
void Save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root / "disc");
  std::filesystem::create_directories(root / "xbe");
  // The loop pairs these with region bits 1, 2, 4, 1 and 2, from 1u << (n % 3), so both vary
  // across the seeds.
  const uint32_t ids[] = {0x7A3C0104, 0x7A3C0103, 0x7A3C0102, 0x7A3C0101, 0x12345678};
  int n = 0;
  for (uint32_t id : ids) {
    std::vector<uint8_t> xbe = TestExecutable(id, 1u << (n % 3), u"Seed title");
    Save(root / "xbe" / ("seed" + std::to_string(n) + ".xbe"), xbe);
    // The disc image carries the very executable saved beside it, so seedN.img and seedN.xbe
    // describe one game; the last id alone gets a Worlds file too.
    std::vector<title::DiscFile> files = {{"default.xbe", xbe}, {"media\\sub\\file.bin", {1, 2, 3, 4}}};
    if (id == 0x12345678) files.push_back({"Worlds\\a.bfa", {9}});
    Save(root / "disc" / ("seed" + std::to_string(n) + ".img"), title::WriteDiscPartition(files));
    ++n;
  }
  return 0;
}
