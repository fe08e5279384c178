#pragma once
// Selvane in Dathen's place: the four scene files rebuilt from the disc's own (his hero file, his
// co-op file, the character select and the HUD), and the shelf that serves them to the guest once
// they are made. The builders work on whole files in memory and change nothing on failure.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quennet/scx.h"

namespace quennet::selvane {

using Bytes = scx::Bytes;
using File = std::shared_ptr<const Bytes>;

// Her parts, from the level file that holds her.
struct Pieces {
  Bytes textures;
  Bytes mesh;
  Bytes rig;
};

// The character-select file, read and served under this one name.
inline constexpr char kMenuFile[] = "cas03.scx";

bool FindPieces(const Bytes& level, Pieces& pieces, std::string& message);
// Her bone indices mapped to his (-1: none), or false with the message.
bool BoneMap(const Pieces& her, const Bytes& his_rig, const Bytes& his_mesh, std::array<int, 256>& map,
             std::string& message);
// Event data with the quiet voice: "audio: play" events of arguments 0, 2 become 0, 8.
bool QuietVoice(Bytes& events);
// The target mesh with the named parts of the source copied in; empty on failure.
Bytes AddParts(const Bytes& target, const Bytes& source, const std::vector<std::string>& names);
// A hero file rebuilt with her figure on his rig. True with a non-empty message when his bow
// could not be added.
bool BuildHero(const Bytes& file, const Pieces& pieces, Bytes& out, std::string& message);
// The character select, changed in place (it keeps its layout).
bool BuildMenu(Bytes& file, const Pieces& pieces, std::string& message);
// The HUD file with his face patched with one made from her texture.
bool BuildPortrait(Bytes& file, const Pieces& pieces, std::string& message);

// The four files as the builder publishes them (null: the disc's file).
struct Files {
  File hero, follower, menu, hud;
};

// Where the builder leaves the files and guest threads wait for them.
class Shelf {
 public:
  void Publish(const Files& files);
  // The file for a lower-case guest path: null at once for any other file, otherwise the built
  // file (or null) once published. Waiting longer than `bound` gives null with a log line.
  File Serve(const std::string& path, std::chrono::milliseconds bound);
  // The published files, and whether they are.
  bool Done(Files& files);

 private:
  std::mutex lock_;
  std::condition_variable built_;
  bool done_ = false;
  Files files_;
};

// Reads the disc's files through `read` (a guest path and the bytes) and builds the four.
using Reader = bool (*)(const std::string& path, Bytes& bytes);
Files BuildAll(Reader read);

}  // namespace quennet::selvane
