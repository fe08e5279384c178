// The engine's two switches, each read once per process: run by CTest a second time with the
// variable set (skipped otherwise). DSOUND_STATS: the report every 96000 frames. DSOUND_REVERB=0:
// no reverb, and the listener line says so.
#include <cstdlib>

#include "audio/tests/engine_fixture.h"

using namespace audiotest;

namespace {
class Switches : public EngineTest {};
}  // namespace

TEST_F(Switches, StatsReportEveryTwoSeconds) {
  if (!std::getenv("DSOUND_STATS")) GTEST_SKIP() << "run with DSOUND_STATS";
  u32 data = Samples(4800, [](u32 i) { return i % 100 < 50 ? 8000 : -8000; });
  u32 buffer = Buffer(0x10, 0, 0, Bins({{0, 0}, {1, 0}, {10, -1200}}));
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 9600});
  Call(hle_IDirectSoundBuffer_SetPosition, {buffer, F(0), F(0), F(4), 0});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 1});
  Call(hle_IDirectSoundBuffer_SetVolume, {0xBAD, 0});  // an unknown object, counted apart
  for (int block = 0; block < 199; ++block) Mix();
  EXPECT_FALSE(Logged("voice-blocks sending")) << "96000 frames are not reached yet";
  Mix();
  Mix();
  EXPECT_TRUE(Logged("dsound: 3d "));
  EXPECT_TRUE(Logged("mode 0 dist 4.0 min 1.0 max 1000000000.0 curve 0 gain 0.250 vol 1.000"));
  EXPECT_TRUE(Logged("voice-blocks sending (-1200 to -1200 mB)"));
  EXPECT_TRUE(Logged("dsound: 1 voices, 1 buffers playing (0 paused, 0 held), streams 0/0 fed, 1 3d, 0 near silent"));
  EXPECT_TRUE(Logged(", 1 plays"));
  EXPECT_TRUE(Logged("dsound: calls Play=1 SetBufferData=1 SetPosition=1 SetVolume=0/1?"));
  EXPECT_TRUE(audio::g_calls.empty());
}

TEST_F(Switches, ReverbOff) {
  if (!std::getenv("DSOUND_REVERB")) GTEST_SKIP() << "run with DSOUND_REVERB=0";
  u32 params = Alloc(48);
  audio::I3dl2 room;
  room.room = 0;
  std::memcpy(gputest::Ptr(params), &room, 48);
  Call(hle_IDirectSound_SetI3DL2Listener, {0, params, 0});
  EXPECT_TRUE(Logged("5000 Hz (reverb off: DSOUND_REVERB=0)"));
  u32 data = Samples(480, [](u32 i) { return i % 48 < 24 ? 9000 : -9000; });
  u32 buffer = Buffer(0, 0, 0, Bins({{10, 0}}));
  Call(hle_IDirectSoundBuffer_SetBufferData, {buffer, data, 960});
  Call(hle_IDirectSoundBuffer_Play, {buffer, 0, 0, 0});
  Mix();
  for (int b = 0; b < 10; ++b)
    for (float x : Mix()) ASSERT_EQ(x, 0.0f);
}
