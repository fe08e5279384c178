// The games' menu music as plain samples: the Xbox ADPCM decoder, the layouts of the wave bank,
// the music archive's index and RIFF entries, the start-menu movie and the first game's sound
// file, over bytes in memory; and the player's resampling and mixing. No file access here
// (music_readers.h reads the games' files).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decoded music: 16-bit samples, interleaved when there are two channels.
struct MusicSamples {
  std::vector<int16_t> samples;
  int channels = 0;
  int rate = 0;
};

// Every decoded piece stops at ten minutes of 44.1 kHz stereo, and no rate above this is taken.
constexpr uint64_t kMusicMaxSamples = 600ull * 44100ull * 2ull;
constexpr int kMusicMaxRate = 192000;
constexpr uint32_t kMusicIndexBytes = 262144;
constexpr uint32_t kMusicEntryHeadBytes = 4096;

// Whole 36-bytes-per-channel blocks of Xbox ADPCM, 64 samples per channel each, as many blocks as
// `most` samples hold. False (and no samples) when there is no whole block or memory runs out.
bool DecodeXboxAdpcm(const uint8_t* bytes, size_t length, int channels, std::vector<int16_t>& out,
                     uint64_t most = kMusicMaxSamples);

// The third game's interface wave bank (whole file): its third entry.
bool ParseWaveBankMusic(const std::string& file, MusicSamples& music);
// The second game's start-menu movie (whole file): the first audio track.
bool ParseMovieAudio(const std::string& file, MusicSamples& music);
// The first game's menu sound file (whole file): pairs of left and right blocks.
bool ParseSasMusic(const std::string& file, MusicSamples& music);

// The archive index: where an entry's data starts; false when no name starts with `name`.
bool FindMusicArchiveEntry(const std::string& index, const std::string& name, uint32_t* offset);
// Appends the index's ".wav"/".WAV" names not yet in `names`, in order of appearance.
void ListMusicArchiveNames(const std::string& index, std::vector<std::string>& names);
// The head of a RIFF entry: its format and where and how many sample bytes to read (relative to
// the entry's start; at most ten minutes). False when the head is no 16-bit PCM WAVE.
struct RiffSound {
  int channels = 0;
  int rate = 0;
  uint64_t dataOffset = 0;
  uint32_t dataBytes = 0;
};
bool ParseRiffHead(const std::string& head, RiffSound& sound);

// The player's form: stereo at 44,100 Hz by the nearest lower input frame; false when the input is
// empty, its format is unusable or memory runs out.
bool MakeStereo44100(const MusicSamples& music, std::vector<int16_t>& out);

// One piece being played: stereo 44.1 kHz samples, position in frames, volume 0..1.
struct MixVoice {
  const int16_t* samples = nullptr;
  uint32_t frames = 0;
  uint32_t position = 0;
  float volume = 0.0f;
};
extern const float kMusicRiseStep;  // nearest float to 1/52920 a frame
extern const float kMusicFallStep;  // nearest float to 1/26460 a frame
extern const float kMusicGain;
// Mixes `frames` stereo frames into `out`: the current voice ramps towards the target volume and
// loops, the fading one ramps down. Returns false when the fading voice has reached silence (the
// caller then drops it).
bool MixMusic(MixVoice* current, MixVoice* fading, float target, int16_t* out, size_t frames);
