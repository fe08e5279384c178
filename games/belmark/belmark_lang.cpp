// Belmark's text languages: the game's two text tables rebuilt from a translation file beside the
// program, and for Polish and Russian its two fonts from font files with the needed letters. The
// game's own files are never changed; the guest reads the rebuilt ones in their place.
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "app/app.h"
#include "app/log.h"
#include "belmark/belmark.h"
#include "common/lang_lines.h"
#include "kernel/kernel.h"

namespace belmark {

namespace {

using logx::Level;
using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

// Indexed by g_text_language; InitLanguage turns away 0, so the null is never used as a code.
constexpr const char* kCodes[] = {nullptr, "de", "fr", "es", "it", "pt", "pl", "nl", "sv", "ru"};
// Index 0 is the hud table and 1 the dialogue table, here and in kPrefixes, g_table, g_tried and
// the calls in ProvideText.
constexpr const char* kTableFiles[2] = {"d:\\dialog\\Hud_English.bin", "d:\\dialog\\Dialogs_English.bin"};
constexpr const char* kPrefixes[2] = {"hud:", "dlg:"};
// Stops a damaged count from asking for huge name lists before the file's contents have been
// checked.
constexpr uint32_t kMaxEntries = 100000;

// Null until InitLanguage accepts a language; ProvideText offers nothing while it is null.
const char* g_code = nullptr;
// Guards the lines and both tables. Table holds it through the whole build, so ReadLinesOnce and
// BuildTable take no lock themselves.
std::mutex g_lock;
bool g_lines_read = false;
std::map<std::string, std::string> g_lines;
Bytes g_table[2];
// Set even when a build fails, so the null result is remembered and the work and its warning
// aren't repeated.
bool g_tried[2] = {false, false};

std::mutex g_font_lock;
// Holds null for a font that couldn't be read, so its file is looked for once.
std::map<std::string, Bytes> g_fonts;

bool ReadFile(const std::filesystem::path& path, std::string& text) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  text = s.str();
  return true;
}

void ReadLinesOnce() {
  if (g_lines_read) return;
  // Set before reading, so a missing file is reported once although both tables ask for the lines.
  g_lines_read = true;
  const std::filesystem::path path = app::ExeDir() / "lang" / (std::string(g_code) + ".txt");
  std::string text;
  if (!ReadFile(path, text)) {
    logx::Write(Level::Warning, "belmark: text language %s: no %s", g_code, path.string().c_str());
    return;
  }
  // If a key occurs twice, the later line wins.
  games::lang::ReadLines(text, [](const std::string& key, std::string value) { g_lines[key] = std::move(value); });
  logx::Write(Level::Info, "belmark: text language %s, %zu lines from %s", g_code, g_lines.size(),
              path.string().c_str());
}

// Reads the little-endian table with bounds on every step.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  // Once false it stays false, and U32 and U16 then return 0 without moving. A caller can make
  // several reads and test ok once at the end.
  bool ok = true;
  bool Need(uint64_t n) {
    // at never passes the end, so the subtraction can't wrap, and a 64-bit n isn't cut short
    // before the comparison.
    if (!ok || n > b.size() - at) ok = false;
    return ok;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    at += 4;
    return v;
  }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    at += 2;
    return v;
  }
  void Skip(uint64_t n) {
    if (Need(n)) at += static_cast<size_t>(n);
  }
};

void Put16(std::vector<uint8_t>& out, uint16_t v) { out.push_back(v & 0xFF), out.push_back(v >> 8); }

}  // namespace

// Turns UTF-8 into one 16-bit unit per character, never a surrogate pair. The bytes C3 A9 give 3
// from the lead byte, then (3 << 6) | 0x29 = 0xE9.
std::u16string Utf16(const std::string& text) {
  std::u16string out;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    int follow = -1;
    uint32_t cp = 0;
    if (c < 0x80) follow = 0, cp = c;
    else if (c >= 0xC0 && c <= 0xDF) follow = 1, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) follow = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF7) follow = 3, cp = c & 0x07;
    // An unknown lead byte or a sequence cut off by the end: '?' for the one byte.
    if (follow < 0 || i + static_cast<size_t>(follow) >= n) {
      out.push_back(u'?');
      ++i;
      continue;
    }
    for (int k = 1; k <= follow; ++k) cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    i += 1 + follow;
    // A character above 0xFFFF would need two units, so it becomes a single '?'.
    out.push_back(cp > 0xFFFF ? u'?' : static_cast<char16_t>(cp));
  }
  return out;
}

