// The virtual pad's and the button pictures' rules apart from Windows: data formats onto the
// pad's objects (with entries outside the data), axis arithmetic, the D-pad's angles, buffered
// events, rumble plans, button names, picture sizes and places, drawing and glyphs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "icons_logic.h"
#include "pad_logic.h"

namespace {

PadAxisRange Range(int32_t min, int32_t max, uint32_t deadZone = 0, uint32_t saturation = 10000) {
  PadAxisRange r;
  r.min = min, r.max = max, r.deadZone = deadZone, r.saturation = saturation;
  return r;
}

// A format as games give it: six axes, two sliders, four POVs and 32 buttons in 80 bytes.
std::vector<PadFormatEntry> JoystickFormat() {
  std::vector<PadFormatEntry> f;
  const PadKind axes[6] = {PadKind::X, PadKind::Y, PadKind::Z, PadKind::Rx, PadKind::Ry, PadKind::Rz};
  for (int i = 0; i < 6; ++i) f.push_back({axes[i], static_cast<uint32_t>(4 * i), kDiAxis | kDiAnyInstance});
  for (int i = 0; i < 2; ++i) f.push_back({PadKind::Other, static_cast<uint32_t>(24 + 4 * i), kDiAxis | kDiAnyInstance});
  for (int i = 0; i < 4; ++i) f.push_back({PadKind::Pov, static_cast<uint32_t>(32 + 4 * i), kDiPov | kDiAnyInstance});
  for (int i = 0; i < 32; ++i) f.push_back({PadKind::Any, static_cast<uint32_t>(48 + i), kDiButton | kDiAnyInstance});
  return f;
}

uint32_t Read32(const uint8_t* state, size_t at) {
  uint32_t v;
  std::memcpy(&v, state + at, 4);
  return v;
}

}  // namespace

TEST(PadFormat, GamesFormatsMapOntoTheObjects) {
  std::vector<PadFormatEntry> f = JoystickFormat();
  PadFormat format;
  PadMapFormat(f.data(), static_cast<int>(f.size()), 80, &format);
  EXPECT_EQ(format.mapped, 23);  // six axes, the POV, 16 buttons
  EXPECT_EQ(format.outside, 0);
  for (int a = 0; a < 6; ++a) EXPECT_EQ(format.entryObject[a], a);
  EXPECT_EQ(format.entryObject[6], -1);  // sliders
  EXPECT_EQ(format.entryObject[8], kPadPovObject);
  EXPECT_EQ(format.entryObject[9], -1);  // the other POVs
  for (int b = 0; b < 16; ++b) EXPECT_EQ(format.entryObject[12 + b], kPadFirstButtonObject + b);
  EXPECT_EQ(format.entryObject[12 + 16], -1);

  // Two X axes: only the first is mapped. An axis named by instance finds that axis whatever
  // its GUID says; a relative axis and a button instance past 15 find nothing.
  const PadFormatEntry odd[] = {
      {PadKind::X, 0, kDiAxis | kDiAnyInstance},
      {PadKind::X, 4, kDiAxis | kDiAnyInstance},
      {PadKind::Any, 8, kDiAbsAxis | (3u << 8)},
      {PadKind::Any, 12, kDiRelAxis | kDiAnyInstance},
      {PadKind::Button, 16, kDiPushButton | (20u << 8)},
      {PadKind::Button, 17, kDiPushButton | (2u << 8)},
  };
  PadMapFormat(odd, 6, 20, &format);
  const int expected[6] = {0, -1, 3, -1, -1, kPadFirstButtonObject + 2};
  for (int e = 0; e < 6; ++e) EXPECT_EQ(format.entryObject[e], expected[e]) << e;
}

