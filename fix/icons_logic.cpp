/*
 * Button pictures begin as lists of simple parts chosen by Design, which Render samples into 48 x
 * 48 cells of coverage and shade. IconShapeFor builds all shapes on its first call and keeps them;
 * nothing else here holds state. For a font, the caller gets a size from IconsSize, places from
 * IconsLayout, texels from IconsDraw and glyphs from IconsGlyphFor, each step using the results
 * before it. Colour is applied only while drawing, so one shape format serves all styles.
 */
#include "icons_logic.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// The pictures are drawn once from simple parts: discs, rings, rounded boxes, triangles,
// strokes and letters of a 5 x 7 font, each with a shade; a later part covers an earlier one.
struct Part {
  // The kind decides what the numbers mean. A disc uses c as radius, a ring c and d as inner and
  // outer radius, a box e as corner radius, and a stroke e as half its thickness.
  enum Kind { Disc, Ring, Box, Triangle, Stroke, Text } kind;
  float a, b, c, d, e, f;  // centre and radii, corners, points or the text's centre and pixel size
  int shade;
  const char* text = nullptr;
};

struct Letter {
  char c;
  uint8_t rows[7];  // five bits each, the leftmost first
};
// Rows run from top to bottom. 0x11 is 10001 in binary and lights the two outer columns, while
// 0x1F lights all five. A character missing from this table draws nothing.
constexpr Letter kLetters[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
};

const uint8_t* LetterRows(char c) {
  for (const Letter& l : kLetters)
    if (l.c == c) return l.rows;
  return nullptr;
}

bool InText(const Part& p, float x, float y) {
  int n = static_cast<int>(std::strlen(p.text));
  float pixel = p.c;
  // A letter takes five columns plus a gap, and the last gap is dropped. "LB" at pixel size 3 is
  // 11 x 3 = 33 wide and 21 high, so centred on 24 it spans 7.5 to 40.5 across.
  float width = (n * 6 - 1) * pixel, height = 7 * pixel;
  float left = p.a - width / 2, top = p.b - height / 2;
  // Needed before the casts: they truncate towards zero, so a point just left of or above the text
  // would otherwise land in column or row 0.
  if (x < left || y < top) return false;
  int col = static_cast<int>((x - left) / pixel), row = static_cast<int>((y - top) / pixel);
  if (row >= 7 || col >= n * 6) return false;
  int index = col / 6, bit = col % 6;
  const uint8_t* rows = LetterRows(p.text[index]);
  return rows && bit < 5 && (rows[row] >> (4 - bit) & 1);
}

// The sign of this cross product tells which side of the line from a to b the point lies on; zero
// means on the line.
float Side(float ax, float ay, float bx, float by, float x, float y) { return (bx - ax) * (y - ay) - (by - ay) * (x - ax); }

bool Inside(const Part& p, float x, float y) {
  switch (p.kind) {
    case Part::Disc:
      return (x - p.a) * (x - p.a) + (y - p.b) * (y - p.b) <= p.c * p.c;
    case Part::Ring: {
      float r2 = (x - p.a) * (x - p.a) + (y - p.b) * (y - p.b);
      return r2 >= p.c * p.c && r2 <= p.d * p.d;
    }
    case Part::Box: {
      if (x < p.a || x > p.c || y < p.b || y > p.d) return false;
      float r = p.e;
      // The point is clamped to the box shrunk by the corner radius, and its distance to that must
      // not exceed the radius. In Box(1, 10, 47, 38, 10) the point (2, 11) clamps to (11, 20),
      // squared distance 162 against 100, so the corner is cut.
      float cx = x < p.a + r ? p.a + r : x > p.c - r ? p.c - r : x;
      float cy = y < p.b + r ? p.b + r : y > p.d - r ? p.d - r : y;
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    }
    case Part::Triangle: {
      float s1 = Side(p.a, p.b, p.c, p.d, x, y), s2 = Side(p.c, p.d, p.e, p.f, x, y), s3 = Side(p.e, p.f, p.a, p.b, x, y);
      // Both sign patterns are accepted, so the corners may be given in either turning direction.
      return (s1 >= 0 && s2 >= 0 && s3 >= 0) || (s1 <= 0 && s2 <= 0 && s3 <= 0);
    }
    case Part::Stroke: {
      float dx = p.c - p.a, dy = p.d - p.b;
      // Position of the nearest point along the line, 0 at the first end and 1 at the second.
      // Clamping it gives round ends. The two ends must differ, or this divides by zero.
      float t = ((x - p.a) * dx + (y - p.b) * dy) / (dx * dx + dy * dy);
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      float px = p.a + t * dx - x, py = p.b + t * dy - y;
      return px * px + py * py <= p.e * p.e;
    }
    case Part::Text:
      return InText(p, x, y);
  }
  return false;
}

