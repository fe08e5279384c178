// The buffer and listener routines: what each call leaves in the voice, region and lock edges,
// the pitch and volume maps, the effects-image descriptor, the export audit, and the calls that
// fail (unknown objects, regions outside the buffer, no guest memory).
#include <cmath>

#include "audio/tests/engine_fixture.h"

using namespace audiotest;

namespace {
class Routines : public EngineTest {};
constexpr u32 kFail = 0x80004005, kInvalid = 0x88780032, kNoMemory = 0x8007000E;
}  // namespace

TEST_F(Routines, ANewBufferOwnsItsDataAndKeepsTheDefaultFormat) {
  u32 buffer = Buffer(0, 4096);
  audio::Voice& v = V(buffer);
  EXPECT_NE(v.data, 0u);
  EXPECT_EQ(v.owned, v.data);
  EXPECT_EQ(v.bytes, 4096u);
  EXPECT_EQ(v.play_length, 4096u);
  EXPECT_EQ(v.loop_length, 4096u);
  // No format: mono 16-bit PCM at 48000 Hz; plain flags play 600 mB below full.
  EXPECT_EQ(v.tag, 1);
  EXPECT_EQ(v.channels, 1);
  EXPECT_EQ(v.bits, 16);
  EXPECT_EQ(v.rate, 48000u);
  EXPECT_NEAR(v.headroom, 0.5011872f, 1e-7);
  EXPECT_FALSE(v.is3d);
  EXPECT_EQ(V(Buffer(0x10, 0)).headroom, 1.0f);  // 3D
  EXPECT_TRUE(V(Buffer(0x10, 0)).is3d);
  EXPECT_EQ(V(Buffer(0, 0)).data, 0u);  // no bytes: no data, silent until SetBufferData
}

TEST_F(Routines, MixBinListsKeepEightAndFoldBinNumbers) {
  std::initializer_list<std::pair<u32, int32_t>> pairs = {{0, -1}, {1, -2}, {35, -3}, {4, -4}, {5, -5},
                                                          {6, -6}, {7, -7}, {8, -8},  {9, -9}, {10, -10}};
  u32 buffer = Buffer(0, 0, 0, Bins(pairs));
  audio::Voice& v = V(buffer);
  ASSERT_EQ(v.bin_count, 8);
  EXPECT_EQ(v.bins[2], 3);  // 35 & 31
  EXPECT_EQ(v.bin_volumes[3], -3);
  EXPECT_EQ(v.bin_volumes[9], 0);  // the ninth pair is not taken
  // SetMixBinVolumes changes volumes only; SetMixBins(0) empties the list.
  Call(hle_IDirectSoundBuffer_SetMixBinVolumes, {buffer, Bins({{1, -500}, {40, -700}})});
  EXPECT_EQ(v.bin_volumes[1], -500);
  EXPECT_EQ(v.bin_volumes[8], -700);
  EXPECT_EQ(v.bin_count, 8);
  Call(hle_IDirectSoundBuffer_SetMixBins, {buffer, 0});
  EXPECT_EQ(v.bin_count, 0);
}

TEST_F(Routines, LockHandsOutTheBufferAroundItsEnd) {
  struct Case {
    u32 offset, bytes, flags;
    u32 first_at, first, second_at, second;  // offsets from data; ~0: 0 written
  } cases[] = {
      {3000, 2000, 0, 3000, 1096, 0, 904},
      {0, 10, 1, 0, 4096, ~0u, 0},            // the entire-buffer flag: 4096 whatever the size says
      {5000, 100, 0, 904, 100, ~0u, 0},       // offsets wrap
      {1000, 10000, 0, 1000, 3096, 0, 1000},  // never more than the buffer
  };
  u32 buffer = Buffer(0, 4096);
  const u32 data = V(buffer).data;
  u32 out = Alloc(16);
  for (const Case& c : cases) {
    Put(out, {0xAAAA, 0xAAAA, 0xAAAA, 0xAAAA});
    EXPECT_EQ(Call(hle_IDirectSoundBuffer_Lock, {buffer, c.offset, c.bytes, out, out + 4, out + 8, out + 12, c.flags}),
              0u);
    EXPECT_EQ(Get(out), data + c.first_at) << c.offset;
    EXPECT_EQ(Get(out + 4), c.first) << c.offset;
    EXPECT_EQ(Get(out + 8), c.second_at == ~0u ? 0u : data + c.second_at) << c.offset;
    EXPECT_EQ(Get(out + 12), c.second) << c.offset;
  }
  // Null out-pointers are skipped; a buffer without bytes cannot be locked.
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_Lock, {buffer, 0, 16, 0, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_Lock, {Buffer(0, 0), 0, 16, out, out + 4, 0, 0, 0}), kFail);
}

