#pragma once
// A fixture that leaves the sound engine empty after each test: no voices, no completions, the
// listener and the reverb as at start.
#include <gtest/gtest.h>

#include "audio/engine.h"
#include "audio/tests/audio_fixture.h"

namespace audiotest {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gputest::Init();
    gputest::ClearLog();
    ClearCalls();
  }
  void TearDown() override {
    using namespace audio;
    std::lock_guard lock(g_lock);
    g_voices.clear();
    g_done.clear();
    g_calls.clear();
    g_reverb_set = false;
    g_reverb.Set(audio::I3dl2{});
    g_reverb.Clear();
    for (int i = 0; i < 3; ++i) g_listener[i] = 0, g_front[i] = i == 2, g_top[i] = i == 1;
    t_flushed.clear();
    FailSystemAllocations(false);
  }

  // A buffer made from a description (flags, bytes, format, bins); its object address.
  static u32 Buffer(u32 flags, u32 bytes, u32 format = 0, u32 bins = 0) {
    u32 desc = Alloc(32), out = Alloc(4);
    Put(desc, {20, flags, bytes, format, bins});
    EXPECT_EQ(Call(hle_DirectSoundCreateBuffer, {desc, out}), 0u);
    return Get(out);
  }
  // A wave format: tag, channels, rate, block align, bits.
  static u32 Format(u32 tag, u32 channels, u32 rate, u32 align, u32 bits) {
    u32 f = Alloc(20);
    Put(f, {tag | channels << 16, rate, rate * align, align | bits << 16});
    return f;
  }
  // A mix-bin list of {bin, millibels} pairs.
  static u32 Bins(std::initializer_list<std::pair<u32, int32_t>> pairs) {
    u32 list = Alloc(8 + 8 * u32(pairs.size()));
    Put(list, {u32(pairs.size()), list + 8});
    u32 at = list + 8;
    for (auto [bin, mb] : pairs) Put(at, {bin, u32(mb)}), at += 8;
    return list;
  }
  // Guest memory holding `count` 16-bit samples, sample i being f(i) (and `extra` zero bytes).
  template <typename F>
  static u32 Samples(u32 count, F f, u32 extra = 0) {
    u32 data = Alloc(2 * count + extra);
    for (u32 i = 0; i < count; ++i) {
      int16_t s = static_cast<int16_t>(f(i));
      std::memcpy(gputest::Ptr(data + 2 * i), &s, 2);
    }
    return data;
  }
  static audio::Voice& V(u32 object) {
    audio::Voice* v = audio::Find(object);
    EXPECT_NE(v, nullptr);
    return *v;
  }
  // One mixed block of `frames` stereo frames.
  static std::vector<float> Mix(unsigned frames = 480) {
    std::vector<float> out(2 * frames);
    audio::Render(out.data(), frames);
    return out;
  }
};

}  // namespace audiotest