constexpr int kBody = 11, kDarkBody = 12, kBlack = 15, kLight = 0;

Part Disc(float cx, float cy, float r, int shade) { return {Part::Disc, cx, cy, r, 0, 0, 0, shade}; }
Part Ring(float cx, float cy, float r0, float r1, int shade) { return {Part::Ring, cx, cy, r0, r1, 0, 0, shade}; }
Part Box(float x0, float y0, float x1, float y1, float r, int shade) { return {Part::Box, x0, y0, x1, y1, r, 0, shade}; }
Part Tri(float ax, float ay, float bx, float by, float cx, float cy, int shade) {
  return {Part::Triangle, ax, ay, bx, by, cx, cy, shade};
}
Part Stroke(float ax, float ay, float bx, float by, float half, int shade) {
  return {Part::Stroke, ax, ay, bx, by, half, 0, shade};
}
Part Text(const char* text, float cx, float cy, float pixel, int shade) {
  Part p{Part::Text, cx, cy, pixel, 0, 0, 0, shade};
  p.text = text;
  return p;
}

struct Picture {
  int width;
  Part parts[8];
  int count;
};

// A picture has room for eight parts and this copy does not check, so longer lists must not be
// passed. The longest used by Design has five.
Picture Make(int width, std::initializer_list<Part> parts) {
  Picture p{width, {}, 0};
  for (const Part& part : parts) p.parts[p.count++] = part;
  return p;
}

