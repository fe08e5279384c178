// The I3DL2 reverb through its impulse response: where the early reflections and the first
// arrivals of the late lines fall tells the tap positions and the line lengths; changes that
// must not cut the tail keep it, a density change clears it.
#include "audio/reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using audio::I3dl2;
using audio::Reverb;

namespace {

// The stereo output of an impulse followed by `frames - 1` zeros.
std::vector<float> Impulse(Reverb& r, unsigned frames) {
  std::vector<float> send(frames, 0.0f), out(2 * frames, 0.0f);
  send[0] = 1.0f;
  r.Process(send.data(), out.data(), frames);
  return out;
}

// Frames at which one output channel first becomes non-zero after each run of silence.
std::vector<unsigned> Onsets(const std::vector<float>& out, int channel, unsigned from, unsigned to) {
  std::vector<unsigned> at;
  bool sounding = false;
  for (unsigned i = from; i < to; ++i) {
    bool now = std::fabs(out[2 * i + channel]) > 1e-9f;
    if (now && !sounding) at.push_back(i);
    sounding = now;
  }
  return at;
}

// A room whose early part passes the impulse unfiltered: room and room HF at 0 mB.
I3dl2 Room() {
  I3dl2 p;
  p.room = 0;
  p.room_hf = 0;
  return p;
}

// The late part alone, undiffused (each all-pass a pure delay) and undamped (HF ratio 1).
I3dl2 PlainLate() {
  I3dl2 p = Room();
  p.reflections = -10000;
  p.diffusion = 0;
  p.decay_hf_ratio = 1.0f;
  return p;
}

}  // namespace

TEST(Reverb, EarlyReflectionsFallOnTheDefaultTaps) {
  Reverb r(48000);
  I3dl2 p = Room();
  p.reverb = -10000;  // late part off
  p.reflections = 0;  // early taps at their own gains
  r.Set(p);
  std::vector<float> out = Impulse(r, 1000);
  // Reflections delay 0.007 s = 336 frames; reverb delay 0.011 s = 528 frames spread the taps.
  const unsigned taps[6] = {336, 404, 489, 584, 710, 864};
  const float left[6] = {0.2020305f, 0.4040610f, 0.2182179f, 0.3113499f, 0.1277753f, 0.1649572f};
  const float right[6] = {0.6060915f, 0.2020305f, 0.2973808f, 0.0714286f, 0.2555506f, 0.2020305f};
  for (unsigned i = 0; i < 1000; ++i) {
    int k = -1;
    for (int t = 0; t < 6; ++t)
      if (taps[t] == i) k = t;
    EXPECT_FLOAT_EQ(out[2 * i], k < 0 ? 0.0f : left[k]) << "frame " << i;
    EXPECT_FLOAT_EQ(out[2 * i + 1], k < 0 ? 0.0f : right[k]) << "frame " << i;
  }
}

TEST(Reverb, LateLinesArriveAfterTheLateTapAndTheirLengths) {
  // Without diffusion each all-pass is a pure delay (228 + 172 + 611 + 446 = 1457 frames at
  // density 100), and with an HF ratio of 1 the lines do not smear: the late tap (864) plus the
  // all-passes plus a line's length is where that line first sounds. Lines 0, 2, 4, 6 feed the
  // left output, lines 1, 3, 5, 7 the right.
  Reverb r(48000);
  r.Set(PlainLate());
  std::vector<float> out = Impulse(r, 6000);
  const unsigned start = 864 + 1457;
  std::vector<unsigned> left = Onsets(out, 0, 0, start + 2961 + 1), right = Onsets(out, 1, 0, start + 3307 + 1);
  ASSERT_GE(left.size(), 3u);
  EXPECT_EQ(left[0], start + 1425);
  EXPECT_EQ(left[1], start + 1972);
  EXPECT_EQ(left[2], start + 2414);
  ASSERT_GE(right.size(), 3u);
  EXPECT_EQ(right[0], start + 1780);
  EXPECT_EQ(right[1], start + 2097);
  EXPECT_EQ(right[2], start + 2702);
  // Signs: +y0 - y4 on the left from lines written with +a; line 2 is written with -a.
  EXPECT_GT(out[2 * (start + 1425)], 0.0f);
  EXPECT_LT(out[2 * (start + 1972)], 0.0f);
  EXPECT_LT(out[2 * (start + 2414)], 0.0f);
}

