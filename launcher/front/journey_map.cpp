// The journey map: a parchment made once per copy of the third game (with two of its own pictures
// blended in when they can be read), then the coast, mountains, forests, river, labels, compass,
// the road and the places drawn over it every frame.
#include <windows.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/game_data.h"
#include "fix/game_art.h"
#include "fix/game_art_decode.h"
#include "front/front.h"
#include "front/journey.h"
#include "front/journey_map.h"
#include "front/journey_records.h"
#include "front/journey_tables.h"
#include "front/journey_tabs.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "shell/identify.h"
#include "shell/console_out.h"
#include "shell/launcher_main.h"
#include "shell/state.h"
#include "ui/effects.h"
#include "ui/fonts.h"

namespace {

// Draws the journey map page from one cached background texture and a set of decorations that are
// laid over it again on each draw. DrawJourneyMap finds the third game's copy, has MakeBackground
// build the texture when there is none or the copy has changed, then draws coast, mountains,
// forests, river, labels, compass, road and places in that order, later ones on top. The variables
// here carry the texture, the location it was made from and the art result between draws. Fixed
// tables give positions as fractions of the map, so the drawing follows whatever size
// PlaceJourneyMap returns.
SDL_Renderer* g_renderer = nullptr;
// Location the current texture was made from. An empty location is a valid key (no copy of the
// game), so the start value is a text that differs from it.
std::string g_sourceKey = "-";
SDL_Texture* g_texture = nullptr;
// True when the last MakeBackground got at least one of the two pictures; one is enough. It
// decides what Covered hides, the value of MapCardsShown and whether the invitation is shown.
bool g_artDrawn = false;
int g_artPictures = 0;
// The map's place and the size of its decorations, logged whenever they change.
std::string g_loggedMap;

// A position as fractions of the map's width and height, from the top left corner. On a map of
// 1000 x 600 pixels {0.5, 0.93} lands at 500, 558.
struct Point {
  float x, y;
};
const Point kCoast[12] = {{0.07f, 0},    {0.04f, 0.1f},  {0.07f, 0.22f}, {0.05f, 0.34f}, {0.09f, 0.46f}, {0.13f, 0.58f},
                          {0.17f, 0.7f}, {0.25f, 0.82f}, {0.36f, 0.9f},  {0.5f, 0.93f},  {0.6f, 0.97f},  {0.64f, 1}};
// Nine points make eight stretches; the river loop in DrawJourneyMap has that count written out,
// so a point added here must be matched there.
const Point kRiver[9] = {{0.56f, 0},     {0.57f, 0.14f}, {0.585f, 0.3f}, {0.635f, 0.48f}, {0.67f, 0.6f},
                         {0.72f, 0.7f},  {0.745f, 0.79f}, {0.725f, 0.9f}, {0.66f, 0.985f}};
// Arguments of one DrawRoughBand call: two end points as map fractions, a count and a size. The
// size is not scaled here; the canvas passed along carries the scale.
struct Range {
  float x0, y0, x1, y1;
  int count;
  float size;
};
const Range kRanges[7] = {{0.455f, 0.03f, 0.475f, 0.3f, 9, 19}, {0.485f, 0.06f, 0.5f, 0.29f, 7, 15},
                          {0.4f, 0.36f, 0.36f, 0.62f, 9, 15},   {0.3f, 0.78f, 0.7f, 0.8f, 18, 14},
                          {0.29f, 0.04f, 0.36f, 0.08f, 4, 11},  {0.78f, 0.56f, 0.98f, 0.555f, 10, 14},
                          {0.835f, 0.6f, 0.845f, 0.95f, 10, 14}};
struct Forest {
  float cx, cy, rx, ry;
  int trees;
};
const Forest kForests[4] = {{0.165f, 0.27f, 0.025f, 0.035f, 14}, {0.7f, 0.15f, 0.06f, 0.13f, 60},
                            {0.5f, 0.53f, 0.035f, 0.05f, 22},    {0.53f, 0.41f, 0.025f, 0.035f, 12}};

// The inks are partly transparent, so the parchment's shading shows through the lines.
const ImU32 kInk = IM_COL32(52, 33, 18, 215);
const ImU32 kFaintInk = IM_COL32(52, 33, 18, 120);
const ImVec4 kMuted(168 / 255.f, 152 / 255.f, 124 / 255.f, 1);
const ImVec4 kGold(232 / 255.f, 196 / 255.f, 112 / 255.f, 1);
const ImVec4 kGreen(150 / 255.f, 190 / 255.f, 110 / 255.f, 1);

// Shown under the map while neither of the third game's map pictures could be read.
const char* const kInvitation = "Add Saldris to your games and its own map of the world is drawn in here.";

// An unknown tag comes back as the caller's own pointer, so the result may live no longer than the
// argument.
const char* ShortGameName(const char* tag) {
  const std::string t = tag;
  if (t == "belmark") return "Belmark";
  if (t == "saldris") return "Saldris";
  if (t == "quennet") return "Quennet";
  if (t == "olvorn") return "Olvorn";
  return tag;
}

// The environment variable wins over the games list. Otherwise the first Xbox copy on tile 1 is
// taken, in list order; other kinds on that tile are passed over, and an empty result means there
// is no copy to read.
std::string MapLocation(const LauncherState& state) {
  if (const char* over = std::getenv("LANTHORN_MAP_SALDRIS")) return over;
  for (int index : GamesForTile(state, 1)) {
    const GameEntry& g = state.games[static_cast<size_t>(index)];
    if (g.kind == kKindSaldrisXbox) return g.location;
  }
  return "";
}

// The map's pictures from the third game's UI\mainmenu.BFF in a folder or a disc image.
std::vector<MapArtPicture> LoadMapArt(const std::string& location) {
  std::vector<MapArtPicture> art;
  if (location.empty()) return art;
  const DWORD attributes = GetFileAttributesA(location.c_str());
  // Only an existing path that is not a folder counts as a disc image. Anything else, a path that
  // cannot be queried included, is treated as a folder and the archive's path is built from it.
  const bool image = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  uint64_t fileOffset = 0;
  uint32_t size = 0;
  if (image && !FindFileInDiscImage(location, "UI\\mainmenu.BFF", &fileOffset, &size)) return art;
  for (int i = 0; i < 2; ++i) {
    // The table's offsets count from the start of the archive. In a disc image the archive itself
    // starts at fileOffset, so the two are added; in a folder the archive is its own file and the
    // offset is used as it stands.
    const std::string ref = image ? EmbeddedPictureRef("saldris", fileOffset + kJourneyMapArtOffsets[i], location)
                                  : EmbeddedPictureRef("saldris", kJourneyMapArtOffsets[i], location + "\\UI\\mainmenu.BFF");
    unsigned char* pixels = nullptr;
    int width = 0, rows = 0;
    // A picture that cannot be read is skipped without giving up the other, so the result holds
    // none, one or two. The slot tells which one it is, since the position in the vector does not.
    if (!LoadBffArtPicture(ref, &pixels, &width, &rows) || !pixels) continue;
    MapArtPicture picture;
    picture.slot = i;
    picture.width = width;
    picture.height = rows;
    picture.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(rows) * 4);
    // The decoder hands over a buffer that this function must free; the picture keeps its own copy
    // of width x rows x 4 bytes.
    std::free(pixels);
    art.push_back(std::move(picture));
  }
  return art;
}