// Buttons 0 to 3 are the face buttons, 4 and 5 the shoulders, 6 and 7 back and start, 8 and 9 the
// sticks, 10 and 11 the triggers, and the rest up, down, left and right. The null face names
// belong to style 1, which returns symbols before they could be used.
Picture Design(int style, int button) {
  static const char* const kFace[3][4] = {{"A", "B", "X", "Y"}, {nullptr, nullptr, nullptr, nullptr}, {"B", "A", "Y", "X"}};
  static const char* const kShoulder[3][2] = {{"LB", "RB"}, {"L1", "R1"}, {"L", "R"}};
  static const char* const kTrigger[3][2] = {{"LT", "RT"}, {"L2", "R2"}, {"ZL", "ZR"}};
  static const char* const kStick[3][2] = {{"L", "R"}, {"L3", "R3"}, {"L", "R"}};
  if (button <= 3) {
    if (style == 1) {
      Part disc = Disc(24, 24, 22, kBlack);
      switch (button) {
        case 0:  // cross
          return Make(48, {disc, Stroke(15, 15, 33, 33, 2.6f, kLight), Stroke(33, 15, 15, 33, 2.6f, kLight)});
        case 1:  // circle
          return Make(48, {disc, Ring(24, 24, 8.5f, 12.5f, kLight)});
        case 2:  // square
          return Make(48, {disc, Stroke(15, 15, 33, 15, 2.2f, kLight), Stroke(33, 15, 33, 33, 2.2f, kLight),
                           Stroke(33, 33, 15, 33, 2.2f, kLight), Stroke(15, 33, 15, 15, 2.2f, kLight)});
        default:  // triangle
          return Make(48, {disc, Stroke(24, 12, 35, 32, 2.2f, kLight), Stroke(35, 32, 13, 32, 2.2f, kLight),
                           Stroke(13, 32, 24, 12, 2.2f, kLight)});
      }
    }
    return Make(48, {Disc(24, 24, 22, style == 0 ? kDarkBody : kBody), Text(kFace[style][button], 24, 24, 4.5f, kLight)});
  }
  if (button <= 5)
    return Make(48, {Box(1, 10, 47, 38, 10, kBody), Text(kShoulder[style][button - 4], 24, 24, 3, kLight)});
  if (button <= 7) {
    bool start = button == 7;
    if (style == 2) return Make(40, {Disc(20, 24, 18, kBody), Text(start ? "+" : "-", 20, 24, 4, kLight)});
    if (style == 1) {
      Part pill = Box(8, 6, 32, 42, 8, kBody);
      if (start)
        return Make(40, {pill, Box(13, 16, 27, 19, 1, kLight), Box(13, 23, 27, 26, 1, kLight), Box(13, 30, 27, 33, 1, kLight)});
      return Make(40, {pill, Tri(20, 12, 13, 22, 27, 22, kLight), Box(17, 21, 23, 35, 1, kLight)});
    }
    Part disc = Disc(20, 24, 18, kBody);
    if (start)
      return Make(40, {disc, Box(11, 17, 29, 20, 1, kLight), Box(11, 23, 29, 26, 1, kLight), Box(11, 29, 29, 32, 1, kLight)});
    return Make(40, {disc, Stroke(11, 15, 23, 15, 1.4f, kLight), Stroke(11, 15, 11, 27, 1.4f, kLight),
                     Box(16, 20, 29, 33, 1.5f, kLight)});
  }
  if (button <= 9)
    return Make(48, {Ring(24, 24, 16, 22, kBody), Disc(24, 24, 14, 9), Text(kStick[style][button - 8], 24, 24, 2.6f, kLight)});
  if (button <= 11)
    return Make(44, {Box(3, 4, 41, 44, 12, kBody), Text(kTrigger[style][button - 10], 22, 26, 3, kLight)});
  // Two crossed boxes form the pad, and a light triangle marks the arm. Y grows downwards, so the
  // triangle near y = 6 points up.
  Part arms[2] = {Box(17, 3, 31, 45, 3, kBody), Box(3, 17, 45, 31, 3, kBody)};
  switch (button) {
    case 12: return Make(48, {arms[0], arms[1], Tri(24, 6, 18, 15, 30, 15, kLight)});
    case 13: return Make(48, {arms[0], arms[1], Tri(24, 42, 18, 33, 30, 33, kLight)});
    case 14: return Make(48, {arms[0], arms[1], Tri(6, 24, 15, 18, 15, 30, kLight)});
    default: return Make(48, {arms[0], arms[1], Tri(42, 24, 33, 18, 33, 30, kLight)});
  }
}

// Each cell from 4 x 4 samples: coverage the share of samples inside some part, shade the
// average of the shades seen on top.
void Render(const Picture& picture, IconShape* out) {
  std::memset(out, 0, sizeof *out);
  out->width = picture.width;
  constexpr int kSamples = 4;
  for (int cy = 0; cy < kIconGrid; ++cy) {
    for (int cx = 0; cx < picture.width; ++cx) {
      int covered = 0, shade = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          float x = cx + (sx + 0.5f) / kSamples, y = cy + (sy + 0.5f) / kSamples;
          // Going from the last part to the first finds the one on top, and the break counts each
          // sample once.
          for (int i = picture.count - 1; i >= 0; --i) {
            if (Inside(picture.parts[i], x, y)) {
              ++covered;
              shade += picture.parts[i].shade;
              break;
            }
          }
        }
      }
      // Maps 0 to 16 samples onto 0 to 15 with rounding: 8 samples give 128 / 16 = 8, and 16 give
      // 248 / 16 = 15.
      int coverage = (covered * 15 + 8) / (kSamples * kSamples);
      // Averaged over covered samples only, so empty ones do not lighten an edge.
      int s = covered ? (shade + covered / 2) / covered : 0;
      out->cell[cy][cx] = static_cast<uint8_t>(coverage << 4 | s);
    }
  }
}

