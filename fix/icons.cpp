/*
 * Two detours route each font the game loads or releases through IconsOnFontLoaded and
 * IconsOnFontFreed, which keep their state in g_icons. Loading reads the font's geometry, chooses
 * a size, lays out and draws the pictures, and only then links glyphs into the font's table.
 * IconsGlyphText later redraws fonts whose style differs and returns the one-character text. The
 * texture queries use a separate table that also holds fonts without pictures. Release handling
 * must run before the game's own release, because the linked glyphs belong to the process heap
 * block allocated here.
 */
#include "icons.h"

#include <windows.h>

#include <d3d8.h>

#include <cstring>

#include "fix.h"
#include "game.h"
#include "icons_logic.h"
#include "log.h"
#include "patch.h"
#include "x86_code.h"

namespace {

constexpr int kFontTable = 32;
constexpr int kIconFonts = 16;

// A glyph in the game's format: ten floats and the entry they belong to.
struct GameGlyph {
  float record[10];
  IconGlyphEntry* entry;
};
// One allocation holds both arrays, so the pointers from glyphs to entries stay inside the block
// and a single HeapFree releases everything.
struct GlyphBlock {
  GameGlyph glyph[kIconCount];
  IconGlyphEntry entry[kIconCount];
};

// Entered even when a font gets no pictures, so its texture is still recognised. A null font marks
// a free entry.
struct KnownFont {
  void* font;
  IDirect3DTexture8* texture;
  bool white;
  int usedHeight, textureHeight;
};

struct IconFontRecord {
  void* font;
  IDirect3DTexture8* texture;
  IconFont geometry;
  int size;
  IconPlace places[kIconCount];
  GlyphBlock* glyphs;
  int style;  // -1 none
};

struct Icons {
  bool ready = false;
  KnownFont fonts[kFontTable] = {};
  IconFontRecord records[kIconFonts] = {};
  int used = 0;  // records in use
  char text[kIconCount][2] = {};
};
Icons g_icons;

uint8_t* Bytes(void* font) { return static_cast<uint8_t*>(font); }
template <typename T>
T Field(void* font, uint32_t offset) {
  T v;
  std::memcpy(&v, Bytes(font) + offset, sizeof v);
  return v;
}
// Glyph pointers are four bytes each and indexed by character code, so code 16 lies 64 bytes into
// the table.
void** GlyphSlot(void* font, int code) { return reinterpret_cast<void**>(Bytes(font) + kFontGlyphs + 4 * code); }

// The texture's texels, locked; null (and nothing locked) when it is not the 16-bit texture of
// at least the font's size.
uint16_t* Lock(IDirect3DTexture8* texture, const IconFont& g, int* pitch, DWORD flags) {
  D3DSURFACE_DESC desc;
  if (!texture || FAILED(texture->GetLevelDesc(0, &desc)) || desc.Format != D3DFMT_A4R4G4B4 ||
      desc.Width < static_cast<UINT>(g.textureWidth) || desc.Height < static_cast<UINT>(g.textureHeight))
    return nullptr;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, flags))) return nullptr;
  // Pitch is in bytes and a texel takes two. A shorter row could not hold the texture's width, so
  // the lock is released before failing. On success the caller gets the pitch in texels and must
  // unlock.
  if (!locked.pBits || locked.Pitch < g.textureWidth * 2) {
    texture->UnlockRect(0);
    return nullptr;
  }
  *pitch = locked.Pitch / 2;
  return static_cast<uint16_t*>(locked.pBits);
}

// Drawing overwrites the same places each time. If the lock fails, the recorded style stays as it
// was, so the next IconsGlyphText call tries again.
bool Draw(IconFontRecord& r, int style) {
  int pitch = 0;
  uint16_t* texels = Lock(r.texture, r.geometry, &pitch, 0);
  if (!texels) return false;
  IconsDraw(texels, pitch, r.places, r.size, style);
  r.texture->UnlockRect(0);
  r.style = style;
  return true;
}

