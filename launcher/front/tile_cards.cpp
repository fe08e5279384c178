// The front screen's cards in perspective (picture, edge, reflection, title plate, the invitation
// to add a copy) and the page transition drawn over the window.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "front/front.h"
#include "front/front_rules.h"
#include "imgui.h"
#include "shell/state.h"
#include "ui/effects.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

const char* const kTileTitles[4] = {"Belmark", "Saldris", "Quennet", "Olvorn"};

// Turns a point of the card about its vertical middle line and projects it. `c` and `s` are the
// turn's cosine and sine, `f` the viewer's distance. With f = 320, s = 0.5 and x = 40 the point
// lies 20 deeper and shrinks by 320 / 340. `f` must stay well above the card's half width, or the
// divisor could reach zero.
struct CardView {
  float cx, cy, c, s, f;
  ImVec2 At(float x, float y, float z = 0) const {
    const float k = f / (f + x * s + z * c);
    return ImVec2(cx + k * (x * c - z * s), cy + k * y);
  }
};

ImTextureID Id(SDL_Texture* t) { return reinterpret_cast<ImTextureID>(t); }

}  // namespace

// Translates before wrapping, since the line breaks depend on the translated words. Returns the y
// below the last line, so that calls can be stacked.
float DrawCentredWrappedText(ImDrawList* dl, ImFont* font, unsigned colour, float size, float cx, float top,
                             float width, const char* text) {
  const std::string translated = Translate(text);
  std::vector<std::string> words;
  size_t at = 0;
  while (at <= translated.size()) {
    size_t blank = translated.find(' ', at);
    if (blank == std::string::npos) blank = translated.size();
    // Skips the empty pieces between repeated spaces.
    if (blank > at) words.push_back(translated.substr(at, blank - at));
    at = blank + 1;
  }
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& w : words) {
    std::string candidate = line.empty() ? w : line + " " + w;
    // A word wider than `width` gets a line of its own and sticks out; words are never split.
    if (!line.empty() && font->CalcTextSizeA(size, FLT_MAX, 0, candidate.c_str()).x > width) {
      lines.push_back(line);
      line = w;
    } else {
      line = candidate;
    }
  }
  if (!line.empty()) lines.push_back(line);
  // Black with 80 % of the text's own opacity, so the shadow fades together with the text: 200
  // becomes 160.
  const ImU32 shadow = static_cast<ImU32>(((colour >> 24) & 0xFF) * 0.8f) << 24;
  float y = top;
  for (const std::string& l : lines) {
    const float w = font->CalcTextSizeA(size, FLT_MAX, 0, l.c_str()).x;
    dl->AddText(font, size, ImVec2(cx - w / 2 + 1, y + 1.5f), shadow, l.c_str());
    dl->AddText(font, size, ImVec2(cx - w / 2, y), colour, l.c_str());
    y += 1.12f * size;
  }
  return y;
}

