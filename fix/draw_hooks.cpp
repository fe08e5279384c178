#include "draw_hooks.h"

#include <cstdio>
#include <cstring>

#include "camera.h"
#include "device_hooks.h"
#include "display.h"
#include "draw_rules.h"
#include "fix.h"
#include "graphics.h"
#include "icons.h"
#include "limiter.h"
#include "log.h"
#include "movies.h"
#include "screen_copies.h"
#include "textures.h"

void* g_realDrawPrimitive = nullptr;
void* g_realDrawIndexedPrimitive = nullptr;
HudStatistics g_hud;

namespace {

constexpr DWORD kTextCombinations = 8;
constexpr UINT kMovieVertexBytes = 256;  // a movie vertex larger than this is drawn as the game gave it

// The draw a hook was called for, or the fitted copy of a movie picture.
struct DrawCall {
  bool indexed = false;
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT a = 0, b = 0, c = 0, d = 0;  // start vertex, primitives; or minimum index, vertices, start index, primitives
  const void* vertices = nullptr;   // a copy drawn from memory (stream 0 is set back afterwards)
  UINT stride = 0;
};

struct Shaders {
  DWORD normal = 0, twice = 0;
  bool unavailable = false;
};
Shaders g_shaders;

int g_hudAmount = 0;
bool g_hudNoted = false;
bool g_moviesNoted = false;
int g_movieVertexLines = 0;
bool g_movieRangeNoted = false;
bool g_rangeNoted = false;
DWORD g_textCombinations[kTextCombinations][3];
DWORD g_textCombinationCount = 0;
bool g_textNotes[4] = {};
bool g_outlineNoted = false;

HRESULT RealDraw(IDirect3DDevice8* device, const DrawCall& call) {
  if (call.vertices) {
    HRESULT hr = device->DrawPrimitiveUP(call.type, call.b, call.vertices, call.stride);
    // Drawing from memory leaves stream 0 empty: the game's buffer goes back.
    reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice8*, UINT, IDirect3DVertexBuffer8*, UINT)>(
        GraphicsRealSetStreamSource())(device, 0, g_draw.stream0, g_draw.stride0);
    return hr;
  }
  if (call.indexed)
    return reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice8*, D3DPRIMITIVETYPE, UINT, UINT, UINT, UINT)>(
        g_realDrawIndexedPrimitive)(device, call.type, call.a, call.b, call.c, call.d);
  return reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice8*, D3DPRIMITIVETYPE, UINT, UINT)>(g_realDrawPrimitive)(
      device, call.type, call.a, call.b);
}

DWORD Stage(IDirect3DDevice8* device, DWORD stage, D3DTEXTURESTAGESTATETYPE state) {
  DWORD value = 0;
  device->GetTextureStageState(stage, state, &value);
  return value;
}

// The watched CPU copy of stream 0 when the draw's vertices lie inside it (stride at least 24).
const BYTE* Vertices2D(UINT first, UINT count, UINT* stride) {
  const BYTE* copy = nullptr;
  UINT size = 0;
  if (g_draw.vertexShader != kFvfGame2D || !g_draw.stream0 || !GraphicsWatchedCopy(g_draw.stream0, &copy, &size))
    return nullptr;
  *stride = g_draw.stride0 ? g_draw.stride0 : 24;
  return VertexRangeInside(size, *stride, first, count, 24) ? copy : nullptr;
}

