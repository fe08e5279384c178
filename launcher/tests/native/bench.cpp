// Figures of the launcher's pure logic (not run by the test suite):
//   build/native/bin/launcher_bench
// JSON parse of a settings description, identification of a disc image with a large root
// directory, reading a long games list, and composing the fix's settings files.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fix/fix_ini_text.h"
#include "image_writer.h"
#include "json/json.h"
#include "kernel/disc.h"
#include "shell/games_list_text.h"
#include "shell/identify.h"

namespace {

// The steady clock never steps back, so a change of the system time during a run can't distort a
// figure. The result is in seconds; callers scale it to milliseconds themselves.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Description(int settings) {
  std::string t = "{\"port\": \"SaldrisPort\", \"settings\": [";
  for (int i = 0; i < settings; ++i) {
    if (i) t += ",";
    t += "{\"section\": \"graphics\", \"key\": \"setting_" + std::to_string(i) +
         "\", \"type\": \"choice\", \"label\": \"A setting \\u00e9\", \"help\": \"Some help text that explains it.\", "
         "\"default\": \"\\\"one\\\"\", \"min\": 0, \"max\": 1.5e3, \"choices\": [\"one\", \"two\", \"three\"], "
         "\"choice_labels\": [\"One\", \"Two\", \"Three\"]}";
  }
  return t + "], \"presets\": []}";
}

}  // namespace

int main() {
  {
    std::string doc = Description(300);
    const int rounds = 200;
    auto start = std::chrono::steady_clock::now();
    size_t members = 0;
    for (int i = 0; i < rounds; ++i) {
      JsonReader r(doc);
      JsonValue v = JsonValue::Parse(r, 0);
      // The sum is printed at the end, so the compiler can't drop the parse as unused work; a
      // failed read shows up in it too.
      members += v.members.size() + r.failed;
    }
    double s = Seconds(start);
    std::printf("json: %zu-byte description, %.3f ms per parse, %.1f MB/s (%zu)\n", doc.size(), 1000 * s / rounds,
                doc.size() * rounds / s / 1e6, members);
  }
  {
    // One 512-byte default.xbe among 20,000 one-byte files: the directory has 20,001 entries while
    // the file data stays small.
    std::vector<title::DiscFile> files = {{"default.xbe", std::vector<uint8_t>(512, 1)}};
    for (int i = 0; i < 20000; ++i) files.push_back({"file" + std::to_string(i) + ".bin", {1}});
    std::vector<uint8_t> image = title::WriteDiscPartition(files);
    xbe::MemorySource source(image);
    const int rounds = 20;
    auto start = std::chrono::steady_clock::now();
    int kinds = 0;
    for (int i = 0; i < rounds; ++i) {
      // A new entry each round, so nothing found in one round carries over to the next.
      GameEntry e;
      kinds += IdentifyDiscImage(source, e);
    }
    double s = Seconds(start);
    std::printf("disc: root of %zu entries, %.2f ms per identification (%d)\n", files.size(), 1000 * s / rounds,
                kinds);
  }
  {
    std::string text = "[Games]\r\n";
    for (int i = 0; i < 2000; ++i) text += "Game = saldris-xbox|C:\\Games\\Copy " + std::to_string(i) + "\r\n";
    GameListSources sources;
    // Both callbacks answer from memory, which keeps the disk out of the figure: what is timed is
    // the text work on 2000 distinct locations.
    sources.identify = [](const std::string& location, GameEntry* e) {
      *e = GameEntry{};
      e->location = location;
      e->kind = kKindSaldrisXbox;
      return e->kind;
    };
    sources.rootExists = [](const std::string&) { return true; };
    auto start = std::chrono::steady_clock::now();
    std::vector<std::string> kept;
    // Parsing fills `kept`, which composing then needs, so the two run in this order and share one
    // timing.
    std::vector<GameEntry> games = ParseGameList(text, sources, &kept);
    std::string out = ComposeGameListFile(text, games, kept);
    std::printf("games list: %zu entries read and written in %.2f ms (%zu bytes)\n", games.size(),
                1000 * Seconds(start), out.size());
  }
  {
    // A user's QuennetFix.ini with comments and 200 mods, rewritten as a save does; the baseline is
    // one pass over the same bytes counting its lines.
    std::string old = "; my notes\r\n[Graphics]\r\nMSAA = 2\r\nMyKey=1\r\n[Mods]\r\n";
    for (int i = 0; i < 200; ++i) old += "Mod" + std::to_string(i) + ".dll=1\r\n";
    FixSettings settings;
    const int rounds = 2000;
    auto start = std::chrono::steady_clock::now();
    size_t lines = 0;
    for (int i = 0; i < rounds; ++i) {
      // The text has 5 lines before its 200 mods, so 2000 rounds count 410,000 line ends.
      for (char c : old) lines += c == '\n';
    }
    // Taken before `start` is set again for the second measurement.
    double baseline = Seconds(start) / rounds;
    start = std::chrono::steady_clock::now();
    size_t bytes = 0;
    for (int i = 0; i < rounds; ++i) {
      bytes += ComposeFixIni(old, settings, false, nullptr).size();
      // The edit changes `game` in place, so each round starts from a fresh template; otherwise
      // later rounds would edit text that already holds the settings.
      std::string game = QuennetIniTemplate();
      EditQuennetIniText(game, settings, true);
      bytes += game.size();
    }
    double s = Seconds(start) / rounds;
    // The share is of 1/60 s: 1 ms would print as 6.0%.
    std::printf("fix settings: QuennetFix.ini (%zu bytes) and Quennet.ini composed in %.3f ms, %.1f%% of a 60 Hz "
                "frame; baseline line count %.4f ms (%zu, %zu)\n",
                old.size(), 1000 * s, 100 * s / (1.0 / 60), 1000 * baseline, lines, bytes);
  }
  return 0;
}
