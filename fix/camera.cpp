#include "camera.h"

#include <cstring>

#include "device_hooks.h"
#include "display.h"
#include "fix.h"
#include "log.h"

CameraState g_camera;
void* g_realSetTransform = nullptr;

namespace {

constexpr int k2DLines = 3;
constexpr int kFullScreenKeys = 24;

CameraKinds g_kinds;
uint32_t g_keys[kFullScreenKeys];
int g_keyCount = 0;
bool g_depthWarned = false;
int g_2DLines = 0;
bool g_bandNoted = false;
bool g_notNumbersNoted = false;

HRESULT Real(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  return reinterpret_cast<HRESULT(WINAPI*)(IDirect3DDevice8*, D3DTRANSFORMSTATETYPE, const D3DMATRIX*)>(
      g_realSetTransform)(device, type, matrix);
}

CameraSettings Settings() {
  const GraphicsSettings& g = g_settings.graphics;
  CameraSettings s;
  s.widescreen = g.widescreenFix, s.fieldOfView = g.fieldOfView, s.drawDistance = g.drawDistance;
  return s;
}

float RenderAspect() { return ScreenAspect(DisplayRenderWidth(), DisplayRenderHeight()); }

HRESULT Flat2D(IDirect3DDevice8* device, const D3DMATRIX* matrix) {
  CameraState& c = g_camera;
  if (g_settings.logDetailed && g_2DLines < k2DLines) {
    ++g_2DLines;
    LogPrint("graphics: 2D matrix _11=%.6f _22=%.6f _41=%.4f _42=%.4f", matrix->_11, matrix->_22, matrix->_41,
             matrix->_42);
  }
  c.flat2D = true;
  std::memcpy(c.game2D, matrix->m, sizeof c.game2D);
  if (!WiderThanWide(DisplayRenderWidth(), DisplayRenderHeight())) return Real(device, D3DTS_PROJECTION, matrix);
  D3DMATRIX narrowed = *matrix;
  Narrow2D(narrowed.m, RenderAspect());
  c.narrowed2D = true;
  return Real(device, D3DTS_PROJECTION, &narrowed);
}

HRESULT Perspective(IDirect3DDevice8* device, const D3DMATRIX* matrix) {
  CameraState& c = g_camera;
  const CameraSettings settings = Settings();
  const float screen = RenderAspect();
  const float fov = CameraVerticalFov(matrix->m), aspect = CameraAspect(matrix->m);
  if (g_kinds.Add(fov, aspect)) {
    LogPrint("%s", CameraLine(fov, aspect, screen, settings).c_str());
    std::string warning = CameraWarning(fov, aspect, screen, settings);
    if (!warning.empty()) LogPrint("%s", warning.c_str());
  }
  c.perspective = true;
  c.flat2D = false;
  D3DMATRIX shown = *matrix;
  Camera camera = AdjustCamera(shown.m, screen, settings);
  if (!camera.adjusted) return Real(device, D3DTS_PROJECTION, matrix);
  c.camera = camera;
  if (camera.depth == Depth::Unknown && settings.drawDistance != 100 && !g_depthWarned) {
    g_depthWarned = true;
    LogPrint("graphics: WARNING draw distance: a camera's depth terms were not recognised (_33=%.6f _43=%.4f); its "
             "far plane is unchanged",
             camera.z33, camera.z43);
  }
  return Real(device, D3DTS_PROJECTION, camera.changed ? &shown : matrix);
}

}  // namespace

HRESULT WINAPI GraphicsSetTransformHook(IDirect3DDevice8* device, D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  if (!matrix) return Real(device, type, matrix);
  if (type == D3DTS_WORLD) g_camera.world = *matrix;
  if (type == D3DTS_VIEW) g_camera.view = *matrix;
  if (type != D3DTS_PROJECTION) return Real(device, type, matrix);
  CameraState& c = g_camera;
  c.narrowed2D = c.perspective = false;
  switch (ClassifyProjection(matrix->m)) {
    case Projection::Flat2D: return Flat2D(device, matrix);
    case Projection::Perspective: return Perspective(device, matrix);
    case Projection::Other: break;
  }
  c.flat2D = false;
  if (!MatrixFinite(matrix->m) && !g_notNumbersNoted) {
    g_notNumbersNoted = true;
    LogPrint("graphics: WARNING a projection with terms that are not numbers was passed on as the game set it");
  }
  return Real(device, type, matrix);
}

bool GraphicsFullWidth2D(UINT firstVertex, UINT vertexCount) {
  CameraState& c = g_camera;
  IDirect3DBaseTexture8* texture = g_draw.gameTexture0;
  FullWidthDraw d;
  d.textured = texture != nullptr;
  d.screenCopy = texture && GraphicsIsRenderTarget(texture);
  if (g_draw.stream0) {
    const BYTE* copy = nullptr;
    UINT size = 0;
    if (GraphicsWatchedCopy(g_draw.stream0, &copy, &size))
      d.vertices = copy, d.bufferSize = size;
    else if (g_draw.vertexShader == kFvfGame2D)
      GraphicsWatchBuffer(g_draw.stream0);  // from the next draw on
  }
  d.stride = g_draw.stride0, d.first = firstVertex, d.count = vertexCount;
  d.matrix = c.game2D;
  D3DSURFACE_DESC level = {};
  if (texture && texture->GetType() == D3DRTYPE_TEXTURE &&
      SUCCEEDED(static_cast<IDirect3DTexture8*>(texture)->GetLevelDesc(0, &level)))
    d.textureWidth = level.Width, d.textureHeight = level.Height;
  FullWidthResult r = DecideFullWidth(d);
  if (r.screenCopyWide) g_frame.fullWidthCopy = true;
  if (r.picture) c.fullScreenPicture = true;
  if (r.spans) {
    bool known = false;
    for (int i = 0; i < g_keyCount && !known; ++i) known = g_keys[i] == r.key;
    if (!known && g_keyCount < kFullScreenKeys) {
      g_keys[g_keyCount++] = r.key;
      LogPrint("graphics: full-screen 2D draw, texture %ux%u, height %.2f -> %s", d.textureWidth, d.textureHeight,
               r.height / 2, r.fullWidth ? "full width" : "16:9 (picture)");
    }
  }
  if (r.band && !g_bandNoted) {
    g_bandNoted = true;
    LogPrint("graphics: shading band drawn in pieces -> full width");
  }
  return r.fullWidth;
}

void GraphicsRestoreGame2D(IDirect3DDevice8* device) {
  D3DMATRIX game;
  std::memcpy(game.m, g_camera.game2D, sizeof game.m);
  Real(device, D3DTS_PROJECTION, &game);
}

void GraphicsNarrow2D(IDirect3DDevice8* device) {
  D3DMATRIX narrowed;
  std::memcpy(narrowed.m, g_camera.game2D, sizeof narrowed.m);
  Narrow2D(narrowed.m, RenderAspect());
  Real(device, D3DTS_PROJECTION, &narrowed);
}

void GraphicsCameraNewLevel() {
  g_kinds.Clear();
  g_keyCount = 0;
  g_depthWarned = false;
}