// Button pictures keep their own colours in text.
struct TextColourUndo {
  bool changed = false;
  DWORD kept[3];
};
TextColourUndo TextColourFix(IDirect3DDevice8* device, UINT first, UINT count) {
  TextColourUndo undo;
  IDirect3DBaseTexture8* font = g_draw.gameTexture0;
  if (!font || !IconsIsFontTexture(font)) return undo;
  bool white = IconsLettersWhite(font) != 0;
  UINT stride = 0;
  const BYTE* v = Vertices2D(first, count, &stride);
  bool pictures = v && ShowsPictureRows(v, stride, first, count, IconsIconRowV(font));
  if (!white && !pictures) return undo;
  DWORD op = Stage(device, 0, D3DTSS_COLOROP), arg1 = Stage(device, 0, D3DTSS_COLORARG1),
        arg2 = Stage(device, 0, D3DTSS_COLORARG2);
  bool known = false;
  for (DWORD i = 0; i < g_textCombinationCount && !known; ++i)
    known = g_textCombinations[i][0] == op && g_textCombinations[i][1] == arg1 && g_textCombinations[i][2] == arg2;
  if (!known && g_textCombinationCount < kTextCombinations) {
    DWORD* c = g_textCombinations[g_textCombinationCount++];
    c[0] = op, c[1] = arg1, c[2] = arg2;
    LogPrint("graphics: text drawn with colour op %lu (%#lx, %#lx)", op, arg1, arg2);
  }
  TextColour t = ::TextColourFix(op, arg1, arg2, white, pictures);
  if (!t.change) return undo;
  if (!g_textNotes[t.note]) {
    g_textNotes[t.note] = true;
    const char* notes[4] = {"", "graphics: text drawn in its colour alone: button pictures keep their colours",
                            "graphics: button pictures in a coloured font's text keep their colours",
                            "graphics: button pictures in text drawn at double brightness keep their colours"};
    LogPrint("%s", notes[t.note]);
  }
  undo.changed = true;
  undo.kept[0] = op, undo.kept[1] = arg1, undo.kept[2] = arg2;
  device->SetTextureStageState(0, D3DTSS_COLOROP, t.colorOp);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, t.colorArg1);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, t.colorArg2);
  return undo;
}
void Undo(IDirect3DDevice8* device, const TextColourUndo& undo) {
  if (!undo.changed) return;
  device->SetTextureStageState(0, D3DTSS_COLOROP, undo.kept[0]);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, undo.kept[1]);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, undo.kept[2]);
}

// Black text outlines at 60 %.
struct OutlineUndo {
  bool changed = false;
  DWORD alphaOp, alphaArg1, alphaArg2, colorArg1, factor, stage2;
};
OutlineUndo TextOutlineFix(IDirect3DDevice8* device, UINT first, UINT count) {
  OutlineUndo undo;
  IDirect3DBaseTexture8* font = g_draw.gameTexture0;
  if (!font || !IconsIsFontTexture(font) || count == 0) return undo;
  UINT stride = 0;
  const BYTE* v = Vertices2D(first, count, &stride);
  if (!v || !AllVerticesBlack(v, stride, first, count)) return undo;
  if (Stage(device, 1, D3DTSS_COLOROP) != D3DTOP_DISABLE) return undo;
  for (D3DTEXTURESTAGESTATETYPE s : {D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
    if ((Stage(device, 0, s) & 15) == D3DTA_TFACTOR) return undo;
  undo.changed = true;
  undo.alphaOp = Stage(device, 1, D3DTSS_ALPHAOP), undo.alphaArg1 = Stage(device, 1, D3DTSS_ALPHAARG1);
  undo.alphaArg2 = Stage(device, 1, D3DTSS_ALPHAARG2), undo.colorArg1 = Stage(device, 1, D3DTSS_COLORARG1);
  undo.factor = 0;
  device->GetRenderState(D3DRS_TEXTUREFACTOR, &undo.factor);
  undo.stage2 = Stage(device, 2, D3DTSS_COLOROP);
  if (!g_outlineNoted) {
    g_outlineNoted = true;
    LogPrint("graphics: text outlines drawn at 60%%");
  }
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x99FFFFFF);
  return undo;
}
void Undo(IDirect3DDevice8* device, const OutlineUndo& undo) {
  if (!undo.changed) return;
  device->SetTextureStageState(2, D3DTSS_COLOROP, undo.stage2);
  device->SetRenderState(D3DRS_TEXTUREFACTOR, undo.factor);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, undo.colorArg1);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG2, undo.alphaArg2);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, undo.alphaArg1);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, undo.alphaOp);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
}

void RecordBlending(const DWORD states[7]) {
  for (HudStatistics::Blending& b : g_hud.blending)
    if (b.draws && std::memcmp(b.states, states, sizeof b.states) == 0) {
      ++b.draws;
      return;
    }
  for (HudStatistics::Blending& b : g_hud.blending)
    if (!b.draws) {
      std::memcpy(b.states, states, sizeof b.states);
      b.draws = 1;
      return;
    }
}

