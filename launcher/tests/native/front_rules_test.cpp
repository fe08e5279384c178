// The front screen's rules: card placement and aspect, the page transition, the information
// line's play text with its day edges, the release notes' joining, the box art's enlargement and
// size checks, the download's answers and files, and the level names of the journey records.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "front/box_art_files.h"
#include "front/front_rules.h"
#include "front/journey_tables.h"
#include "stb_image_write.h"

namespace {

TEST(FrontCards, PlacementByOffset) {
  struct Case {
    float a;
    bool games;
    float scale, brightness, opacity, turn, title;
  } cases[] = {
      {0, true, 1, 1, 1, 0, 1},
      {0.3f, true, 0.91f, 0.865f, 0.865f, 0.186f, 0.25f},
      {1, true, 0.7f, 0.55f, 0.55f, 0.62f, 0},
      {-1, true, 0.7f, 0.55f, 0.55f, -0.62f, 0},
      {2.4f, true, 0.628f, 0.55f, 0.31f, 1, 0},
      {-2.4f, true, 0.628f, 0.55f, 0.31f, -1, 0},
      {1.3f, true, 0.664f, 0.55f, 0.43f, 0.806f, 0},
      {0, false, 1, 0.55f, 0.7f, 0, 1},
  };
  for (const Case& c : cases) {
    CardPlacement p = PlaceCard(c.a, c.games);
    SCOPED_TRACE(testing::Message() << "a = " << c.a << (c.games ? "" : " without a copy"));
    EXPECT_NEAR(p.scale, c.scale, 1e-5);
    EXPECT_NEAR(p.brightness, c.brightness, 1e-5);
    EXPECT_NEAR(p.opacity, c.opacity, 1e-5);
    EXPECT_NEAR(p.turn, c.turn, 1e-5);
    EXPECT_NEAR(p.titleAlpha, c.title, 1e-5);
  }
  // The title of the card at 0.3 shows at a quarter of its opacity.
  EXPECT_NEAR(PlaceCard(0.3f, true).titleAlpha * PlaceCard(0.3f, true).opacity, 0.25f * 0.865f, 1e-5);
}

TEST(FrontCards, AspectAndRow) {
  EXPECT_FLOAT_EQ(CardAspect(1200, 1000), 0.85f);  // 1.2
  EXPECT_FLOAT_EQ(CardAspect(400, 1000), 0.55f);   // 0.4
  EXPECT_FLOAT_EQ(CardAspect(700, 1000), 0.7f);
  EXPECT_FLOAT_EQ(CardAspect(0, 0), 0.7f);
  EXPECT_FLOAT_EQ(CardCentreOffset(0.5f, 100), 50);
  EXPECT_FLOAT_EQ(CardCentreOffset(2, 100), 155);
  EXPECT_FLOAT_EQ(CardCentreOffset(-2, 100), -155);
  // Three tiles wrap: the last is left of the first.
  EXPECT_FLOAT_EQ(WrapCarouselOffset(2, 0, 3), -1);
  EXPECT_FLOAT_EQ(WrapCarouselOffset(1, 0, 3), 1);
  EXPECT_FLOAT_EQ(WrapCarouselOffset(3, 0, 4), -1);
}

TEST(FrontTransition, VeilAndZoom) {
  struct Case {
    double t;
    bool opening;
    float veil, zoom, alpha;
  } cases[] = {
      {0.25, true, 0.5f, 1 + 0.8f * 0.15625f, 1},
      {0.5, true, 1, 1.4f, 1},
      {0.75, true, 0.5f, 1 + 0.8f * 0.84375f, 0.5f},
      {0.25, false, 0.5f, 1.8f - 0.8f * 0.15625f, 0.5f},
      {0.5, false, 1, 1.4f, 1},
      {0.75, false, 0.5f, 1.8f - 0.8f * 0.84375f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t = " << c.t << (c.opening ? " opening" : " returning"));
    TransitionFrame f = TransitionAt(c.t, c.opening);
    EXPECT_NEAR(f.veil, c.veil, 1e-5);
    EXPECT_NEAR(f.zoom, c.zoom, 1e-5);
    EXPECT_NEAR(f.alpha, c.alpha, 1e-5);
  }
}

int64_t Utc(int y, int mo, int d, int h) { return CivilDayNumber(y, mo, d) * 86400 + h * 3600; }

TEST(FrontInformation, PlayText) {
  setenv("TZ", "UTC", 1);
  tzset();
  const int64_t now = Utc(2026, 1, 1, 10);
  struct Case {
    uint64_t seconds;
    int64_t last;
    const char* text;
  } cases[] = {
      {59, 0, ""},
      {60, 0, "1 min played"},
      {3599, 0, "59 min played"},
      {3600, 0, "1 h 0 min played"},
      {7260, 0, "2 h 1 min played"},
      {0, Utc(2026, 1, 1, 0), "Last played today"},
      // The last day of the year before is yesterday too.
      {0, Utc(2025, 12, 31, 23), "Last played yesterday"},
      {0, Utc(2025, 12, 30, 23), "Last played 30 Dec 2025"},
      {0, Utc(2025, 3, 5, 12), "Last played 5 Mar 2025"},
      {120, Utc(2025, 12, 31, 1), "2 min played  \xC2\xB7  last played yesterday"},
      {59, Utc(2026, 1, 1, 9), "Last played today"},
  };
  for (const Case& c : cases) EXPECT_EQ(PlayText(c.seconds, c.last, now), c.text) << c.seconds << " " << c.last;
  // Within a year as well: 1 March after 28 February.
  EXPECT_EQ(PlayText(0, Utc(2025, 2, 28, 12), Utc(2025, 3, 1, 8)), "Last played yesterday");
  EXPECT_EQ(CivilDayNumber(1970, 1, 1), 0);
  EXPECT_EQ(CivilDayNumber(2000, 3, 1), 11017);
}

TEST(FrontReleaseNotes, JoiningRules) {
  std::vector<std::string> raw = {
      "# Lanthorn 1.8",  "first line after a heading", "continued", "",
      "1. A numbered item", "its second line", "2) another", "- a point", "  wrapped **bold** text",
      "| a | table |", "* star", "plain", "### small heading", "after the heading", "  10. ten", "text",
  };
  std::vector<std::string> expected = {
      "# Lanthorn 1.8", "first line after a heading continued", "", "1. A numbered item its second line",
      "2) another", "- a point wrapped bold text", "| a | table |", "* star plain", "### small heading",
      "after the heading", "  10. ten text",
  };
  EXPECT_EQ(JoinReleaseNotes(raw), expected);
  // "12.5 percent" is not a numbered item.
  EXPECT_EQ(JoinReleaseNotes({"a", "12.5 percent"}), std::vector<std::string>{"a 12.5 percent"});
}

TEST(FrontReleaseNotes, LongFileIsBounded) {
  // 10,000 lines of 2,000 bytes: what is kept stays near the cap.
  std::vector<std::string> lines;
  bool afterBreak = false;
  size_t kept = 0;
  const std::string line(2000, 'x');
  for (int i = 0; i < 10000; ++i) AddReleaseNotesLine(lines, i % 2 ? line : "- " + line, afterBreak, kept);
  size_t total = 0;
  for (const std::string& l : lines) total += l.size();
  EXPECT_LE(total, kReleaseNotesMaxBytes + 4100);
  EXPECT_GT(total, kReleaseNotesMaxBytes / 2);
}

std::vector<unsigned char> Picture(int w, int h) {
  // Opaque gradient on the left half, a fully transparent right half.
  std::vector<unsigned char> p(static_cast<size_t>(w) * h * 4, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      unsigned char* q = &p[(static_cast<size_t>(y) * w + x) * 4];
      q[0] = static_cast<unsigned char>(x * 255 / w);
      q[1] = static_cast<unsigned char>(y * 255 / h);
      q[2] = 128;
      q[3] = 255;
    }
  }
  return p;
}

TEST(FrontBoxArt, EnlargementSizes) {
  EXPECT_EQ(BoxArtFactor(300, 420), 3);
  EXPECT_EQ(BoxArtFactor(349, 999), 3);
  EXPECT_EQ(BoxArtFactor(500, 700), 2);
  EXPECT_EQ(BoxArtFactor(699, 999), 2);
  EXPECT_EQ(BoxArtFactor(700, 1000), 1);
  EXPECT_EQ(BoxArtFactor(600, 1000), 1);
  float w[4];
  for (float f : {0.0f, 0.25f, 0.5f, 0.9f}) {
    CatmullRomWeights(f, w);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1, 1e-6);
  }
  CatmullRomWeights(0, w);
  EXPECT_FLOAT_EQ(w[1], 1);
}

