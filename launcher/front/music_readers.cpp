// Which files of a copy hold its menu music, and how much of each is read.
#include "front/music_readers.h"

const char kMusicArchivePath[] = "Scenes\\Media\\Music2.xpa";

namespace {
constexpr uint64_t k64MiB = 67108864, k128MiB = 134217728;
}

// Reads three ranges instead of the whole archive: the index, the entry's head, then its samples.
// `music` is emptied first and filled only after the checks have passed.
bool ReadMusicArchiveEntry(const std::string& location, const std::string& name, MusicSamples& music) {
  music = MusicSamples{};
  std::string index, head, data;
  uint32_t offset = 0;
  if (!ReadGameFileRange(location, kMusicArchivePath, 0, kMusicIndexBytes, index)) return false;
  if (!FindMusicArchiveEntry(index, name, &offset)) return false;
  if (!ReadGameFileRange(location, kMusicArchivePath, offset, kMusicEntryHeadBytes, head)) return false;
  RiffSound sound;
  if (!ParseRiffHead(head, sound)) return false;
  // `dataOffset` counts from the entry's start and is 64 bits wide, so the sum doesn't wrap at 4
  // GiB.
  if (!ReadGameFileRange(location, kMusicArchivePath, offset + sound.dataOffset, sound.dataBytes, data))
    return false;
  // The file may end early and give fewer bytes than asked. Less than one second of stereo, or two
  // of mono, is refused: 176,400 bytes at 44,100 Hz.
  if (data.size() < static_cast<uint64_t>(sound.rate) * 4u) return false;
  // Drops an odd byte and an incomplete frame: 176,407 bytes of stereo give 88,203 samples, of
  // which 88,202 are kept.
  const size_t samples = data.size() / 2 - (data.size() / 2) % static_cast<size_t>(sound.channels);
  music.samples.resize(samples);
  // Samples are stored low byte first. The casts to unsigned stop a low byte of 0x80 or more from
  // spreading its sign into the high byte.
  for (size_t i = 0; i < samples; ++i)
    music.samples[i] = static_cast<int16_t>(static_cast<uint8_t>(data[2 * i]) |
                                            static_cast<uint8_t>(data[2 * i + 1]) << 8);
  music.channels = sound.channels;
  music.rate = sound.rate;
  return true;
}

std::vector<std::string> ListMusicArchive(const std::string& locations) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= locations.size()) {
    size_t end = locations.find('\n', start);
    if (end == std::string::npos) end = locations.size();
    const std::string location = locations.substr(start, end - start);
    std::string index;
    if (!location.empty() && ReadGameFileRange(location, kMusicArchivePath, 0, kMusicIndexBytes, index)) {
      ListMusicArchiveNames(index, names);
      // A copy that can be read but lists no names doesn't end the search; the next line is tried.
      if (!names.empty()) return names;
    }
    start = end + 1;
  }
  return names;
}

bool ReadWaveBankMusic(const std::string& location, MusicSamples& music) {
  std::string file;
  music = MusicSamples{};
  return ReadGameFileBytes(location, "SOUND\\S_WB_INTRFACE.xwb", file, k64MiB) && ParseWaveBankMusic(file, music);
}

bool ReadMovieAudio(const std::string& location, MusicSamples& music) {
  std::string file;
  music = MusicSamples{};
  return ReadGameFileBytes(location, "Movies\\start_menu.xmv", file, k128MiB) && ParseMovieAudio(file, music);
}

bool ReadSasMusic(const std::string& location, MusicSamples& music) {
  std::string file;
  music = MusicSamples{};
  return ReadGameFileBytes(location, "Data\\Game\\e98c\\e98c03.sas", file, k64MiB) && ParseSasMusic(file, music);
}
