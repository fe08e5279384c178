// QuennetFix.ini's reader and Lanthorn.ini's PC game lines.
#include "quennet/quennet_ini.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "text/text.h"

namespace quennet::ini {

namespace {

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const size_t first = s.find_first_not_of(kBlanks);
  // Text of blanks alone ends here; the subtraction below needs a first and a last character.
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// Each line of a text, without its line feed.
template <typename F>
void EachLine(const std::string& text, F line) {
  size_t at = 0;
  // A last line without a line feed is still passed on, and a closing line feed adds no empty
  // line: "a\n\nb\n" gives "a", "" and "b".
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    line(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
}

std::string LowerText(std::string_view s) { return text::Lower(std::string(s)); }

}  // namespace

File Parse(const std::string& text) {
  File file;
  // References into a std::map stay valid while other sections are added, so this pointer can be
  // kept from line to line.
  Section* section = &file[""];
  // A file saved with a byte-order mark reads as the launcher reads it: from after the mark.
  const size_t from = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // The views point into a temporary that lives until EachLine returns, which is why keys and
  // values are copied into strings.
  EachLine(text.substr(from), [&](std::string_view raw) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // A section named twice goes on filling the same map, and "[ Video ]" is stored as "video".
      section = &file[LowerText(Trim(line.substr(1, line.size() - 2)))];
      return;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string_view value = Trim(line.substr(eq + 1));
    // "Width = 1280 ; wide" is stored as "width" with "1280"; a value can't hold either comment
    // sign.
    const size_t comment = value.find_first_of(";#");
    if (comment != std::string_view::npos) value = Trim(value.substr(0, comment));
    (*section)[LowerText(Trim(line.substr(0, eq)))] = std::string(value);
  });
  return file;
}

// Null means the section or key is missing. The pointer leads into the file's map and is good
// while that map is unchanged.
const std::string* Reader::Get(const char* section, const char* key) const {
  const auto s = file.find(text::Lower(std::string(section)));
  if (s == file.end()) return nullptr;
  const auto k = s->second.find(text::Lower(std::string(key)));
  return k == s->second.end() ? nullptr : &k->second;
}

bool Reader::Int(const char* section, const char* key, int& out, int min, int max) {
  const std::string* v = Get(section, key);
  if (!v) return false;
  const long n = std::strtol(v->c_str(), nullptr, 10);
  // Text without a number reads as 0 and is then held to the range: with min 1 and max 8, "abc"
  // gives 1 and "20" gives 8.
  out = static_cast<int>(std::clamp<long>(n, min, max));
  ++taken;
  return true;
}

bool Reader::Bool(const char* section, const char* key, bool& out) {
  const std::string* v = Get(section, key);
  if (!v) return false;
  // Just the leading number counts, so "2" is true while "true" reads as 0 and is false.
  out = std::strtol(v->c_str(), nullptr, 10) != 0;
  ++taken;
  return true;
}

bool Reader::Float(const char* section, const char* key, float& out, float min, float max) {
  const std::string* v = Get(section, key);
  if (!v) return false;
  const double f = std::atof(v->c_str());
  // Written as f > min so that a NaN, which fails every comparison, ends as min.
  out = f > min ? static_cast<float>(std::fmin(f, max)) : min;
  ++taken;
  return true;
}

bool Reader::Word(const char* section, const char* key, int& out, const std::vector<const char*>& words) {
  const std::string* v = Get(section, key);
  if (!v) return false;
  // Only the value is lowered, so the caller's words must be in lower case already.
  const std::string lower = text::Lower(*v);
  for (size_t n = 0; n < words.size(); ++n) {
    if (lower == words[n]) {
      out = static_cast<int>(n);
      ++taken;
      return true;
    }
  }
  return false;
}

bool Reader::Text(const char* section, const char* key, std::string& out) {
  const std::string* v = Get(section, key);
  if (!v) return false;
  out = *v;
  ++taken;
  return true;
}

std::vector<std::string> PcFolders(const std::string& lanthorn_ini) {
  std::vector<std::string> folders;
  EachLine(lanthorn_ini, [&](std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || LowerText(Trim(line.substr(0, eq))) != "game") return;
    const std::string_view value = Trim(line.substr(eq + 1));
    constexpr std::string_view kPc = "quennet-pc|";
    // "Game = Quennet-PC|D:\Games" gives "D:\Games". Unlike in Parse, sections are not looked at
    // and the value is not cut at ";" or "#".
    if (value.size() >= kPc.size() && text::SameLetters(value.substr(0, kPc.size()), kPc))
      folders.emplace_back(value.substr(kPc.size()));
  });
  return folders;
}

}  // namespace quennet::ini