TEST_F(Routines, PlayAndLoopRegionsStayInsideTheBuffer) {
  u32 buffer = Buffer(0, 4096);
  audio::Voice& v = V(buffer);
  v.cursor = 100;
  struct Case {
    bool play;  // else loop
    u32 start, length, result, play_length, loop_start, loop_length;
  } cases[] = {
      {true, 0, 0, 0, 4096, 0, 4096},
      {true, 4000, 200, kInvalid, 4096, 0, 4096},
      {true, 4097, 0, kInvalid, 4096, 0, 4096},
      {true, 96, 1000, 0, 1000, 0, 1000},
      {false, 100, 0, 0, 1000, 100, 900},
      {false, 1001, 0, kInvalid, 1000, 100, 900},
      {false, 900, 101, kInvalid, 1000, 100, 900},
      {false, 0, 10, 0, 1000, 0, 10},
  };
  for (const Case& c : cases) {
    auto routine = c.play ? hle_IDirectSoundBuffer_SetPlayRegion : hle_IDirectSoundBuffer_SetLoopRegion;
    EXPECT_EQ(Call(routine, {buffer, c.start, c.length}), c.result) << c.play << " " << c.start;
    EXPECT_EQ(v.play_length, c.play_length) << c.play << " " << c.start;
    EXPECT_EQ(v.loop_start, c.loop_start) << c.play << " " << c.start;
    EXPECT_EQ(v.loop_length, c.loop_length) << c.play << " " << c.start;
  }
  EXPECT_EQ(v.play_start, 96u);
  EXPECT_EQ(v.cursor, 0);  // a new play region rewinds
}

TEST_F(Routines, PitchVolumeAndHeadroomMaps) {
  u32 buffer = Buffer(0, 0);
  audio::Voice& v = V(buffer);
  struct Pitch {
    int32_t pitch;
    u32 hz;
  } pitches[] = {{0, 48000}, {-4096, 24000}, {4096, 96000}, {-8192, 12000}, {0x7FFFFFFF, 0xFFFFFFFF}, {INT32_MIN, 0}};
  for (const Pitch& p : pitches) {
    Call(hle_IDirectSoundBuffer_SetPitch, {buffer, u32(p.pitch)});
    EXPECT_EQ(v.frequency, p.hz) << p.pitch;
  }
  struct Level {
    int32_t mb;
    float volume, headroom;
  } levels[] = {{-10000, 0, 1.0e5f}, {-9999, 1.00115e-5f, 9.9885e4f}, {-600, 0.5011872f, 1.9952623f},
                {0, 1, 1},           {600, 1.9952623f, 0.5011872f},   {10000, 1.0e5f, 0}};
  for (const Level& l : levels) {
    Call(hle_IDirectSoundBuffer_SetVolume, {buffer, u32(l.mb)});
    Call(hle_IDirectSoundBuffer_SetHeadroom, {buffer, u32(l.mb)});
    EXPECT_NEAR(v.volume, l.volume, l.volume * 1e-3 + 1e-9) << l.mb;
    EXPECT_NEAR(v.headroom, l.headroom, l.headroom * 1e-2 + 1e-9) << l.mb;
  }
  Call(hle_IDirectSoundBuffer_SetFrequency, {buffer, 22050});
  EXPECT_EQ(v.frequency, 22050u);
  // SetFormat takes the format and forgets the frequency.
  u32 f = Format(1, 2, 44100, 4, 16);
  Call(hle_IDirectSoundBuffer_SetFormat, {buffer, f});
  EXPECT_EQ(v.frequency, 0u);
  EXPECT_EQ(v.rate, 44100u);
  EXPECT_EQ(v.channels, 2);
}

