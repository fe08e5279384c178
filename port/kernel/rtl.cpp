// Kernel run-time library exports (strings, memory, critical sections, time fields, the printf
// family) and the kernel's crypto routines (SHA-1, HMAC-SHA1, RC4).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "app/crypto/sha1.h"
#include "app/log.h"
#include "kernel/exports.h"
#include "kernel/internal.h"
#include "text/text.h"

namespace kernel {
namespace {

// --- Guest printf ------------------------------------------------------------------------------
// Formats like the console's C library: arguments are 32-bit stack slots read in order (64-bit
// integers and doubles take two).
class Slots {
 public:
  // The argument is a guest address, that of the first variadic slot. The reader moves forward as
  // values are taken and has no count, so the conversions in the format must match what the guest
  // pushed.
  explicit Slots(uint32_t at) : at_(at) {}
  uint32_t U32() {
    // An unreadable slot gives 0, yet the position still moves on, so a format asking for too many
    // arguments prints zeros instead of reading outside guest memory.
    uint32_t v = Readable(at_, 4) ? Load32(at_) : 0;
    at_ += 4;
    return v;
  }
  uint64_t U64() {
    // The low half sits in the lower slot, so it is read in a statement of its own. Two U32()
    // calls inside one expression could run in either order and swap the halves.
    uint64_t lo = U32();
    return lo | uint64_t{U32()} << 32;
  }

 private:
  uint32_t at_;
};

// Each conversion is rebuilt as a host format in spec and handed to snprintf, while the guest's
// length modifiers are taken out and decide how many slots are read. Slots comes by value, so the
// caller's position does not move. At most 4096 bytes of format are read.
std::string Format(uint32_t format, Slots args) {
  std::string fmt = ReadCString(format, 4096), out;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    std::string spec = "%";
    size_t j = i + 1;
    while (j < fmt.size() && std::strchr("-+ #0", fmt[j])) spec += fmt[j++];
    // Reads a width or a precision. A '*' takes its number from the next slot and writes it into
    // spec as digits, since the host call gets no extra argument: "%*d" with 5 and 42 becomes
    // "%5lld" and prints 42 after three spaces. A negative width turns into "-5", which C reads as
    // left-justified.
    auto number = [&]() {
      if (j < fmt.size() && fmt[j] == '*') {
        spec += std::to_string(static_cast<int32_t>(args.U32()));
        ++j;
      } else {
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') spec += fmt[j++];
      }
    };
    number();
    if (j < fmt.size() && fmt[j] == '.') {
      spec += fmt[j++];
      number();
    }
    // The modifier is recorded here and not added to spec, because sizes differ between guest and
    // host: a guest long is one 32-bit slot. The integer cases below add their own "ll" to suit
    // the widened value.
    int wide = 0;  // 1 long, 2 64-bit, -1 short
    if (fmt.compare(j, 3, "I64") == 0) {
      wide = 2;
      j += 3;
    } else if (fmt.compare(j, 2, "ll") == 0) {
      wide = 2;
      j += 2;
    } else if (j < fmt.size() && (fmt[j] == 'l' || fmt[j] == 'w')) {
      wide = 1;
      ++j;
    } else if (j < fmt.size() && fmt[j] == 'h') {
      wide = -1;
      ++j;
    } else if (j < fmt.size() && fmt[j] == 'L') {
      // The modifier is dropped without a record, so a long double is read like a double, from two
      // slots.
      ++j;
    }
    // The format ended inside a conversion, such as "50%" or "%-5l". The unfinished piece is left
    // out of the output and formatting stops.
    if (j >= fmt.size()) break;
    char conv = fmt[j];
    // One conversion is built here at a time, so a single field, a %s string included, comes out
    // with at most 511 characters. Plain text between conversions goes straight to out and has no
    // such limit.
    char buf[512];
    switch (conv) {
      case '%':
        out += '%';
        break;
      case 'd': case 'i': {
        // Narrow values are sign-extended to 64 bits so that one "lld" format serves all sizes.
        // With 'h' only the low 16 bits count: 0x0001FFFF prints as -1.
        int64_t v = wide == 2 ? static_cast<int64_t>(args.U64()) : static_cast<int32_t>(args.U32());
        if (wide == -1) v = static_cast<int16_t>(v);
        std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), static_cast<long long>(v));
        out += buf;
        break;
      }
      case 'u': case 'x': case 'X': case 'o': {
        // Unlike the signed case the slot is zero-extended, so 0xFFFFFFFF prints as 4294967295
        // with %u and as ffffffff with %x, not as a 64-bit pattern.
        uint64_t v = wide == 2 ? args.U64() : args.U32();
        if (wide == -1) v &= 0xFFFF;
        std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), static_cast<unsigned long long>(v));
        out += buf;
        break;
      }
      case 'p':
        // Flags and width in spec are ignored: a guest pointer is printed as eight upper-case hex
        // digits, so 0x1234 gives 00001234.
        std::snprintf(buf, sizeof buf, "%08X", args.U32());
        out += buf;
        break;
      case 'c': case 'C':
        out += static_cast<char>(args.U32());
        break;
      case 'e': case 'E': case 'f': case 'g': case 'G': {
        // C promotes a variadic float to double, so two slots are read for every floating
        // conversion. The bits are copied over, not converted as a number.
        uint64_t bits = args.U64();
        double d;
        std::memcpy(&d, &bits, 8);
        std::snprintf(buf, sizeof buf, (spec + conv).c_str(), d);
        out += buf;
        break;
      }
      case 's': case 'S': {
        uint32_t at = args.U32();
        std::string s;
        // %s is narrow unless 'l' or 'w' precedes it, and %S is wide unless 'h' does. So %ls and
        // %S read UTF-16, while %hs and %hS read bytes.
        bool w = conv == 'S' ? wide != -1 : wide == 1;
        if (!at) {
          s = "(null)";
        } else if (w) {
          std::u16string units;
          // The readable check is made for each unit, so a text without a terminator ends at the
          // edge of mapped memory or after 4096 units.
          for (uint32_t k = 0; k < 4096 && Readable(at + 2 * k, 2); ++k) {
            uint16_t u = Load16(at + 2 * k);
            if (!u) break;
            units += static_cast<char16_t>(u);
          }
          // The text becomes UTF-8 before the width and precision apply, so both count UTF-8 bytes
          // and not UTF-16 units.
          s = text::Utf8(units);
        } else {
          s = ReadCString(at, 4096);
        }
        std::snprintf(buf, sizeof buf, (spec + "s").c_str(), s.c_str());
        out += buf;
        break;
      }
      case 'n':
        // The pointer is taken off the slots so that later conversions stay aligned with their
        // arguments, but no count is written to guest memory.
        args.U32();
        break;
      default:
        // An unknown conversion is copied to the output with its flags and width. It takes no slot
        // of its own, since its size is not known.
        out += spec;
        out += conv;
        break;
    }
    // Leaves i on the conversion letter; the loop's own step then moves past it.
    i = j;
  }
  return out;
}

