/*
 * Detects a text's encoding from its mark or its zero bytes, and converts between UTF-16 bytes and
 * UTF-8. Neither conversion handles the byte-order mark: a caller takes it off before
 * EightBitFromUtf16 and puts ByteOrderMark back in front of what Utf16FromEightBit returns. The
 * byte order found by detection has to be passed to both conversions.
 */
#include "common/text_encoding.h"

#include <cstdint>

#include "text/text.h"

namespace {

// Reads two bytes, so at + 1 must lie inside the text.
uint32_t Unit(std::string_view bytes, size_t at, bool bigEndian) {
  uint32_t a = static_cast<unsigned char>(bytes[at]), b = static_cast<unsigned char>(bytes[at + 1]);
  return bigEndian ? (a << 8 | b) : (b << 8 | a);
}

void AppendUnit(std::string& out, uint32_t unit, bool bigEndian) {
  char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  out += bigEndian ? hi : lo;
  out += bigEndian ? lo : hi;
}

// Units of the ASCII range (not zero) with their zero byte on the side bigEndian says.
size_t AsciiUnits(std::string_view bytes, bool bigEndian, size_t units) {
  size_t n = 0;
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = Unit(bytes, 2 * k, bigEndian);
    // The bytes 41 00 read as 0x41 in little-endian order and count, but as 0x4100 in big-endian
    // order and don't.
    if (u != 0 && u < 0x80) ++n;
  }
  return n;
}

}  // namespace

TextEncoding DetectTextEncoding(std::string_view bytes) {
  if (bytes.size() >= 2) {
    auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE) return TextEncoding::kUtf16Le;
    if (b0 == 0xFE && b1 == 0xFF) return TextEncoding::kUtf16Be;
  }
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return TextEncoding::kEightBit;
  size_t units = bytes.size() / 2 < 2048 ? bytes.size() / 2 : 2048;
  // Doubling the count avoids rounding half of an odd number down: of 3 units, 2 must match.
  if (AsciiUnits(bytes, false, units) * 2 >= units) return TextEncoding::kUtf16LeBare;
  if (AsciiUnits(bytes, true, units) * 2 >= units) return TextEncoding::kUtf16BeBare;
  return TextEncoding::kEightBit;
}

bool IsUtf16(TextEncoding e) { return e != TextEncoding::kEightBit; }

bool IsBigEndian(TextEncoding e) { return e == TextEncoding::kUtf16Be || e == TextEncoding::kUtf16BeBare; }

std::string_view ByteOrderMark(TextEncoding e) {
  if (e == TextEncoding::kUtf16Le) return "\xFF\xFE";
  if (e == TextEncoding::kUtf16Be) return "\xFE\xFF";
  return {};
}

bool EightBitFromUtf16(std::string_view bytes, bool bigEndian, std::string* text) {
  // Returns before the clear, so `text` keeps its content on failure.
  if (bytes.size() % 2 != 0) return false;
  text->clear();
  text->reserve(bytes.size());
  const size_t units = bytes.size() / 2;
  for (size_t k = 0; k < units; ++k) {
    uint32_t u = Unit(bytes, 2 * k, bigEndian);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      uint32_t low = Unit(bytes, 2 * (k + 1), bigEndian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // A pair carries 10 bits in each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        text::AppendUtf8(*text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++k;
        continue;
      }
    }
    text::AppendUtf8(*text, u);  // a lone surrogate as its own three bytes
  }
  return true;
}

std::string Utf16FromEightBit(std::string_view text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() * 2);
  const size_t n = text.size();
  for (size_t k = 0; k < n;) {
    auto c = static_cast<unsigned char>(text[k]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    bool whole = len != 0 && k + len <= n;
    for (size_t j = 1; whole && j < len; ++j) {
      auto m = static_cast<unsigned char>(text[k + j]);
      if ((m & 0xC0) != 0x80) whole = false;
      cp = (cp << 6) | (m & 0x3Fu);
    }
    // Refuses overlong forms, such as E0 80 80 for 0, and values past the Unicode range.
    // Surrogates are let through: ED A0 80 becomes the single unit D800, which the round trip of a
    // lone surrogate depends on.
    if (whole && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))) whole = false;
    if (!whole) {
      AppendUnit(out, 0xFFFD, bigEndian);
      // Only one byte is skipped, so a valid character right after a broken sequence is still
      // read.
      ++k;
      continue;
    }
    if (cp >= 0x10000) {
      // For 0x1F600 the remainder is 0xF600: its upper bits give D83D here, its low ten bits DE00
      // below.
      AppendUnit(out, 0xD800 + ((cp - 0x10000) >> 10), bigEndian);
      AppendUnit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF), bigEndian);
    } else {
      AppendUnit(out, cp, bigEndian);
    }
    k += len;
  }
  return out;
}
