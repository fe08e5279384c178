// The translation files' line reader.
#include "common/lang_lines.h"

namespace games::lang {

// Walks a text by byte offsets and hands its entries to a callback, and folds a batch of subtitles
// into one line.
void ReadLines(const std::string& text, const std::function<void(const std::string& key, std::string value)>& entry) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t stop = end;
    if (stop > at && text[stop - 1] == '\r') --stop;
    size_t begin = at;
    // Moves on before the skips below, so that a `continue` cannot repeat the line; after a last
    // line without a line feed this is size + 1, which ends the loop.
    at = end + 1;
    if (stop - begin >= 3 && text.compare(begin, 3, "\xEF\xBB\xBF") == 0) begin += 3;
    if (stop == begin || text[begin] == '#') continue;
    // The search can run into a later line, hence the test against `stop`.
    const size_t tab = text.find('\t', begin);
    if (tab == std::string::npos || tab >= stop || tab == begin) continue;
    std::string value;
    value.reserve(stop - tab - 1);
    for (size_t i = tab + 1; i < stop; ++i) {
      if (text[i] == '\\' && i + 1 < stop && text[i + 1] == 'n') {
        value.push_back('\n');
        ++i;
      } else {
        value.push_back(text[i]);
      }
    }
    entry(text.substr(begin, tab - begin), std::move(value));
  }
}

std::string JoinBatch(const std::vector<std::string>& texts) {
  std::string out;
  std::vector<const std::string*> taken;
  for (const std::string& t : texts) {
    if (t.empty()) continue;
    bool seen = false;
    // The pointers refer to the caller's strings, which stay put during the call.
    for (const std::string* p : taken) seen = seen || *p == t;
    if (seen) continue;
    if (!taken.empty()) out += "  \xC2\xB7  ";
    out += t;
    taken.push_back(&t);
  }
  return out;
}

}  // namespace games::lang
