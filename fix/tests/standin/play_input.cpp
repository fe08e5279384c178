// The stand-in game's input scenes. Keys of [Play] (all optional):
//   Pad=1              DirectInput through the game's import: the pads it lists, both virtual pads
//                      with a joystick data format (range -1000..1000, player 1's Rx with dead zone
//                      2000 and saturation 9000 by offset), fed by two SDL3 virtual joysticks,
//                      "Pad A" (player 1) and "Pad B" (player 2); PadA=vvvv:pppp, PadB=... their ids
//   PadCases=lx ly rx ry lt rt buttons|...   states of pad A, read through player 1 (triggers as
//                      the joystick's own axis values, buttons a hex mask of physical buttons);
//                      Pad2Cases the same for pad B through player 2
//   PadEvents=1        buffered events of player 1, the overflow, and the unbuffered errors
//   Replug=1           pad A unplugged, a pad another part of the game opened, pad A2 (PadA2=ids)
//   Rumble=1           the game's vibration calls, with what the joysticks felt
//   Pointer=1          the game's pointer around controller use
//   BadFormat=1        player 2's format with entries outside its 16 bytes
//   Hints=1            the game's hint and prompt texts: before the pad is opened, with it, and
//                      with pictures once fonts are loaded
//   Fonts=spec|...     fonts through the game's loader (and released through its release):
//                      texW texH usedW usedH capital reference baseline white(1/0)
//   Keys=1             the keyboard and mouse from real input events to the game's window
#include "play_input.h"

#include "di_formats.h"
#include "virtual_joystick.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using Out = PlayOut;

// The format attribute lets the compiler check each call's arguments against its format string. A
// result longer than 511 characters is cut, which is why long lists such as the glyph boxes are
// built from several calls.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// An empty text gives no parts, but empty parts inside a text are kept: "a||b" gives "a", "" and
// "b", and "a|" gives "a" and "". The callers drop an empty part because it fails their sscanf
// count.
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (!text.empty() && at <= text.size()) {
    size_t end = text.find(by, at);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// A game text, with the picture characters (below 32) as \xNN.
std::string Shown(const char* text) {
  if (!text) return "(null)";
  std::string s;
  // The cast matters for bytes from 0x80 up: as signed chars they would be negative, count as
  // below 32 and be shown as pictures instead of letters.
  for (const char* c = text; *c; ++c) s += static_cast<unsigned char>(*c) < 32 ? Format("\\x%02x", *c & 0xFF) : std::string(1, *c);
  return s;
}

void Pump() {
  MSG msg;
  // The null window takes the messages of every window of this thread, and PeekMessageW returns at
  // once when none is left, so this never blocks.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void Settle(int ms = 60) {
  for (int waited = 0; waited < ms; waited += 10) {
    Pump();
    Sleep(10);
  }
  // One more round for messages that came in during the last sleep.
  Pump();
}

// Gives a state as one comparable text: six axes, two POVs, then the buttons as a hex mask, where
// buttons 0 and 2 held give 0x5. The POVs are cast to signed so that a centred one (0xFFFFFFFF)
// reads -1. A failed read or a button byte other than 0 and 0x80 gives a message instead, which
// matches no expected state.
std::string State(IDirectInputDevice8A* device) {
  DIJOYSTATE s;
  // Marks the bytes the device leaves alone: an unwritten button byte then shows as "button 0
  // reads 0xee" instead of passing for a released one.
  std::memset(&s, 0xEE, sizeof s);
  HRESULT hr = device->GetDeviceState(sizeof s, &s);
  if (FAILED(hr)) return Format("error %#lx", static_cast<unsigned long>(hr));
  unsigned long mask = 0;
  for (int b = 0; b < 32; ++b)
    if (s.rgbButtons[b] == 0x80)
      mask |= 1ul << b;
    else if (s.rgbButtons[b] != 0)
      return Format("button %d reads %#x", b, s.rgbButtons[b]);
  return Format("%ld,%ld,%ld,%ld,%ld,%ld,%ld,%ld,%#lx", s.lX, s.lY, s.lZ, s.lRx, s.lRy, s.lRz,
                static_cast<long>(s.rgdwPOV[0]), static_cast<long>(s.rgdwPOV[1]), mask);
}

// Reads until `expected` shows (SDL's scans and its joystick thread take a moment).
std::string Await(IDirectInputDevice8A* device, const std::string& expected, int ms = 3000) {
  // The last state read is returned whether it matched or not, so a timeout puts the wrong state
  // into the report. With 3000 ms that is up to 151 reads, the first one without a wait. Several
  // callers ignore the result and use this only to wait.
  std::string got;
  for (int waited = 0; waited <= ms; waited += 20) {
    got = State(device);
    if (got == expected) break;
    Sleep(20);
  }
  return got;
}

// The vector of EnumDevices' caller comes in through ref. Each entry is copied, and
// DIENUM_CONTINUE asks for the next one.
BOOL CALLBACK ListDevice(const DIDEVICEINSTANCEA* device, void* ref) {
  static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*device);
  return DIENUM_CONTINUE;
}

// Owns the DirectInput object. When it can't be made, di stays null and hr tells why; E_FAIL
// remains if the table has no entry for the function. Users must test di first.
struct DirectInput {
  IDirectInput8A* di = nullptr;
  HRESULT hr = E_FAIL;
  explicit DirectInput(const Out& o) {
    if (!o.p.table->directInput8Create) return;
    // The table holds the address of the import's slot, not of the function, so the slot is read
    // here and the call goes wherever it points at this moment.
    auto create = *reinterpret_cast<HRESULT(WINAPI**)(HINSTANCE, DWORD, REFIID, void**, IUnknown*)>(
        static_cast<uintptr_t>(o.p.table->directInput8Create));
    hr = create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, IID_IDirectInput8A, reinterpret_cast<void**>(&di),
                nullptr);
  }
  ~DirectInput() {
    if (di) di->Release();
  }
};

// A pad at rest as State prints it: the two triggers, on Z and Rz, rest at the low end of the
// range (-1000) instead of the middle. The last 0 is the empty button mask, which %#lx prints
// without 0x.
const char* const kCentred = "0,0,-1000,0,0,-1000,-1,-1,0";

