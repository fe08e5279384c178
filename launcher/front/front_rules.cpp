/*
 * Turns plain numbers and strings into what the home page shows, without drawing and without
 * keeping state between calls; what must persist, such as `afterBreak` and `kept` for the release
 * notes, belongs to the caller. The carousel functions share one unit, card places from the
 * centre. EnlargeBoxArt filters through Taps, which gets its weights from CatmullRomWeights.
 * PlayText compares calendar days through CivilDayNumber, so its words depend on the machine's
 * time zone.
 */
#include "front/front_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

CardPlacement PlaceCard(float a, bool hasGames) {
  CardPlacement p;
  const float m = std::fabs(a);
  // The three ranges meet without a jump: at 1 the scale is 0.7 and the opacity 0.55 from either
  // side, at 1.6 they are 0.628 and 0.31, which farther cards keep. Changing one constant means
  // adjusting its neighbours.
  if (m <= 1) {
    p.scale = 1 - 0.3f * m;
    p.brightness = p.opacity = 1 - 0.45f * m;
  } else if (m <= 1.6f) {
    p.scale = 0.7f - 0.12f * (m - 1);
    p.brightness = 0.55f;
    p.opacity = 0.55f - 0.4f * (m - 1);
  } else {
    p.scale = 0.628f;
    p.brightness = 0.55f;
    p.opacity = 0.31f;
  }
  p.turn = std::clamp(0.62f * a, -1.0f, 1.0f);
  p.opacity = std::max(p.opacity, 0.0f);
  if (!hasGames) {
    p.brightness *= 0.55f;
    p.opacity *= 0.7f;
  }
  // Reaches 0 at 0.4 places from the centre.
  p.titleAlpha = std::max(0.0f, 1 - 2.5f * m);
  return p;
}

float CardAspect(int width, int height) {
  if (width <= 0 || height <= 0) return 0.7f;
  return std::clamp(static_cast<float>(width) / static_cast<float>(height), 0.55f, 0.85f);
}

float CardCentreOffset(float a, float spacing) {
  const float m = std::fabs(a);
  if (m <= 1) return a * spacing;
  // Past the first neighbour a place adds only 0.55 of the spacing: offset -2 gives -1.55
  // spacings.
  return (a < 0 ? -1.0f : 1.0f) * (1 + 0.55f * (m - 1)) * spacing;
}

float WrapCarouselOffset(float index, float position, int count) {
  if (count <= 0) return 0;
  const float n = static_cast<float>(count);
  // Takes the shorter way round: of four cards, index 3 seen from position 0 is 3, then 3 - 4 =
  // -1, one place to the left.
  float d = index - position;
  while (d > n / 2) d -= n;
  while (d < -n / 2) d += n;
  return d;
}