// Draws from back to front: reflection, edge, face, picture, plate, text, then the hover tint.
// `rect` is output only and receives the box around the card on screen.
void DrawGameTile(float rect[4], ImDrawList* dl, const LauncherState& state, int tile, float a, float cx, float cy,
                  float b, bool hovered) {
  const bool hasGames = TileHasGames(state, tile);
  const CardPlacement pl = PlaceCard(a, hasGames);
  const float m = std::fabs(a);
  const float br = pl.brightness, op = pl.opacity;
  const TileArtPicture* box = TileArt(state, tile);
  const float aspect = box ? CardAspect(box->width, box->height) : 0.7f;
  // `v` is the card's height and `w` its width, `hw` and `hh` are their halves, and `d` is the
  // thickness. Nearly all sizes below are shares of `v`, so they scale with the card.
  const float v = b * pl.scale, w = v * aspect, hw = w / 2, hh = v / 2, d = 0.05f * v;
  // A smaller card sinks a little: with b = 500 and a scale of 0.8 its centre moves down by 18.
  // The viewer's distance follows `b`, not the scaled height, so it is the same for each card of a
  // row drawn with one `b`.
  const CardView view{cx, cy + b * (1 - pl.scale) * 0.18f, std::cos(pl.turn), std::sin(pl.turn), 3.2f * b};
  const Perspective p{view.cx, view.cy, view.c, view.s, view.f};
  const bool pcLook = tile == 2 && TileBoxArtStatus(2) == 1 && TileGameOfKind(state, 2, kKindQuennetXbox) < 0;
  // The height of the green strip along the top, 0 for a card with box art or the dark look; the
  // tests on `g` below rely on that.
  const float g = !box && !pcLook ? 0.085f * v : 0;
  const float in = box ? 0 : 0.012f * v;
  // The area for the picture and plate: the whole face with box art, otherwise inside a thin
  // margin and below the strip.
  const float il = -hw + in, ir = hw - in, it = -hh + g + in, ib = hh - in;
  const TileArtPicture* picture = box ? box : TileGameArt(tile);
  ImVec2 uv0(0, 0), uv1(1, 1);
  // Box art is shown whole; the other picture is cropped to fill its area.
  if (!box && picture) CoverFitUv(picture->width, picture->height, ir - il, ib - it, &uv0, &uv1);
  const int grey = static_cast<int>(255 * br);

  // The reflection under the card.
  if (picture && op > 0.05f) {
    const float top = hh + 0.012f * v, bottom = top + 0.06f * v;
    // Takes as much of the picture as keeps its scale: with box art 400 high the strip is 24 high
    // and shows the last 0.06 of the texture. The coordinates run upwards from the bottom, which
    // mirrors it. The lower limit of 1 avoids dividing by zero.
    const float span = 0.06f * v * (uv1.y - uv0.y) / std::max(ib - it, 1.0f);
    DrawPerspectiveStrip(dl, Id(picture->texture), p, il, top, ir, bottom, uv0.x, uv1.y, uv1.x, uv1.y - span,
                         ScaledColour(255, 255, 255, 0.8f * br, op * 0.22f), ScaledColour(grey, grey, grey, 1, 0));
  }
  // The edge, turned towards the viewer.
  if (std::fabs(pl.turn) > 0.02f) {
    // With a positive turn the left side is nearer to the viewer, so its edge is the visible one;
    // otherwise it is the right.
    const float x = pl.turn > 0 ? -hw : hw;
    const ImVec2 q[4] = {view.At(x, -hh, 0), view.At(x, -hh, d), view.At(x, hh, d), view.At(x, hh, 0)};
    if (box) {
      // Both corners of each end share one column near the matching side of the art, so its
      // colours are stretched across the edge.
      const float u = pl.turn > 0 ? 0.02f : 0.98f;
      dl->AddImageQuad(ImTextureRef(Id(box->texture)), q[0], q[1], q[2], q[3], ImVec2(u, 0), ImVec2(u, 0),
                       ImVec2(u, 1), ImVec2(u, 1), ScaledColour(255, 255, 255, 0.6f * br, op));
    } else {
      const ImU32 side = pcLook ? ScaledColour(22, 22, 24, 0.8f * br, op) : ScaledColour(30, 34, 28, 0.8f * br, op);
      dl->AddQuadFilled(q[0], q[1], q[2], q[3], side);
      if (g > 0) {
        dl->AddQuadFilled(view.At(x, -hh, 0), view.At(x, -hh, d), view.At(x, -hh + g, d), view.At(x, -hh + g, 0),
                          ScaledColour(70, 120, 30, 0.7f * br, op));
      }
    }
  }
  // The face.
  DrawPerspectiveQuad(dl, p, pcLook ? ScaledColour(14, 14, 16, br, op) : ScaledColour(18, 20, 17, br, op), -hw, -hh,
                      hw, hh);
  if (g > 0) {
    DrawPerspectiveQuad(dl, p, ScaledColour(96, 156, 38, br, op), -hw, -hh, hw, -hh + g);
    DrawPerspectiveQuad(dl, p, ScaledColour(60, 104, 22, br, op), -hw, -hh + 0.82f * g, hw, -hh + g);
  }
  if (box) {
    const ImU32 tint = ScaledColour(grey, grey, grey, 1, op);
    DrawPerspectiveStrip(dl, Id(box->texture), p, il, it, ir, ib, 0, 0, 1, 1, tint, tint);
  } else {
    DrawPerspectiveQuad(dl, p, ScaledColour(26, 22, 18, br, op), il, it, ir, ib);
    const float plateBottom = it + 0.28f * (ib - it);
    if (picture) {
      // The plate covers the top 28 % of the area, so the same share of the texture is skipped and
      // the picture isn't squeezed.
      const float tv = uv0.y + 0.28f * (uv1.y - uv0.y);
      DrawPerspectiveStrip(dl, Id(picture->texture), p, il, plateBottom, ir, ib, uv0.x, tv, uv1.x, uv1.y,
                           ScaledColour(255, 255, 255, 0.75f * br, op), ScaledColour(grey, grey, grey, 1, op));
    }
    // The dark title plate, fading out below the title.
    DrawPerspectiveQuad(dl, p, ScaledColour(12, 10, 8, 1, op * 0.95f), il, it, ir, plateBottom);
    {
      const ImVec2 a0 = view.At(il, plateBottom), a1 = view.At(ir, plateBottom);
      const float fadeBottom = it + 0.55f * (ib - it);
      const ImVec2 b1 = view.At(ir, fadeBottom), b0 = view.At(il, fadeBottom);
      const ImU32 top = ScaledColour(12, 10, 8, 1, op * 0.95f), clear = ScaledColour(12, 10, 8, 1, 0);
      const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
      // Written by hand because the fade needs its own colour at each corner. The four vertices
      // and six indices below must match this reservation.
      dl->PrimReserve(6, 4);
      // Read after the reservation, which can restart the index count, and before the vertices,
      // which advance it.
      const ImDrawIdx base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
      dl->PrimWriteVtx(a0, uv, top);
      dl->PrimWriteVtx(a1, uv, top);
      dl->PrimWriteVtx(b1, uv, clear);
      dl->PrimWriteVtx(b0, uv, clear);
      for (int k : {0, 1, 2, 0, 2, 3}) dl->PrimWriteIdx(static_cast<ImDrawIdx>(base + k));
    }
    const float textAlpha = op * pl.titleAlpha;
    if (textAlpha > 0.02f) {
      const ImVec2 tl = view.At(il, it), tr = view.At(ir, it);
      // The text itself is drawn flat. Its wrap width comes from the projected top edge, so it
      // narrows as the card turns.
      const float edge = std::hypot(tr.x - tl.x, tr.y - tl.y);
      const float mx = (tl.x + tr.x) / 2, my = (tl.y + tr.y) / 2;
      float y = DrawCentredWrappedText(dl, HeadingFont, ScaledColour(200, 170, 110, 1, textAlpha), 0.045f * v, mx,
                                       my + d, 0.86f * edge, "VARNHOLT");
      DrawCentredWrappedText(dl, TitleFont, ScaledColour(236, 206, 140, 1, textAlpha), 0.085f * v, mx, y + 0.012f * v,
                             0.86f * edge, kTileTitles[tile & 3]);
    }
    if (!hasGames) {
      // The invitation fades as the card moves away from a = 0: at 0.3 a quarter is left, at 0.4
      // nothing.
      const float alpha = std::max(0.0f, 1 - 2.5f * m);
      if (alpha > 0.02f) {
        const ImVec2 at = view.At(0, ib - 0.12f * v);
        float y = DrawCentredWrappedText(dl, BodyFont, ScaledColour(220, 200, 160, 1, alpha), 0.06f * v, at.x,
                                         at.y - d, w, "Add your copy");
        DrawCentredWrappedText(dl, SmallFont, ScaledColour(168, 152, 124, 1, 230 * alpha / 255), 0.045f * v, at.x,
                               y + 0.03f * v, 0.9f * w, "or drop it here");
      }
    }
  }
  if (hovered) {
    DrawPerspectiveQuad(dl, p, IM_COL32(255, 244, 220, static_cast<int>(18 * op)), il, it, ir, ib);
  }
  // A turned card is a trapezium, so the box needs the least and greatest of all four corners. The
  // edge and the reflection aren't counted.
  const ImVec2 corners[4] = {view.At(-hw, -hh), view.At(hw, -hh), view.At(hw, hh), view.At(-hw, hh)};
  rect[0] = rect[2] = corners[0].x;
  rect[1] = rect[3] = corners[0].y;
  for (const ImVec2& c : corners) {
    rect[0] = std::min(rect[0], c.x);
    rect[1] = std::min(rect[1], c.y);
    rect[2] = std::max(rect[2], c.x);
    rect[3] = std::max(rect[3], c.y);
  }
}

