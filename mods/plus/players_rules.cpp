/*
 * Cuts the text of an ini section into key and value pairs, turns the pairs into a map of counts,
 * and runs the same steps backwards for writing; it opens no file and keeps no state between
 * calls. Parsed numbers and sums pass through one clamp, so a count stops at the 32-bit limits
 * instead of wrapping round. Comparing, sorting and dropping duplicate names share one letter
 * folding, so they agree on which spellings are the same name.
 */
#include "players_rules.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Bytes above 127 come back unchanged, so two spellings that differ in the case of an accented
// letter stay different names.
unsigned char Fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// The caller must add in 64 bits first: 2147483647 + 1 arrives here intact and leaves as
// 2147483647.
int32_t Held(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

bool PlayersNameAllowed(const std::string& name) {
  if (name.empty() || name.size() > kPlayerNameMax || name[0] == ' ') return false;
  for (char ch : name) {
    // Where char is signed, an accented letter is negative and would fail the test against 32
    // without this cast.
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127 || (c >= 128 && c <= 191)) return false;
    // strchr would also find the list's own closing zero, but a zero byte has been refused by the
    // line above.
    if (std::strchr("[]=;|\"@\\", c)) return false;
  }
  return true;
}

bool PlayersNamesEqual(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool PlayersNameLess(const std::string& a, const std::string& b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(static_cast<unsigned char>(a[i])), y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // With equal beginnings the shorter name comes first: "Al" before "ALAN".
  return a.size() < b.size();
}

std::vector<std::string> PlayersSplitKnown(const std::string& known) {
  std::vector<std::string> names;
  size_t at = 0;
  // With <= an empty text or a closing "|" gives one last empty piece, which PlayersNameAllowed
  // refuses. "Ann||ann|Bo" becomes Ann, Bo: the first spelling stays.
  while (at <= known.size()) {
    size_t end = known.find('|', at);
    if (end == std::string::npos) end = known.size();
    std::string piece = known.substr(at, end - at);
    bool seen = false;
    for (const std::string& n : names) seen = seen || PlayersNamesEqual(n, piece);
    if (!seen && PlayersNameAllowed(piece)) names.push_back(piece);
    at = end + 1;
  }
  return names;
}

std::string PlayersJoinKnown(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "|" : "") + names[i];
  return out;
}

SectionPairs PlayersParseSection(const char* block, size_t used) {
  SectionPairs pairs;
  size_t at = 0;
  while (at < used && block[at]) {
    size_t len = strnlen(block + at, used - at);
    std::string entry(block + at, len);
    // The search starts at the second character, so a key is never empty: "=a=b" gives the key
    // "=a" and the value "b", and "=a" alone is dropped.
    size_t eq = entry.find('=', 1);
    if (eq != std::string::npos) pairs.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    at += len + 1;
  }
  return pairs;
}

std::string PlayersBuildSection(const SectionPairs& pairs) {
  std::string block;
  for (const auto& [key, value] : pairs) {
    block += key + "=" + value;
    block.push_back('\0');
  }
  // This extra zero ends the list; without pairs the block is that single zero.
  block.push_back('\0');
  return block;
}

int32_t StatsParseCount(const std::string& text) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int64_t v = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    v = v * 10 + (text[at] - '0');
    // Capping within the loop keeps any number of digits from overflowing 64 bits, and the cap is
    // still beyond the 32-bit range, so "99999999999" ends as 2147483647.
    if (v > (int64_t{1} << 33)) v = int64_t{1} << 33;
  }
  return Held(negative ? -v : v);
}

PlayerStats StatsFromPairs(const SectionPairs& pairs) {
  PlayerStats stats;
  for (const auto& [key, value] : pairs) stats[key] = StatsParseCount(value);
  return stats;
}

SectionPairs StatsToPairs(const PlayerStats& stats) {
  SectionPairs pairs;
  for (const auto& [key, count] : stats) pairs.emplace_back(key, std::to_string(count));
  return pairs;
}

int32_t StatsGet(const PlayerStats& stats, const std::string& key) {
  auto it = stats.find(key);
  return it == stats.end() ? 0 : it->second;
}

void StatsAdd(PlayerStats& stats, const std::string& key, int32_t amount) {
  int32_t& count = stats[key];
  count = Held(int64_t{count} + amount);
}

void StatsRaise(PlayerStats& stats, const std::string& key, int32_t value) {
  if (StatsGet(stats, key) < value) stats[key] = value;
}

void StatsMergeInto(PlayerStats& target, const PlayerStats& source) {
  for (const auto& [key, value] : source) {
    int32_t& count = target[key];
    if (key.size() >= 4 && key.compare(0, 4, "Best") == 0) {
      count = count > value ? count : value;
    } else if (key.size() >= 7 && key.compare(0, 7, "Fastest") == 0) {
      // A 0 stands for no result yet and must not win as the smallest: 0 and 95 give 95, 120 and
      // 95 give 95. A key new to the target starts at 0 and so takes the source's value.
      if (count > 0 && value > 0)
        count = count < value ? count : value;
      else
        count = count > value ? count : value;
    } else {
      count = Held(int64_t{count} + value);
    }
  }
}

float PlayersFraction(const char* text, float fallback, float lo, float hi) {
  if (!text) return fallback;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  // Text after the number is ignored: "0.5x" reads as 0.5.
  if (end == text || !std::isfinite(value)) return fallback;
  float f = static_cast<float>(value);
  return f >= lo && f <= hi ? f : fallback;
}
