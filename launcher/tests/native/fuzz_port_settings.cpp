// A port's settings description and settings.toml lines on arbitrary bytes: reading must end, and
// a value set into any file reads back as set, its quoted text back as the original text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ports/port_settings.h"
#include "ports/port_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  PortCatalog catalog;
  if (ParsePortDescription(bytes, catalog) == catalog.settings.empty()) std::abort();
  AdjustOpenedCatalog(catalog);
  std::vector<std::string> lines = SplitTextLines(bytes);
  for (const PortSettingDesc& d : catalog.settings) PortSettingText(lines, d);
  // The first half of the input is the file, the second the text of a value.
  std::vector<std::string> file = SplitTextLines(bytes.substr(0, size / 2));
  std::string text = bytes.substr(size / 2);
  std::string value = QuoteTomlString(text);
  if (UnquoteTomlValue(value) != text) std::abort();
  SetTomlValue(file, "graphics", "fps", value);
  if (GetTomlValue(file, "graphics", "fps", "") != value) std::abort();
  // Written and read again (a file whose first line begins with a second byte-order mark loses it).
  std::vector<std::string> again = SplitTextLines(JoinTextLines(file));
  bool mark = !file.empty() && file[0].rfind("\xEF\xBB\xBF", 0) == 0;
  if (!mark && GetTomlValue(again, "graphics", "fps", "") != value) std::abort();
  RemoveTomlKey(again, "graphics", "fps");
  return 0;
}