// Whether the current 2D draw is a HUD picture to sharpen; `twice` for double brightness.
bool HudDecision(IDirect3DDevice8* device, bool* twice) {
  const DisplayState& d = g_display;
  UINT lines = d.shownHeight ? d.shownHeight : DisplayRenderHeight();
  g_hudAmount = g_settings.graphics.sharpening ? HudAmount(lines) : 0;
  if (g_hudAmount > 0 && !g_hudNoted) {
    g_hudNoted = true;
    LogPrint("graphics: sharper HUD on (%d%% for %u lines)", g_hudAmount, lines);
  }
  IDirect3DBaseTexture8* texture = g_draw.gameTexture0;
  bool copy = texture && GraphicsIsRenderTarget(texture), font = texture && IconsIsFontTexture(texture);
  if (g_draw.vertexShader == kFvfGame2D && texture && !copy && !font) TexturesNoteHudPicture(texture);
  if (g_hudAmount == 0 || g_shaders.unavailable) return false;
  DWORD shader = 0;
  if (g_draw.vertexShader != kFvfGame2D) return ++g_hud.otherVertexType, false;
  if (!texture) return ++g_hud.untextured, false;
  if (copy) return ++g_hud.screenCopies, false;
  if (font) return ++g_hud.text, false;
  if (SUCCEEDED(device->GetPixelShader(&shader)) && shader) return ++g_hud.ownShader, false;
  StageStates s;
  s.colorOp = Stage(device, 0, D3DTSS_COLOROP), s.colorArg1 = Stage(device, 0, D3DTSS_COLORARG1);
  s.colorArg2 = Stage(device, 0, D3DTSS_COLORARG2), s.alphaOp = Stage(device, 0, D3DTSS_ALPHAOP);
  s.alphaArg1 = Stage(device, 0, D3DTSS_ALPHAARG1), s.alphaArg2 = Stage(device, 0, D3DTSS_ALPHAARG2);
  s.stage1ColorOp = Stage(device, 1, D3DTSS_COLOROP), s.stage1ColorArg2 = Stage(device, 1, D3DTSS_COLORARG2);
  s.stage1AlphaOp = Stage(device, 1, D3DTSS_ALPHAOP), s.stage1AlphaArg1 = Stage(device, 1, D3DTSS_ALPHAARG1);
  s.stage1AlphaArg2 = Stage(device, 1, D3DTSS_ALPHAARG2);
  HudBlending blending = HudBlendingOf(s);
  if (blending == HudBlending::Other) {
    ++g_hud.otherBlending;
    const DWORD states[7] = {s.colorOp, s.colorArg1, s.colorArg2, s.alphaOp, s.alphaArg1, s.alphaArg2, s.stage1ColorOp};
    RecordBlending(states);
    return false;
  }
  ++g_hud.sharpened;
  *twice = blending == HudBlending::SharpenDouble;
  return true;
}

bool MakeShader(IDirect3DDevice8* device, const DWORD* tokens, DWORD* handle) {
  return SUCCEEDED(device->CreatePixelShader(tokens, handle)) && *handle;
}

// The draw through the sharpening shader; false when nothing was drawn.
bool SharpenDraw(IDirect3DDevice8* device, int amount, bool twice, const DrawCall& call, UINT first, UINT count) {
  IDirect3DBaseTexture8* texture = g_draw.boundTexture0 ? g_draw.boundTexture0 : g_draw.gameTexture0;
  if (amount <= 0 || !texture || g_shaders.unavailable || !g_realDrawPrimitive) return false;
  D3DSURFACE_DESC level = {};
  if (texture->GetType() != D3DRTYPE_TEXTURE ||
      FAILED(static_cast<IDirect3DTexture8*>(texture)->GetLevelDesc(0, &level)) || !level.Width || !level.Height)
    return false;
  if (!g_shaders.normal && !MakeShader(device, reinterpret_cast<const DWORD*>(kSharpenShader), &g_shaders.normal)) {
    g_shaders.unavailable = true;
    LogPrint("graphics: sharpening shader not available; movies and HUD drawn as before");
    return false;
  }
  auto setTexture = reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice8*, DWORD, IDirect3DBaseTexture8*)>(
      GraphicsRealSetTexture());
  DWORD keptShader = 0;
  device->GetPixelShader(&keptShader);
  const D3DTEXTURESTAGESTATETYPE kinds[4] = {D3DTSS_ADDRESSU, D3DTSS_ADDRESSV, D3DTSS_MAGFILTER, D3DTSS_MINFILTER};
  DWORD kept[5][4];
  for (DWORD s = 0; s < 5; ++s)
    for (int k = 0; k < 4; ++k) kept[s][k] = Stage(device, s, kinds[k]);
  IDirect3DBaseTexture8* keptTextures[5] = {};
  for (DWORD s = 1; s < 5; ++s) device->GetTexture(s, &keptTextures[s]);
  UINT stride = 0;
  const BYTE* v = Vertices2D(first, count, &stride);
  bool wraps = v && TexturesWrap(v, stride, first, count);

  float constants[6][4];
  SharpenConstants(level.Width, level.Height, amount, constants);
  device->SetPixelShaderConstant(0, constants, 6);
  for (DWORD s = 0; s < 5; ++s) {
    device->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    const DWORD clamp = D3DTADDRESS_CLAMP;
    DWORD u = wraps ? kept[0][0] : clamp, w = wraps ? kept[0][1] : clamp;
    if (s > 0 || !wraps) {
      device->SetTextureStageState(s, D3DTSS_ADDRESSU, u);
      device->SetTextureStageState(s, D3DTSS_ADDRESSV, w);
    }
    if (s > 0) setTexture(device, s, texture);
  }
  auto putBack = [&] {
    device->SetPixelShader(keptShader);
    for (DWORD s = 0; s < 5; ++s)
      for (int k = 0; k < 4; ++k) device->SetTextureStageState(s, kinds[k], kept[s][k]);
    for (DWORD s = 1; s < 5; ++s) {
      setTexture(device, s, keptTextures[s]);
      if (keptTextures[s]) keptTextures[s]->Release();
    }
  };
  if (twice && !g_shaders.twice &&
      !MakeShader(device, reinterpret_cast<const DWORD*>(kSharpenShaderDouble), &g_shaders.twice)) {
    putBack();
    return false;
  }
  device->SetPixelShader(twice ? g_shaders.twice : g_shaders.normal);
  RealDraw(device, call);
  putBack();
  return true;
}

