// The games' music layouts over bytes in memory, and the player's resampling and mixing.
#include "front/music_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>

namespace {

const int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kImaIndexMoves[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr uint64_t kTenMinutes = 600;  // seconds of any decoded piece

uint32_t U32(const std::string& b, uint64_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + at;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const std::string& b, uint64_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(b.data()) + at;
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

bool UsableFormat(int channels, int64_t rate) {
  return (channels == 1 || channels == 2) && rate >= 8000 && rate <= kMusicMaxRate;
}

// Cuts a decoded piece to ten minutes at its own rate.
void CapDuration(MusicSamples& music) {
  const uint64_t most = kTenMinutes * static_cast<uint64_t>(music.rate) * static_cast<uint64_t>(music.channels);
  if (music.samples.size() > most) music.samples.resize(most);
}

bool Fail(MusicSamples& music) {
  music = MusicSamples{};
  return false;
}

}  // namespace

const float kMusicRiseStep = 1.0f / 52920.0f;
const float kMusicFallStep = 1.0f / 26460.0f;
const float kMusicGain = 0.42f;

bool DecodeXboxAdpcm(const uint8_t* bytes, size_t length, int channels, std::vector<int16_t>& out, uint64_t most) {
  out.clear();
  if (channels < 1 || channels > 2 || bytes == nullptr) return false;
  const size_t blockSize = 36u * static_cast<size_t>(channels);
  size_t blocks = length / blockSize;
  const size_t perBlock = 64u * static_cast<size_t>(channels);
  blocks = std::min<uint64_t>(blocks, std::min(most, kMusicMaxSamples) / perBlock);
  if (blocks == 0) return false;
  try {
    out.resize(blocks * perBlock);
  } catch (const std::bad_alloc&) {
    out = {};
    return false;
  }
  for (size_t b = 0; b < blocks; ++b) {
    const uint8_t* block = bytes + b * blockSize;
    int16_t* dst = out.data() + b * perBlock;
    for (int c = 0; c < channels; ++c) {
      const uint8_t* head = block + 4 * c;
      int predictor = static_cast<int16_t>(head[0] | head[1] << 8);
      int index = std::min<int>(head[2], 88);
      dst[c] = static_cast<int16_t>(predictor);
      for (int k = 0; k < 63; ++k) {
        const uint8_t byte = block[4 * channels + 4 * channels * (k / 8) + 4 * c + (k % 8) / 2];
        const int code = (k % 2 == 0) ? (byte & 0x0F) : (byte >> 4);
        const int step = kImaSteps[index];
        int diff = step >> 3;
        if (code & 1) diff += step >> 2;
        if (code & 2) diff += step >> 1;
        if (code & 4) diff += step;
        predictor += (code & 8) ? -diff : diff;
        predictor = std::clamp(predictor, -32768, 32767);
        index = std::clamp(index + kImaIndexMoves[code & 7], 0, 88);
        dst[(k + 1) * channels + c] = static_cast<int16_t>(predictor);
      }
    }
  }
  return true;
}

bool ParseWaveBankMusic(const std::string& file, MusicSamples& music) {
  music = MusicSamples{};
  const uint64_t size = file.size();
  if (size < 36 || std::memcmp(file.data(), "WBND", 4) != 0 || U32(file, 4) != 2) return false;
  const uint64_t table = U32(file, 16), tableBytes = U32(file, 20), waves = U32(file, 32);
  if (tableBytes < 72 || table + tableBytes > size) return false;
  const uint64_t entry = table + 48;
  const uint32_t format = U32(file, entry + 4);
  const uint64_t play = U32(file, entry + 8), playBytes = U32(file, entry + 12);
  const int codec = static_cast<int>(format & 3), channels = static_cast<int>((format >> 2) & 7);
  const int rate = static_cast<int>((format >> 5) & 0x3FFFF);
  if (codec != 1 || !UsableFormat(channels, rate) || waves + play + playBytes > size) return false;
  if (!DecodeXboxAdpcm(reinterpret_cast<const uint8_t*>(file.data()) + waves + play, playBytes, channels,
                       music.samples, kTenMinutes * rate * channels + 64 * 2))
    return Fail(music);
  music.channels = channels;
  music.rate = rate;
  CapDuration(music);
  return true;
}

bool ParseMovieAudio(const std::string& file, MusicSamples& music) {
  music = MusicSamples{};
  const uint64_t size = file.size();
  if (size < 48 || std::memcmp(file.data() + 12, "xobX", 4) != 0) return false;
  const uint64_t tracks = U16(file, 32);
  if (tracks < 1 || tracks > 8 || 36 + 12 * tracks > size) return false;
  const int codec = U16(file, 36), channels = U16(file, 38), bits = U16(file, 44);
  const int64_t rate = U32(file, 40);
  if ((codec != 1 && codec != 105) || (codec == 1 && bits != 16) || !UsableFormat(channels, rate)) return false;

  const uint64_t headBytes = 12 + 4 * tracks;
  uint64_t p = U32(file, 4), s = U32(file, 0);
  std::string audio;
  if (p + headBytes <= size && s != 0) {
    for (uint32_t packets = 0;;) {
      if (audio.size() >= size) break;
      const uint64_t next = U32(file, p), video = U32(file, p + 4) & 0x7FFFFF;
      const uint64_t count = U32(file, p + 12) & 0x7FFFFF;
      const uint64_t start = p + headBytes + video;
      if (start >= size) break;
      audio.append(file, start, std::min(count, size - start));
      if (p + s > size) break;
      p += s;
      ++packets;
      if (p + headBytes > size || next == 0 || packets >= 100000) break;
      s = next;
    }
  }
  if (codec == 1) {
    const uint64_t most = std::min<uint64_t>(audio.size() / 2, kTenMinutes * rate * channels);
    try {
      music.samples.resize(most - most % channels);
    } catch (const std::bad_alloc&) {
      return Fail(music);
    }
    if (!music.samples.empty()) std::memcpy(music.samples.data(), audio.data(), music.samples.size() * 2);
  } else if (!DecodeXboxAdpcm(reinterpret_cast<const uint8_t*>(audio.data()), audio.size(), channels,
                              music.samples, kTenMinutes * rate * channels + 64 * 2)) {
    return Fail(music);
  }
  music.channels = channels;
  music.rate = static_cast<int>(rate);
  CapDuration(music);
  if (music.samples.size() <= static_cast<uint64_t>(rate)) return Fail(music);
  return true;
}

bool ParseSasMusic(const std::string& file, MusicSamples& music) {
  constexpr size_t kBlock = 32768, kFrames = 57728, kSilentHead = 296;
  music = MusicSamples{};
  if (file.size() < 2 * kBlock) return false;
  // A pair gives 57,728 frames; no more pairs than ten minutes hold.
  const size_t pairs = std::min<size_t>(file.size() / (2 * kBlock), kTenMinutes * 44100 / kFrames);
  try {
    music.samples.resize(pairs * kFrames * 2);
  } catch (const std::bad_alloc&) {
    return Fail(music);
  }
  std::vector<int16_t> mono;
  for (size_t b = 0; b < pairs * 2; ++b) {
    const auto* block = reinterpret_cast<const uint8_t*>(file.data()) + b * kBlock;
    for (size_t i = 0; i < kSilentHead; ++i)
      if (block[i] != 0) return Fail(music);
    if (block[kSilentHead + 2] > 88 || block[kSilentHead + 3] != 0) return Fail(music);
    if (!DecodeXboxAdpcm(block + kSilentHead, kBlock - kSilentHead, 1, mono) || mono.size() != kFrames)
      return Fail(music);
    int16_t* dst = music.samples.data() + (b / 2) * kFrames * 2 + (b % 2);
    for (size_t k = 0; k < kFrames; ++k) dst[2 * k] = mono[k];
  }
  size_t quiet = 0;
  const size_t frames = music.samples.size() / 2;
  while (quiet < frames && std::abs(music.samples[2 * quiet]) <= 63 && std::abs(music.samples[2 * quiet + 1]) <= 63)
    ++quiet;
  if (quiet == frames) return Fail(music);
  music.samples.erase(music.samples.begin(), music.samples.begin() + static_cast<std::ptrdiff_t>(2 * quiet));
  music.channels = 2;
  music.rate = 44100;
  return true;
}

bool FindMusicArchiveEntry(const std::string& index, const std::string& name, uint32_t* offset) {
  if (name.empty()) return false;
  const size_t len = name.size();
  for (size_t i = 0; i + len + 268 <= index.size(); ++i) {
    if (index.compare(i, len, name) != 0 || index[i + len] != '\0') continue;
    if (i > 0) {
      const auto before = static_cast<uint8_t>(index[i - 1]);
      if (before >= 32 && before <= 126) continue;
    }
    *offset = U32(index, i + 264);
    return true;
  }
  return false;
}

void ListMusicArchiveNames(const std::string& index, std::vector<std::string>& names) {
  // An index of 256 KiB holds tens of thousands of names: the ones listed are looked up in a set,
  // not in the list, so that listing them takes no longer than reading them.
  std::unordered_set<std::string> listed(names.begin(), names.end());
  for (size_t e = 4; e + 5 <= index.size(); ++e) {
    if (index[e + 4] != '\0' || (index.compare(e, 4, ".wav") != 0 && index.compare(e, 4, ".WAV") != 0)) continue;
    size_t back = 0;
    while (back < 120 && back < e) {
      const auto c = static_cast<uint8_t>(index[e - back - 1]);
      if (c < 32 || c > 126) break;
      ++back;
    }
    if (back < 2) continue;
    std::string name = index.substr(e - back, back + 4);
    if (listed.insert(name).second) names.push_back(std::move(name));
  }
}

bool ParseRiffHead(const std::string& head, RiffSound& sound) {
  sound = RiffSound{};
  if (head.size() < 44 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "WAVE") != 0) return false;
  int tag = 0, bits = 0;
  int64_t rate = 0;
  for (uint64_t at = 12; at + 8 <= head.size();) {
    const uint64_t bytes = U32(head, at + 4);
    if (head.compare(at, 4, "fmt ") == 0 && at + 8 + 16 <= head.size()) {
      tag = U16(head, at + 8);
      sound.channels = U16(head, at + 10);
      rate = U32(head, at + 12);
      sound.rate = static_cast<int>(std::min<int64_t>(rate, INT32_MAX));
      bits = U16(head, at + 22);
    } else if (head.compare(at, 4, "data") == 0) {
      if (tag != 1 || bits != 16 || !UsableFormat(sound.channels, rate)) return false;
      const uint64_t most = static_cast<uint64_t>(sound.channels) * static_cast<uint64_t>(rate) * 1200u;
      sound.dataOffset = at + 8;
      sound.dataBytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, most));
      return true;
    }
    at += 8 + bytes + (bytes & 1);
  }
  return false;
}

