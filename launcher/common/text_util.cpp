#include "common/text_util.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
// Every byte lower-cased by one look-up: key and section names are compared many times over in a
// file's every reading and writing.
struct LowerTable {
  char lower[256];
  constexpr LowerTable() : lower() {
    for (int i = 0; i < 256; ++i) {
      const char c = static_cast<char>(i);
      lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
};
constexpr LowerTable kLower;

char LowerAscii(char c) { return kLower.lower[static_cast<unsigned char>(c)]; }
}  // namespace

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithIgnoreAsciiCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsIgnoreAsciiCase(text.substr(0, prefix.size()), prefix);
}

bool SamePathText(const std::string& a, const std::string& b) {
#ifdef _WIN32
  if (EqualsIgnoreAsciiCase(a, b)) return true;
  auto widen = [](const std::string& s) {
    std::wstring w;
    int n = MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n > 0) {
      w.resize(n);
      MultiByteToWideChar(CP_ACP, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    }
    return w;
  };
  std::wstring wa = widen(a), wb = widen(b);
  if (wa.empty() || wb.empty()) return false;
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
#else
  return EqualsIgnoreAsciiCase(a, b);
#endif
}