// Ends a guest call made with the C convention: the result goes in eax and just the 4-byte return
// address is popped. The guest caller removes the arguments, as it alone knows how many it pushed.
void Cdecl(X86Context& ctx, uint32_t result) {
  ctx.eax = result;
  ctx.esp += 4;
}

// Writes a formatted text to a guest buffer; with a count, at most that many bytes, -1 when cut
// (and not terminated), as the console's _snprintf does.
int32_t Emit(uint32_t buffer, const std::string& s, bool counted, uint32_t count) {
  if (!counted) {
    // The whole span, terminator included, is checked before anything is copied, so a bad buffer
    // returns -1 and stays untouched.
    if (!Readable(buffer, s.size() + 1)) return -1;
    std::memcpy(Host(buffer), s.c_str(), s.size() + 1);
    return static_cast<int32_t>(s.size());
  }
  if (!Readable(buffer, count)) return -1;
  if (s.size() > count) {
    std::memcpy(Host(buffer), s.data(), count);
    return -1;
  }
  // When the text fills the buffer exactly there is no terminator, yet the full length is
  // returned. With a count of 5, "hello" stores 5 bytes and returns 5; "hello!" stores the same 5
  // bytes and returns -1; "hi" stores 3 bytes with its terminator and returns 2.
  std::memcpy(Host(buffer), s.c_str(), std::min<size_t>(s.size() + 1, count));
  return static_cast<int32_t>(s.size());
}

}  // namespace

void kimpl_DbgPrint(X86Context& ctx, uint8_t*) {
  Args a(ctx);
  // The return address is at esp and the format at esp + 4, so the variadic slots begin at esp +
  // 8. The sprintf variants below skip one more slot for each further fixed parameter: esp + 12
  // and esp + 16.
  std::string s = Format(a[0], Slots(ctx.esp + 8));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  logx::Write(logx::Level::Info, "game: %s", s.c_str());
  Cdecl(ctx, 0);
}
void kimpl_RtlSprintf(X86Context& ctx, uint8_t*) {
  Args a(ctx);
  Cdecl(ctx, static_cast<uint32_t>(Emit(a[0], Format(a[1], Slots(ctx.esp + 12)), false, 0)));
}
void kimpl_RtlSnprintf(X86Context& ctx, uint8_t*) {
  Args a(ctx);
  Cdecl(ctx, static_cast<uint32_t>(Emit(a[0], Format(a[2], Slots(ctx.esp + 16)), true, a[1])));
}
void kimpl_RtlVsprintf(X86Context& ctx, uint8_t*) {
  Args a(ctx);
  // The guest's va_list is itself the address of the first slot, so it is used directly instead of
  // a position worked out from esp.
  Cdecl(ctx, static_cast<uint32_t>(Emit(a[0], Format(a[1], Slots(a[2])), false, 0)));
}
void kimpl_RtlVsnprintf(X86Context& ctx, uint8_t*) {
  Args a(ctx);
  Cdecl(ctx, static_cast<uint32_t>(Emit(a[0], Format(a[2], Slots(a[3])), true, a[1])));
}

// --- Memory --------------------------------------------------------------------------------------

uint32_t kimpl_RtlCompareMemory(uint32_t a, uint32_t b, uint32_t length) {
  // The result is the number of equal leading bytes, not an ordering as with memcmp. Two equal
  // blocks give length, and a difference in the first byte gives 0.
  uint32_t i = 0;
  while (i < length && Load8(a + i) == Load8(b + i)) ++i;
  return i;
}
uint32_t kimpl_RtlCompareMemoryUlong(uint32_t source, uint32_t length, uint32_t pattern) {
  // Counts bytes, in steps of four. Trailing bytes that do not fill a 32-bit word are not looked
  // at, so a length of 10 gives at most 8.
  uint32_t i = 0;
  while (i + 4 <= length && Load32(source + i) == pattern) i += 4;
  return i;
}
void kimpl_RtlFillMemory(uint32_t dest, uint32_t length, uint32_t fill) { std::memset(Host(dest), static_cast<uint8_t>(fill), length); }
void kimpl_RtlFillMemoryUlong(uint32_t dest, uint32_t length, uint32_t pattern) {
  // Whole words only: with a length of 10, bytes 8 and 9 keep their old content.
  for (uint32_t i = 0; i + 4 <= length; i += 4) Store32(dest + i, pattern);
}
// memmove and not memcpy, because source and destination may overlap.
void kimpl_RtlMoveMemory(uint32_t dest, uint32_t source, uint32_t length) { std::memmove(Host(dest), Host(source), length); }
void kimpl_RtlZeroMemory(uint32_t dest, uint32_t length) { std::memset(Host(dest), 0, length); }
uint32_t kimpl_RtlUlongByteSwap(uint32_t v) { return __builtin_bswap32(v); }
// The upper half of the argument is ignored and that of the result is zero: 0x12345678 gives
// 0x7856.
uint32_t kimpl_RtlUshortByteSwap(uint32_t v) { return __builtin_bswap16(static_cast<uint16_t>(v)); }

// --- Strings --------------------------------------------------------------------------------------
// STRING / ANSI_STRING: {u16 length, u16 maximum, u32 buffer}; UNICODE_STRING the same with
// lengths in bytes of UTF-16.

namespace {
// Copies a guest UNICODE_STRING to a host string. A null or unreadable record or buffer gives an
// empty string, so callers can't tell that from a string that is really empty.
std::u16string ReadUnicode(uint32_t record) {
  if (!record || !Readable(record, 8)) return {};
  uint16_t length = Load16(record);
  uint32_t buffer = Load32(record + 4);
  std::u16string s;
  if (!buffer || !Readable(buffer, length)) return s;
  // An odd byte length loses its last byte: a length of 5 gives two units.
  for (uint32_t i = 0; i + 1 < length; i += 2) s += static_cast<char16_t>(Load16(buffer + i));
  return s;
}
void SetRecord(uint32_t record, uint16_t length, uint16_t maximum, uint32_t buffer) {
  Store16(record, length);
  Store16(record + 2, maximum);
  Store32(record + 4, buffer);
}
}  // namespace