TEST(FrontBoxArt, EnlargementKeepsTransparencyAndFlatColour) {
  const std::vector<unsigned char> in = Picture(300, 420);
  std::vector<unsigned char> out;
  ASSERT_TRUE(EnlargeBoxArt(in.data(), 300, 420, 3, out));
  ASSERT_EQ(out.size(), size_t(900) * 1260 * 4);
  // Past the filter's reach of the opaque half, every byte stays 0.
  bool clear = true;
  for (int y = 0; y < 1260; ++y)
    for (int x = 456; x < 900; ++x)
      for (int c = 0; c < 4; ++c) clear = clear && out[(static_cast<size_t>(y) * 900 + x) * 4 + c] == 0;
  EXPECT_TRUE(clear);
  // Deep in the opaque half, colour and alpha follow the source (within rounding).
  const unsigned char* src = &in[(static_cast<size_t>(200) * 300 + 50) * 4];
  const unsigned char* big = &out[(static_cast<size_t>(601) * 900 + 151) * 4];
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(big[c], src[c], 1) << c;
  // A flat picture stays flat.
  std::vector<unsigned char> flat(size_t(40) * 40 * 4);
  for (size_t i = 0; i < flat.size(); i += 4) {
    flat[i] = 200;
    flat[i + 1] = 10;
    flat[i + 2] = 77;
    flat[i + 3] = 128;
  }
  ASSERT_TRUE(EnlargeBoxArt(flat.data(), 40, 40, 2, out));
  for (size_t i = 0; i < out.size(); i += 4) {
    ASSERT_EQ(out[i + 3], 128);
    ASSERT_NEAR(out[i], 200, 1);
    ASSERT_NEAR(out[i + 2], 77, 1);
  }
}

