// The cost of making the hero swap's files, against one read of the same files' resource lists
// in the same run: the whole build (the level, both hero files, the character select and the
// HUD) and the bone map alone, on synthetic files of a few MiB.
//   cmake --build build/x64 --target quennet_bench && tools/wine-run.sh build/x64/bin/quennet_bench.exe
#include <array>
#include <cstdio>
#include <map>

#include "bench_clock.h"
#include "quennet/quennet_selvane.h"
#include "quennet_scenes.h"

namespace {

using namespace quennet_scenes;
namespace sv = quennet::selvane;

constexpr int kScale = 20;  // 40,000 vertices a figure and 20 pictures of 256 x 256 a pack
std::map<std::string, Bytes> g_disc;

// Stands in for the disc: the path must match a key of g_disc exactly, case included. A missing
// path clears the buffer and returns false, so nothing of an earlier read is left in it.
bool ReadDisc(const std::string& path, Bytes& bytes) {
  const auto f = g_disc.find(path);
  if (f == g_disc.end()) return bytes.clear(), false;
  bytes = f->second;
  return true;
}

}  // namespace

int main() {
  // The fourth argument of HeroFile is spare room. The character select gets 100,000 zero bytes
  // after each given resource, because that file is changed in place and must hold her pictures;
  // the two hero files are written anew and get 0.
  g_disc = {{"d:\\Data\\Game\\qlm\\qlm02.scx", Level(kScale)},
            {"d:\\Data\\Player\\Char_Dzq.scx", HeroFile("DZQ", true, true, 0, kScale)},
            {"d:\\Data\\Player\\Foll_Dzq.scx", HeroFile("DZQ", true, true, 0, kScale)},
            {"d:\\Data\\Game\\Dad\\cas03.scx", HeroFile("DZQx", true, false, 100000, kScale)},
            {"d:\\Data\\Game\\GlobScen.scx", HudFile()}};
  size_t total = 0;
  for (const auto& [path, bytes] : g_disc) total += bytes.size();

  // Results are added to a volatile, so the compiler cannot drop the measured calls as unused
  // work.
  volatile size_t sink = 0;
  const double read = bench::SecondsPerCall(
      [&] {
        for (const auto& [path, bytes] : g_disc) sink = sink + quennet::scx::Read(bytes).size();
      },
      5);
  const double build = bench::SecondsPerCall(
      [&] {
        // The files come through ReadDisc, so the copies it makes out of the map are part of this
        // time.
        const sv::Files f = sv::BuildAll(&ReadDisc);
        sink = sink + (f.hero ? 1 : 0) + (f.follower ? 1 : 0) + (f.menu ? 1 : 0) + (f.hud ? 1 : 0);
      },
      3);
  sv::Pieces her;
  std::string message;
  // The measurements from here on need her pieces, so without them the run ends with exit code 1
  // before a figure is printed.
  if (!sv::FindPieces(g_disc["d:\\Data\\Game\\qlm\\qlm02.scx"], her, message)) {
    std::printf("her pieces were not found: %s\n", message.c_str());
    return 1;
  }
  const Bytes rig = Rig(kHisRig, HisBones()), mesh = Mesh("DZQ", kHisRig, {HisBody(kScale)});
  std::array<int, 256> map;
  const double bones = bench::SecondsPerCall([&] { sink = sink + sv::BoneMap(her, rig, mesh, map, message); }, 5);
  // The files are looked up once here, which keeps the map searches out of the timed calls.
  const Bytes& level = g_disc["d:\\Data\\Game\\qlm\\qlm02.scx"];
  const Bytes& hero_file = g_disc["d:\\Data\\Player\\Char_Dzq.scx"];
  const Bytes& menu = g_disc["d:\\Data\\Game\\Dad\\cas03.scx"];
  const Bytes& hud = g_disc["d:\\Data\\Game\\GlobScen.scx"];
  Bytes out;
  const double find = bench::SecondsPerCall([&] {
    sv::Pieces p;
    sink = sink + sv::FindPieces(level, p, message);
  });
  const double hero = bench::SecondsPerCall([&] { sink = sink + sv::BuildHero(hero_file, her, out, message); });
  const double inplace = bench::SecondsPerCall([&] {
    // BuildMenu changes the bytes it is given, so a repeat would start from a finished file. A
    // fresh copy avoids that, and its cost is in the result, as with the HUD file below.
    Bytes m = menu;
    sink = sink + sv::BuildMenu(m, her, message);
  });
  const double face = bench::SecondsPerCall([&] {
    Bytes h = hud;
    sink = sink + sv::BuildPortrait(h, her, message);
  });
  std::printf("files                   %8.2f MiB\n", double(total) / (1 << 20));
  std::printf("scx::Read of the files  %8.2f ms\n", read * 1e3);
  std::printf("whole build             %8.2f ms  (%.1fx the read)\n", build * 1e3, build / read);
  std::printf("  her pieces found      %8.2f ms\n", find * 1e3);
  std::printf("  one hero file         %8.2f ms\n", hero * 1e3);
  std::printf("  the character select  %8.2f ms  (packing her pictures into his room)\n", inplace * 1e3);
  std::printf("  the HUD face          %8.2f ms\n", face * 1e3);
  std::printf("BoneMap                 %8.2f ms  (%.1fx the read)\n", bones * 1e3, bones / read);
  return 0;
}