// Nothing is copied: the record points at the source text, which must outlive it. "abc" gives
// length 3 and maximum 4, as the maximum counts the terminator. The read limit of 0xFFFE leaves
// room for that extra 1 in 16 bits. A null source gives an all-zero record.
void kimpl_RtlInitAnsiString(uint32_t record, uint32_t source) {
  uint32_t n = source ? static_cast<uint32_t>(ReadCString(source, 0xFFFE).size()) : 0;
  SetRecord(record, static_cast<uint16_t>(n), static_cast<uint16_t>(source ? n + 1 : 0), source);
}
void kimpl_RtlInitUnicodeString(uint32_t record, uint32_t source) {
  // Counts units, stopping at 0x7FFE so that the maximum, 2 * n + 2 bytes, is at most 0xFFFE and
  // fits in 16 bits. "abc" gives length 6 and maximum 8. As in the ANSI version, the record refers
  // to the source text itself.
  uint32_t n = 0;
  if (source)
    while (n < 0x7FFE && Load16(source + 2 * n)) ++n;
  SetRecord(record, static_cast<uint16_t>(2 * n), static_cast<uint16_t>(source ? 2 * n + 2 : 0), source);
}
// A source longer than the destination's maximum is cut without any error, and no terminator is
// added. The destination's maximum and buffer stay as they are; a null source just sets its length
// to 0. Lengths are in bytes, which is why the Unicode version can call this one.
void kimpl_RtlCopyString(uint32_t dest, uint32_t source) {
  uint16_t maximum = Load16(dest + 2);
  uint32_t buffer = Load32(dest + 4);
  if (!source) {
    Store16(dest, 0);
    return;
  }
  uint16_t n = std::min(Load16(source), maximum);
  std::memmove(Host(buffer), Host(Load32(source + 4)), n);
  Store16(dest, n);
}
void kimpl_RtlCopyUnicodeString(uint32_t dest, uint32_t source) { kimpl_RtlCopyString(dest, source); }
uint32_t kimpl_RtlAppendStringToString(uint32_t dest, uint32_t source) {
  uint16_t length = Load16(dest), maximum = Load16(dest + 2), add = Load16(source);
  // The sum is computed as int, so two 16-bit lengths cannot wrap round. The append is all or
  // nothing: when the text does not fit, the destination is left unchanged.
  if (length + add > maximum) return st::kBufferTooSmall;
  std::memmove(Host(Load32(dest + 4) + length), Host(Load32(source + 4)), add);
  Store16(dest, static_cast<uint16_t>(length + add));
  return st::kSuccess;
}
uint32_t kimpl_RtlAppendUnicodeStringToString(uint32_t dest, uint32_t source) { return kimpl_RtlAppendStringToString(dest, source); }
uint32_t kimpl_RtlAppendUnicodeToString(uint32_t dest, uint32_t source) {
  // A null source counts as zero units, so the call succeeds and leaves the length as it was.
  uint32_t n = 0;
  while (source && Load16(source + 2 * n)) ++n;
  uint16_t length = Load16(dest), maximum = Load16(dest + 2);
  if (length + 2 * n > maximum) return st::kBufferTooSmall;
  std::memmove(Host(Load32(dest + 4) + length), Host(source), 2 * n);
  Store16(dest, static_cast<uint16_t>(length + 2 * n));
  // The terminator is optional and not part of the length. Appending 2 units to a length of 4 with
  // a maximum of 8 succeeds without one, as it would need 10 bytes.
  if (length + 2 * n + 2 <= maximum) Store16(Load32(dest + 4) + length + 2 * n, 0);
  return st::kSuccess;
}
// The flag is a one-byte boolean, so only its low byte is tested; the rest of the stack slot may
// hold anything. The result is the difference of the first unequal characters, or else of the
// lengths: "abc" against "abd" gives -1, "ab" against "abcd" gives -2.
int32_t kimpl_RtlCompareString(uint32_t a, uint32_t b, uint32_t insensitive) {
  std::string x = ReadAnsiString(a), y = ReadAnsiString(b);
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    char p = insensitive & 0xFF ? text::Upper(x[i]) : x[i], q = insensitive & 0xFF ? text::Upper(y[i]) : y[i];
    // Bytes are compared as unsigned, so characters from 0x80 up sort after ASCII and not before
    // it.
    if (p != q) return static_cast<unsigned char>(p) - static_cast<unsigned char>(q);
  }
  return static_cast<int32_t>(x.size()) - static_cast<int32_t>(y.size());
}
int32_t kimpl_RtlCompareUnicodeString(uint32_t a, uint32_t b, uint32_t insensitive) {
  std::u16string x = ReadUnicode(a), y = ReadUnicode(b);
  size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    uint16_t p = insensitive & 0xFF ? text::Upper(x[i]) : x[i], q = insensitive & 0xFF ? text::Upper(y[i]) : y[i];
    if (p != q) return p - q;
  }
  return static_cast<int32_t>(x.size()) - static_cast<int32_t>(y.size());
}
uint32_t kimpl_RtlEqualString(uint32_t a, uint32_t b, uint32_t insensitive) {
  // Different lengths settle the answer before any character is compared.
  return ReadAnsiString(a).size() == ReadAnsiString(b).size() && kimpl_RtlCompareString(a, b, insensitive) == 0;
}
uint32_t kimpl_RtlEqualUnicodeString(uint32_t a, uint32_t b, uint32_t insensitive) {
  return ReadUnicode(a).size() == ReadUnicode(b).size() && kimpl_RtlCompareUnicodeString(a, b, insensitive) == 0;
}
uint32_t kimpl_RtlUpperChar(uint32_t c) { return static_cast<uint8_t>(text::Upper(static_cast<char>(c))); }
uint32_t kimpl_RtlLowerChar(uint32_t c) { return static_cast<uint8_t>(text::Lower(static_cast<char>(c))); }
uint32_t kimpl_RtlUpcaseUnicodeChar(uint32_t c) { return text::Upper(static_cast<uint16_t>(c)); }
uint32_t kimpl_RtlDowncaseUnicodeChar(uint32_t c) { return text::Lower(static_cast<uint16_t>(c)); }
void kimpl_RtlUpperString(uint32_t dest, uint32_t source) {
  // The copy comes first and may shorten the text, so the loop below follows the destination's
  // length. Since the case change is made in place on that copy, source and destination may be the
  // same record.
  kimpl_RtlCopyString(dest, source);
  uint32_t buffer = Load32(dest + 4);
  for (uint32_t i = 0; i < Load16(dest); ++i) Store8(buffer + i, static_cast<uint8_t>(text::Upper(static_cast<char>(Load8(buffer + i)))));
}

namespace {
// Makes room for a converted string: in the given record, or allocated when asked to.
bool Room(uint32_t dest, uint32_t bytes, bool allocate) {
  if (allocate) {
    uint32_t b = mem::AllocSystem(bytes, 16);
    if (!b) return false;
    SetRecord(dest, 0, static_cast<uint16_t>(bytes), b);
    return true;
  }
  return Load16(dest + 2) >= bytes;
}
}  // namespace