// Runs from the recorded start until its duration is over, then resets the start to -1, which
// means that no transition is running.
void DrawTileArt(LauncherState& state, float width, float height) {
  TileTransition& tr = TransitionRecord;
  if (tr.start < 0) return;
  const double t = (ImGui::GetTime() - tr.start) / TransitionDuration;
  if (t >= 1) {
    tr.start = -1;
    return;
  }
  const bool opening = tr.kind == 1;
  // At the midpoint the page changes: opening hides the front screen, returning shows it.
  if (t >= 0.5 && state.showFront == opening) state.showFront = !opening;
  const TransitionFrame f = TransitionAt(t, opening);
  // The foreground list lies above the windows, so the veil covers the change of page beneath it.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  dl->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + height),
                    IM_COL32(6, 8, 6, static_cast<int>(f.veil * 245)));
  const TileArtPicture* picture = TileArt(state, tr.tile);
  if (!picture) picture = TileGameArt(tr.tile);
  const float rw = tr.rect[2] - tr.rect[0], rh = tr.rect[3] - tr.rect[1];
  // The veil and the page change are already done, so a tile without a picture, or with a
  // rectangle under 4 pixels wide, still gets a plain fade.
  if (!picture || rw < 4) return;
  const float cx = (tr.rect[0] + tr.rect[2]) / 2, cy = (tr.rect[1] + tr.rect[3]) / 2;
  // Zooms about the centre of the tile's recorded rectangle, so the picture grows out of the
  // card's own place.
  const float zw = rw * f.zoom, zh = rh * f.zoom;
  ImVec2 uv0, uv1;
  CoverFitUv(picture->width, picture->height, zw, zh, &uv0, &uv1);
  dl->AddImage(ImTextureRef(Id(picture->texture)), ImVec2(cx - zw / 2, cy - zh / 2), ImVec2(cx + zw / 2, cy + zh / 2),
               uv0, uv1, IM_COL32(255, 255, 255, static_cast<int>(f.alpha * 255)));
}