TEST_F(Routines, PlayStopPauseAndStatus) {
  u32 buffer = Buffer(0, 4096), status = Alloc(4);
  audio::Voice& v = V(buffer);
  auto state = [&] {
    Call(hle_IDirectSoundBuffer_GetStatus, {buffer, status});
    return Get(status);
  };
  EXPECT_EQ(state(), 0u);
  v.cursor = 500;
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 3});  // loop, from the start
  EXPECT_EQ(v.cursor, 0);
  EXPECT_EQ(state(), 5u);
  v.cursor = 700;
  Call(hle_IDirectSoundBuffer_Stop, {buffer});
  EXPECT_EQ(state(), 0u);
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 1});  // resumes where it stopped
  EXPECT_EQ(v.cursor, 700);
  Call(hle_IDirectSoundBuffer_PauseEx, {buffer, 0, 0, 1});
  EXPECT_TRUE(v.paused);
  EXPECT_EQ(state(), 5u);  // paused still counts as playing
  Call(hle_IDirectSoundBuffer_PauseEx, {buffer, 0, 0, 2});
  EXPECT_FALSE(v.paused);
  EXPECT_TRUE(v.held);
  EXPECT_EQ(state(), 5u);
  Call(hle_IDirectSound_SynchPlayback, {0});
  EXPECT_FALSE(v.held);
  Call(hle_IDirectSoundBuffer_PlayEx, {buffer, 0, 0, 4});  // waits for SynchPlayback
  EXPECT_TRUE(v.held);
  EXPECT_EQ(state(), 1u);
  Call(hle_IDirectSoundBuffer_StopEx, {buffer, 0, 0, 7});
  EXPECT_EQ(state(), 0u);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_GetStatus, {buffer, 0}), 0u);  // no out-pointer: nothing written
}

TEST_F(Routines, PositionsOfPcmAndAdpcmVoices) {
  // ADPCM stereo at frame 130: two whole 72-byte blocks played, the write cursor 144 x 2 bytes on.
  u32 adpcm = Buffer(0, 7200, Format(0x69, 2, 48000, 72, 4)), pcm = Buffer(0, 4000, Format(1, 2, 48000, 4, 16));
  V(adpcm).cursor = 130.7;
  V(pcm).cursor = 900.2;
  u32 out = Alloc(8);
  Call(hle_IDirectSoundBuffer_GetCurrentPosition, {adpcm, out, out + 4});
  EXPECT_EQ(Get(out), 144u);
  EXPECT_EQ(Get(out + 4), (144u + 288) % 7200);
  Call(hle_IDirectSoundBuffer_GetCurrentPosition, {pcm, out, out + 4});
  EXPECT_EQ(Get(out), 3600u);
  EXPECT_EQ(Get(out + 4), (3600u + 1024) % 4000);
  Call(hle_IDirectSoundBuffer_SetCurrentPosition, {adpcm, 200});  // whole blocks: 2 x 64 frames
  EXPECT_EQ(V(adpcm).cursor, 128);
  Call(hle_IDirectSoundBuffer_SetCurrentPosition, {pcm, 402});
  EXPECT_EQ(V(pcm).cursor, 100);
}

TEST_F(Routines, ThreeDParametersAndTheRolloffCurve) {
  u32 buffer = Buffer(0x10, 0);
  audio::Voice& v = V(buffer);
  u32 points = Alloc(400);
  for (u32 i = 0; i < 100; ++i) Put(points + 4 * i, {F(1.0f - i / 100.0f)});
  Call(hle_IDirectSoundBuffer_SetRolloffCurve, {buffer, points, 100, 0});
  ASSERT_EQ(v.curve.size(), 64u);
  EXPECT_FLOAT_EQ(v.curve[63], 0.37f);
  Call(hle_IDirectSoundBuffer_SetRolloffCurve, {buffer, 0, 10, 0});
  EXPECT_TRUE(v.curve.empty());
  u32 params = Alloc(64);
  Put(params + 4, {F(1), F(2), F(3)});
  Put(params + 52, {F(4), F(40), 1});
  Call(hle_IDirectSoundBuffer_SetAllParameters, {buffer, params, 0});
  EXPECT_EQ(v.position[2], 3.0f);
  EXPECT_EQ(v.min_distance, 4.0f);
  EXPECT_EQ(v.max_distance, 40.0f);
  EXPECT_EQ(v.mode, 1u);
  Call(hle_IDirectSoundBuffer_SetPosition, {buffer, F(-1), F(0), F(5), 0});
  Call(hle_IDirectSoundBuffer_SetMinDistance, {buffer, F(2), 0});
  Call(hle_IDirectSoundBuffer_SetMaxDistance, {buffer, F(20), 0});
  Call(hle_IDirectSoundBuffer_SetMode, {buffer, 2, 0});
  EXPECT_EQ(v.position[0], -1.0f);
  EXPECT_EQ(v.min_distance, 2.0f);
  EXPECT_EQ(v.max_distance, 20.0f);
  EXPECT_EQ(v.mode, 2u);
  // The listener.
  Call(hle_IDirectSound_SetPosition, {0, F(1), F(2), F(3), 0});
  Call(hle_IDirectSound_SetOrientation, {0, F(1), F(0), F(0), F(0), F(0), F(1), 0});
  EXPECT_EQ(audio::g_listener[1], 2.0f);
  EXPECT_EQ(audio::g_front[0], 1.0f);
  EXPECT_EQ(audio::g_top[2], 1.0f);
}