// The game's functions that name buttons.
struct GameTexts {
  const Out& o;
  template <typename Fn>
  Fn Fn_(uint32_t gameAddress) const {
    return reinterpret_cast<Fn>(static_cast<uintptr_t>(o.At(gameAddress)));
  }
  // The called function takes the flag in ecx and the record in eax and returns the text in eax,
  // which no C calling convention expresses, hence the assembly. ecx is declared as read and
  // written and edx as clobbered, so the compiler keeps nothing in them across the call.
  std::string Binding(bool flag, const int32_t* record) const {
    const char* text;
    uint32_t f = flag ? 1 : 0;
    asm volatile("call *%2" : "=a"(text), "+c"(f) : "r"(o.At(kStandInBindingText)), "a"(record) : "edx", "memory");
    return Shown(text);
  }
  // Called at several moments with a different tag, so that the same texts can be compared before
  // a pad, with one, after a replug and with pictures. It overwrites the game's binding table and
  // count each time.
  void Put(const std::string& tag) const {
    auto text = Fn_<const char*(__cdecl*)(int)>(kStandInHintA);
    auto textB = Fn_<const char*(__cdecl*)(int)>(kStandInHintB);
    o.Put("hint." + tag + ".help", Shown(Fn_<const char*(__cdecl*)()>(kStandInHelpHint)()));
    o.Put("hint." + tag + ".select", Shown(text(105)));
    o.Put("hint." + tag + ".back", Shown(text(78)));
    o.Put("hint." + tag + ".info", Shown(textB(137)));
    o.Put("hint." + tag + ".other", Shown(textB(0x88)));
    auto special = Fn_<void(__cdecl*)(int)>(kStandInSpecial);
    for (int k = 0; k < 2; ++k) {
      // This call returns nothing: it leaves its text in the fixed buffer for k, which is read
      // right after it.
      special(k);
      o.Put("hint." + tag + ".special" + std::to_string(k),
            Shown(reinterpret_cast<const char*>(static_cast<uintptr_t>(kStandInSpecialBuffers[k]))));
    }
    char buffer[96];
    // With the zero fill, a call that writes nothing reads as an empty text rather than as what
    // the stack held.
    std::memset(buffer, 0, sizeof buffer);
    Fn_<void(__cdecl*)(char*)>(kStandInSpecialBoth)(buffer);
    o.Put("hint." + tag + ".both", Shown(buffer));
    std::memset(buffer, 0, sizeof buffer);
    Fn_<int(__cdecl*)(int, char*)>(kStandInSpecialPair)(0, buffer);
    o.Put("hint." + tag + ".pair", Shown(buffer));
    // A binding record is 14 ints, or 56 bytes. Here int 0 is the kind of device (4 pad, 1 key)
    // and int 7 the button or key code; in the table below, int 13 is the action.
    int32_t pad[14] = {4, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
    int32_t key[14] = {1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
    o.Put("hint." + tag + ".binding", Binding(true, pad));
    o.Put("hint." + tag + ".binding.key", Binding(true, key));
    o.Put("hint." + tag + ".binding.off", Binding(false, pad));
    // Player 1's bindings: action 7 on a key and on pad button 5; action 8 on nothing.
    auto* table = reinterpret_cast<int32_t*>(static_cast<uintptr_t>(kStandInBindings));
    // Three records are cleared but only two are filled and counted. The second starts at int 14,
    // so its action is at 14 + 13.
    std::memset(table, 0, 3 * 56);
    table[13] = 7, table[0] = 1, table[7] = 2;
    table[14 + 13] = 7, table[14 + 0] = 4, table[14 + 7] = 5;
    *reinterpret_cast<int32_t*>(static_cast<uintptr_t>(kStandInBindingCount)) = 2;
    auto prompt = Fn_<const char*(__cdecl*)(int, int, int, int, int)>(kStandInPrompt);
    // The third argument is the action to look up. Action 8 has no record and gives the unbound
    // text, and the last argument is the flag that the third call turns off.
    o.Put("hint." + tag + ".prompt", Shown(prompt(0, 0, 7, 0, 1)));
    o.Put("hint." + tag + ".prompt.unbound", Shown(prompt(0, 0, 8, 0, 1)));
    o.Put("hint." + tag + ".prompt.noflag", Shown(prompt(0, 0, 7, 0, 0)));
  }
  // The pair text when the game's own text for it is longer than the game's buffer (a long
  // translation): what the buffer of 64 holds, up to its first zero, seen through 96 bytes.
  void PutLongPair() const {
    constexpr uint32_t kNameTable = 0x538000;  // the key names' {code, text} pairs (read-only data)
    static const char kLong[] = "Special ability of both buttons %d and %d pressed together, as the manual says";
    // The walk goes two words at a time, code then text address, and has no other end than the
    // code 0x26, so the table must hold it.
    auto* entry = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(o.At(kNameTable)));
    while (entry[0] != 0x26) entry += 2;
    DWORD old = 0;
    // The pair lies in read-only data, so its page is made writable for the swap. The old text
    // address and protection are put back right after the call, so later hints show the normal
    // text.
    if (!VirtualProtect(entry, 8, PAGE_READWRITE, &old)) return;
    uint32_t text = entry[1];
    entry[1] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kLong));
    char buffer[96];
    // The fill shows where the writing stopped: if the text has no closing zero, the report runs
    // on into x's. For the same reason strnlen below is limited to the buffer's 96 bytes.
    std::memset(buffer, 'x', sizeof buffer);
    Fn_<int(__cdecl*)(int, char*)>(kStandInSpecialPair)(0, buffer);
    entry[1] = text;
    VirtualProtect(entry, 8, old, &old);
    o.Put("hint.long.pair", std::string(buffer, strnlen(buffer, sizeof buffer)));
  }
};

// Fonts as the game keeps them: glyph records for its characters from its own heap (pointers
// for codes 0..63 from offset 12, up to the metrics record's pointer at 272), an A4R4G4B4
// texture; the release frees every glyph it finds.
struct FontSpec {
  // Same order as the eight numbers of a Fonts entry. White picks the letters' colour: nonzero is
  // white, 0 is red.
  int texW, texH, usedW, usedH, capital, reference, baseline, white;
};
struct Fonts {
  // Borrowed from the caller, and must be set before the loader runs, because BuildFont creates
  // its texture on it.
  IDirect3DDevice8* device = nullptr;
  HANDLE heap = HeapCreate(0, 0, 0);
  std::set<void*> own;       // glyph records the game made
  // Used as a stack: the object released last is handed out first, so a caller can tell which
  // address the next font gets.
  std::vector<uint8_t*> pool;  // released objects, used again
  int foreign = 0;           // glyphs found at release that the game did not make
};
Fonts g_fonts;