uint32_t kimpl_RtlAnsiStringToUnicodeString(uint32_t dest, uint32_t source, uint32_t allocate) {
  std::string s = ReadAnsiString(source);
  uint32_t bytes = static_cast<uint32_t>(2 * s.size());
  // The maximum is a 16-bit byte count that includes the terminator, so 32766 characters (65534
  // bytes) still fit and 32767 (65536 bytes) are refused.
  if (bytes + 2 > 0xFFFF) return st::kInvalidParameter;
  if (!Room(dest, bytes + 2, allocate & 0xFF)) return allocate & 0xFF ? st::kNoMemory : st::kBufferOverflow;
  uint32_t buffer = Load32(dest + 4);
  // Each byte becomes one unit with the same value. The cast to uint8_t stops sign extension: 0xE9
  // becomes 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < s.size(); ++i) Store16(buffer + 2 * static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
  Store16(buffer + bytes, 0);
  Store16(dest, static_cast<uint16_t>(bytes));
  return st::kSuccess;
}
uint32_t kimpl_RtlUnicodeStringToAnsiString(uint32_t dest, uint32_t source, uint32_t allocate) {
  std::u16string s = ReadUnicode(source);
  uint32_t bytes = static_cast<uint32_t>(s.size());
  // No size limit is tested here: a source record holds at most 32767 units, so the count with its
  // terminator fits in 16 bits.
  if (!Room(dest, bytes + 1, allocate & 0xFF)) return allocate & 0xFF ? st::kNoMemory : st::kBufferOverflow;
  uint32_t buffer = Load32(dest + 4);
  for (size_t i = 0; i < s.size(); ++i) Store8(buffer + static_cast<uint32_t>(i), static_cast<uint8_t>(text::GuestChar(s[i])));
  Store8(buffer + bytes, 0);
  Store16(dest, static_cast<uint16_t>(bytes));
  return st::kSuccess;
}
namespace {
// A UNICODE_STRING copied with each unit mapped (the case routines).
uint32_t MapUnicodeString(uint32_t dest, uint32_t source, uint32_t allocate, uint16_t (*map)(uint16_t)) {
  std::u16string s = ReadUnicode(source);
  uint32_t bytes = static_cast<uint32_t>(2 * s.size());
  if (!Room(dest, bytes, allocate & 0xFF)) return st::kBufferOverflow;
  uint32_t buffer = Load32(dest + 4);
  for (size_t i = 0; i < s.size(); ++i) Store16(buffer + 2 * static_cast<uint32_t>(i), map(s[i]));
  Store16(dest, static_cast<uint16_t>(bytes));
  return st::kSuccess;
}
}  // namespace

uint32_t kimpl_RtlDowncaseUnicodeString(uint32_t dest, uint32_t source, uint32_t allocate) {
  return MapUnicodeString(dest, source, allocate, text::Lower<uint16_t>);
}
uint32_t kimpl_RtlUpcaseUnicodeString(uint32_t dest, uint32_t source, uint32_t allocate) {
  return MapUnicodeString(dest, source, allocate, text::Upper<uint16_t>);
}
// Unlike kimpl_RtlInitUnicodeString this gives the record its own copy, terminator included, to be
// released with kimpl_RtlFreeUnicodeString. It returns a boolean, not a status: 0 when the
// allocation fails, with the record left unchanged.
uint32_t kimpl_RtlCreateUnicodeString(uint32_t dest, uint32_t source) {
  uint32_t n = 0;
  while (Load16(source + 2 * n)) ++n;
  uint32_t b = mem::AllocSystem(2 * n + 2, 16);
  if (!b) return 0;
  std::memcpy(Host(b), Host(source), 2 * n + 2);
  SetRecord(dest, static_cast<uint16_t>(2 * n), static_cast<uint16_t>(2 * n + 2), b);
  return 1;
}
void kimpl_RtlFreeAnsiString(uint32_t record) {
  if (uint32_t b = Load32(record + 4)) mem::FreeSystem(b);
  // Clearing the record makes a second free of it do nothing, because the null buffer is skipped.
  SetRecord(record, 0, 0, 0);
}
void kimpl_RtlFreeUnicodeString(uint32_t record) { kimpl_RtlFreeAnsiString(record); }

uint32_t kimpl_RtlMultiByteToUnicodeN(uint32_t dest, uint32_t max_bytes, uint32_t written, uint32_t source, uint32_t bytes) {
  // The destination size is in bytes, two per character, so max_bytes of 7 with 5 source bytes
  // converts 3 characters and reports 6. A cut text still returns success, and no terminator is
  // added.
  uint32_t n = std::min(max_bytes / 2, bytes);
  for (uint32_t i = 0; i < n; ++i) Store16(dest + 2 * i, Load8(source + i));
  Out32(written, 2 * n);
  return st::kSuccess;
}
uint32_t kimpl_RtlMultiByteToUnicodeSize(uint32_t size, uint32_t, uint32_t bytes) {
  Out32(size, 2 * bytes);
  return st::kSuccess;
}
uint32_t kimpl_RtlUnicodeToMultiByteN(uint32_t dest, uint32_t max_bytes, uint32_t written, uint32_t source, uint32_t bytes) {
  // Here the source is measured in bytes of UTF-16 and the destination in characters: 6 source
  // bytes give at most 3.
  uint32_t n = std::min(max_bytes, bytes / 2);
  for (uint32_t i = 0; i < n; ++i) {
    uint16_t u = Load16(source + 2 * i);
    Store8(dest + i, static_cast<uint8_t>(text::GuestChar(u)));
  }
  Out32(written, n);
  return st::kSuccess;
}
uint32_t kimpl_RtlUpcaseUnicodeToMultiByteN(uint32_t dest, uint32_t max_bytes, uint32_t written, uint32_t source,
                                            uint32_t bytes) {
  uint32_t status = kimpl_RtlUnicodeToMultiByteN(dest, max_bytes, written, source, bytes);
  // The same count as the conversion above used, so the case change covers just the bytes that
  // were written.
  uint32_t n = std::min(max_bytes, bytes / 2);
  for (uint32_t i = 0; i < n; ++i) Store8(dest + i, static_cast<uint8_t>(text::Upper(static_cast<char>(Load8(dest + i)))));
  return status;
}
uint32_t kimpl_RtlUnicodeToMultiByteSize(uint32_t size, uint32_t, uint32_t bytes) {
  Out32(size, bytes / 2);
  return st::kSuccess;
}

namespace {
// Shared by the two string-to-integer exports. It skips blanks, takes one sign, then reads digits
// up to the first character that is not one in this base. Text without digits gives 0 and still
// succeeds; only an unsupported base fails. Values past 32 bits wrap.
bool ParseInteger(const std::string& s, uint32_t base, uint32_t& value) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // A prefix is recognised only when the base is 0, and only in lower case. With base 16 given,
  // "0x10" stops at the 'x' and gives 0; with base 0 it gives 16.
  if (base == 0) {
    base = 10;
    if (s.compare(i, 2, "0x") == 0) base = 16, i += 2;
    else if (s.compare(i, 2, "0o") == 0) base = 8, i += 2;
    else if (s.compare(i, 2, "0b") == 0) base = 2, i += 2;
  }
  if (base != 2 && base != 8 && base != 10 && base != 16) return false;
  uint32_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    // 99 is above any base allowed here, so a character that is no digit ends the loop through the
    // same test as a digit too large for the base.
    uint32_t d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
    if (d >= base) break;
    v = v * base + d;
  }
  // Negation is done in unsigned arithmetic, so "-1" gives 0xFFFFFFFF.
  value = negative ? 0 - v : v;
  return true;
}
std::string ToBase(uint32_t v, uint32_t base) {
  if (base == 0) base = 10;
  std::string s;
  // The body runs at least once, so 0 gives "0" and not an empty string. Digits come out lowest
  // first and are put in front: 255 in base 16 yields F, then F again, giving "FF".
  do {
    s.insert(s.begin(), "0123456789ABCDEF"[v % base]);
    v /= base;
  } while (v);
  return s;
}
}  // namespace

