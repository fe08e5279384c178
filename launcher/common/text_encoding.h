// How a settings text file is encoded, and an exact round trip of UTF-16 files through 8-bit text
// (portable): the launcher edits its Lanthorn.ini line by line as 8-bit text whatever editor saved
// it last, and writes it back in the encoding it came in.
#pragma once

#include <string>
#include <string_view>

enum class TextEncoding {
  kEightBit,      // ANSI or UTF-8, with or without a UTF-8 byte-order mark
  kUtf16Le,       // with its byte-order mark FF FE
  kUtf16Be,       // with FE FF
  kUtf16LeBare,   // no byte-order mark, but plainly UTF-16 (zero bytes beside letters)
  kUtf16BeBare,
};

// The encoding the bytes are in. Text without a byte-order mark counts as UTF-16 only when its
// length is even and at least half of its first 2,048 units are letters of the ASCII range with
// their zero byte on the same side; anything else (binary bytes included) is 8-bit.
TextEncoding DetectTextEncoding(std::string_view bytes);
bool IsUtf16(TextEncoding e);
bool IsBigEndian(TextEncoding e);
// The byte-order mark that an encoding's file starts with (empty for 8-bit and bare UTF-16).
std::string_view ByteOrderMark(TextEncoding e);

// UTF-16 bytes (without their mark) as UTF-8 in which a lone surrogate keeps its three-byte form,
// so that Utf16FromEightBit gives back every byte. False for an odd number of bytes.
bool EightBitFromUtf16(std::string_view bytes, bool bigEndian, std::string* text);
// The inverse of EightBitFromUtf16 (UTF-8 as UTF-16 bytes, no mark); a byte that starts no
// sequence becomes U+FFFD.
std::string Utf16FromEightBit(std::string_view text, bool bigEndian);