// Either key may be null and is then ignored, so empty table entries never match a null argument.
KnownFont* Known(const void* font, const void* texture) {
  for (KnownFont& k : g_icons.fonts)
    if ((font && k.font == font) || (texture && k.texture == texture)) return &k;
  return nullptr;
}

IconFontRecord* RecordOf(void* font) {
  for (IconFontRecord& r : g_icons.records)
    if (r.font && r.font == font) return &r;
  return nullptr;
}

// Puts the font's glyph pointers back as they were (null) and frees the fix's own glyphs.
void GiveUp(IconFontRecord& r, bool fontReadable = true) {
  if (r.glyphs) {
    // A slot is cleared only if it still points at this record's glyph. When the font's memory
    // cannot be read, the slots are left untouched and only the heap block is freed.
    for (int b = 0; b < kIconCount && fontReadable; ++b) {
      void** slot = GlyphSlot(r.font, kIconFirstCode + b);
      if (*slot == &r.glyphs->glyph[b]) *slot = nullptr;
    }
    HeapFree(GetProcessHeap(), 0, r.glyphs);
  }
  r = IconFontRecord();
  --g_icons.used;
}

bool ReadGeometry(void* font, IconFont* g) {
  g->usedWidth = Field<uint16_t>(font, kFontUsedWidth);
  g->usedHeight = Field<uint16_t>(font, kFontUsedHeight);
  g->textureWidth = static_cast<int>(Field<uint32_t>(font, kFontTextureWidth));
  g->textureHeight = static_cast<int>(Field<uint32_t>(font, kFontTextureHeight));
  // These limits keep later texel indexing inside the texture and the free-row count from going
  // negative.
  if (g->usedWidth <= 0 || g->usedHeight <= 0 || g->textureWidth <= 0 || g->textureHeight <= 0 ||
      g->usedWidth > g->textureWidth || g->usedHeight > g->textureHeight || g->textureWidth > 16384 ||
      g->textureHeight > 16384)
    return false;
  auto* metrics = Field<uint8_t*>(font, kFontMetrics);
  if (!metrics || !PatchIsReadable(metrics, kFontMetricsSize)) return false;
  const uint8_t* part = metrics + kFontMetricsPart;
  g->referenceSize = part[2];
  g->capital = part[3];
  g->baseline = part[10];
  std::memcpy(g->reference, part + 12, sizeof g->reference);
  // IconsGlyphFor divides by the reference size, so zero must be refused here.
  return g->referenceSize != 0 && g->capital != 0;
}

}  // namespace

