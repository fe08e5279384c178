// The mixer: IMA ADPCM blocks against blocks worked out by hand, the gains of mix bins and the
// 3D law, resampling, play regions and loops, the reverb send, the soft clip, and voices whose
// samples are not where the game said.
#include <array>
#include <cmath>

#include "audio/tests/engine_fixture.h"

using namespace audiotest;

namespace {

constexpr u32 kAdpcm = 0x69;

// A block of the console's IMA ADPCM: per channel a header {first sample, step index}, then for
// each group of eight nibbles (low nibble first) four bytes per channel.
std::vector<uint8_t> Block(const std::vector<std::pair<int16_t, uint8_t>>& headers,
                           const std::vector<std::vector<uint8_t>>& nibbles = {}) {
  const size_t channels = headers.size();
  std::vector<uint8_t> b(36 * channels, 0);
  for (size_t c = 0; c < channels; ++c) {
    std::memcpy(&b[4 * c], &headers[c].first, 2);
    b[4 * c + 2] = headers[c].second;
  }
  for (size_t c = 0; c < nibbles.size(); ++c)
    for (size_t k = 0; k < nibbles[c].size(); ++k) {
      size_t j = k / 8, in = k % 8;
      b[4 * channels + (j * channels + c) * 4 + in / 2] |= uint8_t(nibbles[c][k] << (in % 2 ? 4 : 0));
    }
  return b;
}

class Mixer : public EngineTest {};

}  // namespace

TEST_F(Mixer, AdpcmBlockDecodesAsWorkedOutByHand) {
  // From 1000 at step index 0 (step 7): nibble 7 adds 7 + 3 + 1 = 11 and moves to index 8 (16);
  // 7 adds 16 + 8 + 4 + 2 = 30, index 16 (34); 8 subtracts 34 / 8 = 4, index 15 (31); 0 adds 3,
  // index 14 (28); F subtracts 3 + 28 + 14 + 7 = 52, index 22 (60); 4 adds 7 + 60 = 67, index 24
  // (73); 2 adds 9 + 36 = 45, index 23 (66); 1 adds 8 + 16 = 24.
  std::vector<uint8_t> b = Block({{1000, 0}}, {{7, 7, 8, 0, 15, 4, 2, 1}});
  int16_t out[520] = {};
  audio::DecodeAdpcm(b.data(), 1, out);
  const int16_t want[9] = {1000, 1011, 1041, 1037, 1040, 988, 1055, 1100, 1124};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], want[i]) << "entry " << i;
}

TEST_F(Mixer, AdpcmClampsThePredictorAndTheIndex) {
  // Index 200 in a header is taken as 88 (step 32767): one nibble 7 from 32000 stops at 32767,
  // one nibble F from -32000 at -32768. From index 0 a nibble 0 keeps step 7 (adding 0).
  std::vector<uint8_t> b = Block({{32000, 200}, {-32000, 88}, {500, 0}}, {{7}, {15}, {0, 0}});
  int16_t out[520] = {};
  audio::DecodeAdpcm(b.data(), 3, out);
  EXPECT_EQ(out[3 * 1], 32767);
  EXPECT_EQ(out[3 * 1 + 1], -32768);
  EXPECT_EQ(out[3 * 1 + 2], 500);
  EXPECT_EQ(out[3 * 2 + 2], 500);
}

TEST_F(Mixer, StereoAdpcmFramesCrossBlocksAtSixtyFour) {
  // Two stereo blocks whose nibbles are all 0 at step 7 (adding nothing): every frame of a block
  // is its header sample; frame 63 is still the first block, frame 64 the second's header.
  std::vector<uint8_t> a = Block({{8000, 0}, {2000, 0}}), b = Block({{-4000, 0}, {-1000, 0}});
  u32 data = Alloc(144);
  std::memcpy(gputest::Ptr(data), a.data(), 72);
  std::memcpy(gputest::Ptr(data + 72), b.data(), 72);
  u32 buffer = Buffer(0, 0, Format(kAdpcm, 2, 48000, 72, 4));
  Call(hle_IDirectSoundBuffer_SetHeadroom, {buffer, 0});
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 144});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0});
  std::vector<float> out = Mix(128);
  EXPECT_FLOAT_EQ(out[2 * 63], 8000 / 32768.0f);
  EXPECT_FLOAT_EQ(out[2 * 63 + 1], 2000 / 32768.0f);
  EXPECT_FLOAT_EQ(out[2 * 64], -4000 / 32768.0f);
  EXPECT_FLOAT_EQ(out[2 * 64 + 1], -1000 / 32768.0f);
  EXPECT_EQ(out[2 * 127], -4000 / 32768.0f);
}