void MakeBackground(const std::string& location) {
  // The old texture goes first and the pointer is cleared, so a failure further down leaves no
  // dangling texture behind.
  if (g_texture) SDL_DestroyTexture(g_texture);
  g_texture = nullptr;
  const std::vector<MapArtPicture> art = LoadMapArt(location);
  g_artDrawn = !art.empty();
  g_artPictures = static_cast<int>(art.size());
  const std::vector<unsigned char> pixels = MakeJourneyMapPixels(art);
  g_texture = TextureFromRgba(g_renderer, pixels.data(), kJourneyMapWidth, kJourneyMapHeight);
  if (g_texture) {
    SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_BLEND);
    // The key is recorded only once a texture exists. After a failure g_texture stays null, and
    // that alone makes DrawJourneyMap try again on its next call.
    g_sourceKey = location;
  }
}

// Tells whether a map point lies under the game's own pictures. Without them nothing is covered,
// and river and region names are drawn everywhere.
bool Covered(float x, float y) { return g_artDrawn && HitsCardArea(x, y); }

void DrawDashes(ImDrawList* dl, ImVec2 a, ImVec2 b, float dash, ImU32 colour, float thick) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A zero length would divide by zero below, and a zero dash would never advance the loop.
  if (length <= 0 || dash <= 0) return;
  // Each step is one dash and a gap of the same length, and the last dash is cut at the end point.
  // With length 27 and dash 6 the dashes run 0-6, 12-18 and 24-27.
  for (float at = 0; at < length; at += 2 * dash) {
    const float end = std::min(at + dash, length);
    dl->AddLine(ImVec2(a.x + dx * at / length, a.y + dy * at / length),
                ImVec2(a.x + dx * end / length, a.y + dy * end / length), colour, thick);
  }
}