// Called through the report's fontBuilder, which must be set before the game's loader runs. It
// lays the object out by byte offset, and CheckFont and ReleaseFont read the same offsets: glyph
// pointers from 12, metrics at 272, used size at 1048 and 1050, texture at 1080, texture size at
// 1084 and 1088. Pointers are copied as 4 bytes, so this holds for a 32-bit build only.
void* __cdecl BuildFont(const FontSpec* spec) {
  uint8_t* font;
  if (!g_fonts.pool.empty()) {
    font = g_fonts.pool.back();
    g_fonts.pool.pop_back();
  } else {
    font = static_cast<uint8_t*>(HeapAlloc(g_fonts.heap, 0, 1100));
  }
  // Needed for a pooled object above all: glyph pointers left from its earlier life would be taken
  // for new glyphs by CheckFont and counted as foreign at release.
  std::memset(font, 0, 1100);
  auto* metrics = static_cast<uint8_t*>(HeapAlloc(g_fonts.heap, HEAP_ZERO_MEMORY, 64));
  // The metrics proper start 36 bytes into the block. These three are single bytes, so values
  // above 255 would wrap; the reference height is also stored as two floats at 48 and 52.
  metrics[36 + 2] = static_cast<uint8_t>(spec->reference);
  metrics[36 + 3] = static_cast<uint8_t>(spec->capital);
  metrics[36 + 10] = static_cast<uint8_t>(spec->baseline);
  const float references[2] = {static_cast<float>(spec->reference), static_cast<float>(spec->reference)};
  std::memcpy(metrics + 36 + 12, references, 8);
  std::memcpy(font + 272, &metrics, 4);
  // Only codes 32 to 63 get glyphs, at offsets 140 to 264. Codes 0 to 31 stay null, so anything
  // CheckFont finds at 16 to 31 was added by someone else.
  for (int c = 32; c < 64; ++c) {
    void* glyph = HeapAlloc(g_fonts.heap, HEAP_ZERO_MEMORY, 44);
    g_fonts.own.insert(glyph);
    std::memcpy(font + 12 + 4 * c, &glyph, 4);
  }
  const uint16_t usedW = static_cast<uint16_t>(spec->usedW), usedH = static_cast<uint16_t>(spec->usedH);
  std::memcpy(font + 1048, &usedW, 2);
  std::memcpy(font + 1050, &usedH, 2);
  std::memcpy(font + 1084, &spec->texW, 4);
  std::memcpy(font + 1088, &spec->texH, 4);
  IDirect3DTexture8* texture = nullptr;
  // If this fails, texture stays null and the font is still returned; CheckFont and ReleaseFont
  // both test for that.
  if (SUCCEEDED(g_fonts.device->CreateTexture(spec->texW, spec->texH, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED,
                                              &texture))) {
    D3DLOCKED_RECT r;
    if (SUCCEEDED(texture->LockRect(0, &r, nullptr, 0))) {
      for (int y = 0; y < spec->texH; ++y) {
        // Pitch is in bytes and may be more than texW * 2, so each row's start is computed from
        // it.
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch);
        for (int x = 0; x < spec->texW; ++x) {
          // Letters: blocks in the used area, white or red.
          bool letter = y < spec->usedH && x < spec->usedW && (x / 3 + y / 5) % 3 == 0;
          // In A4R4G4B4 the top four bits are alpha: 0xFFFF is opaque white, 0xFF44 opaque red, 0
          // fully transparent. The blocks are 3 wide and 5 high: at the top, x 0 to 2 is letter, 3
          // to 8 is empty, 9 to 11 is letter again.
          row[x] = letter ? (spec->white ? 0xFFFF : 0xFF44) : 0x0000;
        }
      }
      texture->UnlockRect(0);
    }
  }
  std::memcpy(font + 1080, &texture, 4);
  return font;
}

// Undoes BuildFont, called through the report's fontReleaser. Glyphs of all codes 0 to 63 are
// looked at, so pointers put in after the build at 0 to 31 are met here too.
void __cdecl ReleaseFont(void* object) {
  auto* font = static_cast<uint8_t*>(object);
  for (int c = 0; c < 64; ++c) {
    void* glyph;
    std::memcpy(&glyph, font + 12 + 4 * c, 4);
    if (!glyph) continue;
    // erase returns 1 only for a glyph BuildFont made and has not yet freed, so it both decides
    // the ownership and forgets the pointer.
    if (g_fonts.own.erase(glyph))
      HeapFree(g_fonts.heap, 0, glyph);
    else
      ++g_fonts.foreign;  // not the game's own: freeing it would break the fix's heap
  }
  void* metrics;
  std::memcpy(&metrics, font + 272, 4);
  HeapFree(g_fonts.heap, 0, metrics);
  IDirect3DTexture8* texture;
  std::memcpy(&texture, font + 1080, 4);
  if (texture) texture->Release();
  // The object itself is not freed but kept for the next BuildFont, so that a new font can appear
  // at an old address.
  g_fonts.pool.push_back(font);
}

// The eight 16-bit values of a picture glyph, in the order they are stored. Size serves as the
// height of the box, width as its width.
struct Picture {
  int code, width, size, x, y, advance, one, baseline;
};