uint32_t kimpl_RtlCharToInteger(uint32_t string, uint32_t base, uint32_t value) {
  uint32_t v = 0;
  if (!ParseInteger(ReadCString(string, 256), base, v)) return st::kInvalidParameter;
  Out32(value, v);
  return st::kSuccess;
}
uint32_t kimpl_RtlUnicodeStringToInteger(uint32_t record, uint32_t base, uint32_t value) {
  std::u16string w = ReadUnicode(record);
  std::string s(w.begin(), w.end());
  uint32_t v = 0;
  if (!ParseInteger(s, base, v)) return st::kInvalidParameter;
  Out32(value, v);
  return st::kSuccess;
}
uint32_t kimpl_RtlIntegerToChar(uint32_t value, uint32_t base, int32_t length, uint32_t out) {
  if (base != 0 && base != 2 && base != 8 && base != 10 && base != 16) return st::kInvalidParameter;
  std::string s = ToBase(value, base);
  // Compared as signed, so a negative length is refused here and never reaches the size_t cast
  // below.
  if (static_cast<int32_t>(s.size()) > length) return st::kBufferOverflow;
  // The terminator is stored only if there is room: 255 in base 16 fills a length of 2 with "FF"
  // alone, and a length of 3 adds the zero byte.
  std::memcpy(Host(out), s.c_str(), std::min<size_t>(s.size() + 1, static_cast<size_t>(length)));
  return st::kSuccess;
}
uint32_t kimpl_RtlIntegerToUnicodeString(uint32_t value, uint32_t base, uint32_t record) {
  if (base != 0 && base != 2 && base != 8 && base != 10 && base != 16) return st::kInvalidParameter;
  std::string s = ToBase(value, base);
  uint16_t maximum = Load16(record + 2);
  if (2 * s.size() > maximum) return st::kBufferOverflow;
  uint32_t buffer = Load32(record + 4);
  for (size_t i = 0; i < s.size(); ++i) Store16(buffer + 2 * static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
  // As with the char version, a text that just fits goes without a terminator; the record's length
  // is what marks its end.
  if (2 * s.size() + 2 <= maximum) Store16(buffer + 2 * static_cast<uint32_t>(s.size()), 0);
  Store16(record, static_cast<uint16_t>(2 * s.size()));
  return st::kSuccess;
}

// --- Large integers -------------------------------------------------------------------------------

int64_t kimpl_RtlExtendedIntegerMultiply(int64_t a, int32_t b) { return a * b; }
int64_t kimpl_RtlExtendedLargeIntegerDivide(int64_t a, uint32_t divisor, uint32_t remainder) {
  // A zero divisor returns 0 without raising a fault, and the remainder is not written.
  if (!divisor) return 0;
  uint64_t u = static_cast<uint64_t>(a);
  Out32(remainder, static_cast<uint32_t>(u % divisor));
  return static_cast<int64_t>(u / divisor);
}
// Divides by multiplying with a scaled reciprocal: the top 64 bits of the 128-bit product, shifted
// right. For division by 10, magic 0xCCCCCCCCCCCCCCCD with shift 3 turns 100 into 80 and then 10.
// It works on the magnitude and puts the sign back, so results round toward zero. Negating as
// unsigned keeps the smallest int64_t well defined.
int64_t kimpl_RtlExtendedMagicDivide(int64_t dividend, uint64_t magic, uint32_t shift) {
  bool negative = dividend < 0;
  unsigned __int128 p = static_cast<unsigned __int128>(negative ? -static_cast<uint64_t>(dividend) : dividend) * magic;
  uint64_t q = static_cast<uint64_t>(p >> 64) >> (shift & 63);
  return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

// --- Time fields ----------------------------------------------------------------------------------
// TIME_FIELDS: year, month, day, hour, minute, second, milliseconds, weekday (u16 each).

void kimpl_RtlTimeToTimeFields(uint32_t time, uint32_t fields) {
  int64_t t = static_cast<int64_t>(Load64(time));
  // Time is in units of 100 nanoseconds, 10000 to a millisecond. Anything finer than a millisecond
  // is dropped.
  int64_t ms = t / 10000;
  int64_t days = ms / 86400000, rest = ms % 86400000;
  // Days since 1601-01-01 to a civil date (proleptic Gregorian).
  int64_t z = days + 584694;  // days from 0000-03-01 to 1601-01-01
  // An era is 400 years, or 146097 days, after which the calendar repeats. Years are counted from
  // 1 March, so a leap day is the last day of its year and does not shift the months before it.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Year within the era; the added and subtracted terms correct for leap days so that dividing by
  // 365 comes out right. For day 0, z is 584694, era 4 and doe 306, so yoe is 0 and y is 1600.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // From March on, month lengths repeat in groups of five that total 153 days, which gives the
  // month without a table. Continuing day 0: doy 306 gives mp 10, d 1 and m 1.
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the year that began the March before, so the civil year is one
  // higher: 1600 becomes 1601 for day 0.
  if (m <= 2) ++y;
  Store16(fields + 0, static_cast<uint16_t>(y));
  Store16(fields + 2, static_cast<uint16_t>(m));
  Store16(fields + 4, static_cast<uint16_t>(d));
  Store16(fields + 6, static_cast<uint16_t>(rest / 3600000));
  Store16(fields + 8, static_cast<uint16_t>(rest / 60000 % 60));
  Store16(fields + 10, static_cast<uint16_t>(rest / 1000 % 60));
  Store16(fields + 12, static_cast<uint16_t>(rest % 1000));
  // Weekdays count from Sunday as 0, so day 0 gives 1.
  Store16(fields + 14, static_cast<uint16_t>((days + 1) % 7));  // 1601-01-01 was a Monday
}

uint32_t kimpl_RtlTimeFieldsToTime(uint32_t fields, uint32_t time) {
  int64_t y = static_cast<int16_t>(Load16(fields)), m = Load16(fields + 2), d = Load16(fields + 4);
  int64_t hh = Load16(fields + 6), mm = Load16(fields + 8), ss = Load16(fields + 10), ms = Load16(fields + 12);
  // Bad fields return 0 and leave the output time unwritten. The weekday field is not read, as the
  // date alone determines it.
  if (m < 1 || m > 12 || d < 1 || d > 31 || hh > 23 || mm > 59 || ss > 59 || ms > 999 || y < 1601) return 0;
  // The reverse of the steps in kimpl_RtlTimeToTimeFields, again with years starting in March. For
  // 1601-01-01, y becomes 1600, era 4, yoe 0 and doy 306, so days is 4 * 146097 + 306 - 584694 =
  // 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = era * 146097 + doe - 584694;
  int64_t t = ((days * 86400 + hh * 3600 + mm * 60 + ss) * 1000 + ms) * 10000;
  Store64(time, static_cast<uint64_t>(t));
  return 1;
}

// --- Status codes ------------------------------------------------------------------------------

uint32_t kimpl_RtlNtStatusToDosError(uint32_t status) {
  struct Row {
    uint32_t status, error;
  };
  static const Row rows[] = {
      {st::kSuccess, 0}, {st::kTimeout, 1460}, {st::kPending, 997}, {st::kBufferOverflow, 234},
      {st::kNoMoreFiles, 18}, {st::kUnsuccessful, 31}, {st::kNotImplemented, 1}, {st::kInvalidInfoClass, 87},
      {st::kInfoLengthMismatch, 24}, {st::kInvalidHandle, 6}, {st::kInvalidParameter, 87}, {st::kNoSuchFile, 2},
      {st::kInvalidDeviceRequest, 1}, {st::kEndOfFile, 38}, {st::kNoMemory, 8}, {st::kConflictingAddresses, 487},
      {st::kAccessDenied, 5}, {st::kBufferTooSmall, 122}, {st::kTypeMismatch, 6}, {st::kNameInvalid, 123},
      {st::kNameNotFound, 2}, {st::kNameCollision, 183}, {st::kPathNotFound, 3}, {st::kPathSyntaxBad, 161},
      {st::kSharingViolation, 32}, {st::kMutantNotOwned, 288}, {st::kSemaphoreLimit, 298}, {st::kDeletePending, 5},
      {st::kDiskFull, 112}, {st::kInsufficientResources, 1450}, {st::kWriteProtected, 19}, {st::kFileIsDirectory, 5},
      {st::kNotSupported, 50}, {st::kDirectoryNotEmpty, 145}, {st::kNotADirectory, 267}, {st::kCannotDelete, 5},
      {st::kNameExists, 183}, {st::kMemoryNotAllocated, 487}, {st::kFreeVmNotAtBase, 487},
  };
  for (const Row& r : rows)
    if (r.status == status) return r.error;
  // Statuses that wrap a Win32 error carry it in their low 16 bits, so 0x80070005 gives 5. This
  // comes after the table, which has the first say.
  if ((status & 0xFFFF0000) == 0x80070000 || (status & 0xFFFF0000) == 0xC0070000) return status & 0xFFFF;
  return 317;  // ERROR_MR_MID_NOT_FOUND
}

// --- Critical sections --------------------------------------------------------------------------------
// RTL_CRITICAL_SECTION: a synchronization event (16 bytes), lock count (starts at -1), recursion
// count, owning thread.

void kimpl_RtlInitializeCriticalSection(uint32_t cs) {
  // -1 means free. Every entry adds one, so 0 is a section held once, and higher values count
  // recursive entries and waiting threads together.
  Store32(cs + 16, 0xFFFFFFFF);
  Store32(cs + 20, 0);
  Store32(cs + 24, 0);
  kimpl_KeInitializeEvent(cs, 1, 0);  // synchronization, clear
}

void kimpl_RtlEnterCriticalSection(uint32_t cs) {
  // Code running without a current kernel thread uses 1 as its identity, because 0 in the owner
  // field means that nobody holds the section.
  uint32_t me = Current() ? Current()->guest : 1;
  // The atomic add decides who gets the section: the thread that moves the count from -1 to 0 owns
  // it and needs no wait.
  int32_t count = __atomic_add_fetch(reinterpret_cast<int32_t*>(Host(cs + 16)), 1, __ATOMIC_SEQ_CST);
  if (count == 0) {
    Store32(cs + 24, me);
    Store32(cs + 20, 1);
    return;
  }
  // Reading the owner without a lock works because only this thread ever stores its own identity
  // there; another thread's value, old or new, cannot match.
  if (Load32(cs + 24) == me) {
    Store32(cs + 20, Load32(cs + 20) + 1);
    return;
  }
  // Held by another thread. The one added to the count stays during the wait, and that is how the
  // leaving thread learns that somebody must be woken. After the wait this thread records itself
  // as owner, with a fresh recursion count.
  auto e = ByAddress(cs);
  if (e) {
    std::shared_ptr<Object> one[1] = {e};
    Wait(one, false, false, std::nullopt);
  }
  Store32(cs + 24, me);
  Store32(cs + 20, 1);
}

void kimpl_RtlLeaveCriticalSection(uint32_t cs) {
  uint32_t recursion = Load32(cs + 20) - 1;
  Store32(cs + 20, recursion);
  if (recursion) {
    // An inner leave takes back just the one its own enter added; the owner stays and no waiter is
    // woken.
    __atomic_sub_fetch(reinterpret_cast<int32_t*>(Host(cs + 16)), 1, __ATOMIC_SEQ_CST);
    return;
  }
  // The owner must be cleared before the count drops. Once the count is -1 another thread can
  // enter and store its identity, which a later clear would wipe out.
  Store32(cs + 24, 0);
  // A count still at 0 or more means other threads have added themselves and are waiting. With one
  // holder and one waiter it goes from 1 to 0, so the event is set, with the dispatcher lock held
  // around both the lookup and the set.
  if (__atomic_sub_fetch(reinterpret_cast<int32_t*>(Host(cs + 16)), 1, __ATOMIC_SEQ_CST) >= 0) {
    std::lock_guard l(DispatcherLock());
    if (auto e = ObjectAtLocked(cs)) SetEventLocked(*e);
  }
}

uint32_t kimpl_RtlTryEnterCriticalSection(uint32_t cs) {
  uint32_t me = Current() ? Current()->guest : 1;
  int32_t expected = -1;
  // Compare-and-swap takes the section only if it is free. Adding first, as the enter routine
  // does, would leave a failed attempt counted as a waiter.
  if (__atomic_compare_exchange_n(reinterpret_cast<int32_t*>(Host(cs + 16)), &expected, 0, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST)) {
    Store32(cs + 24, me);
    Store32(cs + 20, 1);
    return 1;
  }
  if (Load32(cs + 24) == me) {
    __atomic_add_fetch(reinterpret_cast<int32_t*>(Host(cs + 16)), 1, __ATOMIC_SEQ_CST);
    Store32(cs + 20, Load32(cs + 20) + 1);
    return 1;
  }
  return 0;
}

// The region part has no effect here: both of these calls do the same as the plain versions.
void kimpl_RtlEnterCriticalSectionAndRegion(uint32_t cs) { kimpl_RtlEnterCriticalSection(cs); }
void kimpl_RtlLeaveCriticalSectionAndRegion(uint32_t cs) { kimpl_RtlLeaveCriticalSection(cs); }

// --- Diagnostics --------------------------------------------------------------------------------

void kimpl_RtlAssert(uint32_t assertion, uint32_t file, uint32_t line, uint32_t message) {
  logx::Write(logx::Level::Warning, "game: assertion %s failed at %s:%u %s", ReadCString(assertion, 512).c_str(),
              ReadCString(file, 512).c_str(), line, ReadCString(message, 512).c_str());
}
void kimpl_RtlRip(uint32_t api, uint32_t expression, uint32_t message) {
  logx::Write(logx::Level::Warning, "game: %s: %s %s", ReadCString(api, 256).c_str(), ReadCString(expression, 512).c_str(),
              ReadCString(message, 512).c_str());
}
void kimpl_RtlGetCallersAddress(uint32_t callers, uint32_t callers_caller) {
  // No guest stack is walked. This routine and the two after it report zero addresses or zero
  // frames.
  Out32(callers, 0);
  Out32(callers_caller, 0);
}
uint32_t kimpl_RtlCaptureStackBackTrace(uint32_t, uint32_t, uint32_t, uint32_t hash) {
  Out32(hash, 0);
  return 0;
}
uint32_t kimpl_RtlWalkFrameChain(uint32_t, uint32_t, uint32_t) { return 0; }
void kimpl_RtlMapGenericMask(uint32_t mask, uint32_t mapping) {
  // Each of the top four bits stands for a generic right and adds the matching word of the
  // mapping; the four bits are then removed. A mask of 0x80000001 with a first word of 0x00020000
  // becomes 0x00020001.
  uint32_t m = Load32(mask);
  if (m & 0x80000000) m |= Load32(mapping);
  if (m & 0x40000000) m |= Load32(mapping + 4);
  if (m & 0x20000000) m |= Load32(mapping + 8);
  if (m & 0x10000000) m |= Load32(mapping + 12);
  Store32(mask, m & 0x0FFFFFFF);
}
void kimpl_RtlRaiseException(X86Context& ctx, uint32_t record) {
  // The exception code is the first word of the record; a null or unreadable record is reported as
  // code 0.
  uint32_t code = record && Readable(record, 4) ? Load32(record) : 0;
  char why[128];
  std::snprintf(why, sizeof why, "the game raised exception %08X; guest exception handlers are not run by this kernel", code);
  x86_trap(ctx, g_base, why);
}
void kimpl_RtlRaiseStatus(X86Context& ctx, uint32_t status) {
  char why[96];
  std::snprintf(why, sizeof why, "the game raised status %08X", status);
  x86_trap(ctx, g_base, why);
}
void kimpl_RtlUnwind(X86Context& ctx, uint32_t, uint32_t, uint32_t, uint32_t) {
  x86_trap(ctx, g_base, "the game unwinds guest exception frames, which this kernel does not do");
}

// --- SHA-1, HMAC-SHA1, RC4 ---------------------------------------------------------------------
// The SHA context in guest memory holds the host hasher's state as it is (a plain record of 100
// bytes), within the 116 bytes the console's context takes.

namespace {

using Sha1 = crypto::Sha1;
// The hasher is moved in and out of guest memory with memcpy, so it must be trivially copyable. If
// it grew past 116 bytes, storing it would overwrite whatever the guest keeps after its context.
static_assert(sizeof(Sha1) <= 116 && std::is_trivially_copyable_v<Sha1>);

}  // namespace

// A newly constructed hasher is the starting state. Init has to come before Update and Final,
// since both take the guest bytes as a valid hasher. After that, Update may be called many times
// with pieces of any length.
void kimpl_XcSHAInit(uint32_t ctx) {
  Sha1 s;
  std::memcpy(Host(ctx), &s, sizeof s);
}
void kimpl_XcSHAUpdate(uint32_t ctx, uint32_t input, uint32_t length) {
  Sha1 s;
  std::memcpy(&s, Host(ctx), sizeof s);
  s.Update(Host(input), length);
  std::memcpy(Host(ctx), &s, sizeof s);
}
void kimpl_XcSHAFinal(uint32_t ctx, uint32_t digest) {
  Sha1 s;
  std::memcpy(&s, Host(ctx), sizeof s);
  // The finished state is not stored back, so the guest's context still holds what it had before
  // this call.
  std::memcpy(Host(digest), s.Finish().data(), 20);
}

void kimpl_XcHMAC(uint32_t key, uint32_t key_length, uint32_t data, uint32_t data_length, uint32_t data2,
                  uint32_t data2_length, uint32_t digest) {
  uint8_t k[64] = {};
  // HMAC needs a key of one 64-byte block. A longer key is replaced by its 20-byte SHA-1, and a
  // shorter one is used as it is; the zeros already in k fill the rest.
  if (key_length > 64) {
    Sha1 s;
    s.Update(Host(key), key_length);
    std::memcpy(k, s.Finish().data(), 20);
  } else if (key_length) {
    std::memcpy(k, Host(key), key_length);
  }
  uint8_t ipad[64], opad[64], inner[20];
  for (int i = 0; i < 64; ++i) {
    ipad[i] = k[i] ^ 0x36;
    opad[i] = k[i] ^ 0x5C;
  }
  Sha1 s;
  s.Update(ipad, 64);
  // The two data parts are hashed one after the other as a single message, so where the split lies
  // does not change the digest. A part that is null or empty is skipped.
  if (data && data_length) s.Update(Host(data), data_length);
  if (data2 && data2_length) s.Update(Host(data2), data2_length);
  std::memcpy(inner, s.Finish().data(), 20);
  Sha1 outer;
  outer.Update(opad, 64);
  outer.Update(inner, 20);
  std::memcpy(Host(digest), outer.Finish().data(), 20);
}

// RC4 key state: the 256-byte table, then i and j.
void kimpl_XcRC4Key(uint32_t state, uint32_t key_length, uint32_t key) {
  uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  // A zero key length skips the mixing, which also avoids the modulo by zero below; the table then
  // stays in its starting order. A short key is repeated over the 256 steps.
  for (int i = 0; i < 256 && key_length; ++i) {
    j = static_cast<uint8_t>(j + s[i] + Load8(key + i % key_length));
    std::swap(s[i], s[j]);
  }
  std::memcpy(Host(state), s, 256);
  Store8(state + 256, 0);
  Store8(state + 257, 0);
}
// Works in place, and since it XORs with the key stream the same call encrypts and decrypts. The
// table and both indices are kept in the guest's state, so two calls of 10 bytes give the same
// result as one of 20. Starting a new stream needs kimpl_XcRC4Key again.
void kimpl_XcRC4Crypt(uint32_t state, uint32_t length, uint32_t data) {
  uint8_t* s = Host(state);
  uint8_t i = Load8(state + 256), j = Load8(state + 257);
  for (uint32_t n = 0; n < length; ++n) {
    i = static_cast<uint8_t>(i + 1);
    // Both indices wrap at 256 through the uint8_t casts, which keeps them inside the table.
    j = static_cast<uint8_t>(j + s[i]);
    std::swap(s[i], s[j]);
    Store8(data + n, Load8(data + n) ^ s[static_cast<uint8_t>(s[i] + s[j])]);
  }
  Store8(state + 256, i);
  Store8(state + 257, j);
}
// DES keys carry a parity bit in the lowest bit of each byte, chosen so that the number of ones is
// odd. 0x06 has two ones and becomes 0x07; 0x03 becomes 0x02, since the upper seven bits already
// hold a single one.
void kimpl_XcDESKeyParity(uint32_t key, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t b = Load8(key + i) & 0xFE;
    Store8(key + i, static_cast<uint8_t>(b | !(__builtin_popcount(b) & 1)));
  }
}
// Does nothing: both arguments are ignored, and the crypto exports keep using the routines above.
void kimpl_XcUpdateCrypto(uint32_t, uint32_t) {}

// Each row ties an export number to its handler. The printf family is listed without a wrapper
// because it reads its own arguments and returns through Cdecl. The others go through Stdcall, or
// Fastcall for the two byte swaps, and the wrapper sees just the function, so parameter order and
// widths there must match what the guest passes.
extern const Export kRtlRows[] = {
    {8, nullptr, kimpl_DbgPrint, 0},
    {260, nullptr, Stdcall<kimpl_RtlAnsiStringToUnicodeString>, 0},
    {261, nullptr, Stdcall<kimpl_RtlAppendStringToString>, 0},
    {262, nullptr, Stdcall<kimpl_RtlAppendUnicodeStringToString>, 0},
    {263, nullptr, Stdcall<kimpl_RtlAppendUnicodeToString>, 0},
    {264, nullptr, Stdcall<kimpl_RtlAssert>, 0},
    {266, nullptr, Stdcall<kimpl_RtlCaptureStackBackTrace>, 0},
    {267, nullptr, Stdcall<kimpl_RtlCharToInteger>, 0},
    {268, nullptr, Stdcall<kimpl_RtlCompareMemory>, 0},
    {269, nullptr, Stdcall<kimpl_RtlCompareMemoryUlong>, 0},
    {270, nullptr, Stdcall<kimpl_RtlCompareString>, 0},
    {271, nullptr, Stdcall<kimpl_RtlCompareUnicodeString>, 0},
    {272, nullptr, Stdcall<kimpl_RtlCopyString>, 0},
    {273, nullptr, Stdcall<kimpl_RtlCopyUnicodeString>, 0},
    {274, nullptr, Stdcall<kimpl_RtlCreateUnicodeString>, 0},
    {275, nullptr, Stdcall<kimpl_RtlDowncaseUnicodeChar>, 0},
    {276, nullptr, Stdcall<kimpl_RtlDowncaseUnicodeString>, 0},
    {277, nullptr, Stdcall<kimpl_RtlEnterCriticalSection>, 0},
    {278, nullptr, Stdcall<kimpl_RtlEnterCriticalSectionAndRegion>, 0},
    {279, nullptr, Stdcall<kimpl_RtlEqualString>, 0},
    {280, nullptr, Stdcall<kimpl_RtlEqualUnicodeString>, 0},
    {281, nullptr, Stdcall<kimpl_RtlExtendedIntegerMultiply>, 0},
    {282, nullptr, Stdcall<kimpl_RtlExtendedLargeIntegerDivide>, 0},
    {283, nullptr, Stdcall<kimpl_RtlExtendedMagicDivide>, 0},
    {284, nullptr, Stdcall<kimpl_RtlFillMemory>, 0},
    {285, nullptr, Stdcall<kimpl_RtlFillMemoryUlong>, 0},
    {286, nullptr, Stdcall<kimpl_RtlFreeAnsiString>, 0},
    {287, nullptr, Stdcall<kimpl_RtlFreeUnicodeString>, 0},
    {288, nullptr, Stdcall<kimpl_RtlGetCallersAddress>, 0},
    {289, nullptr, Stdcall<kimpl_RtlInitAnsiString>, 0},
    {290, nullptr, Stdcall<kimpl_RtlInitUnicodeString>, 0},
    {291, nullptr, Stdcall<kimpl_RtlInitializeCriticalSection>, 0},
    {292, nullptr, Stdcall<kimpl_RtlIntegerToChar>, 0},
    {293, nullptr, Stdcall<kimpl_RtlIntegerToUnicodeString>, 0},
    {294, nullptr, Stdcall<kimpl_RtlLeaveCriticalSection>, 0},
    {295, nullptr, Stdcall<kimpl_RtlLeaveCriticalSectionAndRegion>, 0},
    {296, nullptr, Stdcall<kimpl_RtlLowerChar>, 0},
    {297, nullptr, Stdcall<kimpl_RtlMapGenericMask>, 0},
    {298, nullptr, Stdcall<kimpl_RtlMoveMemory>, 0},
    {299, nullptr, Stdcall<kimpl_RtlMultiByteToUnicodeN>, 0},
    {300, nullptr, Stdcall<kimpl_RtlMultiByteToUnicodeSize>, 0},
    {301, nullptr, Stdcall<kimpl_RtlNtStatusToDosError>, 0},
    {302, nullptr, Stdcall<kimpl_RtlRaiseException>, 0},
    {303, nullptr, Stdcall<kimpl_RtlRaiseStatus>, 0},
    {304, nullptr, Stdcall<kimpl_RtlTimeFieldsToTime>, 0},
    {305, nullptr, Stdcall<kimpl_RtlTimeToTimeFields>, 0},
    {306, nullptr, Stdcall<kimpl_RtlTryEnterCriticalSection>, 0},
    {307, nullptr, Fastcall<kimpl_RtlUlongByteSwap>, 0},
    {308, nullptr, Stdcall<kimpl_RtlUnicodeStringToAnsiString>, 0},
    {309, nullptr, Stdcall<kimpl_RtlUnicodeStringToInteger>, 0},
    {310, nullptr, Stdcall<kimpl_RtlUnicodeToMultiByteN>, 0},
    {311, nullptr, Stdcall<kimpl_RtlUnicodeToMultiByteSize>, 0},
    {312, nullptr, Stdcall<kimpl_RtlUnwind>, 0},
    {313, nullptr, Stdcall<kimpl_RtlUpcaseUnicodeChar>, 0},
    {314, nullptr, Stdcall<kimpl_RtlUpcaseUnicodeString>, 0},
    {315, nullptr, Stdcall<kimpl_RtlUpcaseUnicodeToMultiByteN>, 0},
    {316, nullptr, Stdcall<kimpl_RtlUpperChar>, 0},
    {317, nullptr, Stdcall<kimpl_RtlUpperString>, 0},
    {318, nullptr, Fastcall<kimpl_RtlUshortByteSwap>, 0},
    {319, nullptr, Stdcall<kimpl_RtlWalkFrameChain>, 0},
    {320, nullptr, Stdcall<kimpl_RtlZeroMemory>, 0},
    {335, nullptr, Stdcall<kimpl_XcSHAInit>, 0},
    {336, nullptr, Stdcall<kimpl_XcSHAUpdate>, 0},
    {337, nullptr, Stdcall<kimpl_XcSHAFinal>, 0},
    {338, nullptr, Stdcall<kimpl_XcRC4Key>, 0},
    {339, nullptr, Stdcall<kimpl_XcRC4Crypt>, 0},
    {340, nullptr, Stdcall<kimpl_XcHMAC>, 0},
    {346, nullptr, Stdcall<kimpl_XcDESKeyParity>, 0},
    {351, nullptr, Stdcall<kimpl_XcUpdateCrypto>, 0},
    {352, nullptr, Stdcall<kimpl_RtlRip>, 0},
    {361, nullptr, kimpl_RtlSnprintf, 0},
    {362, nullptr, kimpl_RtlSprintf, 0},
    {363, nullptr, kimpl_RtlVsnprintf, 0},
    {364, nullptr, kimpl_RtlVsprintf, 0},
};
// Computed from the array, so added rows are counted without another edit. The extern is needed
// because a const at namespace scope is otherwise local to its source file.
extern const size_t kRtlRowCount = sizeof kRtlRows / sizeof kRtlRows[0];

}  // namespace kernel