TEST_F(Mixer, AdpcmWithMoreChannelsThanTheCachePlaysItsFirstTwo) {
  // 16 channels: 576-byte blocks; only the first 8 are decoded, the voice plays 0 and 1.
  std::vector<std::pair<int16_t, uint8_t>> headers(16, {0, 0});
  headers[0] = {1000, 0};
  headers[1] = {2000, 0};
  std::vector<uint8_t> b = Block(headers);
  u32 data = Alloc(b.size());
  std::memcpy(gputest::Ptr(data), b.data(), b.size());
  u32 buffer = Buffer(0x80000, 0, Format(kAdpcm, 16, 48000, 576, 4));
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, u32(b.size())});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0});
  std::vector<float> out = Mix(64);
  EXPECT_FLOAT_EQ(out[2 * 10], 1000 / 32768.0f);
  EXPECT_FLOAT_EQ(out[2 * 10 + 1], 2000 / 32768.0f);
  EXPECT_TRUE(Logged("is ADPCM with 16 channels; its first 8 are played"));
}

TEST_F(Mixer, LevelsOfMixBinsAnd3D) {
  struct Case {
    const char* what;
    uint16_t channels;
    std::vector<std::pair<uint8_t, int32_t>> bins;  // empty: the default {0, 1}
    bool is3d;
    u32 mode;
    std::array<float, 3> position;
    float min, max;
    std::vector<float> curve;
    float g00, g01, g10, g11;
  };
  const float half = std::pow(10.0f, -0.3f), inf = INFINITY;
  const std::vector<Case> cases = {
      {"mono, bins 0 and 1 at 0 and -600", 1, {{0, 0}, {1, -600}}, false, 0, {}, 1, 1e9f, {}, 1, half, 0, 0},
      {"mono, bin 2 alone: centre", 1, {{2, 0}}, false, 0, {}, 1, 1e9f, {}, 0.707f, 0.707f, 0, 0},
      {"stereo, bins 0 and 1", 2, {{0, 0}, {1, -600}}, false, 0, {}, 1, 1e9f, {}, 1, 0, 0, half},
      {"mono, the reverb bin alone: dry in both", 1, {{10, -600}}, false, 0, {}, 1, 1e9f, {}, half, half, 0, 0},
      {"mono, only bin 3: both outputs", 1, {{3, 0}}, false, 0, {}, 1, 1e9f, {}, 1, 1, 0, 0},
      {"mono, bins 0 1 4 5: the larger of each side",
       1,
       {{0, -600}, {1, 0}, {4, 0}, {5, -600}},
       false,
       0,
       {},
       1,
       1e9f,
       {},
       1,
       1,
       0,
       0},
      {"3D at 10, min 1, max 100", 1, {}, true, 0, {0, 0, 10}, 1, 100, {}, 0.1f, 0.1f, 0, 0},
      {"3D at 0.5", 1, {}, true, 0, {0, 0, 0.5f}, 1, 100, {}, 1, 1, 0, 0},
      {"3D to the right", 1, {}, true, 0, {1, 0, 0}, 1, 100, {}, 0, 1, 0, 0},
      {"3D to the left, far", 1, {}, true, 0, {-4, 0, 0}, 1, 100, {}, 0.25f, 0, 0, 0},
      {"3D disabled", 1, {}, true, 2, {100, 0, 0}, 1, 100, {}, 1, 1, 0, 0},
      {"3D curve at half the range", 1, {}, true, 0, {0, 0, 2}, 1, 3, {0.5f, 0.25f}, 0.5f, 0.5f, 0, 0},
      {"3D curve at a quarter", 1, {}, true, 0, {0, 0, 1.5f}, 1, 3, {0.5f, 0.25f}, 0.75f, 0.75f, 0, 0},
      {"3D curve with max below min", 1, {}, true, 0, {0, 0, 20}, 10, 5, {0.5f}, 1, 1, 0, 0},
      // Distances the game got wrong: no attenuation for a maximum of 0, no boost above 1, and
      // silence for positions that are not numbers.
      {"3D, maximum distance 0", 1, {}, true, 0, {0, 0, 10}, 1, 0, {}, 1, 1, 0, 0},
      {"3D, maximum below minimum", 1, {}, true, 0, {0, 0, 20}, 10, 5, {}, 1, 1, 0, 0},
      {"3D at a NaN position", 1, {}, true, 0, {NAN, 0, 0}, 1, 100, {}, 0, 0, 0, 0},
      {"3D with an infinite curve point", 1, {}, true, 0, {0, 0, 2}, 1, 3, {inf, 1}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    audio::Voice v;
    v.channels = c.channels;
    v.headroom = 1;
    v.bin_count = uint8_t(c.bins.size());
    for (size_t i = 0; i < c.bins.size(); ++i)
      v.bins[i] = c.bins[i].first, v.bin_volumes[c.bins[i].first] = c.bins[i].second;
    v.is3d = c.is3d;
    v.mode = c.mode;
    for (int i = 0; i < 3; ++i) v.position[i] = c.position[i];
    v.min_distance = c.min;
    v.max_distance = c.max;
    v.curve = c.curve;
    float g[2][2];
    audio::Levels(v, g);
    EXPECT_NEAR(g[0][0], c.g00, 1e-5) << c.what;
    EXPECT_NEAR(g[0][1], c.g01, 1e-5) << c.what;
    EXPECT_NEAR(g[1][0], c.g10, 1e-5) << c.what;
    EXPECT_NEAR(g[1][1], c.g11, 1e-5) << c.what;
  }
}

TEST_F(Mixer, HeadRelativeVoicesIgnoreTheListener) {
  audio::g_listener[0] = 100;
  audio::Voice v;
  v.is3d = true;
  v.mode = 1;
  v.position[0] = -2;  // 2 to the left of the head, wherever the listener is
  float g[2][2];
  audio::Levels(v, g);
  EXPECT_NEAR(g[0][0], 0.5f, 1e-6);  // distance 2, minimum 1
  EXPECT_EQ(g[0][1], 0.0f);
}

TEST_F(Mixer, A44100HzBufferAdvancesByItsRateAndSoundsInBothOutputs) {
  // A ramp: sample i is 16 i. At 44100 Hz each output frame moves 0.91875 frames.
  u32 data = Samples(1000, [](u32 i) { return 16 * i; });
  u32 buffer = Buffer(0, 0, Format(1, 1, 44100, 2, 16));
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 2000});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0});
  std::vector<float> out = Mix(480);
  const float headroom = 0.5011872f;  // a plain buffer plays 600 mB below full
  for (int i = 0; i < 480; i += 37) {
    EXPECT_NEAR(out[2 * i], 16 * 0.91875 * i / 32768 * headroom, 1e-6) << i;
    EXPECT_EQ(out[2 * i], out[2 * i + 1]);
  }
  EXPECT_NEAR(V(buffer).cursor, 480 * 0.91875, 1e-9);
}