std::string Png(int w, int h, const std::vector<unsigned char>& rgba) {
  std::string out;
  stbi_write_png_to_func([](void* c, void* data, int size) { static_cast<std::string*>(c)->append(static_cast<char*>(data), size); },
                         &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// A PNG whose header names the size and whose data is a few bytes.
std::string PngHeaderOnly(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h}) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  s += std::string("\x08\x06\0\0\0", 5);
  s += std::string("\0\0\0\0", 4);  // crc (stb does not check it)
  s += std::string("\0\0\0\x04IDAT\x78\x9c\x03\x00\0\0\0\0", 16);
  return s;
}

long PeakKib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(FrontBoxArt, FilesDecodeWithinLimits) {
  BoxArtPicture p;
  ASSERT_TRUE(DecodeBoxArtBytes(Png(300, 420, Picture(300, 420)), p));
  EXPECT_EQ(p.width, 900);
  EXPECT_EQ(p.height, 1260);
  ASSERT_TRUE(DecodeBoxArtBytes(Png(700, 1000, Picture(700, 1000)), p));
  EXPECT_EQ(p.width, 700);
  EXPECT_EQ(p.height, 1000);
  // A 30,000 x 30,000 picture is refused from its header, before anything is decoded.
  const long before = PeakKib();
  EXPECT_FALSE(DecodeBoxArtBytes(PngHeaderOnly(30000, 30000), p));
  EXPECT_FALSE(DecodeBoxArtBytes(PngHeaderOnly(8192, 8192), p));
  EXPECT_LT(PeakKib() - before, 64 * 1024);
  EXPECT_FALSE(DecodeBoxArtBytes("<html>not found</html>", p));
  EXPECT_FALSE(DecodeBoxArtBytes("", p));
  EXPECT_FALSE(ReadBoxArtFile("/nonexistent/cover.png", p));
}

