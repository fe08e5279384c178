// The mixer: every playing buffer and fed stream of the voice table into one 48000 Hz stereo
// block of floats, with gains from mix bins, volume, headroom and a simple 3D model, linear
// interpolation for other rates, PCM and IMA ADPCM, loops and play regions, the reverb's send
// (mix bin 10), optional statistics and a soft clip. It plays stream packets to their end and
// completes them.
//
// It runs on the output thread with the engine lock held and reads guest memory that the game
// hands it: every range is checked before it is read, and a voice whose samples are not in
// guest memory plays silence.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/log.h"
#include "audio/engine.h"
#include "audio/ima.h"

namespace audio {

namespace {

constexpr uint8_t kFront[2] = {0, 1};  // the bins of a voice that lists none
constexpr uint8_t kReverbBin = 10;

// The statistics of the report (DSOUND_STATS).
struct Stats {
  double dry_e = 0, send_e = 0, wet_e = 0;
  int32_t senders = 0, send_mb_min = 0, send_mb_max = -10000;
  uint64_t mixed = 0;
  float peak = 0;
  std::vector<float> before_wet;
};
Stats& S() {
  static Stats* s = new Stats;  // used on the output thread until the process ends
  return *s;
}

// --- Samples ---------------------------------------------------------------------------------

unsigned Stride(const Voice& v) { return std::min<unsigned>(v.channels, kCacheChannels); }

// Reads one channel of one frame as a float in [-1, 1). ADPCM is decoded a block at a time into
// the voice's own cache, so neighbouring frames of a block share one decode: for a stereo voice,
// frame 130 lies in the block 2 x 72 = 144 bytes after base, at frame 2 of it. The caller checks
// the range with Readable first.
float Sample(Voice& v, u32 base, uint64_t frame, unsigned channel) {
  channel = std::min<unsigned>(channel, v.channels - 1u);
  if (v.tag == kAdpcm) {
    const unsigned stride = Stride(v);
    const int64_t block = int64_t(base) + int64_t(frame / 64) * 36 * v.channels;
    if (block != v.decoded_block) {
      DecodeAdpcm(kernel::g_base + block, v.channels, v.decoded);
      v.decoded_block = block;
    }
    return v.decoded[(frame % 64) * stride + std::min(channel, stride - 1)] / 32768.0f;
  }
  const uint64_t at = base + frame * v.block_align;
  if (v.bits == 8) return (kernel::g_base[at + channel] - 128) / 128.0f;
  int16_t s;
  std::memcpy(&s, kernel::g_base + at + 2 * channel, 2);
  return s / 32768.0f;
}

// The guest bytes that frames [first, end) of a voice read from `base`.
bool Readable(const Voice& v, u32 base, uint64_t first, uint64_t end) {
  if (end <= first) return true;
  uint64_t from, to;
  if (v.tag == kAdpcm) {
    // Rounded out to whole blocks, because Sample decodes a full block whatever frame it needs:
    // mono frames 60 to 69 take bytes 0 to 71.
    from = first / 64 * 36 * v.channels;
    to = ((end - 1) / 64 + 1) * 36 * v.channels;
  } else {
    const unsigned size = v.bits == 8 ? 1 : 2;
    from = first * v.block_align;
    to = (end - 1) * v.block_align + (v.channels > 1 ? 2 * size : size);
  }
  return base + to <= (1ull << 32) && guest::Committed(static_cast<u32>(base + from), to - from);
}

void Unreadable(const Voice& v, u32 base) {
  LOG_LIMITED(8, logx::Level::Error,
              "dsound: voice %08X reads samples at %08X that are not in guest memory; it plays silence", v.object,
              base);
}

// --- Levels ----------------------------------------------------------------------------------

bool SpeakerBin(uint8_t b) { return b < 10 && b != 3; }

float BinGain(const Voice& v, uint8_t bin) { return MillibelGain(v.bin_volumes[bin]) * v.volume * v.headroom; }

// The source-position vector of a 3D voice (relative to the listener unless head-relative).
void Relative(const Voice& v, float out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = v.position[i] - (v.mode == 1 ? 0.0f : g_listener[i]);
}

float Length(const float p[3]) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

// The distance attenuation of a 3D voice at distance d, in [0, 1].
float Attenuation(const Voice& v, float d) {
  if (d <= v.min_distance) return 1.0f;
  if (v.max_distance <= 0) return 1.0f;
  float t;
  const float reach = std::min(v.max_distance, d);
  if (v.curve.empty()) {
    t = v.min_distance / reach;
  } else {
    if (v.max_distance <= v.min_distance) return 1.0f;
    const size_t n = v.curve.size();
    // The curve's n points split the span from min to max evenly, with an implied 1.0 at the
    // start. With min 0, max 100, 4 points and d = 30, x is 1.2, so the result lies 0.2 of the way
    // from curve[0] to curve[1].
    const float x = (reach - v.min_distance) / (v.max_distance - v.min_distance) * static_cast<float>(n);
    if (!std::isfinite(x)) return 0.0f;
    const size_t k = std::min(n - 1, static_cast<size_t>(std::max(0.0f, std::floor(x))));
    const float a = k == 0 ? 1.0f : v.curve[k - 1];
    t = a + (v.curve[k] - a) * (x - static_cast<float>(k));
  }
  return std::clamp(t, 0.0f, 1.0f);
}

}  // namespace

// Decodes one block into frames interleaved by stride, which may be less than channels. The last
// nibble is decoded too and lands in frame 64, so out needs room for 65 x stride samples although
// 64 frames are played.
void DecodeAdpcm(const uint8_t* block, unsigned channels, int16_t* out) {
  const unsigned stride = std::min<unsigned>(channels, kCacheChannels);
  const uint8_t* data = block + 4 * channels;
  for (unsigned c = 0; c < stride; ++c) {
    int16_t first;
    std::memcpy(&first, block + 4 * c, 2);
    // The index comes from the game's data and kStep has 89 entries, so it is capped before Next
    // uses it.
    int predictor = first, index = std::min<int>(block[4 * c + 2], 88);
    out[c] = first;
    for (unsigned j = 0; j < 8; ++j) {
      // The offset counts all channels, even ones that are not decoded: in a stereo block, group 2
      // of channel 1 starts (2 x 2 + 1) x 4 = 20 bytes into data.
      const uint8_t* group = data + (j * channels + c) * 4;
      for (unsigned k = 0; k < 8; ++k)
        out[(1 + j * 8 + k) * stride + c] = ima::Next(predictor, index, (group[k / 2] >> (k % 2 ? 4 : 0)) & 0xF);
    }
  }
}

// Fills g[c][side], the gain from source channel c to the left (0) or right (1) output. Bins on
// the same side are combined with max rather than summed, so listing both bin 0 and bin 4 does not
// make a voice louder; 3D distance and pan then scale the result.
void Levels(const Voice& v, float g[2][2]) {
  g[0][0] = g[0][1] = g[1][0] = g[1][1] = 0;
  const uint8_t* bins = v.bin_count ? v.bins : kFront;
  const unsigned count = v.bin_count ? v.bin_count : 2;
  const unsigned channels = std::max<unsigned>(v.channels, 1);
  // The bin list is shared out among channel pairs and only the first pair's part is used: 6 bins
  // on 4 channels make a = 6 / 2 = 3, so limit is 3, while 6 channels make a = 2 and limit 2.
  const unsigned a = count / (((channels - 1) >> 1) + 1);
  const unsigned limit = std::min(count, a >= 3 ? a : 2u);
  // A mono voice feeds each bin within the limit; with more channels, channel 0 takes the even
  // positions and channel 1 the odd ones.
  const unsigned s = channels == 1 ? 1 : 2;
  // A voice with at least one speaker bin ignores its other bins here; one with none plays through
  // the bins it has on both sides.
  const bool speakers = std::any_of(bins, bins + count, SpeakerBin);
  for (unsigned c = 0; c < 2; ++c) {
    if (c == 1 && (channels < 2 || count < 2)) break;
    for (unsigned pos = c; pos < limit; pos += s) {
      const uint8_t b = bins[pos];
      if (speakers) {
        if (!SpeakerBin(b)) continue;
        // Bin 2 goes to both sides at 0.707, about 3 dB down, so that its total power matches one
        // side's; the other even bins go left and the odd ones right.
        const float gain = BinGain(v, b) * (b == 2 ? 0.707f : 1.0f);
        if (b == 2 || b % 2 == 0) g[c][0] = std::max(g[c][0], gain);
        if (b == 2 || b % 2 == 1) g[c][1] = std::max(g[c][1], gain);
      } else {
        const float gain = BinGain(v, b);
        g[c][0] = std::max(g[c][0], gain);
        g[c][1] = std::max(g[c][1], gain);
      }
    }
  }
  if (v.is3d && v.mode != 2) {
    float p3[3];
    Relative(v, p3);
    const float d = Length(p3);
    const float t = std::isfinite(d) ? Attenuation(v, d) : NAN;
    float pan = 0;
    if (d > 0.001f) {
      if (v.mode == 1) {
        pan = p3[0] / d;
      } else {
        const float* f = g_front;
        const float* u = g_top;
        // Top cross front points right: top (0, 1, 0) and front (0, 0, 1) give (1, 0, 0).
        const float right[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
        pan = (p3[0] * right[0] + p3[1] * right[1] + p3[2] * right[2]) / d;
      }
    }
    pan = std::clamp(pan, -1.0f, 1.0f);
    for (int c = 0; c < 2; ++c) {
      // Panning lowers the far side and leaves the near one alone: pan 0.5 gives left 0.5 and
      // right 1.
      g[c][0] *= std::min(1 - pan, 1.0f) * t;
      g[c][1] *= std::min(1 + pan, 1.0f) * t;
    }
  }
  if (!std::isfinite(g[0][0] + g[0][1] + g[1][0] + g[1][1])) {
    LOG_LIMITED(8, logx::Level::Error, "dsound: voice %08X has no usable 3D position or distances; it is silent",
                v.object);
    g[0][0] = g[0][1] = g[1][0] = g[1][1] = 0;
  }
}

namespace {

// Mixes one voice into the block: the buffer or stream sample path per frame, gains fixed for
// the block.
void MixVoice(Voice& v, float* out, unsigned frames, bool reverb) {
  float g[2][2];
  Levels(v, g);
  // The send uses the bin gain alone, without the distance and pan that Levels applies. A voice
  // that lists no bins sends nothing, since its default bins are the two front ones.
  float h = 0;
  if (reverb) {
    const uint8_t *bins = v.bins, *end = v.bins + v.bin_count;
    if (std::find(bins, end, kReverbBin) != end) h = BinGain(v, kReverbBin);
    if (!std::isfinite(h)) h = 0;
  }
  // Source frames per output frame: 24000 Hz gives 0.5. A frequency of 0 means the voice's own
  // rate.
  const double step = (v.frequency ? v.frequency : v.rate) / 48000.0;
  const bool mono = v.channels < 2;
  float* send = g_send.data();

  auto emit = [&](unsigned i, float l, float r) {
    out[2 * i] += l * g[0][0] + r * g[1][0];
    out[2 * i + 1] += l * g[0][1] + r * g[1][1];
    if (h > 0) send[i] += (mono ? l : (l + r) * 0.5f) * h;
  };

  if (!v.stream) {
    uint64_t loop = 0, end;
    if (v.looping) {
      loop = Frames(v, v.loop_start);
      end = Frames(v, v.loop_start + v.loop_length);
    } else {
      end = Frames(v, v.play_length);
    }
    const u32 base = v.data + v.play_start;
    // What this block can read: up to its last frame and the next one, or the whole loop when
    // it wraps.
    const uint64_t p0 = static_cast<uint64_t>(v.cursor);
    // The 2 covers the cursor's fraction and the interpolation neighbour. From cursor 0.9, 480
    // frames at step 0.5 end at 240.4, which reads frames 240 and 241, so last must be 242.
    uint64_t first = p0, last = p0 + static_cast<uint64_t>(std::ceil(frames * step)) + 2;
    if (v.looping && end > loop && (last > end || p0 >= end)) first = std::min(first, loop), last = end;
    const bool readable = !v.data || (!v.refused && Readable(v, base, first, std::min(last, end)));
    if (!readable && !v.refused) Unreadable(v, base);
    for (unsigned i = 0; i < frames; ++i) {
      uint64_t p = static_cast<uint64_t>(v.cursor);
      if (p >= end) {
        if (v.looping && end > loop) {
          // The fraction survives the wrap, and fmod also handles a step longer than the loop:
          // with a loop from 100 to 200, cursor 430.5 becomes 130.5.
          v.cursor = double(loop) + std::fmod(v.cursor - double(loop), double(end - loop));
          p = static_cast<uint64_t>(v.cursor);
        } else {
          // A buffer that does not loop stops and rewinds here; voices only add to the block, so
          // the rest of it can stay as it is.
          v.playing = false;
          v.cursor = 0;
          return;
        }
      }
      if (!v.data) return;
      float l = 0, r = 0;
      if (readable) {
        const float s0 = Sample(v, base, p, 0), s1 = mono ? s0 : Sample(v, base, p, 1);
        uint64_t q = p + 1;
        // The last frame blends towards the loop start, which keeps the seam smooth, or towards
        // itself when there is no loop.
        if (q >= end) q = v.looping ? loop : p;
        const float t0 = Sample(v, base, q, 0), t1 = mono ? t0 : Sample(v, base, q, 1);
        const float f = static_cast<float>(v.cursor - double(p));
        l = s0 + (t0 - s0) * f;
        r = s1 + (t1 - s1) * f;
      }
      emit(i, l, r);
      v.cursor += step;
    }
    return;
  }

  // A stream: the front packet, completed as the cursor passes its end. Each packet is checked
  // once per block, when it is first read; the next packet may reuse the buffer with another size.
  struct Checked {
    u32 buffer = 0, size = 0;
  } checked[2];
  bool ok[2] = {false, false};
  auto readable = [&](const Packet& p, int slot) {
    if (checked[slot].buffer != p.buffer || checked[slot].size != p.max_size || !p.buffer) {
      checked[slot] = {p.buffer, p.max_size};
      ok[slot] = p.buffer && Readable(v, p.buffer, 0, Frames(v, p.max_size));
      if (!ok[slot] && p.buffer) Unreadable(v, p.buffer);
    }
    return ok[slot];
  };
  for (unsigned i = 0; i < frames; ++i) {
    uint64_t p = static_cast<uint64_t>(v.cursor);
    // One step can pass several short packets, and a packet of zero frames completes at once. The
    // excess carries over: cursor 100.25 past a packet of 100 frames starts the next at 0.25. The
    // length is read first because front dangles after pop_front.
    while (!v.packets.empty() && p >= Frames(v, v.packets.front().max_size)) {
      Packet& front = v.packets.front();
      const u32 length = Frames(v, front.max_size);
      Complete(v, front, kOk);
      v.packets.pop_front();
      v.cursor -= length;
      p = static_cast<uint64_t>(v.cursor);
    }
    if (v.packets.empty()) {
      v.cursor = 0;
      // The packets have run out: an ending stream drops its hold and, if it had been fed, its
      // pause and both flags too. One that is not ending waits at cursor 0 for more.
      if (v.ending) {
        v.held = false;
        if (v.fed) v.paused = v.fed = v.ending = false;
      }
      return;
    }
    const Packet& front = v.packets.front();
    const uint64_t length = Frames(v, front.max_size);
    float l = 0, r = 0;
    if (readable(front, 0)) {
      const float s0 = Sample(v, front.buffer, p, 0), s1 = mono ? s0 : Sample(v, front.buffer, p, 1);
      float t0 = s0, t1 = s1;
      // The neighbour of a packet's last frame is the first frame of the next packet, so joined
      // packets play without a step; if that one is missing, empty or unreadable, the last frame
      // is held.
      if (p + 1 < length) {
        t0 = Sample(v, front.buffer, p + 1, 0), t1 = mono ? t0 : Sample(v, front.buffer, p + 1, 1);
      } else if (v.packets.size() > 1 && Frames(v, v.packets[1].max_size) > 0 && readable(v.packets[1], 1)) {
        const u32 next = v.packets[1].buffer;
        t0 = Sample(v, next, 0, 0), t1 = mono ? t0 : Sample(v, next, 0, 1);
      }
      const float f = static_cast<float>(v.cursor - double(p));
      l = s0 + (t0 - s0) * f;
      r = s1 + (t1 - s1) * f;
    }
    emit(i, l, r);
    v.cursor += step;
  }
}

// Average energy per frame in dB over the 96000 frames between reports; an energy of 960 gives -20
// dB. No energy gives -999 instead of the log of zero.
double Decibels(double energy) { return energy > 0 ? 10 * std::log10(energy / 96000) : -999; }

void Report() {
  Stats& s = S();
  s.mixed = 0;
  int voices = 0, buffers = 0, paused = 0, held = 0, fed = 0, streams = 0, three_d = 0, quiet = 0, lines = 0;
  for (auto& [object, v] : g_voices) {
    ++voices;
    if (v.stream) {
      ++streams;
      if (!v.packets.empty()) ++fed;
    }
    const bool active = v.stream ? !v.packets.empty() : v.playing;
    if (!active) continue;
    if (!v.stream) ++buffers;
    if (v.paused) ++paused;
    if (v.held) ++held;
    float g[2][2];
    Levels(v, g);
    const float largest = std::max({g[0][0], g[0][1], g[1][0], g[1][1]});
    if (largest < 0.01f) ++quiet;
    if (v.is3d && v.mode != 2) {
      ++three_d;
      if (lines++ < 4) {
        float p3[3];
        Relative(v, p3);
        logx::Write(logx::Level::Detail,
                    "dsound: 3d %08X mode %u dist %.1f min %.1f max %.1f curve %u gain %.3f vol %.3f", v.object, v.mode,
                    Length(p3), v.min_distance, v.max_distance, static_cast<unsigned>(v.curve.size()), largest,
                    v.volume);
      }
    }
  }
  logx::Write(logx::Level::Detail,
              "dsound: dry %.1f dB, send %.1f dB, wet %.1f dB, %d voice-blocks sending (%d to %d mB)",
              Decibels(s.dry_e), Decibels(s.send_e), Decibels(s.wet_e), s.senders, s.send_mb_min, s.send_mb_max);
  s.dry_e = s.send_e = s.wet_e = 0;
  s.senders = s.send_mb_min = 0;
  s.send_mb_max = -10000;
  logx::Write(logx::Level::Detail,
              "dsound: %d voices, %d buffers playing (%d paused, %d held), streams %d/%d fed, %d 3d, %d near silent, "
              "peak %.2f, %d plays",
              voices, buffers, paused, held, fed, streams, three_d, quiet, s.peak, g_starts.exchange(0));
  s.peak = 0;
  std::string calls;
  for (const auto& [name, counts] : g_calls) {
    calls += " " + name + "=" + std::to_string(counts.first);
    if (counts.second) calls += "/" + std::to_string(counts.second) + "?";
  }
  logx::Write(logx::Level::Detail, "dsound: calls%s", calls.c_str());
  g_calls.clear();
}

}  // namespace

// The order matters: the voices add into a cleared block, the dry statistics are taken before the
// reverb adds its part, and the soft clip comes last, over everything.
void Render(float* out, unsigned frames) {
  std::fill(out, out + 2 * frames, 0.0f);
  Stats& s = S();
  const bool stats = StatsOn();
  std::lock_guard lock(g_lock);
  const bool reverb = g_reverb_set && ReverbOn();
  if (reverb) g_send.assign(frames, 0.0f);

  for (auto& [object, v] : g_voices) {
    if (v.paused || v.held || (!v.stream && !v.playing)) continue;
    MixVoice(v, out, frames, reverb);
  }

  const unsigned n = 2 * frames;
  if (stats) {
    for (unsigned i = 0; i < n; ++i) s.dry_e += double(out[i]) * out[i];
    if (reverb)
      for (float x : g_send) s.send_e += double(x) * x;
    for (auto& [object, v] : g_voices) {
      if (!(v.stream ? !v.packets.empty() : v.playing)) continue;
      for (unsigned b = 0; b < v.bin_count; ++b) {
        if (v.bins[b] != kReverbBin) continue;
        ++s.senders;
        s.send_mb_min = std::min(s.send_mb_min, v.bin_volumes[kReverbBin]);
        s.send_mb_max = std::max(s.send_mb_max, v.bin_volumes[kReverbBin]);
      }
    }
    s.before_wet.assign(out, out + n);
  }

  if (reverb) {
    // Process is skipped only when nothing more can come out of it: the room gain is 0, this send
    // is all zero, and the input has been silent for longer than the tail.
    const bool idle = g_reverb.RoomGain() <= 0 && g_reverb.Silent() > g_reverb.Tail() &&
                      std::all_of(g_send.begin(), g_send.end(), [](float x) { return x == 0.0f; });
    if (!idle) g_reverb.Process(g_send.data(), out, frames);
  }
  if (stats)
    for (unsigned i = 0; i < n; ++i) s.wet_e += double(out[i] - s.before_wet[i]) * (out[i] - s.before_wet[i]);

  for (unsigned i = 0; i < n; ++i) s.peak = std::max(s.peak, std::fabs(out[i]));
  s.mixed += frames;
  if (stats && s.mixed > 95999) Report();

  bool broken = false;
  for (unsigned i = 0; i < n; ++i) {
    float x = out[i];
    if (!std::isfinite(x)) {
      broken = true;
      x = 0;
    } else if (std::fabs(x) > 0.8f) {
      // Up to 0.8 samples pass unchanged; above it tanh bends them towards 1 with no jump in level
      // or slope: 1.0 comes out as about 0.952.
      x = std::copysign(0.8f + 0.2f * std::tanh((std::fabs(x) - 0.8f) / 0.2f), x);
    }
    out[i] = x;
  }
  if (broken) {
    // Nothing a voice sends is infinite, so only the reverb's lines can hold this: empty them.
    LOG_LIMITED(8, logx::Level::Error, "dsound: the mix was not finite; the reverb starts again");
    g_reverb.Clear();
  }
}

}  // namespace audio
