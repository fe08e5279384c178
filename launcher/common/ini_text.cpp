/*
 * Trims, lower-cases, aligns and splits ini text byte by byte, so UTF-8 or ANSI characters pass
 * through unchanged.
 */
#include "common/ini_text.h"

#include <algorithm>
#include <cctype>

std::string TrimWhitespace(const std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // The kept range is [a, b); an all-blank text ends with a equal to b and gives an empty string.
  size_t a = 0, b = text.size();
  while (a < b && blank(text[a])) ++a;
  while (b > a && blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

std::string ToLowerString(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80) c = static_cast<char>(std::tolower(u));
  }
  return out;
}

void AppendAlignedIniRows(std::vector<std::pair<std::string, std::string>>& rows, std::string& out) {
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.first.size());
  // One blank more than the longest key: with keys of 1 and 4 letters the width is 5, and the
  // short key gets 4 blanks.
  width += 1;
  for (const auto& r : rows) {
    out += r.first;
    out.append(width - r.first.size(), ' ');
    out += "= " + r.second + "\r\n";
  }
  rows.clear();
}

std::vector<std::string> SplitLinesKeepingEnds(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    // A last line without a line feed runs to the end of the text.
    size_t stop = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(start, stop - start));
    start = stop;
  }
  return lines;
}