// The map's place, its art and the size of its decorations on standard error, each time one
// changes.
void LogMapPlace(float x, float y, float w, float h, int decorationVertices) {
  char line[200];
  std::snprintf(line, sizeof line,
                "Lanthorn: journey map at %.0f, %.0f, %.0f x %.0f with %d art picture(s): %d vertices of "
                "decorations\n",
                x, y, w, h, g_artPictures, decorationVertices);
  // The finished line is compared, so moves that vanish when rounded to whole pixels log nothing,
  // while a changed vertex count does, for example when a place gets its first completed level.
  if (g_loggedMap != line) {
    g_loggedMap = line;
    WriteStandardError(line);
  }
}

// The height the page keeps under the map before the window's gap: the spacing after the map and
// the invitation line, wrapped at the region's edge as it is drawn. The room is kept while the art
// is drawn as well, so that the map's place does not depend on the art.
float RoomUnderMap() {
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // Measured in the same font and wrapping as the invitation at the end of DrawJourneyMap; if the
  // two differ, the room kept no longer matches the text drawn.
  PushInterfaceFont(SmallFont);
  const float wrap = ImGui::CalcWrapWidthForPos(ImGui::GetCursorScreenPos(), 0);
  const float line = ImGui::CalcTextSize(kInvitation, nullptr, false, wrap).y;
  ImGui::PopFont();
  return spacing + line + spacing;
}

}  // namespace

// Until a renderer is set no texture is made, and the map is drawn on a plain brown rectangle.
void SetJourneyMapRenderer(SDL_Renderer* renderer) { g_renderer = renderer; }