TEST_F(Routines, ReferencesAndRelease) {
  u32 buffer = Buffer(0, 4096);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_AddRef, {buffer}), 2u);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_Release, {buffer}), 1u);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_Release, {buffer}), 0u);
  EXPECT_EQ(audio::Find(buffer), nullptr);
  // Every method of an unknown object fails and changes nothing.
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_Release, {buffer}), kFail);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0}), kFail);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_SetConeAngles, {buffer, 0, 0, 0}), kFail);
  EXPECT_EQ(Call(hle_IDirectSoundBuffer_SetConeAngles, {Buffer(0, 0), 0, 0, 0}), 0u);
}

TEST_F(Routines, SetBufferDataSwapsTheData) {
  u32 buffer = Buffer(0, 4096);
  audio::Voice& v = V(buffer);
  u32 mine = Alloc(1000);
  v.cursor = 40;
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, mine, 1000});
  EXPECT_EQ(v.data, mine);
  EXPECT_EQ(v.owned, 0u);  // the engine's own memory is given back
  EXPECT_EQ(v.play_length, 1000u);
  EXPECT_EQ(v.cursor, 0);
  v.cursor = 40;
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, mine, 1000});  // the same: nothing happens
  EXPECT_EQ(v.cursor, 40);
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, 0, 2000});  // none given: the engine's own
  EXPECT_NE(v.data, 0u);
  EXPECT_EQ(v.owned, v.data);
}

TEST_F(Routines, ListenerReverbParametersLogOncePerChange) {
  const std::string line =
      "dsound: room -1000 hf -100, decay 1.49 s hf 0.83, reflections -2602 at 0.007 s, reverb 200 at 0.011 s, "
      "diffusion 100 density 100, 5000 Hz";
  u32 params = Alloc(48);
  audio::I3dl2 p;
  p.room = -1000;
  p.room_hf = -100;
  std::memcpy(gputest::Ptr(params), &p, 48);
  Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
  Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
  EXPECT_EQ(Count(line), 1);
  p.decay_time = 2.0f;
  std::memcpy(gputest::Ptr(params), &p, 48);
  Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
  EXPECT_TRUE(Logged("decay 2.00 s"));
  EXPECT_TRUE(audio::g_reverb_set);
  EXPECT_EQ(Call(hle_IDirectSound_SetI3DL2Listener, {0, 0, 0}), 0u);  // no record: nothing
}

TEST_F(Routines, EffectsImagesGiveWellFormedDescriptors) {
  u32 out = Alloc(4);
  // An image of 0 bytes: a 40-byte descriptor with no effects.
  EXPECT_EQ(Call(hle_IDirectSound_DownloadEffectsImage, {0, Alloc(16), 0, 0, out}), 0u);
  u32 desc = Get(out);
  ASSERT_NE(desc, 0u);
  EXPECT_EQ(Get(desc), 0u);
  EXPECT_TRUE(Logged("dsound: effects image from memory, 0 effects"));
  // Two effects with A = 1 + 2: count at 2072 + 12, scratch next, records from 2092.
  u32 image = Alloc(4096);
  Put(image + 2052, {1, 0, 2});
  Put(image + 2084, {2, 0x5000});
  Put(image + 2092, {0, 100, 0, 200, 0, 0, 0, 300});
  Put(image + 2124, {0, 4000, 0, 0, 0, 64, 0, 65});
  EXPECT_EQ(Call(hle_IDirectSound_DownloadEffectsImage, {0, image, 4096, 0, out}), 0u);
  desc = Get(out);
  EXPECT_EQ(Get(desc), 2u);
  EXPECT_EQ(Get(desc + 4), 0x5000u);
  const u32 sizes[8] = {100, 200, 0, 300, 4000, 0, 64, 65};
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_NE(Get(desc + 8 + 8 * i), 0u) << i;  // every segment has memory, 64 bytes at least
    EXPECT_EQ(Get(desc + 12 + 8 * i), sizes[i]) << i;
  }
  // A segment larger than any DSP memory: no effects at all, with a line.
  Put(image + 2124, {0, 0xFFFFFFF0});
  EXPECT_EQ(Call(hle_IDirectSound_DownloadEffectsImage, {0, image, 4096, 0, out}), 0u);
  EXPECT_EQ(Get(Get(out)), 0u);
  EXPECT_TRUE(Logged("effect 1 asks for 4294967280 bytes; no effects loaded"));
  // A size that runs past the guest's memory reads as a short image.
  EXPECT_EQ(Call(hle_IDirectSound_DownloadEffectsImage, {0, image, 0x7FFFFFFF, 0, out}), 0u);
}

