// Fuzzes QuennetFix.ini's reader and Lanthorn.ini's game lines on any text, and checks what must
// hold whatever the bytes: names in lower case, values trimmed and free of comments, numbers in
// their ranges.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "quennet/quennet_ini.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Lower(const std::string& s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

bool Trimmed(const std::string& s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  return s.empty() || (!blank(s.front()) && !blank(s.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const quennet::ini::File file = quennet::ini::Parse(text);
  for (const auto& [name, section] : file) {
    Check(Lower(name) && Trimmed(name));
    for (const auto& [key, value] : section) {
      Check(Lower(key) && Trimmed(key) && Trimmed(value));
      Check(value.find_first_of(";#\n") == std::string::npos);
    }
  }
  quennet::ini::Reader r{file};
  for (const auto& [name, section] : file) {
    for (const auto& entry : section) {
      int i = 0;
      float f = 0;
      r.Int(name.c_str(), entry.first.c_str(), i, -5, 5);
      Check(i >= -5 && i <= 5);
      r.Float(name.c_str(), entry.first.c_str(), f, -2, 2);
      Check(f >= -2 && f <= 2);
    }
  }
  for (const std::string& folder : quennet::ini::PcFolders(text)) Check(Trimmed(folder));
  return 0;
}
