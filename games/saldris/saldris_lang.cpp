// Saldris's translation subtitles and kill points. With language.subtitles set, each game text
// that has a translation in lang\<code>.txt is shown translated at the bottom of the screen;
// texts looked up together are joined on one line. With gameplay.kill_points, the rating the
// game shows after a killing blow gets the blow's points ("Excellent +150").
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/app.h"
#include "app/files.h"
#include "app/log.h"
#include "common/clock.h"
#include "common/lang_lines.h"
#include "kernel/memory.h"
#include "saldris/saldris.h"
#include "saldris/saldris_guest.h"

namespace saldris {

namespace {

using logx::Level;
using u32 = uint32_t;
using namespace guestio;

// Guest address of the pointer to the rating text. Killed reads it after the blow and points it at
// g_buffer; zero means there is no rating to extend.
constexpr u32 kRating = 0x004A49BC;
constexpr u32 kNeverShown[] = {2, 10, 11, 12, 181};
constexpr size_t kBatchMax = 8;
constexpr int64_t kBatchMs = 100;
// The largest result fits: 40 wide characters take 80 bytes, " +999999" takes 16 and the
// terminator 2, which makes 98 of the 112.
constexpr u32 kRatingCut = 40, kRatingBytes = 112;
constexpr float kMaxPoints = 999999.0f;
constexpr uint64_t kMaxFileBytes = 64u << 20;

// Guards the lines, the loaded language and the open batch. TextShown holds it while it calls
// Load, so Load must not lock it again.
std::mutex g_lock;
std::unordered_map<u32, std::string> g_lines;
int g_loaded = -1;
std::vector<u32> g_batch;
// Far enough back that the next text opens a new batch, yet small enough in magnitude that now -
// g_last can't overflow.
int64_t g_last = INT64_MIN / 4;

// "@" is the copyright sign and "*" the trademark sign in the game's texts.
std::string Signs(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '@')
      out += "\xC2\xA9";
    else if (c == '*')
      out += "\xE2\x84\xA2";
    else
      out += c;
  }
  return out;
}

bool WholeNumber(const std::string& key, u32& id) {
  if (key.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(key.c_str(), &end, 10);
  // The whole key must be digits to its end: "12a" stops at the 'a' and is refused. ERANGE and the
  // explicit limit cover both widths of unsigned long.
  if (end == key.c_str() || *end != '\0' || errno == ERANGE || v > 0xFFFFFFFFul) return false;
  id = u32(v);
  return true;
}

void Load(int index) {
  // Set before the file is read, so a missing file is warned about once and not tried again for
  // each text.
  g_loaded = index;
  g_lines.clear();
  // The texts of an open batch belong to the language before.
  g_batch.clear();
  g_last = INT64_MIN / 4;
  g_lines.max_load_factor(1.0f);
  if (index < 0 || index >= 10 || index == 0) return;
  const std::filesystem::path path = app::ExeDir() / "lang" / (std::string(kSubtitleCodes[index]) + ".txt");
  std::string text;
  if (app::ReadWholeFile(path, text, kMaxFileBytes) != app::ReadResult::Ok) {
    logx::Write(Level::Warning, "subtitles: no %s", app::PathText(path).c_str());
    return;
  }
  games::lang::ReadLines(text, [](const std::string& key, std::string value) {
    u32 id = 0;
    if (!WholeNumber(key, id)) return;
    value = Signs(value);
    if (value.empty()) return;
    // A repeated id keeps its last non-empty value.
    g_lines[id] = std::move(value);
  });
  logx::Write(Level::Detail, "subtitles: %llu lines in %s", static_cast<unsigned long long>(g_lines.size()),
              app::PathText(path).c_str());
}

// Kill points.
bool g_in_blow = false;
float g_points = 0;
// Allocated on first use and kept for reuse. Its address also marks a rating that already carries
// points.
u32 g_buffer = 0;

bool WriteRating(u32 text, u32 points) {
  if (!guest::Committed(text, 2)) return false;
  if (g_buffer == 0) g_buffer = mem::AllocSystem(kRatingBytes, 16);
  if (g_buffer == 0) return false;
  const std::string suffix = " +" + std::to_string(points);
  // A zero second byte after a non-zero first means 16-bit characters: 45 00 is wide, 45 78 is
  // narrow. An empty text counts as narrow.
  const bool narrow = U8(text) == 0 || U8(text + 1) != 0;
  u32 at = g_buffer;
  if (narrow) {
    for (u32 i = 0; i < kRatingCut; ++i) {
      // Checked for each character, so a text running up to an uncommitted page is cut there.
      if (!guest::Committed(text + i, 1)) break;
      const uint8_t c = U8(text + i);
      if (c == 0) break;
      PutU8(at++, c);
    }
    for (char c : suffix) PutU8(at++, uint8_t(c));
    PutU8(at, 0);
  } else {
    for (u32 i = 0; i < kRatingCut; ++i) {
      const u32 unit = text + 2 * i;
      if (!guest::Committed(unit, 2)) break;
      const uint16_t c = uint16_t(U8(unit) | U8(unit + 1) << 8);
      if (c == 0) break;
      PutU8(at++, uint8_t(c)), PutU8(at++, uint8_t(c >> 8));
    }
    for (char c : suffix) PutU8(at++, uint8_t(c)), PutU8(at++, 0);
    PutU8(at++, 0), PutU8(at, 0);
  }
  LOG_LIMITED(1, Level::Detail, "saldris: kill points shown after the rating (%s string)", narrow ? "narrow" : "wide");
  return true;
}

// The blow's points as a whole number; a sum out of range (or not a number) counts as none.
u32 BlowPoints(float points) {
  if (!(points > 0)) return 0;
  // Rounds to the nearest whole number after the cap: 149.6 gives 150, 0.3 gives 0, and anything
  // above the cap gives 999999.
  return u32(std::min(points, kMaxPoints) + 0.5f);
}

}  // namespace