// The glyphs of codes 16..31 and what the texture holds in their boxes; a PNG of the texture.
void CheckFont(const Out& o, const std::string& tag, uint8_t* font, const std::string& png) {
  IDirect3DTexture8* texture;
  std::memcpy(&texture, font + 1080, 4);
  int texW, texH;
  std::memcpy(&texW, font + 1084, 4);
  std::memcpy(&texH, font + 1088, 4);
  uint16_t usedH;
  std::memcpy(&usedH, font + 1050, 2);
  D3DLOCKED_RECT r;
  if (!texture || FAILED(texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY))) return;
  // Points into the locked texture, so every use must come before UnlockRect.
  auto texel = [&](int x, int y) { return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x]; };
  int glyphs = 0, filled = 0;
  std::string boxes, floats;
  std::vector<std::vector<bool>> inBox(texH, std::vector<bool>(texW, false));
  for (int b = 0; b < 16; ++b) {
    const float* record;
    std::memcpy(&record, font + 12 + 4 * (16 + b), 4);
    if (!record) continue;
    ++glyphs;
    const int16_t* e;
    // The record is addressed as floats, so + 10 is byte 40: the last four of its 44 bytes hold
    // the pointer to the picture's 16-bit values.
    std::memcpy(&e, record + 10, 4);
    Picture p{e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7]};
    boxes += Format("%s%d:%d,%d,%d,%d,%d,%d,%d", b ? " " : "", p.code, p.x, p.y, p.width, p.size, p.advance, p.one,
                    p.baseline);
    if (b == 0) floats = Format("%.4f,%.4f,%.4f,%.4f,%.4f,%.4f", record[0], record[1], record[2], record[3], record[4], record[5]);
    int opaque = 0;
    // Both loops also stop at the texture's edge, so a box that reaches past it is counted as far
    // as it goes and never indexes outside inBox.
    for (int y = p.y; y < p.y + p.size && y < texH; ++y)
      for (int x = p.x; x < p.x + p.width && x < texW; ++x) {
        inBox[y][x] = true;
        // The shift leaves the alpha, 0 to 15, and 8 or more counts as opaque.
        opaque += (texel(x, y) >> 12) >= 8;
      }
    // A picture counts as filled when more than a fifth of its box is opaque: a 20 by 20 box needs
    // at least 81 texels.
    filled += opaque > p.width * p.size / 5;
    // The colour of the first picture's middle texel, with the alpha masked off.
    if (b == 0) o.Hex(tag + ".a.centre", texel(p.x + p.width / 2, p.y + p.size / 2) & 0x0FFF);
  }
  int strays = 0;  // picture texels outside every box, below the letters
  // Starts below the used height because the letters above it are texels outside every box as
  // well.
  for (int y = usedH; y < texH; ++y)
    for (int x = 0; x < texW; ++x) strays += !inBox[y][x] && texel(x, y) != 0;
  o.Put(tag + ".glyphs", std::to_string(glyphs));
  o.Put(tag + ".filled", std::to_string(filled));
  o.Put(tag + ".strays", std::to_string(strays));
  if (glyphs) o.Put(tag + ".boxes", boxes);
  if (glyphs) o.Put(tag + ".floats", floats);
  std::vector<unsigned char> rgba(static_cast<size_t>(texW) * texH * 4);
  for (int y = 0; y < texH; ++y)
    for (int x = 0; x < texW; ++x) {
      uint16_t t = texel(x, y);
      unsigned char* px = &rgba[(static_cast<size_t>(y) * texW + x) * 4];
      int a = t >> 12;
      // Widens a 4-bit channel to 8 bits (times 17, so 15 gives 255) and blends it over a dark
      // background by alpha. For c 15, alpha 8 and background 30: (2040 + 210) / 15 = 150.
      auto over = [a](int c, int back) { return static_cast<unsigned char>((c * 17 * a + back * (15 - a)) / 15); };
      px[0] = over(t >> 8 & 15, 30), px[1] = over(t >> 4 & 15, 30), px[2] = over(t & 15, 60), px[3] = 255;
    }
  texture->UnlockRect(0);
  stbi_write_png(png.c_str(), texW, texH, 4, rgba.data(), texW * 4);
}

// The folder of the running program, without the closing backslash; callers add it.
std::string FolderA() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\'));
}

void PlayFonts(const Out& o, IDirect3DDevice8* device, const GameTexts* texts) {
  std::string specs = o.Text(L"Fonts");
  if (specs.empty() || !device) return;
  g_fonts.device = device;
  // Both addresses must be in the report before the first load or release, since the game's
  // functions reach BuildFont and ReleaseFont through them.
  o.p.report->fontBuilder = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&BuildFont));
  o.p.report->fontReleaser = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ReleaseFont));
  auto load = reinterpret_cast<uint8_t*(__cdecl*)(const FontSpec*)>(static_cast<uintptr_t>(o.At(kStandInFontLoad)));
  auto release = reinterpret_cast<void(__cdecl*)(void*)>(static_cast<uintptr_t>(o.At(kStandInFontRelease)));
  std::vector<uint8_t*> fonts;
  std::vector<FontSpec> given;
  for (const std::string& text : Split(specs, '|')) {
    FontSpec s{};
    // An entry without eight numbers is skipped and takes no number: if the second of three is
    // bad, the third becomes font.1.
    if (std::sscanf(text.c_str(), "%d %d %d %d %d %d %d %d", &s.texW, &s.texH, &s.usedW, &s.usedH, &s.capital,
                    &s.reference, &s.baseline, &s.white) != 8)
      continue;
    given.push_back(s);
    uint8_t* font = load(&s);
    fonts.push_back(font);
    std::string tag = "font." + std::to_string(fonts.size() - 1);
    CheckFont(o, tag, font, FolderA() + "\\" + tag + ".png");
  }
  if (texts) {
    texts->Put("pictures");
    // The style the controller asked for is drawn now.
    for (size_t i = 0; i < fonts.size(); ++i)
      CheckFont(o, "font." + std::to_string(i) + ".after", fonts[i], FolderA() + "\\font." + std::to_string(i) + ".after.png");
  }
  // The order decides the next address: the pool hands out the last object released, so the first
  // font must go last for the check below to get its address again.
  for (auto it = fonts.rbegin(); it != fonts.rend(); ++it) release(*it);  // the first one last
  o.Put("fonts.foreign", std::to_string(g_fonts.foreign));
  // The first font again, at the same address.
  if (!given.empty()) {
    // Shows whether a font at a reused address is treated as a new one and gets its pictures
    // again.
    uint8_t* again = load(&given[0]);
    o.Put("font.again.same", again == fonts[0] ? "1" : "0");
    CheckFont(o, "font.again", again, FolderA() + "\\font.again.png");
    release(again);
    // The count runs on from the earlier releases, so it equals fonts.foreign when this release
    // found no foreign glyph.
    o.Put("fonts.foreign.again", std::to_string(g_fonts.foreign));
  }
}

// Pads.
struct Pads {
  // The order of the members matters: o comes first because input is built from it. An entry of
  // device stays null when its pad was not listed or could not be created, so scenes for player 2
  // are tried only if device[1] is set.
  const Out& o;
  DirectInput input{o};
  IDirectInputDevice8A* device[2] = {};
  VirtualJoysticks sdl;
  Joystick a, b, c;
  JoyFormat joyFormat;