// Reads the old table in one pass and writes the new one alongside. The layout is a word, a count,
// that many name records (u16 length, bytes, u32 slot), the count again, then one entry per slot.
// On false, out may be partly filled and must not be used.
bool RebuildTable(const std::vector<uint8_t>& old, const std::map<std::string, std::string>& lines, const char* prefix,
                  std::vector<uint8_t>& out, int& translated) {
  translated = 0;
  Reader r{old};
  r.U32();
  const uint32_t count = r.U32();
  if (!r.ok || count > kMaxEntries) return false;
  std::vector<std::string> names(count);
  std::vector<bool> named(count, false);
  std::string last;
  for (uint32_t i = 0; i < count && r.ok; ++i) {
    const uint16_t length = r.U16();
    if (!r.Need(length)) break;
    std::string name(reinterpret_cast<const char*>(old.data() + r.at), length);
    r.at += length;
    const uint32_t slot = r.U32();
    if (!r.ok) return false;
    // The last record's slot number isn't used; its name serves the slots that no other record
    // claimed. With three records, A for slot 2, B for slot 0 and then C, the names by slot are B,
    // C, A.
    if (i + 1 == count) {
      last = name;
    } else {
      if (slot >= count) return false;
      names[slot] = std::move(name);
      named[slot] = true;
    }
  }
  // The repeated count confirms that the name records were walked correctly. This also catches a
  // break from the loop above, as ok is false then.
  if (!r.ok || r.U32() != count || !r.ok) return false;
  for (uint32_t i = 0; i < count; ++i)
    if (!named[i]) names[i] = last;
  // The start of the file up to here is copied unchanged, which works because entries keep their
  // number and order.
  out.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(r.at));
  // An entry is a u16 n with n text units, a u16 m with m bytes, 8 more bytes, then a u32 k and k
  // groups, each a u32 count followed by 8 bytes per item.
  for (uint32_t j = 0; j < count; ++j) {
    const size_t start = r.at;
    const uint16_t n = r.U16();
    r.Skip(uint64_t{n} * 2);
    const size_t middle = r.at;  // the old entry's u16 m
    const uint16_t m = r.U16();
    r.Skip(m);
    r.Skip(8);
    const size_t groups_at = r.at;
    const uint32_t k = r.U32();
    // Testing ok in the loop ends it at the first read past the end, however large k claims to be.
    for (uint32_t g = 0; g < k && r.ok; ++g) r.Skip(uint64_t{r.U32()} * 8);
    if (!r.ok) return false;
    const auto line = lines.find(prefix + names[j]);
    // An entry without a translation is copied byte for byte, its groups included.
    if (line == lines.end()) {
      out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(start), old.begin() + static_cast<std::ptrdiff_t>(r.at));
      continue;
    }
    std::u16string units = Utf16(line->second);
    // The length is stored in 16 bits, so longer text is cut to fit.
    if (units.size() > 0xFFFF) units.resize(0xFFFF);
    Put16(out, static_cast<uint16_t>(units.size()));
    for (char16_t u : units) Put16(out, static_cast<uint16_t>(u));
    // Keeps the m bytes and the 8 bytes after them as they were.
    out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(middle), old.begin() + static_cast<std::ptrdiff_t>(groups_at));
    // A k of 0: the translated entry carries no groups.
    out.insert(out.end(), {0, 0, 0, 0});
    ++translated;
  }
  // The entries must use up the file exactly; leftover bytes mean the layout was misread, and the
  // table is refused.
  return r.at == old.size();
}

namespace {

// Null means no replacement, either because there are no lines or because the old table couldn't
// be read or understood.
Bytes BuildTable(int table) {
  ReadLinesOnce();
  if (g_lines.empty()) return nullptr;
  std::vector<uint8_t> old;
  if (!kernel::ReadGameFile(kTableFiles[table], old)) {
    logx::Write(Level::Warning, "belmark: text language: %s not read", kTableFiles[table]);
    return nullptr;
  }
  auto out = std::make_shared<std::vector<uint8_t>>();
  int translated = 0;
  if (!RebuildTable(old, g_lines, kPrefixes[table], *out, translated)) {
    logx::Write(Level::Warning, "belmark: text language: %s not as expected, it stays English", kTableFiles[table]);
    return nullptr;
  }
  logx::Write(Level::Info, "belmark: text language %s: %d of the lines in %s translated", g_code, translated,
              kTableFiles[table]);
  return out;
}

Bytes Table(int table) {
  std::lock_guard lock(g_lock);
  if (!g_tried[table]) {
    g_tried[table] = true;
    g_table[table] = BuildTable(table);
  }
  return g_table[table];
}

Bytes Font(const char* name) {
  // The other languages return here, before any font file is looked for.
  if (std::strcmp(g_code, "pl") != 0 && std::strcmp(g_code, "ru") != 0) return nullptr;
  std::lock_guard lock(g_font_lock);
  const auto found = g_fonts.find(name);
  if (found != g_fonts.end()) return found->second;
  const std::filesystem::path path = app::ExeDir() / "fonts" / g_code / name;
  std::string text;
  Bytes bytes;
  if (ReadFile(path, text)) {
    bytes = std::make_shared<const std::vector<uint8_t>>(text.begin(), text.end());
  } else {
    logx::Write(Level::Warning, "belmark: text language %s: no %s, the game's own font is used", g_code,
                path.string().c_str());
  }
  g_fonts[name] = bytes;
  return bytes;
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

}  // namespace

// Called with the path of a game file; null means no replacement. The tails are lower case and
// compared exactly, so a path must arrive in lower case to match.
std::shared_ptr<const std::vector<uint8_t>> ProvideText(const std::string& path) {
  if (!g_code) return nullptr;
  if (EndsWith(path, "\\dialog\\hud_english.bin")) return Table(0);
  if (EndsWith(path, "\\dialog\\dialogs_english.bin")) return Table(1);
  if (EndsWith(path, "\\fonts\\myriadmm.ttf")) return Font("body.ttf");
  if (EndsWith(path, "\\fonts\\neuehuo_.ttf")) return Font("title.ttf");
  return nullptr;
}

void InitLanguage() {
  if (g_text_language < 1 || g_text_language > 9) return;
  // Set before the provider is registered, because ProvideText tests it.
  g_code = kCodes[g_text_language];
  kernel::SetFileProvider(ProvideText);
}

}  // namespace belmark