void TextShown(u32 id) {
  const int language = g_subtitles;
  if (language == 0) return;
  std::lock_guard<std::mutex> hold(g_lock);
  if (language != g_loaded) Load(language);
  if (std::find(std::begin(kNeverShown), std::end(kNeverShown), id) != std::end(kNeverShown)) return;
  if (g_lines.find(id) == g_lines.end()) return;
  const int64_t now = games::clock::SteadyMs();
  // The window slides with each translated text, repeats included: texts at 0, 80 and 160 ms share
  // one batch.
  if (now - g_last <= kBatchMs) {
    g_last = now;
    if (std::find(g_batch.begin(), g_batch.end(), id) != g_batch.end()) return;
  } else {
    g_batch.clear();
    g_last = now;
  }
  if (g_batch.size() >= kBatchMax) return;
  g_batch.push_back(id);
  std::vector<std::string> texts;
  texts.reserve(g_batch.size());
  // Each id was found in g_lines before it joined the batch, so this indexing adds no empty
  // entries.
  for (u32 b : g_batch) texts.push_back(g_lines[b]);
  const std::string line = games::lang::JoinBatch(texts);
  const double seconds = InMenus() ? 8.0 : 5.0;
  logx::Write(Level::Detail, "subtitles: \"%s\" for %.1f s", line.c_str(), seconds);
  app::Subtitle(line, seconds);
}

void Killed(X86Context& ctx, uint8_t* base, X86Function game) {
  EnemyDefeated();
  if (!g_kill_points) return game(ctx, base);
  g_in_blow = true;
  g_points = 0;
  game(ctx, base);
  g_in_blow = false;
  const u32 points = BlowPoints(g_points);
  const u32 rating = U32(kRating);
  // Without the g_buffer test, a rating left from an earlier blow would be copied onto itself and
  // gain a second suffix.
  if (points > 0 && rating != 0 && rating != g_buffer && WriteRating(rating, points)) PutU32(kRating, g_buffer);
}

void AddPoints(X86Context& ctx, uint8_t* base, X86Function game) {
  if (g_in_blow) {
    g_points += kernel::Args(ctx).F32(0);
    // Only the first points added during a blow count towards its rating.
    g_in_blow = false;
  }
  game(ctx, base);
}

}  // namespace saldris