std::string TempFolder(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir ? dir : "/tmp") + "/lanthorn_front_" + name + std::to_string(getpid());
  std::string command = "rm -rf '" + path + "' && mkdir -p '" + path + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return path;
}

bool Exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

TEST(FrontBoxArt, DownloadKeepsOnlyBoxArt) {
  EXPECT_EQ(BoxArtPath(1),
            "/libretro-thumbnails/Microsoft_-_Xbox/master/Named_Boxarts/Varnholt%2C%20The%20-%20Saldris%20%28USA%29.png");
  const std::string png = Png(64, 64, Picture(64, 64)) + std::string(1000, '\0');
  EXPECT_TRUE(IsBoxArtAnswer(png));
  EXPECT_FALSE(IsBoxArtAnswer(png.substr(0, 999)));
  EXPECT_FALSE(IsBoxArtAnswer("<html>" + std::string(2000, ' ')));

  const std::string folder = TempFolder("covers");
  std::vector<std::string> asked;
  // Three pictures and one HTML error page.
  auto fetch = [&](const std::string& path, std::string& body) {
    asked.push_back(path);
    body = path.find("Quennet") != std::string::npos ? "<html>" + std::string(3000, ' ') + "</html>" : png;
    return true;
  };
  std::string message;
  EXPECT_EQ(DownloadBoxArtInto(folder, fetch, message), 3);
  EXPECT_EQ(asked.size(), 4u);
  EXPECT_NE(message.find("3 of the games"), std::string::npos) << message;
  for (const char* tag : {"belmark", "saldris", "olvorn"}) {
    EXPECT_TRUE(Exists(folder + "/" + tag + "-libretro.png")) << tag;
    EXPECT_FALSE(Exists(folder + "/" + tag + "-libretro.png.new")) << tag;
  }
  EXPECT_FALSE(Exists(folder + "/quennet-libretro.png"));
  EXPECT_FALSE(Exists(folder + "/quennet-libretro.png.new"));

  // Nothing answers: the fixed failure message; a folder that can't be written keeps no ".new".
  auto none = [](const std::string&, std::string& body) { body.clear(); return false; };
  EXPECT_EQ(DownloadBoxArtInto(folder, none, message), 0);
  EXPECT_EQ(message, "The box art couldn't be downloaded - check the internet connection and try again.");
  auto all = [&](const std::string&, std::string& body) { body = png; return true; };
  EXPECT_EQ(DownloadBoxArtInto(folder + "/missing", all, message), 0);
  EXPECT_EQ(DownloadBoxArtInto(folder, all, message), 4);
  EXPECT_EQ(message, BoxArtMessage(4, 4));
  EXPECT_EQ(message.find("of the games"), std::string::npos);
}

TEST(FrontJourney, LevelNames) {
  EXPECT_EQ(LevelNameForId(kJourneyLevels[0].levelId), kJourneyLevels[0].name);
  EXPECT_EQ(LevelNameForId("secret_mission"), "The Secret Mission");
  EXPECT_EQ(std::string(kFixedLevelNames[1].levelId).size(), 19u);
  EXPECT_EQ(LevelNameForId("no_such_level"), "no_such_level");
  // Same length and bytes: a longer id does not match a row's prefix.
  EXPECT_EQ(LevelNameForId(std::string(kJourneyLevels[0].levelId) + "x"), std::string(kJourneyLevels[0].levelId) + "x");
}

}  // namespace