struct Shapes {
  IconShape shape[kIconStyles][kIconCount];
  Shapes() {
    for (int s = 0; s < kIconStyles; ++s)
      for (int b = 0; b < kIconCount; ++b) Render(Design(s, b), &shape[s][b]);
  }
};

// The face buttons' two colours (12-bit RGB): light (the letter or symbol) and dark (the disc).
struct Colours {
  uint16_t light, dark;
};
constexpr Colours kFaceColours[2][4] = {
    {{0xFFF, 0x3A3}, {0xFFF, 0xD33}, {0xFFF, 0x36D}, {0xFFF, 0xDB2}},  // Xbox: A green, B red, X blue, Y yellow
    {{0x7AF, 0x222}, {0xF66, 0x222}, {0xE8C, 0x222}, {0x4DA, 0x222}},  // PlayStation: cross, circle, square, triangle
};

// Shade 0 returns the light value and 15 the dark one exactly; the 7 rounds to nearest.
int Blend(int light, int dark, int shade) { return (light * (15 - shade) + dark * shade + 7) / 15; }

}  // namespace

// The indexes are not checked, so callers must pass a style of 0 to 2 and a button of 0 to 15.
const IconShape& IconShapeFor(int style, int button) {
  static const Shapes shapes;
  return shapes.shape[style][button];
}

int IconsSize(int capital, int freeRows) {
  if (capital <= 6) return freeRows > 9 ? 8 : 0;
  // About 1.3 times the capital height, at most the 48-cell grid. Capital 20 gives 26, but with 20
  // free rows it drops to 18, which leaves a blank row above and below. Only one row of pictures
  // is ensured; IconsLayout can still fail when more are needed.
  int size = capital >= 38 ? 48 : capital * 13 / 10;
  if (size >= freeRows - 1) size = freeRows - 2;
  return size <= 7 ? 0 : size;
}

// The places stay fixed while styles change, so each must hold the widest version. A 44-cell shape
// at size 26 gives (1144 + 24) / 48 = 24.
int IconsWidth(int button, int size) {
  int widest = 0;
  for (int s = 0; s < kIconStyles; ++s) {
    int w = (IconShapeFor(s, button).width * size + 24) / kIconGrid;
    if (w > widest) widest = w;
  }
  return widest;
}

bool IconsLayout(const IconFont& font, int size, IconPlace places[kIconCount]) {
  int x = 1, y = font.usedHeight + 1;
  for (int b = 0; b < kIconCount; ++b) {
    int w = IconsWidth(b, size);
    // At size 26 in a 256-wide texture, nine pictures fit. The tenth would start at 245 and reach
    // 271, so it moves to x = 1, 28 rows lower. The second test rejects a picture too wide even
    // for an empty row.
    if (x + w >= font.textureWidth) {
      x = 1;
      y += size + 2;
      if (x + w >= font.textureWidth) return false;
    }
    if (y + size >= font.textureHeight) return false;
    places[b] = {x, y, w};
    x += w + 2;
  }
  return true;
}

uint16_t IconsTexel(int style, int button, int coverage, int shade) {
  int r, g, b;
  if (button <= 3 && style <= 1) {
    const Colours& c = kFaceColours[style][button];
    r = Blend(c.light >> 8, c.dark >> 8, shade);
    g = Blend(c.light >> 4 & 15, c.dark >> 4 & 15, shade);
    b = Blend(c.light & 15, c.dark & 15, shade);
  } else {
    // Greys run from 15 at shade 0 down to 1 at shade 15. A solid body of shade 11 becomes 5, so
    // the texel is 0xF555.
    r = g = b = 15 - (shade * 14 + 7) / 15;
  }
  return static_cast<uint16_t>(coverage << 12 | r << 8 | g << 4 | b);
}

