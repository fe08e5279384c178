// The limiter's pacing in the stand-in game: 600 frames of the game's frame function (no
// device, and V-Sync off, so only the limiter sets the pace) at 60, 144 and 240 fps, with the default spin of
// 1000 us and without spinning. Prints the frame intervals' mean, spread and p99, the frames off
// by more than 2 ms, and the process's processor time per frame. Run:
//   WINEDLLOVERRIDES="d3d8,dinput8=n,b" tools/wine-run.sh build/x86/bin/fix_limiter_bench.exe
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>

#include "game_run.h"

int main() {
  constexpr int kFrames = 600;
  std::printf("%-6s %-6s %10s %10s %10s %10s %8s %12s\n", "fps", "spin", "mean ms", "sd ms", "p99 ms", "max ms",
              "off>2ms", "cpu us/frame");
  for (int fps : {60, 144, 240}) {
    for (int spin : {1000, 0}) {
      std::string ini = "[Graphics]\r\nRenderer=native\r\nVSync=0\r\n[Frame]\r\nTargetFPS=" + std::to_string(fps) +
                        "\r\nSpinMicroseconds=" + std::to_string(spin) + "\r\n";
      std::string play = "Frames=" + std::to_string(kFrames) + "\r\n";
      GameRun run = Prepare(L"limiter_bench", StandInOptions{}, ini.c_str(), play.c_str());
      Start(run);
      std::vector<double> ms;
      std::stringstream times(run.Played("frames.us"));
      for (std::string t; std::getline(times, t, ',');) ms.push_back(std::atof(t.c_str()) / 1000.0);
      if (ms.size() < 10) {
        std::printf("%-6d %-6d no frames (%s)\n", fps, spin, run.Played("frames.us").c_str());
        continue;
      }
      double expected = 1000.0 / fps;
      double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / ms.size();
      double var = 0;
      for (double v : ms) var += (v - mean) * (v - mean);
      int off = static_cast<int>(std::count_if(ms.begin(), ms.end(), [&](double v) { return std::fabs(v - expected) > 2.0; }));
      std::vector<double> sorted = ms;
      std::sort(sorted.begin(), sorted.end());
      double p99 = sorted[std::min(sorted.size() * 99 / 100, sorted.size() - 1)];
      std::printf("%-6d %-6d %10.3f %10.3f %10.3f %10.3f %8d %12.1f\n", fps, spin, mean, std::sqrt(var / ms.size()), p99,
                  sorted.back(), off, static_cast<double>(run.PlayedNumber("frames.cpu.us")) / kFrames);
    }
  }
  return 0;
}