TEST(Reverb, DiffusionMakesEveryAllpassLengthAnArrival) {
  // With diffusion each all-pass also passes its input at once (times -diffusion), so the first
  // line's arrivals on the left fall at 864 + 1425 plus every sum of a subset of the all-pass
  // lengths: the first few are 0, 172, 228, 172 + 228.
  Reverb r(48000);
  I3dl2 p = Room();
  p.reflections = -10000;
  p.decay_hf_ratio = 1.0f;
  r.Set(p);
  std::vector<float> out = Impulse(r, 3000);
  std::vector<unsigned> left = Onsets(out, 0, 0, 864 + 1425 + 401);
  ASSERT_GE(left.size(), 1u);
  EXPECT_EQ(left[0], 864u + 1425);
  // The impulse response is made of separate arrivals: the sample before each is silent.
  for (unsigned d : {172u, 228u, 400u}) EXPECT_NE(out[2 * (864 + 1425 + d)], 0.0f) << d;
  for (unsigned d : {171u, 227u, 399u}) EXPECT_EQ(out[2 * (864 + 1425 + d)], 0.0f) << d;
}

TEST(Reverb, DensityFiftyShortensTheLines) {
  // s = 50 x 0.006 + 0.4 = 0.7: all-passes 159 + 120 + 427 + 312 = 1018 frames, first line 997.
  Reverb r(48000);
  I3dl2 p = PlainLate();
  p.density = 50;
  r.Set(p);
  std::vector<float> out = Impulse(r, 4000);
  std::vector<unsigned> left = Onsets(out, 0, 0, 4000);
  ASSERT_FALSE(left.empty());
  EXPECT_EQ(left[0], 864u + 1018 + 997);
}

TEST(Reverb, ParameterChangesKeepTheTailUnlessTheDensityChanges) {
  for (bool density : {false, true}) {
    Reverb r(48000);
    r.Set(Room());
    Impulse(r, 4000);
    I3dl2 p = Room();
    p.decay_time = 3.0f;
    if (density) p.density = 60;
    r.Set(p);
    std::vector<float> silence(4000, 0.0f), out(8000, 0.0f);
    r.Process(silence.data(), out.data(), 4000);
    double energy = 0;
    for (float x : out) energy += double(x) * x;
    if (density)
      EXPECT_EQ(energy, 0.0) << "new lines start empty";
    else
      EXPECT_GT(energy, 1e-6) << "the tail goes on";
  }
}

TEST(Reverb, OutOfRangeParametersActAsTheirLimits) {
  // An HF ratio above 1 damps like exactly 1; a room HF above 0 like 0 (no boost).
  struct Case {
    void (*change)(I3dl2&);
    void (*limit)(I3dl2&);
  } cases[] = {
      {[](I3dl2& p) { p.decay_hf_ratio = 1.8f; }, [](I3dl2& p) { p.decay_hf_ratio = 1.0f; }},
      {[](I3dl2& p) { p.room_hf = 800; }, [](I3dl2& p) { p.room_hf = 0; }},
  };
  for (const Case& c : cases) {
    Reverb a(48000), b(48000);
    I3dl2 pa = Room(), pb = Room();
    pa.room_hf = pb.room_hf = -500;
    c.change(pa);
    c.limit(pb);
    a.Set(pa);
    b.Set(pb);
    EXPECT_EQ(Impulse(a, 8000), Impulse(b, 8000));
  }
}

TEST(Reverb, SilentInputWithNoRoomLetsTheMixerSkipAfterTheTail) {
  Reverb r(48000);  // defaults: room -10000
  EXPECT_LE(r.RoomGain(), 0.0f);
  std::vector<float> send(r.Tail() + 1, 0.0f), out(2 * send.size(), 0.0f);
  r.Process(send.data(), out.data(), unsigned(send.size()));
  for (float x : out) ASSERT_EQ(x, 0.0f);
  EXPECT_GT(r.Silent(), r.Tail());
  // The tail of the defaults: 1.5 x 1.49 s x 48000 + the late tap (864) + the last line (3307).
  EXPECT_EQ(r.Tail(), unsigned(1.5 * 1.49f * 48000) + 864 + 3307);
}

TEST(Reverb, ClearStopsTheTail) {
  Reverb r(48000);
  r.Set(Room());
  Impulse(r, 3000);
  r.Clear();
  std::vector<float> silence(6000, 0.0f), out(12000, 0.0f);
  r.Process(silence.data(), out.data(), 6000);
  for (float x : out) ASSERT_EQ(x, 0.0f);
}
