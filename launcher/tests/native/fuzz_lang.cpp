// Fuzz target: a lang file from anyone, and the texts the launcher then looks up in it. The input is
// the file, a zero byte, then texts separated by zero bytes. Loading and every look-up never fail;
// whatever a look-up gives (a whole entry, a trimmed one, or phrases replaced inside a longer
// text) has exactly the printf conversions of the English text, so a translated format can never
// read an argument the English one does not pass.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ui/translation_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t split = all.find('\0');
  const std::string_view file = all.substr(0, split);
  std::vector<std::string> texts;
  if (split != std::string_view::npos) {
    std::string_view rest = all.substr(split + 1);
    while (!rest.empty() && texts.size() < 64) {
      size_t end = rest.find('\0');
      texts.emplace_back(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
  }

  static TranslationTable table;  // kept across runs, as the launcher keeps its own
  std::vector<std::string> dropped;
  table.Load(file, &dropped);
  // The file's own sources are texts too.
  size_t start = 0;
  while (start < file.size() && texts.size() < 128) {
    size_t lf = file.find('\n', start);
    std::string_view line = file.substr(start, (lf == std::string_view::npos ? file.size() : lf) - start);
    start = lf == std::string_view::npos ? file.size() : lf + 1;
    size_t eq = line.rfind(" = ");
    if (eq != std::string_view::npos) texts.emplace_back(line.substr(0, eq));
  }

  for (const std::string& t : texts) {
    if (const std::string* r = table.Lookup(t)) {
      if (!FormatsCompatible(t, *r)) std::abort();
    }
    const char* translated = table.Translate(t.c_str());
    if (translated != t.c_str() && !FormatsCompatible(t, translated)) std::abort();
    const char* format = table.TranslateFormat(t.c_str());
    if (format != t.c_str() && !FormatsCompatible(t, format)) std::abort();
    // The text hook with a range, as the GUI library passes it.
    const char* begin = t.c_str();
    const char* end = t.c_str() + t.size();
    table.TranslateRange(&begin, &end);
    if (begin != t.c_str() && !FormatsCompatible(t, std::string_view(begin, static_cast<size_t>(end - begin))))
      std::abort();
  }
  table.Trim();
  return 0;
}