TEST_F(Mixer, ABufferEndingInsideABlockStopsThere) {
  u32 data = Samples(300, [](u32) { return 8192; });
  u32 buffer = Buffer(0, 0);
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 600});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0});
  std::vector<float> out = Mix(480);
  EXPECT_GT(out[2 * 299], 0.0f);
  for (int i = 300; i < 480; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
  u32 status = Alloc(4), play = Alloc(4);
  Call(hle_IDirectSoundBuffer_GetStatus, {buffer, status});
  Call(hle_IDirectSoundBuffer_GetCurrentPosition, {buffer, play, 0});
  EXPECT_EQ(Get(status), 0u);
  EXPECT_EQ(Get(play), 0u);
}

TEST_F(Mixer, ALoopWrapsAndInterpolatesTowardItsStart) {
  // 16-bit mono at 24000 Hz (half a frame per output frame); sample i is i. Loop region
  // [1000, 1500) bytes = frames 500 to 750, started at frame 740.
  u32 data = Samples(2000, [](u32 i) { return i; });
  u32 buffer = Buffer(0, 0, Format(1, 1, 24000, 2, 16));
  Call(hle_IDirectSoundBuffer_SetHeadroom, {buffer, 0});
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 4000});
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_SetLoopRegion, {buffer, 1000, 500}), 0u);
  Call(hle_IDirectSoundBuffer_SetCurrentPosition, {buffer, 1480});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 1});
  std::vector<float> out = Mix(24);
  auto at = [&](int i) { return out[2 * i] * 32768; };
  EXPECT_NEAR(at(0), 740, 1e-3);
  EXPECT_NEAR(at(18), 749, 1e-3);                // cursor 749
  EXPECT_NEAR(at(19), (749 + 500) / 2.0, 1e-3);  // 749.5: halfway to the loop's start
  EXPECT_NEAR(at(20), 500, 1e-3);                // 750 wrapped to 500
  EXPECT_NEAR(at(21), 500.5, 1e-3);
}