void IconsInstall() {
  // Both sites are compared with the expected bytes before anything is allocated or written, so an
  // unknown game build stays untouched.
  if (!PatchMatches(kGameFontLoaded, kGameFontLoadedBytes, sizeof kGameFontLoadedBytes)) {
    LogPrint("icons: font loader not recognised; hints keep button names");
    return;
  }
  if (!PatchMatches(kGameFontFreed, kGameFontFreedBytes, sizeof kGameFontFreedBytes)) {
    LogPrint("icons: font release code not recognised; hints keep button names");
    return;
  }
  auto* loaded = static_cast<uint8_t*>(PatchAllocCode(32));
  auto* freed = static_cast<uint8_t*>(PatchAllocCode(32));
  bool built = loaded && freed;
  if (built) {
    // (a) The loader's own last steps up to its frame (the font is in eax then), the call, and
    // the rest of its end.
    X86Writer a(loaded, 32, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loaded)));
    // The jump written over the loader takes five bytes, so those five are replayed here first and
    // execution resumes just after them.
    a.Bytes(kGameFontLoadedBytes, 5);
    a.Bytes({0x60, 0x50});  // pushad; push eax
    a.Branch(kX86Call, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&IconsOnFontLoaded)));
    a.Bytes({0x58, 0x61});  // pop eax; popad
    a.Branch(kX86Jump, kGameFontLoaded + 5);
    // (b) Before the release runs: the call with its argument, then its first instructions.
    X86Writer b(freed, 32, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(freed)));
    // At entry the font argument is at esp+4. The pushad adds 32 bytes, which puts it at esp+36.
    // This works only before the release's own instructions move the stack.
    b.Bytes({0x60, 0xFF, 0x74, 0x24, 0x24});  // pushad; push [esp+36] (the font)
    b.Branch(kX86Call, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&IconsOnFontFreed)));
    b.Bytes({0x58, 0x61});  // pop eax; popad
    b.Bytes(kGameFontFreedBytes, sizeof kGameFontFreedBytes);
    b.Branch(kX86Jump, kGameFontFreed + 5);
    built = a.ok && b.ok;
  }
  if (built) {
    // The new code is flushed before any jump leads to it.
    FlushInstructionCache(GetCurrentProcess(), loaded, 32);
    FlushInstructionCache(GetCurrentProcess(), freed, 32);
    uint8_t toLoaded[5], toFreed[5];
    X86EncodeBranch(toLoaded, kX86Jump, static_cast<uint32_t>(kGameFontLoaded),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(loaded)));
    X86EncodeBranch(toFreed, kX86Jump, static_cast<uint32_t>(kGameFontFreed),
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(freed)));
    const PatchPiece pieces[2] = {{kGameFontLoaded, toLoaded, 5}, {kGameFontFreed, toFreed, 5}};
    built = PatchWriteAll(pieces, 2);
  }
  if (!built) {
    LogPrint("icons: font loader not recognised; hints keep button names");
    return;
  }
  g_icons.ready = true;
  LogPrint("icons: button pictures ready for on-screen hints");
}

bool IconsReady() { return g_icons.ready; }

// The attribute realigns the stack on entry, because 32-bit game code may call with only 4-byte
// alignment.
extern "C" __attribute__((force_align_arg_pointer)) void IconsOnFontLoaded(void* font) {
  if (!font || !PatchIsReadable(font, kFontObjectSize)) return;
  auto* texture = Field<IDirect3DTexture8*>(font, kFontTexture);
  KnownFont* known = Known(font, nullptr);
  if (!known)
    for (KnownFont& k : g_icons.fonts)
      if (!k.font) {
        known = &k;
        break;
      }
  // Stored before the geometry checks that can return early. The white flag stays false until the
  // letters are scanned at the end. With a full table the font is not recognised by texture, but
  // can still get pictures.
  if (known) *known = {font, texture, false, Field<uint16_t>(font, kFontUsedHeight),
                       static_cast<int>(Field<uint32_t>(font, kFontTextureHeight))};

  IconFont g;
  if (!ReadGeometry(font, &g)) return;
  IconFontRecord* r = RecordOf(font);
  // A glyph already present at codes 16 to 31 belongs to the font and is not replaced, unless it
  // is one this record linked earlier.
  for (int b = 0; b < kIconCount; ++b) {
    void* glyph = *GlyphSlot(font, kIconFirstCode + b);
    if (glyph && !(r && r->glyphs && glyph == &r->glyphs->glyph[b])) {
      LogPrint("icons: font %p already uses character %#x; left alone", font, kIconFirstCode + b);
      return;
    }
  }
  if (r) GiveUp(*r);  // loaded again in place: made anew
  for (IconFontRecord& free : g_icons.records)
    if (!free.font) {
      r = &free;
      break;
    }
  if (!r) {
    LogPrint("icons: too many fonts");
    return;
  }
  *r = IconFontRecord();
  // Setting the font claims the record, so each failure below must call GiveUp to release it.
  r->font = font;
  r->texture = texture;
  r->geometry = g;
  r->style = -1;
  ++g_icons.used;

  r->size = IconsSize(g.capital, g.textureHeight - g.usedHeight);
  if (!r->size) {
    LogPrint("icons: no room in font %p (%dx%d in %dx%d)", font, g.usedWidth, g.usedHeight, g.textureWidth,
             g.textureHeight);
    GiveUp(*r);
    return;
  }
  if (!IconsLayout(g, r->size, r->places)) {
    LogPrint("icons: font %p full", font);
    GiveUp(*r);
    return;
  }
  // The texels are drawn before the glyphs are linked, so no linked glyph can show an undrawn
  // area.
  if (!Draw(*r, 0)) {
    LogPrint("icons: could not draw into font %p", font);
    GiveUp(*r);
    return;
  }

  r->glyphs = static_cast<GlyphBlock*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(GlyphBlock)));
  if (!r->glyphs) {
    GiveUp(*r);
    return;
  }
  for (int b = 0; b < kIconCount; ++b) {
    IconGlyph glyph = IconsGlyphFor(g, r->places[b], r->size, b);
    r->glyphs->entry[b] = glyph.entry;
    std::memcpy(r->glyphs->glyph[b].record, glyph.record, sizeof glyph.record);
    r->glyphs->glyph[b].entry = &r->glyphs->entry[b];
    *GlyphSlot(font, kIconFirstCode + b) = &r->glyphs->glyph[b];
  }

  bool white = false;
  int pitch = 0;
  // Only the font's used area is scanned. The pictures begin below it, so their colours cannot
  // affect the result.
  if (const uint16_t* texels = Lock(texture, g, &pitch, D3DLOCK_READONLY)) {
    white = IconsWhiteLetters(texels, pitch, g.usedWidth, g.usedHeight);
    texture->UnlockRect(0);
  }
  if (known) known->white = white;
  LogPrint("icons: font %p (%dx%d, capital %dpx): %d px icons, letters %s", font, g.usedWidth, g.usedHeight, g.capital,
           r->size, white ? "white" : "coloured");
}

