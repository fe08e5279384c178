// The menu music player under Wine with SDL's disk audio driver, which writes what it plays to a
// file: the output's frames are the clock. A request plays once it has settled for 300 ms and
// fades in over 1.2 s, two quick requests decode only the second, and music switched off fades
// out in 0.6 s. The game files are written here: constant Xbox ADPCM (every code 0 keeps the
// block's first sample), the first game's piece on the left channel only, the third's on the
// right only, so that each channel shows one piece.
#include <windows.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "front/front.h"
#include "wave_bank_writer.h"

namespace {

std::string Here() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string p = path;
  return p.substr(0, p.find_last_of('\\'));
}

void WriteFile(const std::string& path, const std::string& bytes) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The frames SDL has written so far.
std::vector<int16_t> Played(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char piece[65536];
    DWORD got = 0;
    while (ReadFile(file, piece, sizeof piece, &got, nullptr) && got > 0) bytes.append(piece, got);
    CloseHandle(file);
  }
  std::vector<int16_t> s(bytes.size() / 4 * 2);
  memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}
size_t FramesPlayed(const std::string& path) { return Played(path).size() / 2; }

// The first frame at or after `from` whose channel is not 0; npos when none.
size_t FirstSound(const std::vector<int16_t>& s, size_t from, int channel) {
  for (size_t f = from; f < s.size() / 2; ++f)
    if (s[2 * f + channel] != 0) return f;
  return std::string::npos;
}
size_t LastSound(const std::vector<int16_t>& s, size_t from, int channel) {
  size_t last = std::string::npos;
  for (size_t f = from; f < s.size() / 2; ++f)
    if (s[2 * f + channel] != 0) last = f;
  return last;
}
size_t FirstAt(const std::vector<int16_t>& s, size_t from, int channel, int16_t value) {
  for (size_t f = from; f < s.size() / 2; ++f)
    if (s[2 * f + channel] == value) return f;
  return std::string::npos;
}

}  // namespace

TEST(MenuMusic, RequestsFadesAndTheSwitch) {
  const std::string home = Here();
  const std::string out = home + "\\played.raw", olvorn = home + "\\olvorn", saldris = home + "\\saldris";
  DeleteFileA(out.c_str());
  // The first game's sound file: a pair of blocks, 20,000 on the left, silence on the right.
  std::string left(296, '\0'), right(296, '\0');
  left += ConstantAdpcm({20000}, 902);
  right += ConstantAdpcm({0}, 902);
  left.resize(32768, '\0');
  right.resize(32768, '\0');
  WriteFile(olvorn + "\\Data\\Game\\e98c\\e98c03.sas", left + right);
  // The third game's wave bank: stereo at 22,050 Hz, silence on the left, 10,000 on the right.
  WriteFile(saldris + "\\SOUND\\S_WB_INTRFACE.xwb", XboxWaveBank(2, 22050, ConstantAdpcm({0, 10000}, 2000)));
  const std::string dumps1 = home + "\\dumps1", dumps2 = home + "\\dumps2";
  for (const std::string& d : {dumps1, dumps2}) {
    CreateDirectoryA(d.c_str(), nullptr);
    DeleteFileA((d + "\\olvorn.raw").c_str());
    DeleteFileA((d + "\\saldris.raw").c_str());
  }
  _putenv(("LANTHORN_MUSIC_DUMP=" + dumps1).c_str());

  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "disk");
  SDL_SetHint(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, out.c_str());
  SetMusicEnabled(false);  // before the start: remembered
  ASSERT_TRUE(StartMusicOutput());
  ASSERT_TRUE(StartMusicOutput());
  const Uint64 started = SDL_GetTicks();

  // Decoded while switched off: nothing is heard until the switch goes on.
  RequestMusic(4, olvorn);
  SDL_Delay(1500);
  EXPECT_TRUE(Exists(dumps1 + "\\olvorn.raw"));
  const double switchedOn = (SDL_GetTicks() - started) / 1000.0;
  SetMusicEnabled(true);
  SDL_Delay(2000);

  // A new piece: the old one fades out, the new one comes after 300 ms and fades in; a repeated
  // request changes nothing.
  RequestMusic(1, saldris);
  RequestMusic(1, saldris);
  SDL_Delay(2500);

  // Two requests within 300 ms: only the second is decoded.
  _putenv(("LANTHORN_MUSIC_DUMP=" + dumps2).c_str());
  RequestMusic(4, olvorn);
  SDL_Delay(100);
  RequestMusic(1, "C:\\nowhere\n" + saldris);
  SDL_Delay(2500);
  EXPECT_FALSE(Exists(dumps2 + "\\olvorn.raw"));
  EXPECT_TRUE(Exists(dumps2 + "\\saldris.raw"));

  // Switched off: the piece fades out and stays silent.
  SetMusicEnabled(false);
  SDL_Delay(1500);
  StopMusicOutput();
  RequestMusic(4, olvorn);  // after the stop: ignored

  // SDL keeps its file to itself while it plays: the output is read afterwards, and each event is
  // found in the samples: at full volume the pieces give 20,000 and 10,000 times the gain of 0.42
  // (within one step of the fraction dropped).
  const std::vector<int16_t> s = Played(out);
  int16_t oldLevel = 0, newLevel = 0;
  for (size_t f = 0; f < s.size() / 2; ++f) {
    oldLevel = std::max(oldLevel, s[2 * f]);
    newLevel = std::max(newLevel, s[2 * f + 1]);
  }
  EXPECT_NEAR(oldLevel, 8400, 1);
  EXPECT_NEAR(newLevel, 4200, 1);
  const size_t npos = std::string::npos;
  const size_t oldRise = FirstSound(s, 0, 0), oldFull = FirstAt(s, 0, 0, oldLevel);
  ASSERT_NE(oldRise, npos);
  ASSERT_NE(oldFull, npos);
  EXPECT_GE(oldRise / 44100.0, switchedOn * 0.8);
  EXPECT_NEAR(static_cast<double>(oldFull - oldRise), 52920.0, 52920.0 * 0.02) << "1.2 s from silence to full";
  size_t fadeStart = oldFull;
  while (fadeStart + 1 < s.size() / 2 && s[2 * (fadeStart + 1)] == oldLevel) ++fadeStart;
  const size_t oldGone = LastSound(s, 0, 0);
  EXPECT_NEAR(static_cast<double>(oldGone - fadeStart), 26460.0, 26460.0 * 0.02) << "0.6 s from full to silence";
  const size_t newRise = FirstSound(s, 0, 1), newFull = FirstAt(s, 0, 1, newLevel);
  ASSERT_NE(newRise, npos);
  ASSERT_NE(newFull, npos);
  // The 300 ms are the player's clock, the samples the output's: under load SDL's file output can
  // fall behind the clock by a few per cent, so the wait is only told apart from none.
  EXPECT_GE(static_cast<double>(newRise - fadeStart), 0.3 * 44100 * 0.8) << "decoded only after 300 ms";
  EXPECT_NEAR(static_cast<double>(newFull - newRise), 52920.0, 52920.0 * 0.02);
  size_t lastFull = npos;
  for (size_t f = 0; f < s.size() / 2; ++f)
    if (s[2 * f + 1] == newLevel) lastFull = f;
  const size_t newGone = LastSound(s, 0, 1);
  EXPECT_NEAR(static_cast<double>(newGone - lastFull), 26460.0, 26460.0 * 0.02) << "switched off";
  // Silence to the end.
  EXPECT_GT(static_cast<double>(s.size() / 2 - newGone), 22050.0);
}
