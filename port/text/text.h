#pragma once
// Text conversions the whole framework shares (portable, header only):
//   - host text: UTF-16 (wide) <-> UTF-8, for the log, the settings and host file names;
//   - guest names: the console's 8-bit names <-> host text, one byte per character;
//   - ASCII letter case, which is how the console compares its names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace text {

// --- Host text -----------------------------------------------------------------------------------

// Appends one code point as UTF-8.
inline void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 units (or, where wchar_t is 32 bits wide, code points) as UTF-8. Surrogate pairs are
// joined; a lone surrogate or a value past U+10FFFF becomes U+FFFD, so any text converts.
template <typename Unit>
std::string Utf8(const Unit* units, size_t count) {
  std::string out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      uint32_t low = static_cast<uint32_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    AppendUtf8(out, c);
  }
  return out;
}
inline std::string Utf8(std::wstring_view w) { return Utf8(w.data(), w.size()); }
inline std::string Utf8(std::u16string_view w) { return Utf8(w.data(), w.size()); }
inline std::string Utf8(const wchar_t* w) { return w ? Utf8(std::wstring_view(w)) : std::string(); }

// UTF-8 as wide text. A byte that does not begin a well-formed sequence (a stray continuation,
// an overlong form, a surrogate, past U+10FFFF, cut short) becomes U+FFFD.
inline std::wstring Wide(std::string_view s) {
  std::wstring out;
  out.reserve(s.size());
  auto put = [&out](uint32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (c >> 10));
        out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
        return;
      }
    }
    out += static_cast<wchar_t>(c);
  };
  for (size_t i = 0; i < s.size();) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    size_t n = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 4;
    if (n == 0) {
      put(b);
      ++i;
      continue;
    }
    bool ok = n < 4 && i + n < s.size();
    uint32_t c = b & (0x3F >> n);
    for (size_t k = 1; ok && k <= n; ++k) {
      uint8_t next = static_cast<uint8_t>(s[i + k]);
      ok = (next & 0xC0) == 0x80;
      c = c << 6 | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (ok && (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) ok = false;
    if (!ok) {
      put(0xFFFD);
      ++i;
      continue;
    }
    put(c);
    i += n + 1;
  }
  return out;
}

// --- Guest names ---------------------------------------------------------------------------------

// The console's names are 8-bit text, and the framework takes each byte as the character of the
// same number (U+0000..U+00FF), so names round-trip through host text. A host character past
// U+00FF has no byte and becomes '?'.
inline char GuestChar(uint32_t unit) { return unit < 0x100 ? static_cast<char>(unit) : '?'; }
inline std::string GuestName(std::wstring_view w) {
  std::string s;
  s.reserve(w.size());
  for (wchar_t c : w) s += GuestChar(static_cast<uint32_t>(c));
  return s;
}
inline std::wstring HostName(std::string_view s) {
  std::wstring w;
  w.reserve(s.size());
  for (unsigned char c : s) w += static_cast<wchar_t>(c);
  return w;
}

// --- ASCII letter case ---------------------------------------------------------------------------

template <typename C>
  requires std::is_integral_v<C>
constexpr C Lower(C c) {
  return c >= C('A') && c <= C('Z') ? static_cast<C>(c - C('A') + C('a')) : c;
}
template <typename C>
  requires std::is_integral_v<C>
constexpr C Upper(C c) {
  return c >= C('a') && c <= C('z') ? static_cast<C>(c - C('a') + C('A')) : c;
}
inline std::string Lower(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}
// Equal but for the letter case of A..Z.
inline bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

}  // namespace text