float SmoothStep01(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

TransitionFrame TransitionAt(double t, bool opening) {
  TransitionFrame f;
  const float tf = static_cast<float>(t);
  const bool firstHalf = tf < 0.5f;
  // Both formulas give 1 at t = 0.5, so the veil is full there and the halves join without a jump.
  f.veil = firstHalf ? SmoothStep01(2 * tf) : 1 - SmoothStep01(2 * tf - 1);
  const float u = std::clamp(tf, 0.0f, 1.0f);
  if (opening) {
    f.zoom = 1 + 0.8f * SmoothStep01(u);
    f.alpha = firstHalf ? 1.0f : 1 - SmoothStep01(2 * tf - 1);
  } else {
    f.zoom = 1.8f - 0.8f * SmoothStep01(u);
    f.alpha = firstHalf ? SmoothStep01(2 * tf) : 1.0f;
  }
  return f;
}

int64_t CivilDayNumber(int year, unsigned month, unsigned day) {
  // Days from 1970-01-01 of a proleptic Gregorian date.
  const int y = year - (month <= 2 ? 1 : 0);
  // Taking off 399 first makes the division round down for negative years, which keeps `yoe`
  // within 0 to 399.
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Years begin in March here, so a leap day comes last and cannot shift the other months.
  // 1970-01-01 becomes day 306 of year 1969, and the sum reaches 719468 before the subtraction,
  // giving 0.
  const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

namespace {

bool LocalDate(int64_t when, std::tm& out) {
  std::time_t t = static_cast<std::time_t>(when);
#ifdef _WIN32
  // The two platforms take the arguments in opposite order and report success differently; both
  // fill the caller's struct.
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

int64_t LocalDay(const std::tm& tm) {
  return CivilDayNumber(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
}

}  // namespace

namespace {

const char* Same(const char* text) { return text; }

}  // namespace

std::string PlayText(uint64_t seconds, int64_t lastPlayed, int64_t now, TextTranslator tr) {
  if (!tr) tr = Same;
  std::string text;
  if (seconds >= 60) {
    char buf[128];
    const unsigned long long minutes = seconds / 60;
    if (seconds < 3600) {
      std::snprintf(buf, sizeof(buf), tr("%llu min played"), minutes);
    } else {
      std::snprintf(buf, sizeof(buf), tr("%llu h %llu min played"), minutes / 60, minutes % 60);
    }
    text = buf;
  }
  std::tm last{}, today{};
  // A time of 0 or a failed conversion leaves out the date part and keeps the playing time.
  if (lastPlayed > 0 && LocalDate(lastPlayed, last) && LocalDate(now, today)) {
    // Day numbers, so that the day before 1 January is yesterday too.
    const int64_t days = LocalDay(today) - LocalDay(last);
    std::string when;
    if (days == 0) {
      when = tr("today");
    } else if (days == 1) {
      when = tr("yesterday");
    } else {
      char date[64] = {};
      std::strftime(date, sizeof(date), "%d %b %Y", &last);
      // "%d" pads with a zero, so "05 Mar 2024" is shown from its second character. A last-played
      // day after today also ends up here.
      when = date[0] == '0' ? date + 1 : date;
    }
    char buf[192];
    // The shorter format uses only the first argument and ignores the second. A translation must
    // keep the same placeholders.
    std::snprintf(buf, sizeof(buf), text.empty() ? tr("Last played %s") : tr("%s  \xC2\xB7  last played %s"),
                  text.empty() ? when.c_str() : text.c_str(), when.c_str());
    text = buf;
  }
  return text;
}

namespace {

size_t FirstNonBlank(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

bool StartsNumberedItem(const std::string& s, size_t i) {
  size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  return j > i && j + 1 < s.size() && (s[j] == '.' || s[j] == ')') && s[j + 1] == ' ';
}

}  // namespace

void AddReleaseNotesLine(std::vector<std::string>& lines, std::string line, bool& afterBreak, size_t& kept) {
  // The bold marks go before the first character is examined, or a bold paragraph would count as a
  // list item.
  for (size_t at; (at = line.find("**")) != std::string::npos;) line.erase(at, 2);
  const size_t first = FirstNonBlank(line);
  const bool blank = first == line.size();
  const char c = blank ? 0 : line[first];
  // The test for an empty list also protects `lines.back()` below, which needs an existing line.
  const bool starts = blank || c == '#' || c == '*' || c == '-' || c == '|' || StartsNumberedItem(line, first) ||
                      afterBreak || lines.empty();
  // A long file costs at most this much memory; the rest is left out.
  if (kept >= kReleaseNotesMaxBytes) return;
  if (starts) {
    lines.push_back(line);
    kept += line.size();
  } else {
    lines.back() += ' ';
    // The continuation loses its indentation, because one space already joins it.
    lines.back().append(line, first, std::string::npos);
    kept += line.size() - first + 1;
  }
  afterBreak = blank || (!line.empty() && line[0] == '#');
}

std::vector<std::string> JoinReleaseNotes(const std::vector<std::string>& raw) {
  std::vector<std::string> lines;
  bool afterBreak = false;
  size_t kept = 0;
  for (const std::string& r : raw) AddReleaseNotesLine(lines, r, afterBreak, kept);
  return lines;
}

int BoxArtFactor(int width, int height) {
  if (width <= 0 || height <= 0 || width > 699 || height > 999) return 1;
  return width < 350 ? 3 : 2;
}

void CatmullRomWeights(float f, float w[4]) {
  // The weights add up to 1, so flat areas keep their value. At f = 0 they are 0, 1, 0, 0; at 0.5
  // they are -0.0625, 0.5625, 0.5625, -0.0625.
  const float f2 = f * f, f3 = f2 * f;
  w[0] = (2 * f2 - f3 - f) / 2;
  w[1] = (3 * f3 - 5 * f2 + 2) / 2;
  w[2] = (f + 4 * f2 - 3 * f3) / 2;
  w[3] = (f3 - f2) / 2;
}

namespace {

// For each output index: the first source index (before clamping) and the four weights.
struct Tap {
  int i;
  float w[4];
};

std::vector<Tap> Taps(int outCount, int factor) {
  std::vector<Tap> taps(static_cast<size_t>(outCount));
  for (int x = 0; x < outCount; ++x) {
    // Maps pixel centres, not corners, so the picture doesn't shift. With factor 2, output 0 lies
    // at -0.25, giving index -1 and fraction 0.75.
    float p = (static_cast<float>(x) + 0.5f) / static_cast<float>(factor) - 0.5f;
    float i = std::floor(p);
    taps[static_cast<size_t>(x)].i = static_cast<int>(i);
    CatmullRomWeights(p - i, taps[static_cast<size_t>(x)].w);
  }
  return taps;
}

unsigned char RoundByte(float v) { return static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f) + 0.5f); }

}  // namespace

bool EnlargeBoxArt(const unsigned char* rgba, int width, int height, int factor, std::vector<unsigned char>& out) {
  if (!rgba || width <= 0 || height <= 0 || factor < 1 || width > kBoxArtMaxSide || height > kBoxArtMaxSide)
    return false;
  const int ow = width * factor, oh = height * factor;
  try {
    // The horizontal pass into floats (premultiplied), the vertical pass straight into bytes.
    std::vector<float> rows(static_cast<size_t>(ow) * height * 4);
    const std::vector<Tap> hx = Taps(ow, factor), vy = Taps(oh, factor);
    std::vector<float> src(static_cast<size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
      const unsigned char* in = rgba + static_cast<size_t>(y) * width * 4;
      for (int x = 0; x < width; ++x) {
        const float a = in[x * 4 + 3];
        // Colour is weighted by alpha so that hidden colours of transparent pixels don't bleed
        // into the edges.
        for (int c = 0; c < 3; ++c) src[static_cast<size_t>(x) * 4 + c] = in[x * 4 + c] * a / 255.0f;
        src[static_cast<size_t>(x) * 4 + 3] = a;
      }
      float* row = rows.data() + static_cast<size_t>(y) * ow * 4;
      for (int x = 0; x < ow; ++x) {
        const Tap& t = hx[static_cast<size_t>(x)];
        float sum[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k) {
          // Taps beyond the border repeat the edge pixel.
          const int sx = std::clamp(t.i - 1 + k, 0, width - 1);
          for (int c = 0; c < 4; ++c) sum[c] += t.w[k] * src[static_cast<size_t>(sx) * 4 + c];
        }
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = sum[c];
      }
    }
    out.assign(static_cast<size_t>(ow) * oh * 4, 0);
    for (int y = 0; y < oh; ++y) {
      const Tap& t = vy[static_cast<size_t>(y)];
      const float* r[4];
      for (int k = 0; k < 4; ++k)
        r[k] = rows.data() + static_cast<size_t>(std::clamp(t.i - 1 + k, 0, height - 1)) * ow * 4;
      unsigned char* o = out.data() + static_cast<size_t>(y) * ow * 4;
      for (int x = 0; x < ow; ++x) {
        float sum[4];
        for (int c = 0; c < 4; ++c)
          sum[c] = t.w[0] * r[0][x * 4 + c] + t.w[1] * r[1][x * 4 + c] + t.w[2] * r[2][x * 4 + c] +
                   t.w[3] * r[3][x * 4 + c];
        // The negative weights can push sums outside 0 to 255.
        const float alpha = std::clamp(sum[3], 0.0f, 255.0f);
        o[x * 4 + 3] = RoundByte(alpha);
        // Nearly transparent pixels keep the zero colour from `assign`, which also avoids dividing
        // by zero.
        if (alpha > 0.5f) {
          for (int c = 0; c < 3; ++c) o[x * 4 + c] = RoundByte(sum[c] / (alpha / 255.0f));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  return true;
}

bool IsBoxArtAnswer(const std::string& body) {
  static const unsigned char kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  // The size test comes first, so the comparison has its 8 bytes.
  return body.size() >= 1000 && std::memcmp(body.data(), kSignature, 8) == 0;
}

std::string BoxArtMessage(int saved, int tiles, TextTranslator tr) {
  if (!tr) tr = Same;
  if (saved <= 0) return tr("The box art couldn't be downloaded - check the internet connection and try again.");
  if (saved >= tiles) return tr("Box art downloaded from the libretro thumbnails collection.");
  char buf[256];
  std::snprintf(buf, sizeof(buf), tr("Box art downloaded from the libretro thumbnails collection for %d of the games."),
                saved);
  return buf;
}

bool BoxArtSizeAccepted(int width, int height) {
  // The sides alone would admit 8192 x 8192; the pixel limit stops at 8192 x 4096. The product is
  // taken in 64 bits.
  return width > 0 && height > 0 && width <= kBoxArtMaxSide && height <= kBoxArtMaxSide &&
         static_cast<int64_t>(width) * height <= kBoxArtMaxPixels;
}