TEST(PadFormat, EntriesOutsideTheDataAreNeverWritten) {
  // 16 bytes of data: an axis at 12 fits, one at 14 and a POV at 16 don't, nor a button far
  // out; every other byte of the caller's buffer (and the guard after it) stays as written.
  const PadFormatEntry entries[] = {
      {PadKind::X, 12, kDiAxis | kDiAnyInstance},
      {PadKind::Y, 14, kDiAxis | kDiAnyInstance},
      {PadKind::Pov, 16, kDiPov | kDiAnyInstance},
      {PadKind::Any, 0x7FFFFFF0u, kDiButton | kDiAnyInstance},
      {PadKind::Any, 0xFFFFFFFFu, kDiPov | kDiAnyInstance},
      {PadKind::Any, 2, kDiButton | kDiAnyInstance},
  };
  PadFormat format;
  PadMapFormat(entries, 6, 16, &format);
  EXPECT_EQ(format.outside, 4);
  EXPECT_EQ(format.mapped, 2);
  uint32_t values[kPadObjectCount];
  for (int o = 0; o < kPadObjectCount; ++o) values[o] = 0x11111111u * (o % 15 + 1);
  values[kPadFirstButtonObject] = 0x80;
  std::vector<uint8_t> state(16 + 64, 0xEE);
  PadWriteState(format, values, state.data());
  EXPECT_EQ(Read32(state.data(), 12), values[0]);
  EXPECT_EQ(state[2], 0x80);
  for (size_t i = 0; i < 16; ++i)
    if (i != 2 && (i < 12 || i > 15)) EXPECT_EQ(state[i], 0) << i;
  for (size_t i = 16; i < state.size(); ++i) EXPECT_EQ(state[i], 0xEE) << i;

  // More than 256 entries: the rest are not looked at.
  std::vector<PadFormatEntry> many(300, PadFormatEntry{PadKind::Any, 0, kDiButton | kDiAnyInstance});
  PadMapFormat(many.data(), 300, 1, &format);
  EXPECT_EQ(format.entries, 256);
  EXPECT_EQ(format.mapped, 16);
}

TEST(PadFormat, StateHasAxesPovAndButtons) {
  std::vector<PadFormatEntry> f = JoystickFormat();
  PadFormat format;
  PadMapFormat(f.data(), static_cast<int>(f.size()), 80, &format);
  PadInput input;
  input.axis[kAxisX] = 32767;
  input.axis[kAxisZ] = 32767;
  input.button[kPadA] = input.button[kPadUp] = input.button[kPadRight] = true;
  PadAxisRange ranges[kPadAxisCount];
  uint32_t values[kPadObjectCount];
  PadObjectValues(input, ranges, values);
  std::vector<uint8_t> state(80, 0xEE);
  PadWriteState(format, values, state.data());
  EXPECT_EQ(Read32(state.data(), 0), 65535u);
  EXPECT_EQ(Read32(state.data(), 4), 32768u);  // centred
  EXPECT_EQ(Read32(state.data(), 8), 65535u);  // a full trigger
  EXPECT_EQ(Read32(state.data(), 20), 0u);     // a released trigger
  EXPECT_EQ(Read32(state.data(), 24), 0u);     // a slider nothing feeds
  EXPECT_EQ(Read32(state.data(), 32), 4500u);
  for (int p = 1; p < 4; ++p) EXPECT_EQ(Read32(state.data(), 32 + 4 * p), kPadPovCentred);
  EXPECT_EQ(state[48], 0x80);
  EXPECT_EQ(state[48 + kPadUp], 0x80);
  EXPECT_EQ(state[49], 0);
  EXPECT_EQ(state[48 + 16], 0);  // buttons past the pad's 16
}