TEST_F(Mixer, TheReverbBinFeedsTheReverbAtItsOwnGain) {
  // A short burst on bin 10 alone at -600 mB: heard dry at that gain, and (with listener
  // parameters set) the reverb goes on after the burst ends. Without the bin nothing follows.
  for (bool send : {true, false}) {
    u32 data = Samples(480, [](u32 i) { return (i / 24) % 2 ? 12000 : -12000; });  // a 1 kHz square
    u32 params = Alloc(48);
    audio::I3dl2 room;
    room.room = 0;
    std::memcpy(gputest::Ptr(params), &room, 48);
    Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
    u32 buffer = Buffer(0, 0, 0, send ? Bins({{10, -600}}) : Bins({{0, -600}, {1, -600}}));
    Call(hle_IDirectSoundBuffer_SetHeadroom, {buffer, 0});
    Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 960});
    Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0});
    std::vector<float> first = Mix(480);
    EXPECT_NEAR(first[2 * 1], -12000 / 32768.0f * std::pow(10.0f, -0.3f), 1e-6);
    EXPECT_EQ(first[2 * 1], first[2 * 1 + 1]);
    double tail = 0;
    for (int b = 0; b < 20; ++b)
      for (float x : Mix(480)) tail += double(x) * x;
    if (send)
      EXPECT_GT(tail, 1e-4);
    else
      EXPECT_EQ(tail, 0.0);
    TearDown();
  }
}

TEST_F(Mixer, TheSoftClipBendsOnlyAboveFourFifths) {
  // Two voices at the same level add up: 0.5 + 0.5 = 1.0 -> 0.8 + 0.2 tanh(1); -0.45 - 0.45 ->
  // about -0.8924; 0.4 + 0.4 stays.
  struct Case {
    int16_t sample;
    float want;
  } cases[] = {{16384, 0.9523188f}, {-14746, -0.8924f}, {13107, 2 * 13107 / 32768.0f}};
  for (const Case& c : cases) {
    u32 data = Samples(480, [&](u32) { return c.sample; });
    for (int k = 0; k < 2; ++k) {
      u32 buffer = Buffer(0, 0);
      Call(hle_IDirectSoundBuffer_SetHeadroom, {buffer, 0});
      Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 960});
      Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 1});
    }
    std::vector<float> out = Mix(480);
    EXPECT_NEAR(out[100], c.want, 2e-4) << c.sample;
    TearDown();
  }
}

TEST_F(Mixer, SamplesOutsideGuestMemoryPlaySilenceAndStillAdvance) {
  // The game's data page is given back while the buffer plays: silence, the cursor moves on,
  // and a capped line says why.
  u32 data = Samples(4096, [](u32) { return 5000; });
  u32 buffer = Buffer(0, 0);
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 8192});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0});
  EXPECT_GT(Mix()[0], 0.0f);
  gputest::Decommit(data, 8192);
  for (float x : Mix()) ASSERT_EQ(x, 0.0f);
  u32 play = Alloc(4);
  Call(hle_IDirectSoundBuffer_GetCurrentPosition, {buffer, play, 0});
  EXPECT_EQ(Get(play), 2u * 960);
  EXPECT_TRUE(Logged("reads samples at"));
}

