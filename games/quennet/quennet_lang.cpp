// Quennet's translation subtitles: the game's text lookup and its spoken-line routine, with the
// chosen language's file from lang\<code>.txt beside the program. The game's own text is never
// changed; its lookups are shown, a quarter second's worth at a time, at the bottom of the screen,
// and a translated spoken line takes the place of the game's English subtitle.
#include "quennet/quennet_lang.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/app.h"
#include "common/clock.h"
#include "common/lang_lines.h"
#include "common/settings.h"
#include "kernel/kernel.h"
#include "quennet/quennet.h"
#include "text/text.h"

namespace quennet::lang {

std::string Clean(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '|') {
      out += '\n';
    } else if (c == '\\' && i + 1 < n && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (c == '\xC2' && i + 1 < n && text[i + 1] == '\xA7') {  // the section sign
      out += "\xE2\x84\xA2";                                         // the trademark sign
      ++i;
    } else if (c == '\xC2' && i + 1 < n && (text[i + 1] == '\xA3' || text[i + 1] == '\xA5')) {
      ++i;  // the pound and yen signs
    } else if (c == '+') {
      size_t run = 1;
      while (i + run < n && text[i + run] == '+') ++run;
      if (run == 1) out += '+';
      // The loop's own step adds the last 1, so reading goes on just after the run: "a++b" becomes
      // "ab", and "a+b" stays.
      i += run - 1;
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool Gathered(const std::string& key) {
  // rfind from position 0 tests just the start of the key, so "helpmove" is refused and "nohelp"
  // is not.
  if (key.empty() || key[0] == '@' || key.rfind("help", 0) == 0) return false;
  return key != "lefttriggerbtnname" && key != "righttriggerbtnname";
}

double SpokenSeconds(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so an accented
  // letter of two bytes counts once.
  size_t characters = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  // 40 characters give 4.2 s; the limit of 8 s is reached at 110.
  const double seconds = 2.0 + 0.055 * static_cast<double>(characters);
  return seconds < 8.0 ? seconds : 8.0;
}

std::string SpokenKey(const std::string& level, uint32_t id) {
  char key[48];
  // Level "abc" with id 0x2A gives "abc:0x0000002a". The id's part takes 11 characters, so a level
  // code of up to 36 fits whole.
  std::snprintf(key, sizeof key, "%s:0x%08x", level.c_str(), id);
  return key;
}

Subtitles::Subtitles(Show show) : show_(show) { lines_.max_load_factor(1.0f); }

size_t Subtitles::Read(const std::string& file_text) {
  lines_.clear();
  games::lang::ReadLines(file_text, [this](const std::string& key, std::string value) {
    std::string cleaned = Clean(value);
    // Lower-case keys match the lowered names TextLookup passes. An entry that cleans to nothing
    // is not stored, and an earlier one under the same key then stays.
    if (!cleaned.empty()) lines_[text::Lower(key)] = std::move(cleaned);
  });
  return lines_.size();
}

// The window goes too, so keys gathered under the old language are not shown from the new one.
void Subtitles::Clear() {
  lines_.clear();
  window_.clear();
}

void Subtitles::Looked(const std::string& key, int64_t now_ms) {
  // No timer runs: a window is shown when the next gathered key arrives more than 250 ms after its
  // start. With a start at 1000, a key at 1250 still joins, and one at 1251 shows the window and
  // opens a new one.
  if (now_ms - window_start_ > kWindowMs) {
    Flush(now_ms);
    window_.clear();
    window_start_ = now_ms;
  }
  for (const std::string& k : window_)
    if (k == key) return;
  // Once eight keys are held, further ones are dropped until the next window.
  if (window_.size() < kWindowKeys) window_.push_back(key);
}

bool Subtitles::Spoken(const std::string& key, int64_t now_ms) {
  const auto found = lines_.find(key);
  if (found == lines_.end()) return false;
  const double seconds = SpokenSeconds(found->second);
  show_(found->second, seconds);
  // Flush shows nothing before this time. The 0.5 rounds to the nearest millisecond: 4.2 s from
  // 10000 gives 14200.
  spoken_until_ = now_ms + static_cast<int64_t>(seconds * 1000.0 + 0.5);
  return true;
}

void Subtitles::Flush(int64_t now_ms) {
  std::vector<std::string> texts;
  for (const std::string& k : window_) {
    const auto found = lines_.find(k);
    if (found != lines_.end()) texts.push_back(found->second);
  }
  const std::string line = games::lang::JoinBatch(texts);
  // Looked empties the window right after this call, so texts held back by a spoken line are not
  // shown later.
  if (!line.empty() && now_ms >= spoken_until_) show_(line, kTextSeconds);
}

}  // namespace quennet::lang

namespace quennet {

namespace {

using logx::Level;

// A translation file larger than this is not read.
constexpr uint64_t kMaxFileBytes = 16u << 20;

// Guards g_lines, g_loaded and g_level, which the file hook and the two text hooks share.
std::mutex g_lock;
lang::Subtitles g_lines(app::Subtitle);
// -1 stands for no language looked at yet, so the first Ready calls Load even for index 0.
int g_loaded = -1;
std::string g_level;

bool TextTrace() {
  static const bool on = std::getenv("QUENNET_TEXT_TRACE") != nullptr;
  return on;
}

void Load(int index) {
  // Noted before anything can fail, so a missing or oversized file is tried and warned about once,
  // not at every lookup, until another language is chosen.
  g_loaded = index;
  g_lines.Clear();
  const std::vector<const char*> codes = games::Languages();
  if (index <= 0 || index >= static_cast<int>(codes.size())) return;
  const std::filesystem::path path = app::ExeDir() / "lang" / (std::string(codes[static_cast<size_t>(index)]) + ".txt");
  std::string text;
  const app::ReadResult r = app::ReadWholeFile(path, text, kMaxFileBytes);
  if (r != app::ReadResult::Ok) {
    logx::Write(Level::Warning,
                r == app::ReadResult::TooLarge ? "subtitles: %s is too large to read" : "subtitles: no %s",
                app::PathText(path).c_str());
    return;
  }
  const size_t n = g_lines.Read(text);
  logx::Write(Level::Detail, "subtitles: %u lines in %s", static_cast<unsigned>(n), app::PathText(path).c_str());
}

// With g_lock held: the chosen language loaded, and lines to show.
bool Ready() {
  // A change of language takes effect here, at the next gathered lookup or spoken line.
  if (g_loaded != g_subtitles) Load(g_subtitles);
  return g_subtitles != 0 && !g_lines.Empty();
}

}  // namespace

void LangFile(const std::string& path) {
  static constexpr char kGame[] = "\\data\\game\\";
  const size_t at = path.find(kGame);
  if (at == std::string::npos || path.size() < 4 || path.compare(path.size() - 4, 4, ".scx") != 0) return;
  const size_t folder = at + sizeof kGame - 1;
  const size_t slash = path.find('\\', folder);
  // There must be room for ".scx" after the slash, or the length below would wrap.
  // "d:\data\game\abc\abc01.scx" gives "abc01".
  if (slash == std::string::npos || slash + 1 + 4 > path.size()) return;
  const std::string name = path.substr(slash + 1, path.size() - 4 - slash - 1);
  // Front-end files leave the last level's name in place.
  if (name.rfind("dad", 0) == 0) return;
  std::lock_guard lock(g_lock);
  g_level = name;
}

void TextLookup(X86Context& ctx, uint8_t* base, X86Function game) {
  const uint32_t key = kernel::Args(ctx)[0];
  if (g_selvane && key) {
    if (const uint32_t text = SelvaneText(text::Lower(kernel::ReadCString(key, 15)))) {
      // The replacement's guest address is the answer; the game's lookup is not run and the key is
      // not gathered.
      kernel::Return(ctx, 0, text);
      return;
    }
  }
  if (g_subtitles != 0 && key) {
    const std::string k = text::Lower(kernel::ReadCString(key, 96));
    if (TextTrace()) logx::Write(Level::Detail, "quennet: text %s", k.c_str());
    if (lang::Gathered(k)) {
      std::lock_guard lock(g_lock);
      if (Ready()) g_lines.Looked(k, games::clock::SteadyMs());
    }
  }
  // The game's lookup still runs after the key is gathered, so the game gets its own text.
  game(ctx, base);
}

void SpokenLine(X86Context& ctx, uint8_t* base, X86Function game) {
  const uint32_t id = kernel::Args(ctx)[0];
  if (TextTrace()) {
    // This lock ends with the block: std::mutex can't be locked twice by one thread, and it is
    // taken again below.
    std::lock_guard lock(g_lock);
    logx::Write(Level::Detail, "quennet: spoken line %s", lang::SpokenKey(g_level, id).c_str());
  }
  if (g_subtitles != 0) {
    std::lock_guard lock(g_lock);
    if (Ready() && g_lines.Spoken(lang::SpokenKey(g_level, id), games::clock::SteadyMs())) {
      // Returning here without calling the game is what keeps its English subtitle off the screen.
      kernel::Return(ctx, 0, 0);
      return;
    }
  }
  game(ctx, base);
}

}  // namespace quennet
