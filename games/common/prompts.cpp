// The button prompts the games share, their Windows half: the family of the player's pad and
// keyboard, the embedded pictures decoded, and the key cap's label drawn with GDI.
#include "common/prompts.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "app/app.h"
#include "input/keys.h"
#include "input/pad.h"

namespace games::prompts {

// Feeds the live settings and the state of port 0 to the family rule, and finds and decodes the
// embedded picture for a family and button. KeyCap takes a label, such as KeyLabel gives, and
// draws it with GDI in white on a black bitmap, with the font reduced until the text fits. Shade
// then turns that bitmap into the finished key. The GDI objects live for one call only.
int Choose(int setting) {
  if (setting != kAuto) return setting;
  const app::Settings& s = app::Get();
  const bool keyboard = s.keyboard.enabled && s.keyboard.player == 1;
  return Choose(setting, keyboard, input::Raw(0).connected, input::Style(0));
}

const Picture* Find(const char* family, const char* button) {
  if (!family || !button) return nullptr;
  for (const Picture& p : kPromptPictures)
    if (std::strcmp(p.family, family) == 0 && std::strcmp(p.button, button) == 0) return &p;
  return nullptr;
}

bool Decode(int family, const char* button, gpu::pack::Image& out) {
  const Picture* p = Find(FamilyName(family), button);
  // Find gives null for the families without a name, so Xbox and keyboard end here with false.
  if (!p || !gpu::pack::DecodePng(p->bytes, p->size, out)) return false;
  return out.width && out.height && !out.levels.empty() && !out.levels[0].empty();
}

// --- The key cap -----------------------------------------------------------------------------------

std::string KeyLabel(keys::Action action) {
  const std::string first = keys::FirstKey(action);
  if (first.empty()) return {};
  const char* s = keys::ShortName(first.c_str());
  // A key without a short name is shown under its full one.
  return s ? s : first;
}

bool KeyCap(const std::string& label, const KeyCapShape& shape, gpu::pack::Image& out, int* height_used,
            int* width_used) {
  if (label.empty()) return false;
  const int side = shape.side;
  std::wstring wide(label.begin(), label.end());
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = side;
  info.bmiHeader.biHeight = -side;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    DeleteDC(dc);
    return false;
  }
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  // The text is drawn with a transparent background, so what it leaves untouched must already be
  // black: Shade reads brightness as the label's coverage.
  std::memset(bits, 0, size_t{side} * side * 4);
  auto make_font = [](int n) {
    // A negative height asks for the character height, without the internal leading of the cell.
    return CreateFontW(-n, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
  };
  int n = StartHeight(shape, label.size());
  HFONT font = make_font(n);
  HGDIOBJ old_font = font ? SelectObject(dc, font) : nullptr;
  SIZE extent = {};
  bool ok = font && GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  // Steps of 2 can end below 12: a start of 79 goes down to 13 and then to 11.
  while (ok && extent.cx >= shape.shrink_from && n > 12) {
    n -= 2;
    HFONT smaller = make_font(n);
    if (!smaller) {
      ok = false;
      break;
    }
    // The new font is selected first, as a font must not be deleted while a device context holds
    // it.
    SelectObject(dc, smaller);
    DeleteObject(font);
    font = smaller;
    ok = GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  }
  if (ok) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    const int x = static_cast<int>(shape.text_box - extent.cx) / 2;
    const int y = static_cast<int>(shape.text_box - extent.cy) / 2 - 1;
    ok = TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
    // GDI may batch its drawing; the flush finishes it before the bitmap's memory is read
    // directly.
    GdiFlush();
  }
  // `out` is replaced only here, so a failure leaves the caller's picture as it was.
  if (ok) {
    out = {};
    out.width = out.height = side;
    out.format = gpu::pack::kRgba8;
    out.levels.assign(1, std::vector<uint8_t>(size_t{side} * side * 4));
    Shade(shape, static_cast<const uint8_t*>(bits), out.levels[0].data());
    if (height_used) *height_used = n;
    if (width_used) *width_used = extent.cx;
  }
  // The old objects go back in before the font and bitmap are deleted, and the context goes last.
  if (old_font) SelectObject(dc, old_font);
  if (font) DeleteObject(font);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return ok;
}

}  // namespace games::prompts
