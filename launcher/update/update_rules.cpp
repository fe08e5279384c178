#include "update/update_rules.h"

#include <cctype>

namespace {

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

size_t SkipV(const std::string& text) { return !text.empty() && (text[0] == 'v' || text[0] == 'V') ? 1 : 0; }

bool IsDigit(const std::string& text, size_t at) {
  return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Leading digits from `at` as a number (saturated), moving `at` past them; none read as 0.
unsigned long long ReadNumber(const std::string& text, size_t& at) {
  unsigned long long n = 0;
  while (IsDigit(text, at)) {
    if (n < 100000000000000000ull) n = n * 10 + static_cast<unsigned>(text[at] - '0');
    ++at;
  }
  return n;
}

}  // namespace

std::string NewerVersion(const std::string& latest, const std::string& running) {
  size_t l = SkipV(latest), r = SkipV(running);
  const size_t latestStart = l;
  if (!IsDigit(latest, l) || !IsDigit(running, r)) return {};
  for (int part = 0; part < 4; ++part) {
    const unsigned long long a = ReadNumber(latest, l), b = ReadNumber(running, r);
    if (a != b) return b < a ? latest.substr(latestStart) : std::string();
    if (l < latest.size() && latest[l] == '.') ++l;
    if (r < running.size() && running[r] == '.') ++r;
    if (l >= latest.size() && r >= running.size()) return {};
  }
  return {};
}

std::string TagFromLocation(const std::string& location) {
  static const std::string marker = "/releases/tag/";
  const size_t at = location.find(marker);
  if (at == std::string::npos) return {};
  std::string tag;
  for (size_t i = at + marker.size(); i < location.size(); ++i) {
    const char c = location[i];
    if (c == '/' || c == '?') break;
    if (tag.size() == 32) break;
    tag += static_cast<unsigned char>(c) >= 128 ? '?' : c;
  }
  return tag;
}

std::string DigestFromFile(const std::string& body) {
  if (body.size() < 64) return {};
  for (size_t i = 0; i < 64; ++i)
    if (!IsHex(body[i])) return {};
  if (body.size() > 64 && IsWordChar(body[64])) return {};
  return Lower(body.substr(0, 64));
}

std::string DigestFromPage(const std::string& page) {
  static const std::string marker = "SHA-256";
  for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + marker.size())) {
    if (page.size() - at < 64) break;
    // The marker counts only as a word of its own ("SHA-256:", not "SHA-2567" or "XSHA-256").
    if ((at > 0 && IsWordChar(page[at - 1])) ||
        (at + marker.size() < page.size() && IsWordChar(page[at + marker.size()])))
      continue;
    for (size_t p = at; p + 64 <= page.size() && p < at + 400; ++p) {
      if (p > 0 && IsWordChar(page[p - 1])) continue;
      if (p + 64 < page.size() && IsWordChar(page[p + 64])) continue;
      bool hex = true;
      for (size_t i = 0; i < 64 && hex; ++i) hex = IsHex(page[p + i]);
      if (hex) return Lower(page.substr(p, 64));
    }
  }
  return {};
}

std::string SharedTopFolder(const std::vector<std::string>& names) {
  std::string top;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "Lanthorn.exe") return {};
    const size_t slash = names[i].find('/');
    if (slash == std::string::npos) return {};
    const std::string mine = names[i].substr(0, slash + 1);
    if (i == 0) top = mine;
    else if (mine != top) return {};
  }
  return top;
}

bool UpdateEntryNameSafe(const std::string& name) {
  return !name.empty() && name.find("..") == std::string::npos && name[0] != '/' && name[0] != '\\' &&
         name.find(':') == std::string::npos;
}

bool IsUsersOwnFile(const std::string& relativePath) {
  std::string p = Lower(relativePath);
  for (char& c : p)
    if (c == '/') c = '\\';
  if (p == "lanthorn.ini") return true;
  const std::string fixIni = "quennetfix\\launcher.ini";
  if (p == fixIni || (p.size() > fixIni.size() && p.compare(p.size() - fixIni.size(), fixIni.size(), fixIni) == 0 &&
                      p[p.size() - fixIni.size() - 1] == '\\'))
    return true;
  const size_t first = p.find('\\');
  if (first == std::string::npos) return false;
  const std::string top = p.substr(0, first), rest = p.substr(first + 1);
  if (top == "lang" && rest.find('\\') == std::string::npos && rest.size() > 4 &&
      rest.compare(rest.size() - 4, 4, ".txt") == 0)
    return true;
  if (top == "covers" || top == "logs" || top == "reports" || top == "screenshots") return true;
  // A port keeps the player's saves in <port folder>\saves.
  const size_t second = rest.find('\\');
  return second != std::string::npos && rest.substr(0, second) == "saves";
}
