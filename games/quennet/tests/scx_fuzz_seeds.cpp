// Writes the scene-file fuzzer's seeds into the folder given: scene files of every chunk kind, a
// texture pack, a mesh, a skeleton and a packed stream, all from the tests' own writer.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "quennet/scx.h"
#include "scx_writer.h"

using scxtest::Bytes;

namespace {

void Save(const std::filesystem::path& dir, const char* name, const Bytes& b) {
  std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

// The folder is the sole argument, and any other count ends the run with exit code 2 before a file
// is made.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  // The three levels of the pack below end at bytes 32, 144 and 176 of this area, so its 256 bytes
  // hold them all.
  Bytes area(256);
  for (size_t i = 0; i < area.size(); ++i) area[i] = uint8_t(i * 13);
  const Bytes pack = scxtest::WritePack(
      {{"dathmapb", 8, 8, 12, {{0, 32}, {128, 16}}}, {"selamapc", 4, 4, 14, {{160, 16}}}}, area, 4, 3);
  Bytes mesh = scxtest::WriteMesh({4, 2});
  Bytes skeleton(200, 0x5A);
  // The six 20-byte records fill bytes 10 to 129, so a reader has to find the run inside the 0x5A
  // filler.
  for (int i = 0; i < 6; ++i) scxtest::PutBone(skeleton, 10 + 20 * i, 0x100 + i, i);
  const Bytes text = scxtest::Text("the hero passed the ashen gate and the hall of stone, the hero passed the gate");

  scxtest::SceneWriter w;
  w.Header("frst");
  w.Raw(scxtest::Text("first"));
  w.Header("txfs", uint32_t(pack.size()));
  // One resource in two chunks, the first 200 bytes plain and the rest packed, under a header that
  // gives the size of both. The pack's data area starts at 32 + 2 * 80 + 4 = 196, so the cut falls
  // between its marker and its length.
  w.Raw(Bytes(pack.begin(), pack.begin() + 200));
  w.Packed(quennet::scx::Pack(Bytes(pack.begin() + 200, pack.end())), uint32_t(pack.size() - 200));
  w.Skipped("PADD", 4, 16);
  w.Header("scbm");
  w.Raw(mesh);
  w.Skipped("CTRL", 24, 24);
  w.Header("rcb ");
  w.Packed(quennet::scx::Pack(skeleton), uint32_t(skeleton.size()));
  w.Skipped("STOC", 0, 16);
  w.Header("last");
  w.Raw(text);
  Save(dir, "scene.scw", w.file);

  scxtest::SceneWriter f;  // a FILL chunk and zero words between resources
  f.Header("abcd", 5);
  f.Raw(scxtest::Text("12345678"));
  f.Zeros(8);
  f.Header("efgh");
  f.Packed(quennet::scx::Pack(text), uint32_t(text.size()));
  f.Skipped("FILL", 8, 16);
  Save(dir, "fill.scw", f.file);

  Save(dir, "pack.txx", pack);
  Save(dir, "mesh.obx", mesh);
  Save(dir, "skeleton.rcb", skeleton);
  // The text's 78 bytes fit the first of these two size bytes; a text over 255 would need the
  // second one too.
  Bytes stream = {uint8_t(text.size()), 0};
  const Bytes packed = quennet::scx::Pack(text);
  stream.insert(stream.end(), packed.begin(), packed.end());
  Save(dir, "stream.bin", stream);
  return 0;
}