  void Enumerate() {
    std::vector<DIDEVICEINSTANCEA> listed;
    HRESULT hr = input.di->EnumDevices(DI8DEVCLASS_GAMECTRL, &ListDevice, &listed, DIEDFL_ATTACHEDONLY);
    std::string names;
    for (const DIDEVICEINSTANCEA& d : listed) names += (names.empty() ? "" : "|") + std::string(d.tszInstanceName);
    o.Put("pad.enum", names);
    o.Hex("pad.enum.hr", static_cast<unsigned long>(hr));
    for (size_t i = 0; i < listed.size() && i < 2; ++i) {
      if (FAILED(input.di->CreateDevice(listed[i].guidInstance, &device[i], nullptr))) continue;
      DIDEVCAPS caps = {};
      caps.dwSize = sizeof caps;
      device[i]->GetCapabilities(&caps);
      o.Put("pad.caps." + std::to_string(i + 1), Format("%#lx,%#lx,%lu,%lu,%lu", caps.dwFlags, caps.dwDevType,
                                                         caps.dwAxes, caps.dwButtons, caps.dwPOVs));
      DIDEVICEINSTANCEA info = {};
      info.dwSize = sizeof info;
      device[i]->GetDeviceInfo(&info);
      o.Put("pad.info." + std::to_string(i + 1), info.tszProductName);
      // The data format comes first, because the properties set by offset below refer to it;
      // Acquire comes last, when the device is fully set up.
      o.Hex("pad.format." + std::to_string(i + 1),
            static_cast<unsigned long>(device[i]->SetDataFormat(&joyFormat.format)));
      DIPROPRANGE range = {{sizeof range, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, -1000, 1000};
      device[i]->SetProperty(DIPROP_RANGE, &range.diph);
      if (i == 0) {
        // 12 is the byte offset of lRx in DIJOYSTATE, after lX, lY and lZ. DirectInput counts both
        // values in ten-thousandths of the way from centre to end: the axis stays centred up to 20
        // % and is full from 90 %.
        DIPROPDWORD dead = {{sizeof dead, sizeof(DIPROPHEADER), 12, DIPH_BYOFFSET}, 2000};
        DIPROPDWORD saturation = {{sizeof saturation, sizeof(DIPROPHEADER), 12, DIPH_BYOFFSET}, 9000};
        device[i]->SetProperty(DIPROP_DEADZONE, &dead.diph);
        device[i]->SetProperty(DIPROP_SATURATION, &saturation.diph);
        DIPROPDWORD buffer = {{sizeof buffer, sizeof(DIPROPHEADER), 0, DIPH_DEVICE},
                              static_cast<DWORD>(o.Int(L"PadBuffer", 8))};
        // Only player 1 gets a buffer; PadEvents relies on player 2 having none.
        device[i]->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
        // The range was set for the whole device but is read back for this one axis, which shows
        // that it reached the axis.
        DIPROPRANGE got = {{sizeof got, sizeof(DIPROPHEADER), 12, DIPH_BYOFFSET}, 0, 0};
        device[i]->GetProperty(DIPROP_RANGE, &got.diph);
        DIPROPDWORD gotDead = {{sizeof gotDead, sizeof(DIPROPHEADER), 12, DIPH_BYOFFSET}, 0};
        device[i]->GetProperty(DIPROP_DEADZONE, &gotDead.diph);
        o.Put("pad.rx.props", Format("%ld,%ld,%lu", got.lMin, got.lMax, gotDead.dwData));
      }
      o.Hex("pad.acquire." + std::to_string(i + 1), static_cast<unsigned long>(device[i]->Acquire()));
    }
  }

  // States of one pad through its player, from a table.
  void Cases(const wchar_t* key, const Joystick& j, int player) {
    int n = 0;
    for (const std::string& text : Split(o.Text(key), '|')) {
      int v[6];
      unsigned buttons = 0;
      if (std::sscanf(text.c_str(), "%d %d %d %d %d %d %x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &buttons) != 7)
        continue;
      sdl.Set(j, v[0], v[1], v[2], v[3], v[4], v[5], buttons);
      o.Put("pad" + std::to_string(player + 1) + "." + std::to_string(n++), State(device[player]));
    }
    sdl.Set(j, 0, 0, 0, 0, -32768, -32768, 0);
  }

  // Gives the result code, then offset:data for each event; 48:128 is a press of button 0, whose
  // byte is at 48 in DIJOYSTATE. With DIGDD_PEEK the events stay in the buffer for the next call,
  // otherwise they are taken out.
  std::string Events(DWORD flags = 0) {
    DIDEVICEOBJECTDATA data[16];
    // Goes in as the room in the array and comes back as the number of events.
    DWORD n = 16;
    HRESULT hr = device[0]->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, flags);
    std::string s = Format("%#lx", static_cast<unsigned long>(hr));
    DWORD sequence = 0;
    // An overflow is a success code in DirectInput, so its events are still listed after the 0x1.
    for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
      s += Format(" %lu:%ld", data[i].dwOfs, static_cast<long>(data[i].dwData));
      // Sequence numbers must rise from event to event and time stamps must not be zero; a breach
      // is marked in the text itself.
      if (data[i].dwSequence <= sequence || !data[i].dwTimeStamp) s += "(order?)";
      sequence = data[i].dwSequence;
    }
    return s;
  }

  void PadEvents() {
    DWORD all = INFINITE;
    // Without this, changes left from the earlier scenes would be listed with the first events.
    device[0]->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &all, 0);  // flush
    sdl.Set(a, 32767, 0, 0, 0, -32768, -32768, 0);
    // Each state is polled before the next one is set. Going straight to the last state would lose
    // the button press, since the button is up again there.
    device[0]->Poll();
    sdl.Set(a, 32767, 0, 0, 0, -32768, -32768, 1);
    device[0]->Poll();
    sdl.Set(a, 32767, 0, 0, 0, -32768, -32768, 0);
    device[0]->Poll();
    // The peek must come first: the same events should then show again in the normal read, and
    // none in the third.
    o.Put("pad.events.peek", Events(DIGDD_PEEK));
    o.Put("pad.events", Events());
    o.Put("pad.events.none", Events());
    // X jumps from end to end, so each of the twelve rounds is a change, the first included
    // because X was at its high end. With the default buffer of 8 that is more than fits.
    for (int i = 0; i < 12; ++i) {
      sdl.Set(a, i % 2 ? 32767 : -32768, 0, 0, 0, -32768, -32768, 0);
      device[0]->Poll();
    }
    o.Put("pad.events.overflow", Events());
    o.Put("pad.events.after", Events());
    sdl.Set(a, 0, 0, 0, 0, -32768, -32768, 0);
    DIDEVICEOBJECTDATA one;
    DWORD n = 1;
    o.Hex("pad.notbuffered", static_cast<unsigned long>(device[1]->GetDeviceData(sizeof one, &one, &n, 0)));
    DIPROPDWORD none = {{sizeof none, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 0};
    device[0]->SetProperty(DIPROP_BUFFERSIZE, &none.diph);
    o.Hex("pad.notbuffered.after", static_cast<unsigned long>(device[0]->GetDeviceData(sizeof one, &one, &n, 0)));
    uint8_t small[16];
    // 16 bytes is not the size of the DIJOYSTATE that State reads, so this records the answer to a
    // wrong size.
    o.Hex("pad.smallstate", static_cast<unsigned long>(device[0]->GetDeviceState(sizeof small, small)));
    Await(device[0], kCentred, 200);
  }

  // The two pads hold different buttons, 0x1 for player 1's and 0x4 for pad B, so a pad that moved
  // to the other player shows in the mask.
  void Replug() {
    // Pad B's button X marks player 2 throughout.
    sdl.Set(b, 0, 0, 0, 0, -32768, -32768, 4);
    o.Put("pad.before.2", Await(device[1], "0,0,-1000,0,0,-1000,-1,-1,0x4"));
    sdl.Unplug(&a);
    o.Put("pad.unplugged.1", Await(device[0], kCentred));
    o.Put("pad.unplugged.2", State(device[1]));
    // A pad another part of the game opened first is left to it.
    if (sdl.Plug(&c, "Pad C", "045e:02ea")) {
      // Opened before player 1 is read again, so the pad is already in use elsewhere at the first
      // read.
      SDL_Gamepad* taken = sdl.OpenGamepad(c.id);
      sdl.Set(c, 0, 0, 0, 0, -32768, -32768, 1);
      std::string seen = State(device[0]);
      for (int waited = 0; waited < 1200; waited += 20) {
        seen = State(device[0]);
        // Leaves early only if something other than rest shows. A pad C that is left alone
        // therefore costs the full 1200 ms and puts the centred state.
        if (seen != kCentred) break;
        Sleep(20);
      }
      o.Put("pad.elsewhere.1", seen);
      if (taken) sdl.CloseGamepad(taken);
      sdl.Unplug(&c);
    }
    if (sdl.Plug(&a, "Pad A2", o.Text(L"PadA2"))) {
      sdl.Set(a, 0, 0, 0, 0, -32768, -32768, 1);
      o.Put("pad.replugged.1", Await(device[0], "0,0,-1000,0,0,-1000,-1,-1,0x1"));
      o.Put("pad.replugged.2", State(device[1]));
      sdl.Set(a, 0, 0, 0, 0, -32768, -32768, 0);
      Await(device[0], kCentred, 200);
    }
    sdl.Set(b, 0, 0, 0, 0, -32768, -32768, 0);
    Await(device[1], kCentred, 200);
  }

  // One item per rumble the joystick felt, as milliseconds since the start, low and high strength.
  // The lists are cleared before each case, so the items belong to that case.
  std::string Felt(const Joystick& j, DWORD since) {
    std::string s;
    for (const Rumble& r : j.rumbles) s += Format("%s%lu:%u:%u", s.empty() ? "" : " ", r.tick - since, r.low, r.high);
    return s;
  }

  // Reads both pads for `ms`, as the game's input thread does.
  void Keep(int ms) {
    for (int waited = 0; waited < ms; waited += 5) {
      State(device[0]);
      State(device[1]);
      Sleep(5);
    }
  }

  void Rumbles() {
    // The vibration functions lie 16 bytes apart from the first one, so fn(3) is at + 48. Each
    // cast below must match the arguments of the function at its place.
    auto fn = [&](int i) { return static_cast<uintptr_t>(o.At(kStandInVibration + 16 * i)); };
    auto heavy = reinterpret_cast<void(__cdecl*)(int, float)>(fn(0));
    auto light = reinterpret_cast<void(__cdecl*)(int, float, int)>(fn(1));
    auto stop = reinterpret_cast<void(__cdecl*)(int)>(fn(2));
    auto available = reinterpret_cast<bool(__cdecl*)()>(fn(3));
    auto set = reinterpret_cast<void(__cdecl*)(int)>(fn(4));
    set(1);
    o.Put("rumble.available", available() ? "1" : "0");
    a.rumbles.clear(), b.rumbles.clear();
    DWORD start = GetTickCount();
    heavy(0, 0.5f);
    light(0, 0.2f, 0x80);
    Keep(800);
    o.Put("rumble.player1", Felt(a, start));
    // Only player 1 was addressed, so pad B's list is put as well to show whether it felt
    // anything.
    o.Put("rumble.player1.other", Felt(b, start));
    a.rumbles.clear(), b.rumbles.clear();
    start = GetTickCount();
    // 5 is neither of the players 0 and 1, and 3.0 is far above the other strengths used here.
    // Both pads' lists are put to show who felt it and how strongly.
    heavy(5, 3.0f);
    Keep(50);
    stop(5);
    Keep(50);
    o.Put("rumble.both.a", Felt(a, start));
    o.Put("rumble.both.b", Felt(b, start));
    a.rumbles.clear();
    set(0);
    // Called while vibration is set to 0, so pad A's list shows whether anything still gets
    // through. The setting goes back to 1 at the end.
    heavy(0, 0.3f);
    Keep(50);
    o.Put("rumble.off", Felt(a, start));
    o.Put("rumble.off.available", available() ? "1" : "0");
    set(1);
  }

  void Pointer() {
    auto draw = reinterpret_cast<void(__cdecl*)(int, int)>(static_cast<uintptr_t>(o.At(kStandInPointer)));
    std::string s;
    auto drawn = [&](int x, int y) {
      // The call returns nothing, so whether the pointer was drawn is told by the report's draw
      // counter changing across it.
      uint32_t before = o.p.report->pointerDraws;
      draw(x, y);
      s += o.p.report->pointerDraws != before ? "shown " : "hidden ";
    };
    drawn(100, 100);
    drawn(100, 100);
    // Puts the controller's use clearly later than the draws before it.
    Sleep(20);
    sdl.Set(a, 0, 0, 0, 0, -32768, -32768, 1);  // the controller is used
    // The press has to be read through the device to be noticed; setting the joystick alone does
    // not tell the game's side.
    State(device[0]);
    drawn(100, 100);
    sdl.Set(a, 0, 0, 0, 0, -32768, -32768, 0);
    State(device[0]);
    // The button is up again but the pointer has not moved, so this shows whether releasing the
    // controller alone changes anything.
    drawn(100, 100);
    Sleep(20);
    drawn(101, 100);  // the mouse moved
    o.Put("pointer", s.substr(0, s.size() - 1));
  }

  void BadFormat() {
    // In 16 bytes of data only the first entry fits, at 12 to 15. The Y axis at 14 would run to
    // 17, the POV starts at 16, just past the end, and the button lies at 200.
    DIOBJECTDATAFORMAT entries[4] = {
        {&GUID_XAxis, 12, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
        {&GUID_YAxis, 14, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0},
        {&GUID_POV, 16, DIDFT_POV | DIDFT_ANYINSTANCE, 0},
        {nullptr, 200, DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0},
    };
    DIDATAFORMAT format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, 16, 4, entries};
    // A data format can't be changed while the device is acquired.
    device[1]->Unacquire();
    o.Hex("pad.bad.format", static_cast<unsigned long>(device[1]->SetDataFormat(&format)));
    device[1]->Acquire();
    sdl.Set(b, 32767, 0, 0, 0, -32768, -32768, 0xFFFF);
    // The 256 bytes behind the state are a guard: offset 200 falls inside it, so a write outside
    // the 16 bytes shows as a changed 0xEE.
    std::vector<uint8_t> state(16 + 256, 0xEE);
    HRESULT hr = E_FAIL;
    for (int i = 0; i < 5; ++i) hr = device[1]->GetDeviceState(16, state.data());
    int32_t x;
    std::memcpy(&x, &state[12], 4);
    bool zeros = true, guard = true;
    // No entry covers bytes 0 to 11, so they should come back as zeros and not as the 0xEE they
    // were filled with.
    for (int i = 0; i < 12; ++i) zeros = zeros && state[i] == 0;
    for (size_t i = 16; i < state.size(); ++i) guard = guard && state[i] == 0xEE;
    o.Put("pad.bad.state", Format("%#lx x=%ld zeros=%d guard=%d", static_cast<unsigned long>(hr), static_cast<long>(x),
                                  zeros, guard));
    sdl.Set(b, 0, 0, 0, 0, -32768, -32768, 0);
  }

  // Returns false when there is no DirectInput or no first pad, and the scenes are then skipped.
  // Without SDL it still returns true, with only the states before any joystick was plugged in
  // put.
  bool Start() {
    if (!input.di) {
      o.Hex("pad.input", static_cast<unsigned long>(input.hr));
      return false;
    }
    Enumerate();
    if (!device[0]) return false;
    sdl.Bind();
    o.Put("pad.sdl", sdl.ok() ? "1" : "0");
    o.Put("pad.first.1", State(device[0]));
    if (device[1]) o.Put("pad.first.2", State(device[1]));
    if (!sdl.ok()) return true;
    sdl.Plug(&a, "Pad A", o.Text(L"PadA"));
    sdl.Plug(&b, "Pad B", o.Text(L"PadB"));
    // A pad at rest reads the same as no pad at all, so a button is held until it shows; only then
    // is the pad known to have reached its player.
    sdl.Set(a, 0, 0, 0, 0, -32768, -32768, 1);
    o.Put("pad.ready.1", Await(device[0], "0,0,-1000,0,0,-1000,-1,-1,0x1"));
    sdl.Set(a, 0, 0, 0, 0, -32768, -32768, 0);
    if (device[1]) {
      sdl.Set(b, 0, 0, 0, 0, -32768, -32768, 4);
      o.Put("pad.ready.2", Await(device[1], "0,0,-1000,0,0,-1000,-1,-1,0x4"));
      sdl.Set(b, 0, 0, 0, 0, -32768, -32768, 0);
    }
    Await(device[0], kCentred, 200);
    return true;
  }

  // The devices are released here, before the members go and input releases the DirectInput object
  // they came from. Pad C is missing because Replug unplugs it itself.
  ~Pads() {
    for (IDirectInputDevice8A* d : device)
      if (d) d->Release();
    if (sdl.ok()) sdl.Unplug(&a), sdl.Unplug(&b);
  }
};

// The keyboard and mouse, from real input events to the game's window.
struct Keys {
  const Out& o;
  HWND window;
  DirectInput input{o};
  IDirectInputDevice8A* keyboard = nullptr;
  IDirectInputDevice8A* mouse = nullptr;
  KeyboardFormat keyFormat;
  MouseFormat mouseFormat;

