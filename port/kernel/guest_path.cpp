/*
 * Takes guest paths apart and matches names against directory masks, keeping no state between
 * calls. SplitPath yields raw components; InsideDevice takes such a list, resolves the dots and
 * puts the rest through ValidComponent. One bad component fails the whole path.
 */
#include "kernel/guest_path.h"

#include <cstring>

#include "text/text.h"

namespace kernel {
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  return parts;
}

bool ValidComponent(std::string_view part) {
  if (part.empty() || part.size() > 255) return false;
  for (unsigned char c : part)
    if (c < 0x20 || std::strchr("<>:\"|?*\\/", c)) return false;
  if (part.back() == '.' || part.back() == ' ') return false;
  // The stem ends at the first dot and loses trailing spaces, so "con .tar.gz" is compared as
  // "con".
  std::string stem = text::Lower(std::string(part.substr(0, part.find('.'))));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  static const char* const kReserved[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  for (const char* r : kReserved)
    if (stem == r) return false;
  if (stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
      stem[3] <= '9')
    return false;
  return true;
}

bool InsideDevice(const std::vector<std::string>& parts, size_t from, std::vector<std::string>& out) {
  out.clear();
  for (size_t i = from; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p == ".") continue;
    if (p == "..") {
      // With nothing left to drop, ".." is ignored: a, .., .., b gives just b.
      if (!out.empty()) out.pop_back();
      continue;
    }
    if (!ValidComponent(p)) return false;
    out.push_back(p);
  }
  return true;
}

bool MatchMask(std::string_view mask, std::string_view name) {
  // Iterative wildcard match, going back to the last '*' on a mismatch.
  size_t m = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || text::Lower(mask[m]) == text::Lower(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' take one more character and resumes after it: "*ab" on "aab" fails at
      // the second a, then matches from there with mark at 1.
      m = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  // "save.*" accepts "save" here as well, since the name ran out with ".*" left.
  if (mask.substr(m) == ".*") return true;  // "*.*" matches names without a dot too
  return m == mask.size();
}

}  // namespace kernel