// A 2D or 3D draw after the text fixes: the width rules, the HUD and the 3D count.
HRESULT Draw(IDirect3DDevice8* device, const DrawCall& call, UINT first, UINT count) {
  CameraState& c = g_camera;
  bool twice = false;
  if (c.narrowed2D) {
    c.fullScreenPicture = false;
    if (GraphicsFullWidth2D(first, count)) {
      GraphicsRestoreGame2D(device);
      HRESULT hr = RealDraw(device, call);
      GraphicsNarrow2D(device);
      return hr;
    }
    if (c.fullScreenPicture) {
      DWORD u = Stage(device, 0, D3DTSS_ADDRESSU), v = Stage(device, 0, D3DTSS_ADDRESSV);
      device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
      device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
      HRESULT hr = RealDraw(device, call);
      device->SetTextureStageState(0, D3DTSS_ADDRESSU, u);
      device->SetTextureStageState(0, D3DTSS_ADDRESSV, v);
      return hr;
    }
    if (HudDecision(device, &twice) && SharpenDraw(device, g_hudAmount, twice, call, first, count)) return D3D_OK;
    return RealDraw(device, call);
  }
  if (c.perspective) {
    ++g_frame.draws3D;
    InterlockedIncrement(&g_frameCounters.draws3D);
    if (g_settings.graphics.fadeReport)
      GraphicsFadeReport(device, call.indexed ? call.d : call.b, first, count);
  }
  if (c.flat2D && g_settings.graphics.sharpening) {
    c.fullScreenPicture = false;
    if (!GraphicsFullWidth2D(first, count) && !c.fullScreenPicture && HudDecision(device, &twice) &&
        SharpenDraw(device, g_hudAmount, twice, call, first, count))
      return D3D_OK;
  } else if (g_draw.vertexShader == kFvfGame2D && g_hudAmount > 0) {
    ++g_hud.otherProjection;
  }
  return RealDraw(device, call);
}