  // Takes DirectInput key codes, where bit 0x80 marks an extended key: 0xB7 is sent as scan code
  // 0x37 with the extended flag.
  void Key(WORD scan, bool down) {
    INPUT in = {};
    in.type = INPUT_KEYBOARD;
    in.ki.wScan = scan & 0x7F;
    in.ki.dwFlags = KEYEVENTF_SCANCODE | (scan & 0x80 ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
    SendInput(1, &in, sizeof in);
  }
  void Tap(WORD scan) {
    Key(scan, true);
    Key(scan, false);
  }
  void Button(bool down) {
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
    SendInput(1, &in, sizeof in);
  }
  // The held keys as hex codes joined by commas, in the order of their codes and not of the
  // presses, or "-" for none.
  std::string KeyState() {
    uint8_t s[256];
    HRESULT hr = keyboard->GetDeviceState(sizeof s, s);
    if (FAILED(hr)) return Format("error %#lx", static_cast<unsigned long>(hr));
    std::string keys;
    for (int c = 0; c < 256; ++c)
      if (s[c] & 0x80) keys += Format("%s%#x", keys.empty() ? "" : ",", c);
    return keys.empty() ? "-" : keys;
  }
  // Each event as key code with + for down and - for up, so a tap of W gives 0x11+,0x11-. Reading
  // takes the events out, and Play also calls this just to empty the buffer.
  std::string KeyEvents() {
    DIDEVICEOBJECTDATA data[64];
    DWORD n = 64;
    HRESULT hr = keyboard->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), data, &n, 0);
    if (FAILED(hr)) return Format("error %#lx", static_cast<unsigned long>(hr));
    std::string events;
    for (DWORD i = 0; i < n; ++i)
      events += Format("%s%#lx%s", events.empty() ? "" : ",", data[i].dwOfs, data[i].dwData & 0x80 ? "+" : "-");
    return events.empty() ? "-" : events;
  }
  std::string MouseButton() {
    DIMOUSESTATE s;
    HRESULT hr = mouse->GetDeviceState(sizeof s, &s);
    if (FAILED(hr)) return Format("error %#lx", static_cast<unsigned long>(hr));
    return s.rgbButtons[0] & 0x80 ? "down" : "up";
  }
  void Movie() {
    reinterpret_cast<int(__cdecl*)(const char*)>(static_cast<uintptr_t>(o.At(kStandInPlayMovie)))("data\\movie.bik");
  }