void DrawJourneyMap(LauncherState& state) {
  const float u = InterfaceScale;
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(kMuted, "The road of the three games. Places glow when you've completed a level there, and the "
                             "road you've walked is marked in red; point at a place to see its levels.");
  ImGui::PopTextWrapPos();
  // The page ends with the journey window's gap, the 6 units PlaceJourneyMap leaves under the map;
  // what else goes under the map is taken off the area first. The page then fits its region: one
  // pixel more and a scroll bar would narrow the region and move the map after the first frame.
  static_assert(kJourneyPageGap == 6);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const MapPlacement place = PlaceJourneyMap(avail.x, avail.y - RoomUnderMap(), u);
  // Leaves before BeginChild, so no EndChild is owed.
  if (place.width < 1 || place.height < 1) return;
  if (place.shift > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + place.shift);

  const std::string location = MapLocation(state);
  // Loading and decoding happen only here, when the texture is absent or the location has changed;
  // other draws reuse the texture.
  if ((!g_texture || location != g_sourceKey) && g_renderer) MakeBackground(location);
  MapCardsShown = g_artDrawn;

  ImGui::BeginChild("##mapwin", ImVec2(place.width, place.height), ImGuiChildFlags_None,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  // Decoration sizes are written for a map 1000 pixels wide and multiplied by s. At a width of
  // 1500 the coast line is 1.6 x 1.5 = 2.4 pixels thick; at 500 it would be 0.8 and is raised to
  // 1.
  const float W = place.width, H = place.height, s = W / 1000;
  // The button reserves the map's area and supplies the hover state used for the places.
  // Everything after it goes straight to the draw list and adds no items to the layout.
  ImGui::InvisibleButton("##map", ImVec2(W, H));
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  auto at = [&](float x, float y) { return ImVec2(o.x + x * W, o.y + y * H); };
  if (g_texture) {
    dl->AddImage(ImTextureRef(reinterpret_cast<ImTextureID>(g_texture)), o, ImVec2(o.x + W, o.y + H));
  } else {
    dl->AddRectFilled(o, ImVec2(o.x + W, o.y + H), IM_COL32(116, 91, 54, 255), 6 * u);
  }
  // Taken after the background, so the logged number counts the decorations alone.
  const int verticesBefore = dl->VtxBuffer.Size;

  // Coast, with a fainter second line on its sea side.
  ImVec2 coast[12];
  for (int i = 0; i < 12; ++i) coast[i] = at(kCoast[i].x, kCoast[i].y);
  dl->AddPolyline(coast, 12, kInk, ImDrawFlags_None, std::max(1.0f, 1.6f * s));
  for (int i = 0; i < 11; ++i) {
    dl->AddLine(ImVec2(coast[i].x - 6 * s, coast[i].y), ImVec2(coast[i + 1].x - 6 * s, coast[i + 1].y), kFaintInk,
                std::max(1.0f, 0.8f * s));
  }
  for (int i = 0; i < 6; ++i) {
    const Point p{0.025f + 0.012f * static_cast<float>(i % 2), 0.55f + 0.07f * static_cast<float>(i)};
    // A wave is 20 * s wide, which is 0.02 of the map, so this tests its middle; waves whose
    // middle is not left of the edge are left out.
    if (!IsLeftOfMapEdge(p.x + 0.01f, p.y)) continue;
    const ImVec2 q = at(p.x, p.y);
    const float t = std::max(1.0f, s);
    dl->AddBezierQuadratic(q, ImVec2(q.x + 5 * s, q.y - 4 * s), ImVec2(q.x + 10 * s, q.y), kFaintInk, t);
    dl->AddBezierQuadratic(ImVec2(q.x + 10 * s, q.y), ImVec2(q.x + 15 * s, q.y - 4 * s), ImVec2(q.x + 20 * s, q.y),
                           kFaintInk, t);
  }
  const MapCanvas canvas{dl, s, o, W, H};
  for (const Range& r : kRanges) DrawRoughBand(canvas, r.x0, r.y0, r.x1, r.y1, r.count, r.size);
  {
    // A flat-topped mountain standing apart from the ranges: a shaded triangle, then both slopes
    // and the short top edge in ink. At s = 1 its base is 26 pixels wide and its top 6.5.
    const ImVec2 c = at(0.91f, 0.72f);
    const float V = 13 * s, bottom = c.y + 0.6f * V, top = c.y - 0.7f * V;
    dl->AddTriangleFilled(ImVec2(c.x - V, bottom), ImVec2(c.x - 0.25f * V, top), ImVec2(c.x + V, bottom),
                          IM_COL32(110, 50, 30, 150));
    dl->AddLine(ImVec2(c.x - V, bottom), ImVec2(c.x - 0.25f * V, top), kInk, 1.4f * s);
    dl->AddLine(ImVec2(c.x + 0.25f * V, top), ImVec2(c.x + V, bottom), kInk, 1.4f * s);
    dl->AddLine(ImVec2(c.x - 0.25f * V, top), ImVec2(c.x + 0.25f * V, top), kInk, 1.4f * s);
  }
  for (const Forest& f : kForests) DrawScatterEffect(canvas, f.cx, f.cy, f.rx, f.ry, f.trees);
  for (int i = 0; i < 8; ++i) {
    // Each stretch is cut into eight pieces, so that the river can stop close to the edge of a
    // picture and widen by stretch from 1.2 * s to about 2.1 * s.
    for (int j = 0; j < 8; ++j) {
      auto along = [&](float f) {
        return Point{kRiver[i].x + f * (kRiver[i + 1].x - kRiver[i].x), kRiver[i].y + f * (kRiver[i + 1].y - kRiver[i].y)};
      };
      const Point mid = along((static_cast<float>(j) + 0.5f) / 8);
      if (Covered(mid.x, mid.y)) continue;
      const Point a = along(static_cast<float>(j) / 8), b = along(static_cast<float>(j + 1) / 8);
      // The piece's running number drives the sideways wobble. A piece ends with the phase k + 1
      // that the next one starts with, also across stretches, so neighbouring pieces meet without
      // a gap.
      const float k = static_cast<float>(8 * i + j);
      ImVec2 pa = at(a.x, a.y), pb = at(b.x, b.y);
      pa.x += 1.5f * s * std::sin(1.7f * k);
      pb.x += 1.5f * s * std::sin(1.7f * (k + 1));
      dl->AddLine(pa, pb, IM_COL32(44, 52, 60, 200), s * (1.2f + 1.2f * static_cast<float>(i) / 9));
    }
  }
  ImFont* titleFont = TitleFont ? TitleFont : ImGui::GetFont();
  for (const MapRegion& r : kMapRegions) {
    if (Covered(r.x, r.y)) continue;
    std::string spaced;
    // Spreads the letters by a space after each one: "AB CD" becomes "A B  C D", with the wider
    // gap between words kept. It works byte by byte, so a name with multi-byte characters would be
    // torn apart.
    for (const char* c = r.name; *c; ++c) {
      spaced += *c;
      if (*c != ' ' && c[1]) spaced += ' ';
    }
    const float size = r.size * s;
    const ImVec2 extent = titleFont->CalcTextSizeA(size, FLT_MAX, 0, spaced.c_str());
    const ImVec2 c = at(r.x, r.y);
    dl->AddText(titleFont, size, ImVec2(c.x - extent.x / 2, c.y - extent.y / 2), IM_COL32(70, 42, 22, 150),
                spaced.c_str());
  }
  {
    const ImVec2 c = at(0.055f, 0.88f);
    const float R = 22 * s, r = 0.22f * R, t = std::max(1.0f, s);
    for (int k = 0; k < 4; ++k) {
      const float theta = static_cast<float>(k) * 1.5708f;
      const float cs = std::cos(theta), sn = std::sin(theta);
      const ImVec2 tip(c.x + R * cs, c.y + R * sn);
      const ImVec2 sp(c.x - r * sn, c.y + r * cs), sm(c.x + r * sn, c.y - r * cs);
      // Each compass point has one filled half and one outlined half. Screen y grows downwards, so
      // k = 3, at 270 degrees, points up: that is north, in red under the letter N.
      dl->AddTriangleFilled(tip, sp, c, k == 3 ? IM_COL32(140, 40, 28, 220) : kInk);
      dl->AddTriangle(tip, sm, c, kInk, t);
    }
    dl->AddCircle(c, 0.45f * R, kInk, 24, t);
    const float size = 12 * s;
    const ImVec2 extent = titleFont->CalcTextSizeA(size, FLT_MAX, 0, "N");
    dl->AddText(titleFont, size, ImVec2(c.x - extent.x / 2, c.y - R - extent.y), kInk, "N");
  }

  // The road: consecutive road rows at different places, walked when both are completed.
  int lastPlace = -1;
  bool lastDone = false;
  for (const JourneyLevel& level : kJourneyLevels) {
    if (!level.road) continue;
    const bool done = IsLevelCompleted(state, level.gameTag, level.levelId);
    // A row at the same place draws no dashes but still replaces lastDone. With rows A1, A2, B1
    // the leg from A to B therefore depends on A2 and B1, not on A1. Rows off the road are skipped
    // and do not break the chain.
    if (lastPlace >= 0 && level.place != lastPlace) {
      const MapPlace& a = kMapPlaces[lastPlace];
      const MapPlace& b = kMapPlaces[level.place];
      const bool walked = lastDone && done;
      DrawDashes(dl, at(a.x, a.y), at(b.x, b.y), walked ? 6 * s : 4 * s,
                 walked ? IM_COL32(150, 28, 20, 235) : IM_COL32(60, 40, 24, 130), walked ? 2.4f * s : 1.4f * s);
    }
    lastPlace = level.place;
    lastDone = done;
  }

  int hoveredPlace = -1;
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  ImFont* bodyFont = BodyFont ? BodyFont : ImGui::GetFont();
  for (int i = 0; i < static_cast<int>(kMapPlaceCount); ++i) {
    const MapPlace& p = kMapPlaces[i];
    int n = 0, c = 0;
    for (const JourneyLevel& level : kJourneyLevels) {
      if (level.place != i) continue;
      ++n;
      c += IsLevelCompleted(state, level.gameTag, level.levelId) ? 1 : 0;
    }
    const float r5 = 5.5f * s;
    const ImVec2 q = at(p.x, p.y);
    // n counts the place's levels and c the completed ones. None gives a small plain dot, some an
    // orange one with a weak glow, all a red one with a stronger glow. A place without levels has
    // c = 0 and so stays plain.
    if (c == 0) {
      dl->AddCircleFilled(q, 0.8f * r5, IM_COL32(150, 122, 80, 200));
      dl->AddCircle(q, 0.8f * r5, kInk, 0, 1.3f * s);
    } else {
      const bool all = c == n;
      dl->AddCircleFilled(q, 2.6f * r5, all ? IM_COL32(255, 214, 120, 70) : IM_COL32(255, 214, 120, 40));
      dl->AddCircleFilled(q, r5, all ? IM_COL32(170, 30, 22, 255) : IM_COL32(190, 120, 40, 255));
      dl->AddCircle(q, r5, IM_COL32(240, 200, 110, 255), 0, 1.4f * s);
    }
    // Names shrink with the map only down to 13 interface units: at u = 1 and a map width of 800,
    // 15.5 * s would be 12.4, so 13 is used.
    const float size = std::max(15.5f * s, 13 * u);
    const ImVec2 extent = bodyFont->CalcTextSizeA(size, FLT_MAX, 0, p.name);
    const ImVec2 textAt(q.x - extent.x / 2, p.labelAbove ? q.y - r5 - 2 * s - extent.y : q.y + r5 + 2 * s);
    // Eight copies, one pixel off in each direction, form a pale outline that keeps the name
    // readable over lines and art.
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (dx || dy) dl->AddText(bodyFont, size, ImVec2(textAt.x + dx, textAt.y + dy), IM_COL32(140, 112, 70, 170), p.name);
      }
    }
    dl->AddText(bodyFont, size, textAt, c > 0 ? IM_COL32(40, 22, 10, 255) : IM_COL32(60, 42, 26, 200), p.name);
    const float mx = mouse.x - q.x, my = mouse.y - q.y;
    // Compares squared distances, so the reach is three times r5, or 16.5 pixels at s = 1. Where
    // two places overlap the later one in the table wins.
    if (hovered && mx * mx + my * my < 9 * r5 * r5) hoveredPlace = i;
  }
  if (g_texture) LogMapPlace(o.x, o.y, W, H, dl->VtxBuffer.Size - verticesBefore);
  ImGui::EndChild();

  if (hoveredPlace >= 0) {
    ImGui::BeginTooltip();
    ImGui::TextColored(kGold, "%s", kMapPlaces[hoveredPlace].name);
    for (const JourneyLevel& level : kJourneyLevels) {
      if (level.place != hoveredPlace) continue;
      const bool done = IsLevelCompleted(state, level.gameTag, level.levelId);
      // The sign repeats what the colour says, so completion can be read without telling the
      // colours apart.
      ImGui::TextColored(done ? kGreen : kMuted, "%s", done ? "+" : "-");
      ImGui::SameLine();
      ImGui::Text("%s  (%s)", level.name, ShortGameName(level.gameTag));
    }
    ImGui::EndTooltip();
  }
  if (!g_artDrawn) {
    PushInterfaceFont(SmallFont);
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(kMuted, "%s", kInvitation);
    ImGui::PopTextWrapPos();
    ImGui::PopFont();
  }
}