extern "C" __attribute__((force_align_arg_pointer)) void IconsOnFontFreed(void* font) {
  if (!font) return;
  // Clearing the entry stops a later texture at the same address from being taken for this font's.
  if (KnownFont* known = Known(font, nullptr)) *known = KnownFont();
  IconFontRecord* r = RecordOf(font);
  if (!r) return;
  // The game's release frees every glyph it finds: the fix's own are taken back first.
  GiveUp(*r, PatchIsReadable(font, kFontObjectSize));
  if (g_settings.logDetailed) LogPrint("icons: font %p freed", font);
}

const char* IconsGlyphText(int physical, int style) {
  if (!g_icons.ready || physical < 0 || physical >= kIconCount || style < 0 || style >= kIconStyles) return nullptr;
  bool any = false;
  for (IconFontRecord& r : g_icons.records) {
    if (!r.font || !r.glyphs) continue;
    any = true;
    if (r.style != style) Draw(r, style);
  }
  if (!any) return nullptr;
  // Each button has its own buffer, so texts for different buttons can be held together. Button 3
  // gives character 19 and a terminator; codes start at 16, so no button's character is itself a
  // terminator.
  g_icons.text[physical][0] = static_cast<char>(kIconFirstCode + physical);
  g_icons.text[physical][1] = 0;
  return g_icons.text[physical];
}

int IconsIsFontTexture(const void* texture) { return texture && Known(nullptr, texture) ? 1 : 0; }

int IconsLettersWhite(const void* texture) {
  const KnownFont* k = texture ? Known(nullptr, texture) : nullptr;
  return k && k->white ? 1 : 0;
}

float IconsIconRowV(const void* texture) {
  const KnownFont* k = texture ? Known(nullptr, texture) : nullptr;
  if (!k || k->textureHeight <= 0) return 0.0f;
  // The half texel hits the centre of the blank row between letters and pictures. With 200 of 256
  // rows used this gives 200.5 / 256, about 0.783, while pictures start at 201 / 256, about 0.785.
  return (k->usedHeight + 0.5f) / static_cast<float>(k->textureHeight);
}