  void Play() {
    if (!input.di) return;
    // 64 events, as many as KeyEvents takes in one call.
    DIPROPDWORD buffer = {{sizeof buffer, sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 64};
    if (FAILED(input.di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr)) ||
        FAILED(input.di->CreateDevice(GUID_SysMouse, &mouse, nullptr)))
      return;
    keyboard->SetDataFormat(&keyFormat.format);
    keyboard->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    o.Hex("keys.cooperative", static_cast<unsigned long>(
                                  keyboard->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)));
    // Then read in the background: other programs' windows may take the focus on a shared
    // display while the keys are sent.
    keyboard->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    o.Hex("keys.acquire", static_cast<unsigned long>(keyboard->Acquire()));
    mouse->SetDataFormat(&mouseFormat.format);
    mouse->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    o.Hex("mouse.cooperative",
          static_cast<unsigned long>(mouse->SetCooperativeLevel(window, DISCL_EXCLUSIVE | DISCL_FOREGROUND)));
    mouse->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    o.Hex("mouse.acquire", static_cast<unsigned long>(mouse->Acquire()));
    Settle();
    // Drops what came in during the setup, so the first list holds only the keys sent below.
    KeyEvents();

    // A plain key, its state and its events.
    Key(0x11, true);
    Settle();
    o.Put("keys.w.state", KeyState());
    Key(0x11, false);
    Settle();
    o.Put("keys.w.events", KeyEvents());