void IconsDraw(uint16_t* texels, int pitch, const IconPlace places[kIconCount], int size, int style) {
  for (int button = 0; button < kIconCount; ++button) {
    const IconShape& shape = IconShapeFor(style, button);
    const IconPlace& at = places[button];
    for (int ty = 0; ty < size; ++ty) {
      // The texel averages the cells it spans. At size 26 texel 0 covers cell 0, and texel 1
      // covers cells 1 and 2. Beyond size 48 a span could be empty, so it is widened to one cell.
      int y0 = ty * kIconGrid / size, y1 = (ty + 1) * kIconGrid / size;
      if (y1 <= y0) y1 = y0 + 1;
      for (int tx = 0; tx < at.width; ++tx) {
        int x0 = tx * kIconGrid / size, x1 = (tx + 1) * kIconGrid / size;
        if (x1 <= x0) x1 = x0 + 1;
        int cells = 0, coverage = 0, shaded = 0;
        for (int cy = y0; cy < y1 && cy < kIconGrid; ++cy) {
          for (int cx = x0; cx < x1; ++cx) {
            // Counted before the width test, so cells right of the shape count as transparent and
            // soften the edge instead of being read out of bounds.
            ++cells;
            if (cx >= shape.width || cx >= kIconGrid) continue;
            int a = shape.cell[cy][cx] >> 4;
            coverage += a;
            // Shade is weighted by coverage. One full cell of shade 11 beside an empty one gives
            // alpha 8 but keeps shade 11.
            shaded += a * (shape.cell[cy][cx] & 15);
          }
        }
        int alpha = cells ? (coverage + cells / 2) / cells : 0;
        int shade = coverage ? (shaded + coverage / 2) / coverage : 0;
        // Transparent texels are written too, which erases the previous style's picture at this
        // place.
        texels[static_cast<long>(at.y + ty) * pitch + at.x + tx] = IconsTexel(style, button, alpha, shade);
      }
    }
  }
}

bool IconsWhiteLetters(const uint16_t* texels, int pitch, int usedWidth, int usedHeight) {
  long opaque = 0, coloured = 0;
  for (int y = 0; y < usedHeight; ++y) {
    for (int x = 0; x < usedWidth; ++x) {
      uint16_t t = texels[static_cast<long>(y) * pitch + x];
      // Background and soft letter edges are skipped, so only solid texels are judged.
      if ((t >> 12) < 12) continue;
      ++opaque;
      if ((t >> 8 & 15) < 13 || (t >> 4 & 15) < 13 || (t & 15) < 13) ++coloured;
    }
  }
  // With 1000 opaque texels, 19 coloured ones pass and 20 do not. An area with no opaque texels is
  // not white.
  return opaque > 0 && coloured * 50 < opaque;
}

IconGlyph IconsGlyphFor(const IconFont& font, const IconPlace& place, int size, int button) {
  IconGlyph g = {};
  int advance = place.width + 2 > 127 ? 127 : place.width + 2;
  // Centres the picture on the capitals' middle. With capital 20 and size 26 the offset is 10 - 13
  // = -3 from the font's baseline value, so it overhangs by 3 at both ends.
  int baseline = font.baseline + font.capital / 2 - size / 2;
  g.entry = {static_cast<int16_t>(kIconFirstCode + button),
             static_cast<int16_t>(place.width),
             static_cast<int16_t>(size),
             static_cast<int16_t>(place.x),
             static_cast<int16_t>(place.y),
             static_cast<int16_t>(advance),
             1,
             static_cast<int16_t>(baseline)};
  float sx = font.reference[0] / font.referenceSize, sy = font.reference[1] / font.referenceSize;
  float w = static_cast<float>(font.textureWidth), h = static_cast<float>(font.textureHeight);
  // In order: scaled width and height, left and right texture coordinates, top and bottom ones,
  // scaled advance, the two scales, and the scaled baseline. A 26-wide picture at x = 29 in a
  // 256-wide texture spans 29 / 256 to 55 / 256.
  const float record[10] = {place.width * sx, size * sy,         place.x / w, (place.x + place.width) / w,
                            place.y / h,      (place.y + size) / h, advance * sx, sx,
                            sy,               baseline * sy};
  std::memcpy(g.record, record, sizeof record);
  return g;
}