TEST_F(Routines, OutOfGuestMemoryIsReportedAsSuch) {
  FailSystemAllocations(true);
  u32 desc = Alloc(32), out = Alloc(4);
  Put(desc, {20, 0, 4096});
  Put(out, {0x1234});
  EXPECT_EQ(Call(hle_DirectSoundCreateBuffer, {desc, out}), kNoMemory);
  EXPECT_EQ(Get(out), 0u);
  EXPECT_TRUE(audio::g_voices.empty());
}

TEST_F(Routines, ClearingAnswersTouchOnlyTheGamesMemory) {
  u32 block = Alloc(4096);
  Put(block, {0x11111111, 0x22222222, 0x33333333});
  // A size inside the game's memory is cleared, and no more.
  EXPECT_EQ(Call(audio::AnswerZeroBytes, {0, 0, 0, block, 8}), 0u);
  EXPECT_EQ(Get(block), 0u);
  EXPECT_EQ(Get(block + 4), 0u);
  EXPECT_EQ(Get(block + 8), 0x33333333u);
  // A size that runs past it, or an address it never had, is left alone with a line; the game goes on.
  Put(block, {0x44444444});
  EXPECT_EQ(Call(audio::AnswerZeroBytes, {0, 0, 0, block, 0xFFFFF000}), 0u);
  EXPECT_EQ(Get(block), 0x44444444u);
  EXPECT_TRUE(Logged("4294963200 bytes at"));
  EXPECT_EQ(Call(audio::AnswerZeroRecord, {0, 0xFFFFFFF0}), 0u);
  EXPECT_TRUE(Logged("64 bytes at FFFFFFF0 are not the game's memory; left as they are"));
}

TEST_F(Routines, DirectSoundIsOneObjectAndAuditsTheExportsOnce) {
  // The library section holds the handled DirectSoundCreate binding. Of the .XTLID records only
  // a sound-library function in that section, with recompiled code, not bound and not a jump
  // to a bound one, is reported.
  u32 code = Alloc(0x1000);
  const u32 create = code + 0x10, bound = code + 0x20, loose = code + 0x30, jumper = code + 0x40, plain = code + 0x50;
  gputest::Ptr(jumper)[0] = 0xE9;
  const int32_t rel = int32_t(bound - (jumper + 5));
  std::memcpy(gputest::Ptr(jumper + 1), &rel, 4);
  audio::SetHandled({create, bound});
  SetRecompiled({create, bound, loose, jumper, code + 0x2000});
  std::vector<uint32_t> records = {0xB0001, create, 0xB0002, bound, 0xB0003, loose,         0xB0004,    jumper,
                                   0xB0005, plain,  0xA0006, loose, 0xB0007, code + 0x2000, 0x000B0008, loose};
  std::vector<uint8_t> bytes(records.size() * 4);
  std::memcpy(bytes.data(), records.data(), bytes.size());
  kernel::g_image = {};
  kernel::g_image.bytes = bytes;
  kernel::g_image.sections = {{"DSOUND", code, 0x1000, 0, 0},
                              {".XTLID", 0, uint32_t(bytes.size()), 0, uint32_t(bytes.size())}};
  u32 a = Alloc(4), b = Alloc(4);
  EXPECT_EQ(Call(hle_DirectSoundCreate, {0, a, 0}), 0u);
  EXPECT_EQ(Call(hle_DirectSoundCreate, {0, b, 0}), 0u);
  EXPECT_NE(Get(a), 0u);
  EXPECT_EQ(Get(a), Get(b));
  char want[128];
  std::snprintf(want, sizeof want, "dsound: exports running their original code: B0003 at %08X B0008 at %08X", loose,
                loose);
  EXPECT_EQ(Count(want), 1);
  EXPECT_TRUE(OutputStarted());
  ASSERT_FALSE(Threads().empty());
  EXPECT_EQ(Threads()[0].name, "dsound");
}