    // Hotkeys: held together, then pressed again between other keys.
    for (WORD k : {0xB7, 0x43, 0x1A}) Key(k, true);
    Settle();
    // Codes are listed in rising order, so the three keys read 0x1a,0x43,0xb7 whatever order they
    // went down in.
    o.Put("keys.hotkeys.state", KeyState());
    for (WORD k : {0xB7, 0x43, 0x1A}) Key(k, false);
    Tap(0xB7);
    Tap(0x11);
    Tap(0x2B);
    Settle();
    o.Put("keys.hotkeys.events", KeyEvents());

    // Enter held when a movie starts stays hidden until released; the mouse button too.
    RECT r;
    GetWindowRect(window, &r);
    // A mouse click goes to the window under the cursor, so the cursor is put in the middle of
    // this one first.
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    Key(0x1C, true);
    Button(true);
    Settle();
    o.Put("keys.held.before", KeyState() + " " + MouseButton());
    Movie();
    // Both are still physically down here, as nothing has released them since the read before the
    // movie.
    o.Put("keys.held.movie", KeyState() + " " + MouseButton());
    Key(0x1C, false);
    Button(false);
    Settle();
    o.Put("keys.held.released", KeyState() + " " + MouseButton());
    // A fresh press after the release, to show that the hiding ended with it.
    Key(0x1C, true);
    Button(true);
    Settle();
    o.Put("keys.held.again", KeyState() + " " + MouseButton());
    // The input is system-wide, so key and button are released before leaving; otherwise they
    // would stay down for whatever runs next.
    Key(0x1C, false);
    Button(false);
    Settle();
    KeyEvents();
    keyboard->Unacquire();
    mouse->Unacquire();
  }

  ~Keys() {
    if (keyboard) keyboard->Release();
    if (mouse) mouse->Release();
  }
};

// Used when the caller has no window; Settle lets its first messages through before it is used.
HWND OwnWindow() {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"QuennetStandInInput";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Quennet", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640, 480,
                                nullptr, nullptr, wc.hInstance, nullptr);
  Settle();
  return window;
}

}  // namespace

// Loads one font for another scene. Returns null without a device or when the description lacks
// one of its eight numbers; otherwise the font is to be given back through PlayReleaseFont, which
// relies on the releaser address set here.
uint8_t* PlayLoadFont(const InputPlay& play, IDirect3DDevice8* device, const char* description) {
  Out o{play};
  FontSpec s{};
  if (!device || std::sscanf(description, "%d %d %d %d %d %d %d %d", &s.texW, &s.texH, &s.usedW, &s.usedH, &s.capital,
                             &s.reference, &s.baseline, &s.white) != 8)
    return nullptr;
  g_fonts.device = device;
  o.p.report->fontBuilder = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&BuildFont));
  o.p.report->fontReleaser = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&ReleaseFont));
  return reinterpret_cast<uint8_t*(__cdecl*)(const FontSpec*)>(static_cast<uintptr_t>(o.At(kStandInFontLoad)))(&s);
}

void PlayReleaseFont(const InputPlay& play, uint8_t* font) {
  Out o{play};
  if (font) reinterpret_cast<void(__cdecl*)(void*)>(static_cast<uintptr_t>(o.At(kStandInFontRelease)))(font);
}

void PlayInput(const InputPlay& play, IDirect3DDevice8* device, HWND window) {
  Out o{play};
  GameTexts texts{o};
  bool hints = o.Int(L"Hints", 0) != 0;
  // Comes before Pads is made, because these are the hints for the time before a controller is
  // opened.
  if (hints) texts.Put("before"), texts.PutLongPair();
  if (o.Int(L"Pad", 0)) {
    // Lives to the end of this block, so the pads and their DirectInput object are gone before the
    // keyboard scene makes its own.
    Pads pads{o};
    if (pads.Start()) {
      if (hints) texts.Put("pad");
      if (pads.sdl.ok()) {
        // The order of the scenes matters. Cases and events use the first pad A, and after Replug
        // the name a stands for pad A2, which Rumbles then uses. BadFormat is last because player
        // 2's normal format is not put back.
        pads.Cases(L"PadCases", pads.a, 0);
        if (pads.device[1]) pads.Cases(L"Pad2Cases", pads.b, 1);
        if (o.Int(L"PadEvents", 0)) pads.PadEvents();
        if (o.Int(L"Pointer", 0)) pads.Pointer();
        if (o.Int(L"Replug", 0)) pads.Replug();
        if (o.Int(L"Rumble", 0)) pads.Rumbles();
        if (hints) texts.Put("replugged");
        if (o.Int(L"BadFormat", 0) && pads.device[1]) pads.BadFormat();
      }
      // Inside the pad's block, so the controller is still open when the hint texts are asked for
      // with pictures.
      PlayFonts(o, device, hints ? &texts : nullptr);
    }
  } else {
    PlayFonts(o, device, nullptr);
  }
  if (o.Int(L"Keys", 0)) {
    if (!window) window = OwnWindow();
    // SendInput's keys go to the window in the foreground, so this one is brought there before any
    // is sent.
    SetForegroundWindow(window);
    Settle();
    Keys keys{o, window};
    keys.Play();
  }
}