// A movie picture's four vertices, fitted to the screen: drawn as a copy, the game's buffer as
// it was. False (nothing to draw from) when the picture isn't fitted.
bool FitMovie(IDirect3DDevice8* device, UINT start, BYTE* copy, UINT* stride) {
  const UINT w = DisplayRenderWidth(), h = DisplayRenderHeight();
  MovieFitting fit = FitMoviePicture(MoviesFitMode(), w, h);
  IDirect3DVertexBuffer8* buffer = g_draw.stream0;
  *stride = g_draw.stride0;
  if (!fit.apply || !buffer || *stride < 8 || *stride > kMovieVertexBytes) return false;
  D3DVERTEXBUFFER_DESC desc = {};
  if (FAILED(buffer->GetDesc(&desc)) || !VertexRangeInside(desc.Size, *stride, start, 4, 8)) {
    if (!g_movieRangeNoted) {
      g_movieRangeNoted = true;
      LogPrint("graphics: a movie picture's vertices lie past its vertex buffer; drawn as the game gave it");
    }
    return false;
  }
  BYTE* data = nullptr;
  if (FAILED(buffer->Lock(start * *stride, 4 * *stride, &data, D3DLOCK_READONLY)) || !data) return false;
  std::memcpy(copy, data, 4 * *stride);
  buffer->Unlock();
  for (UINT i = 0; i < 4; ++i) {
    float xy[2];
    std::memcpy(xy, copy + i * *stride, 8);
    if (g_settings.logDetailed && g_movieVertexLines < 8) {
      ++g_movieVertexLines;
      LogPrint("video: movie vertex %u at %.1f,%.1f", i, xy[0], xy[1]);
    }
    FitMovieVertex(fit, w, h, &xy[0], &xy[1]);
    std::memcpy(copy + i * *stride, xy, 8);
  }
  if (fit.bar > 0) {
    const D3DRECT bars[2] = {{0, 0, fit.bar, static_cast<LONG>(h)},
                             {static_cast<LONG>(w) - fit.bar, 0, static_cast<LONG>(w), static_cast<LONG>(h)}};
    device->Clear(2, bars, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  }
  return true;
}

// A 2D draw whose vertices lie past its buffer: none of them is read, the draw goes on as given.
void NoteRangePast(UINT first, UINT count) {
  const BYTE* copy = nullptr;
  UINT size = 0;
  if (g_rangeNoted || g_draw.vertexShader != kFvfGame2D || !g_draw.stream0 ||
      !GraphicsWatchedCopy(g_draw.stream0, &copy, &size) || VertexRangeInside(size, g_draw.stride0, first, count, 12))
    return;
  g_rangeNoted = true;
  LogPrint("graphics: a 2D draw names %u vertices from %u, past its vertex buffer of %u bytes; they are not read", count,
           first, size);
}

HRESULT Hooked(IDirect3DDevice8* device, const DrawCall& game, UINT first, UINT count) {
  NoteRangePast(first, count);
  TextColourUndo colour = TextColourFix(device, first, count);
  OutlineUndo outline = TextOutlineFix(device, first, count);
  InterlockedIncrement(&g_frameCounters.draws);
  DrawCall call = game;
  BYTE movie[4 * kMovieVertexBytes];
  bool moviePicture = !game.indexed && g_draw.vertexShader == kFvfMovie && game.type == D3DPT_TRIANGLESTRIP &&
                      game.b == 2;
  HRESULT hr = D3D_OK;
  bool drawn = false;
  if (moviePicture) {
    GraphicsNoteMoviePicture();
    UINT stride = 0;
    if (FitMovie(device, game.a, movie, &stride)) call.vertices = movie, call.stride = stride;
    int amount = g_settings.graphics.sharperMovies;
    if (amount > 0 && SharpenDraw(device, amount, false, call, first, count)) {
      drawn = true;
      if (!g_moviesNoted) {
        g_moviesNoted = true;
        LogPrint("video: sharper cutscenes on (%d%%)", amount);
      }
    }
  }
  if (!drawn) hr = Draw(device, call, first, count);
  Undo(device, outline);
  Undo(device, colour);
  return hr;
}

}  // namespace

HRESULT WINAPI GraphicsDrawPrimitiveHook(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, UINT startVertex,
                                         UINT primitives) {
  DrawCall call;
  call.type = type, call.a = startVertex, call.b = primitives;
  uint64_t count = DrawVertexCount(type, primitives);
  return Hooked(device, call, startVertex, count > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT>(count));
}

HRESULT WINAPI GraphicsDrawIndexedPrimitiveHook(IDirect3DDevice8* device, D3DPRIMITIVETYPE type, UINT minIndex,
                                                UINT vertices, UINT startIndex, UINT primitives) {
  DrawCall call;
  call.indexed = true;
  call.type = type, call.a = minIndex, call.b = vertices, call.c = startIndex, call.d = primitives;
  uint64_t first = static_cast<uint64_t>(minIndex) + g_draw.baseVertex;
  return Hooked(device, call, first > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT>(first), vertices);
}

void GraphicsForgetShaders() { g_shaders = Shaders(); }

void GraphicsResetHudStatistics() { g_hud = HudStatistics(); }

std::vector<std::string> HudStatisticsLines(const HudStatistics& h) {
  std::vector<std::string> lines;
  char line[320];
  std::snprintf(line, sizeof line,
                "graphics: HUD pictures in the last minute: %lu sharpened; not: %lu other vertex type, %lu untextured, "
                "%lu screen copies, %lu text, %lu own shader, %lu other blending, %lu other projection",
                h.sharpened, h.otherVertexType, h.untextured, h.screenCopies, h.text, h.ownShader, h.otherBlending,
                h.otherProjection);
  lines.push_back(line);
  for (const HudStatistics::Blending& b : h.blending) {
    if (!b.draws) continue;
    std::snprintf(line, sizeof line,
                  "graphics:   blending not sharpened: colour op %lu (%lu,%lu) alpha op %lu (%lu,%lu) stage 2 op %lu - "
                  "%lu draws",
                  b.states[0], b.states[1], b.states[2], b.states[3], b.states[4], b.states[5], b.states[6], b.draws);
    lines.push_back(line);
  }
  return lines;
}