TEST_F(Mixer, AbsurdBufferSizesAreSilentNotFatal) {
  // Data the game says is 2 GiB long, and data in no memory at all: both refused at the call
  // with a line, silent in the mix.
  u32 data = Alloc(4096);
  u32 a = Buffer(0, 0), b = Buffer(0, 0);
  Call(hle_IDirectSoundBuffer_SetBufferData, {a, data, 0x7FFFFFF0});
  Call(hle_IDirectSoundBuffer_SetBufferData, {b, 0x70000000, 4096});
  Call(hle_IDirectSoundBuffer_Play, {a, 0, 0, 1});
  Call(hle_IDirectSoundBuffer_Play, {b, 0, 0, 1});
  for (int i = 0; i < 4; ++i)
    for (float x : Mix()) ASSERT_EQ(x, 0.0f);
  EXPECT_TRUE(Logged("is not in guest memory; it plays silence"));
}

TEST_F(Mixer, AHostileReverbRecordKeepsTheDryVoicesAndTheLastGoodSettings) {
  // A dry voice (front bins) and one that also sends to the reverb play while the game sets a
  // good room and then a broken one. Fields that are not numbers keep the good room's values,
  // out-of-range ones act as their limits: the mix is what the expected record gives, finite,
  // and the dry voice is heard at its own level throughout.
  audio::I3dl2 good;
  good.room = 0;
  good.reverb = 0;
  good.decay_time = 2.0f;
  struct Case {
    const char* what;
    void (*hostile)(audio::I3dl2&);
    void (*expected)(audio::I3dl2&);  // null: the good room as it was
    bool refused;                     // the refusal line is written
  };
  const Case cases[] = {
      {"NaN reflections delay", [](audio::I3dl2& p) { p.reflections_delay = NAN; }, nullptr, true},
      {"NaN reverb delay", [](audio::I3dl2& p) { p.reverb_delay = NAN; }, nullptr, true},
      {"NaN decay time", [](audio::I3dl2& p) { p.decay_time = NAN; }, nullptr, true},
      {"infinite decay HF ratio", [](audio::I3dl2& p) { p.decay_hf_ratio = INFINITY; }, nullptr, true},
      {"every float field NaN or infinite",
       [](audio::I3dl2& p) {
         p.rolloff = p.decay_time = p.reflections_delay = p.diffusion = NAN;
         p.decay_hf_ratio = p.reverb_delay = INFINITY;
         p.density = p.hf_reference = -INFINITY;
       },
       nullptr, true},
      {"huge delays",
       [](audio::I3dl2& p) { p.reflections_delay = 1e30f, p.reverb_delay = 3e38f, p.decay_time = 1e20f; },
       [](audio::I3dl2& p) { p.reflections_delay = 0.3f, p.reverb_delay = 0.1f, p.decay_time = 20.0f; }, false},
      {"huge levels",
       [](audio::I3dl2& p) { p.room = p.reflections = p.reverb = 0x7FFFFFFF, p.room_hf = 0x7FFFFFFF; },
       [](audio::I3dl2& p) { p.room = 0, p.reflections = 1000, p.reverb = 2000, p.room_hf = 0; }, false},
  };
  constexpr float kDry = 6000 / 32768.0f;
  auto play = [&](const audio::I3dl2& second) {
    u32 dry_data = Samples(4800, [](u32) { return 6000; }), wet_data = Samples(4800, [](u32 i) {
                     return (i / 24) % 2 ? 400 : -400;
                   });
    u32 dry = Buffer(0, 0, 0, Bins({{0, 0}, {1, 0}})), wet = Buffer(0, 0, 0, Bins({{10, 0}}));
    for (u32 b : {dry, wet}) {
      Call(hle_IDirectSoundBuffer_SetHeadroom, {b, 0});
      Call(hle_IDirectSoundBuffer_SetBufferData, {b, b == dry ? dry_data : wet_data, 9600});
      Call(hle_IDirectSoundBuffer_Play, {b, 0, 0, 1});
    }
    u32 params = Alloc(48);
    std::memcpy(gputest::Ptr(params), &good, 48);
    Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
    std::vector<float> all;
    for (int block = 0; block < 4; ++block) Mix(480);
    std::memcpy(gputest::Ptr(params), &second, 48);
    Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
    for (int block = 0; block < 30; ++block) {
      std::vector<float> out = Mix(480);
      all.insert(all.end(), out.begin(), out.end());
    }
    return all;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    audio::I3dl2 hostile = good, expected = good;
    c.hostile(hostile);
    if (c.expected) c.expected(expected);
    std::vector<float> got = play(hostile);
    EXPECT_EQ(Count("error: dsound: the mix was not finite; the reverb starts again"), 0);
    const bool refused = Logged("values that are not finite numbers; they keep their previous values");
    EXPECT_EQ(refused, c.refused);
    TearDown();
    SetUp();
    std::vector<float> want = play(expected);
    ASSERT_EQ(got.size(), want.size());
    // The dry voice is a constant level, the other voice and the reverb swing round zero: the
    // mean of each block is the dry level.
    for (size_t block = 0; block < got.size() / 960; ++block) {
      double mean = 0;
      for (size_t i = block * 960; i < (block + 1) * 960; ++i) {
        ASSERT_TRUE(std::isfinite(got[i])) << i;
        ASSERT_EQ(got[i], want[i]) << i;
        mean += got[i] / 960.0;
      }
      EXPECT_NEAR(mean, kDry, kDry * 0.25) << "block " << block;
    }
    TearDown();
    SetUp();
  }
  // However often the game sends such records, the refusal line is capped, and the record's own
  // line is written once while it stays the same.
  audio::I3dl2 hostile = good;
  hostile.decay_time = NAN;
  u32 params = Alloc(48);
  std::memcpy(gputest::Ptr(params), &hostile, 48);
  for (int k = 0; k < 20; ++k) Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
  size_t refusals = 0;
  for (const std::string& l : gputest::WholeLog())
    refusals += l.find("values that are not finite numbers") != std::string::npos;
  EXPECT_EQ(refusals, 8u);
  EXPECT_EQ(Count("dsound: room 0 hf 0, decay nan s hf 0.83, reflections -2602 at 0.007 s, reverb 0 at 0.011 s, "
                  "diffusion 100 density 100, 5000 Hz"),
            1);
}