bool MakeStereo44100(const MusicSamples& music, std::vector<int16_t>& out) {
  out.clear();
  if (!UsableFormat(music.channels, music.rate) && !(music.channels == 2 && music.rate == 44100)) return false;
  const uint64_t channels = static_cast<uint64_t>(music.channels), rate = static_cast<uint64_t>(music.rate);
  const uint64_t frames = music.samples.size() / channels;
  if (frames == 0) return false;
  uint64_t outFrames = music.channels == 2 && music.rate == 44100 ? frames : frames * 44100 / rate;
  outFrames = std::min<uint64_t>(outFrames, kMusicMaxSamples / 2);
  if (outFrames == 0) return false;
  try {
    out.resize(outFrames * 2);
  } catch (const std::bad_alloc&) {
    out = {};
    return false;
  }
  for (uint64_t j = 0; j < outFrames; ++j) {
    const uint64_t from = std::min(frames - 1, j * rate / 44100);
    out[2 * j] = music.samples[from * channels];
    out[2 * j + 1] = music.samples[from * channels + channels - 1];
  }
  return true;
}

bool MixMusic(MixVoice* current, MixVoice* fading, float target, int16_t* out, size_t frames) {
  bool fadingAlive = fading != nullptr && fading->samples != nullptr && fading->frames > 0;
  for (size_t f = 0; f < frames; ++f) {
    float left = 0.0f, right = 0.0f;
    if (current != nullptr && current->samples != nullptr && current->frames > 0) {
      if (current->volume < target)
        current->volume = std::min(target, current->volume + kMusicRiseStep);
      else if (current->volume > target)
        current->volume = std::max(target, current->volume - kMusicFallStep);
      const int16_t* s = current->samples + 2 * static_cast<size_t>(current->position);
      left = current->volume * s[0];
      right = current->volume * s[1];
      if (++current->position >= current->frames) current->position = 0;
    }
    if (fadingAlive) {
      fading->volume = std::max(0.0f, fading->volume - kMusicFallStep);
      const int16_t* s = fading->samples + 2 * static_cast<size_t>(fading->position);
      left += fading->volume * s[0];
      right += fading->volume * s[1];
      if (++fading->position >= fading->frames) fading->position = 0;
      if (fading->volume <= 0.0f) fadingAlive = false;
    }
    out[2 * f] = static_cast<int16_t>(std::clamp(left * kMusicGain, -32768.0f, 32767.0f));
    out[2 * f + 1] = static_cast<int16_t>(std::clamp(right * kMusicGain, -32768.0f, 32767.0f));
  }
  return fadingAlive;
}