TEST(PadAxes, ScalingWithRangeDeadZoneAndSaturation) {
  struct Case {
    int raw;
    bool trigger;
    PadAxisRange range;
    int32_t expected;
  };
  const Case cases[] = {
      {0, false, Range(0, 65535), 32768},  // 32767.5, rounded
      {32767, false, Range(0, 65535), 65535},
      {-32768, false, Range(0, 65535), 0},
      {16384, false, Range(-1000, 1000), 500},
      {-16384, false, Range(-1000, 1000), -500},
      {0, true, Range(0, 65535), 0},
      {32767, true, Range(0, 65535), 65535},
      {16384, true, Range(-1000, 1000), 0},
      {-32768, true, Range(-1000, 1000), -1000},  // a trigger can't be negative: released
      {40000, false, Range(-1000, 1000), 1000},   // past full travel: clamped
      // Dead zone 20 %, saturation 90 %.
      {6553, false, Range(-1000, 1000, 2000, 9000), 0},
      {29490, false, Range(-1000, 1000, 2000, 9000), 1000},
      {-16384, false, Range(-1000, 1000, 2000, 9000), -429},
      {32767, false, Range(-1000, 1000, 2000, 9000), 1000},
      // A dead zone above the saturation: the saturation sits just past it.
      {16384, false, Range(-1000, 1000, 5000, 3000), 153},
      {16000, false, Range(-1000, 1000, 5000, 3000), 0},
      // The widest range does not overflow.
      {32767, false, Range(INT_MIN, INT_MAX), INT_MAX},
      {-32768, false, Range(INT_MIN, INT_MAX), INT_MIN},
      // A reversed range runs the other way.
      {32767, false, Range(100, -100), -100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PadScaleAxis(c.raw, c.trigger, c.range), c.expected)
        << c.raw << (c.trigger ? " trigger" : "") << " [" << c.range.min << ", " << c.range.max << "] dz "
        << c.range.deadZone << " sat " << c.range.saturation;
}

TEST(PadAxes, RadialDeadZoneAndTriggerThreshold) {
  struct Case {
    int x, y, percent, ex, ey;
  };
  const Case cases[] = {
      {3276, 0, 12, 0, 0},             // 10 % travel inside a 12 % dead zone
      {32767, 0, 12, 32767, 0},        // full travel
      {0, -32768, 12, 0, -32767},      // the far end, held to full travel
      {16384, 0, 12, 14150, 0},        // half travel: (0.5 - 0.12) / 0.88 of full
      {-32768, -32768, 12, -23170, -23170},  // a corner no stick reaches: on the circle
      {23170, 23170, 0, 23170, 23170},
      {-32768, 0, 0, -32767, 0},
      {100, 100, 50, 0, 0},
      {0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int x = c.x, y = c.y;
    PadRadialDeadZone(&x, &y, c.percent);
    EXPECT_EQ(x, c.ex) << c.x << "," << c.y << " at " << c.percent << "%";
    EXPECT_EQ(y, c.ey) << c.x << "," << c.y << " at " << c.percent << "%";
  }
  EXPECT_EQ(PadTriggerThreshold(30), 9830);
  EXPECT_EQ(PadTriggerThreshold(5), 1638);
  EXPECT_EQ(PadTriggerThreshold(95), 31128);
}

TEST(PadAxes, DpadAngles) {
  struct Case {
    bool up, down, left, right;
    uint32_t angle;
  };
  const Case cases[] = {
      {false, false, false, false, kPadPovCentred}, {true, false, false, false, 0},
      {true, false, false, true, 4500},            {false, false, false, true, 9000},
      {false, true, false, true, 13500},           {false, true, false, false, 18000},
      {false, true, true, false, 22500},           {false, false, true, false, 27000},
      {true, false, true, false, 31500},           {true, true, false, false, kPadPovCentred},
      {true, true, false, true, 9000},             {false, false, true, true, kPadPovCentred},
      {true, true, true, true, kPadPovCentred},    {true, false, true, true, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PadPovFromButtons(c.up, c.down, c.left, c.right), c.angle) << c.up << c.down << c.left << c.right;
}

TEST(PadEvents, RingOverflowsOnceAndKeepsOrder) {
  PadEventRing ring;
  for (uint32_t i = 0; i < 6; ++i) ring.Push({i * 4, i, 100 + i, i + 1, 0}, 4);
  EXPECT_EQ(ring.count(), 4);
  EXPECT_TRUE(ring.TakeOverflow());
  EXPECT_FALSE(ring.TakeOverflow());
  EXPECT_EQ(ring.At(0).sequence, 1u);
  EXPECT_EQ(ring.At(3).sequence, 4u);
  ring.Drop(3);
  EXPECT_EQ(ring.count(), 1);
  EXPECT_EQ(ring.At(0).offset, 12u);
  // Around the end of the ring, and a limit above its size.
  for (uint32_t i = 0; i < 300; ++i) ring.Push({0, i, 0, i, 0}, 1000);
  EXPECT_EQ(ring.count(), PadEventRing::kCapacity);
  EXPECT_TRUE(ring.TakeOverflow());
  EXPECT_EQ(ring.At(1).data, 0u);
  EXPECT_EQ(ring.At(255).data, 254u);
  ring.Drop(1000);
  EXPECT_EQ(ring.count(), 0);
}

TEST(PadRumble, StrengthsEndsAndTheMotorThatStopsFirst) {
  EXPECT_EQ(PadHeavyStrength(100), 65535);
  EXPECT_EQ(PadHeavyStrength(50), 32767);
  EXPECT_EQ(PadHeavyStrength(0), 0);
  EXPECT_EQ(PadLightStrength(0x80, 100), 32896);
  EXPECT_EQ(PadLightStrength(0xFF, 100), 65535);
  EXPECT_EQ(PadLightStrength(0x1FF, 100), 65535);  // the low byte only
  EXPECT_EQ(PadLightStrength(0x80, 50), 16448);
  EXPECT_EQ(PadRumbleEnd(1000, 0.25f), 1250u);
  EXPECT_EQ(PadRumbleEnd(1000, 7.0f), 6000u);  // at most 5 s
  EXPECT_EQ(PadRumbleEnd(1000, -1.0f), 1000u);
  EXPECT_EQ(PadRumbleEnd(1000, std::nanf("")), 1000u);

  // Heavy for 0.5 s and light for 0.2 s: both, then heavy alone, then nothing.
  const uint32_t t0 = 0xFFFFFF00u;  // across the tick count's wrap
  PadMotor heavy{65535, t0 + 500}, light{32896, t0 + 200};
  PadRumbleCall c = PadRumblePlan(t0, heavy, light);
  EXPECT_EQ(c.heavy, 65535);
  EXPECT_EQ(c.light, 32896);
  EXPECT_EQ(c.durationMs, 500u);
  ASSERT_TRUE(c.reapply);
  EXPECT_EQ(c.reapplyAt, t0 + 200);
  c = PadRumblePlan(t0 + 200, heavy, light);
  EXPECT_EQ(c.heavy, 65535);
  EXPECT_EQ(c.light, 0);
  EXPECT_EQ(c.durationMs, 300u);
  EXPECT_FALSE(c.reapply);
  c = PadRumblePlan(t0 + 500, heavy, light);
  EXPECT_EQ(c.heavy, 0);
  EXPECT_EQ(c.light, 0);
  EXPECT_EQ(c.durationMs, 0u);
  // Ending together: one call covers both.
  c = PadRumblePlan(t0, PadMotor{100, t0 + 300}, PadMotor{200, t0 + 300});
  EXPECT_FALSE(c.reapply);
  EXPECT_EQ(c.durationMs, 300u);
}

TEST(PadActivity, WordAndMovieStart) {
  bool physical[kPadButtonCount] = {};
  EXPECT_EQ(PadActivityWord(physical, 16000, -16000), 0u);
  EXPECT_EQ(PadActivityWord(physical, 16001, -16001), 0x300000u);
  physical[kPadB] = physical[kPadRight] = true;
  EXPECT_EQ(PadActivityWord(physical, 0, 0), (1u << kPadB) | (1u << kPadRight));

  // A held before the movie doesn't press Start; a new press during it does, while held.
  PadMovieStart m;
  EXPECT_FALSE(m.Step(false, true));
  EXPECT_FALSE(m.Step(true, true));
  EXPECT_FALSE(m.Step(true, false));
  EXPECT_TRUE(m.Step(true, true));
  EXPECT_TRUE(m.Step(false, true));  // as long as A stays down
  EXPECT_FALSE(m.Step(false, false));
  EXPECT_FALSE(m.Step(false, true));
}

TEST(PadNames, ThreeStyles) {
  EXPECT_STREQ(PadButtonName(kStyleXbox, kPadA, false), "A");
  EXPECT_STREQ(PadButtonName(kStyleXbox, kPadLS, false), "Left Stick");
  EXPECT_STREQ(PadButtonName(kStylePlayStation, kPadA, false), "Cross");
  EXPECT_STREQ(PadButtonName(kStylePlayStation, kPadBack, false), "Share");
  EXPECT_STREQ(PadButtonName(kStylePlayStation, kPadBack, true), "Create");
  EXPECT_STREQ(PadButtonName(kStylePlayStation, kPadRT, true), "R2");
  EXPECT_STREQ(PadButtonName(kStyleNintendo, kPadA, false), "B");
  EXPECT_STREQ(PadButtonName(kStyleNintendo, kPadStart, false), "Plus");
  EXPECT_STREQ(PadButtonName(kStyleNintendo, kPadRight, false), "D-pad Right");
  EXPECT_EQ(PadButtonName(kStyleXbox, 16, false), nullptr);
  EXPECT_EQ(PadButtonName(kStyleXbox, -1, false), nullptr);
}

TEST(Icons, SizeFromCapitalHeightAndFreeRows) {
  struct Case {
    int capital, freeRows, size;
  };
  const Case cases[] = {
      {10, 9, 0},   {10, 10, 8},  {10, 20, 13}, {10, 14, 12}, {30, 60, 39}, {40, 100, 48},
      {40, 49, 47}, {5, 10, 8},   {5, 9, 0},    {6, 40, 8},   {7, 40, 9},   {38, 50, 48},
  };
  for (const Case& c : cases) EXPECT_EQ(IconsSize(c.capital, c.freeRows), c.size) << c.capital << " " << c.freeRows;
  EXPECT_EQ(IconsWidth(kPadA, 48), 48);
  EXPECT_EQ(IconsWidth(kPadA, 13), 13);
  EXPECT_EQ(IconsWidth(kPadBack, 13), 11);  // 40 of 48 cells wide
}

TEST(Icons, PlacesInRowsAndFull) {
  IconFont font = {256, 200, 256, 256, 10, 16, 12, {16, 16}};
  IconPlace places[kIconCount];
  ASSERT_TRUE(IconsLayout(font, 13, places));
  EXPECT_EQ(places[0].x, 1);
  EXPECT_EQ(places[0].y, 201);
  for (int b = 1; b < kIconCount; ++b) {
    bool sameRow = places[b].y == places[b - 1].y;
    if (sameRow) EXPECT_EQ(places[b].x, places[b - 1].x + places[b - 1].width + 2) << b;
    EXPECT_LT(places[b].x + places[b].width, font.textureWidth);
    EXPECT_LT(places[b].y + 13, font.textureHeight);
  }
  // A narrow texture: four rows, the last ending one row above the texture's end.
  font = {64, 100, 64, 160, 10, 16, 12, {16, 16}};
  ASSERT_TRUE(IconsLayout(font, 13, places));
  EXPECT_EQ(places[3].x, 46);
  EXPECT_EQ(places[4].x, 1);
  EXPECT_EQ(places[4].y, 101 + 15);
  EXPECT_EQ(places[15].y, 101 + 45);
  // One row less: full.
  font.textureHeight = 159;
  EXPECT_FALSE(IconsLayout(font, 13, places));
}

TEST(Icons, DrawingStaysInTheBoxesAndFollowsTheStyle) {
  IconFont font = {128, 40, 128, 128, 10, 16, 12, {16, 16}};
  IconPlace places[kIconCount];
  const int size = IconsSize(font.capital, font.textureHeight - font.usedHeight);
  ASSERT_EQ(size, 13);
  ASSERT_TRUE(IconsLayout(font, size, places));
  std::vector<uint16_t> texels(128 * 128, 0x1234);
  IconsDraw(texels.data(), 128, places, size, 0);
  std::vector<bool> inBox(texels.size(), false);
  for (const IconPlace& p : places)
    for (int y = p.y; y < p.y + size; ++y)
      for (int x = p.x; x < p.x + p.width; ++x) inBox[y * 128 + x] = true;
  int opaque = 0;
  for (size_t i = 0; i < texels.size(); ++i) {
    if (!inBox[i])
      EXPECT_EQ(texels[i], 0x1234) << i;
    else
      opaque += (texels[i] >> 12) >= 12;
  }
  EXPECT_GT(opaque, 16 * size * size / 4);
  // Button A's centre: green in the Xbox style, a dark disc with a blue cross for PlayStation.
  auto centre = [&](int b) { return texels[(places[b].y + size / 2) * 128 + places[b].x + places[b].width / 2]; };
  auto channel = [](uint16_t t, int shift) { return t >> shift & 15; };
  uint16_t xbox = texels[(places[0].y + 2) * 128 + places[0].x + size / 2];  // the disc's top
  EXPECT_GT(channel(xbox, 4), channel(xbox, 8));
  EXPECT_GT(channel(xbox, 4), channel(xbox, 0));
  IconsDraw(texels.data(), 128, places, size, 1);
  uint16_t cross = centre(0);
  EXPECT_GT(channel(cross, 0), channel(cross, 8));  // blue
  // Greys elsewhere: the D-pad's arm is the same in every channel.
  uint16_t pad = texels[(places[kPadLeft].y + size / 2) * 128 + places[kPadLeft].x + places[kPadLeft].width - 2];
  EXPECT_EQ(channel(pad, 8), channel(pad, 4));
  EXPECT_EQ(channel(pad, 4), channel(pad, 0));
}

TEST(Icons, WhiteLettersAndGlyphs) {
  std::vector<uint16_t> t(50 * 2, 0xFFFF);
  EXPECT_TRUE(IconsWhiteLetters(t.data(), 50, 50, 2));
  t[7] = 0xFF0F;  // 1 coloured of 100
  EXPECT_TRUE(IconsWhiteLetters(t.data(), 50, 50, 2));
  t[8] = 0xFCFF;  // 2 of 100: 1 in 50
  EXPECT_FALSE(IconsWhiteLetters(t.data(), 50, 50, 2));
  std::vector<uint16_t> faint(100, 0xBFFF);  // nothing opaque enough
  EXPECT_FALSE(IconsWhiteLetters(faint.data(), 50, 50, 2));
  std::vector<uint16_t> outside(100, 0xF00F);  // coloured, but outside the used area
  for (int x = 0; x < 10; ++x) outside[x] = 0xFFFF;
  EXPECT_TRUE(IconsWhiteLetters(outside.data(), 50, 10, 1));

  IconFont font = {256, 200, 256, 512, 10, 16, 12, {24, 32}};
  IconGlyph g = IconsGlyphFor(font, IconPlace{5, 201, 13}, 13, kPadB);
  EXPECT_EQ(g.entry.code, 17);
  EXPECT_EQ(g.entry.width, 13);
  EXPECT_EQ(g.entry.size, 13);
  EXPECT_EQ(g.entry.x, 5);
  EXPECT_EQ(g.entry.y, 201);
  EXPECT_EQ(g.entry.advance, 15);
  EXPECT_EQ(g.entry.one, 1);
  EXPECT_EQ(g.entry.baselineOffset, 12 + 5 - 6);
  const float expected[10] = {13 * 1.5f, 13 * 2.0f, 5 / 256.0f, 18 / 256.0f, 201 / 512.0f,
                              214 / 512.0f, 15 * 1.5f, 1.5f, 2.0f, 11 * 2.0f};
  for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(g.record[i], expected[i]) << i;
  EXPECT_EQ(IconsGlyphFor(font, IconPlace{0, 0, 200}, 48, 0).entry.advance, 127);
}