TEST_F(Mixer, AStreamPacketReusingABufferWithALargerSizeIsCheckedAgain) {
  // Two packets at one address: the first small, the second larger and reaching past the
  // game's memory. The second is checked for its own size: it plays silence (no read past the
  // committed page), the first is heard, and a capped line says why.
  xdk::SetLayout({{"DSound_StreamVtable", 0x00185160}, {"DSound_StreamVtable2", 0x00185154}});
  u32 desc = Alloc(24), out = Alloc(4);
  Put(desc, {0, 4, Format(1, 2, 48000, 4, 16), 0, 0, 0});
  ASSERT_EQ(Call(hle_DirectSoundCreateStream, {desc, out}), 0u);
  const u32 stream = Get(out);
  Call(hle_CDirectSoundStream_SetHeadroom, {stream, 0});
  const u32 page = Alloc(4096);  // the page after it is not the game's
  const u32 data = page + 4096 - 64;
  for (u32 i = 0; i < 64; i += 2) {
    int16_t s = 6000;
    std::memcpy(gputest::Ptr(data + i), &s, 2);
  }
  for (u32 size : {64u, 1600u}) {
    u32 record = Alloc(32);
    Put(record, {data, size, 0, 0, 0});
    Call(hle_CDirectSoundStream_Process, {stream, record, 0});
  }
  std::vector<float> mixed = Mix(480);
  EXPECT_NEAR(mixed[2 * 4], 6000 / 32768.0f, 1e-4) << "the first packet is heard";
  for (unsigned i = 20; i < 480; ++i) ASSERT_EQ(mixed[2 * i], 0.0f) << i;
  EXPECT_TRUE(Logged("reads samples at"));
}
