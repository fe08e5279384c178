// The stand-in game's draw scenes. Keys of [Play] (all optional; the device must exist):
//   Projections=1   projection matrices as the game sets them (4:3 and 16:9 cameras of 20, 60
//                   and 120 degrees, reversed and unknown depth, _34 = 0.5, a 2D matrix, one
//                   that is not numbers) and what the device holds then: projection.<name>
//   Scene3D=n       n frames of a 4:3 camera with fog and 40 triangles each; picture scene3d
//   Wide2D=1        2D across the screen, each in a frame of its own with its picture: a 640 x 480
//                   band at the bottom (fw.bottom), the same filling the screen (fw.picture), a
//                   128 x 512 texture across (fw.narrow), a HUD quad (fw.hud) and a screen copy
//                   (fw.copy); the first three after 40 3D draws
//   Hud=1           a 16 x 16 texture drawn 1:1 with MODULATE, with MODULATE2X and tiled 0..2;
//                   picture hud
//   Text=1          a game font's letters drawn with black vertices, then with one grey vertex,
//                   and a button picture in text coloured by the vertex alone; picture text
//   Movie=path      a movie started through the game's movie start and its picture (one
//                   pre-transformed quad) drawn in two frames without refilling its buffer;
//                   pictures movie.1 and movie.2
//   Textures=n      small textures only dumped, textures of seeds 1..8 drawn; waits for n dumped
//                   files; picture textures; then DumpBacklog=m new 2048 x 2048 textures at once
//   PastTheBuffer=1 a 2D draw whose vertex range lies past its buffer
//   Bench=n         n frames of 300 HUD pictures each: bench.frame.us, the mean time of one
//   BenchReplace=1  a 2048 x 2048 texture filled by the game: bench.unlock.us, its UnlockRect
#include "play_draw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <stb_image_write.h>

#include "draw_scenes.h"

namespace {

using namespace draw_scenes;

constexpr DWORD kFvf2D = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;  // 0x142
constexpr DWORD kFvfMovie = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;  // 0x1C4
constexpr DWORD kFvf3D = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct V2D {
  float x, y, z;
  DWORD colour;
  float u, v;
};
struct VMovie {
  float x, y, z, rhw;
  DWORD diffuse, specular;
  float u, v;
};
struct V3D {
  float x, y, z;
  DWORD colour;
};

std::wstring Folder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path, n);
  return s.substr(0, s.find_last_of(L'\\'));
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::string Hex6(uint32_t colour) {
  char text[16];
  std::snprintf(text, sizeof text, "%06x", colour & 0xFFFFFF);
  return text;
}

D3DMATRIX Identity() {
  D3DMATRIX m = {};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

// Direct3D's perspective camera: vertical field of view in degrees, width / height, near, far.
D3DMATRIX Perspective(double fov, double aspect, double n, double f) {
  D3DMATRIX m = {};
  double y = 1 / std::tan(fov * 3.14159265358979 / 360);
  m._11 = static_cast<float>(y / aspect), m._22 = static_cast<float>(y);
  m._33 = static_cast<float>(f / (f - n)), m._34 = 1, m._43 = static_cast<float>(-n * f / (f - n));
  return m;
}

// A 2D matrix from pixels (with Direct3D's half-pixel centres) to the screen of w x h.
D3DMATRIX Pixels(UINT w, UINT h) {
  D3DMATRIX m = Identity();
  m._11 = 2.0f / w, m._22 = -2.0f / h, m._41 = -1, m._42 = 1;
  return m;
}

IDirect3DTexture8* Texture(IDirect3DDevice8* d, UINT w, UINT h, uint32_t (*texel)(int, int, int), int seed,
                           D3DPOOL pool = D3DPOOL_MANAGED) {
  IDirect3DTexture8* t = nullptr;
  if (FAILED(d->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, pool, &t))) return nullptr;
  D3DLOCKED_RECT r;
  if (SUCCEEDED(t->LockRect(0, &r, nullptr, 0))) {
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = texel(seed, x, y);
    t->UnlockRect(0);
  }
  return t;
}
uint32_t Solid(int colour, int, int) { return static_cast<uint32_t>(colour); }
uint32_t Checker(int, int x, int y) { return CheckerTexel(x, y); }
uint32_t Seeded(int seed, int x, int y) { return SeedTexel(seed, x, y); }
uint32_t Small(int, int x, int y) { return SmallTexel(x, y); }

struct Scene {
  PlayOut o;
  IDirect3DDevice8* d;
  HWND window;
  UINT w = 0, h = 0;
  IDirect3DVertexBuffer8* quad = nullptr;  // 2D, watched by the fix
  IDirect3DVertexBuffer8* nothing = nullptr;  // 3D triangles that cover no pixel

  Scene(const InputPlay& play, IDirect3DDevice8* device, HWND win) : o{play}, d(device), window(win) {
    IDirect3DSurface8* back = nullptr;
    if (SUCCEEDED(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      D3DSURFACE_DESC desc;
      back->GetDesc(&desc);
      w = desc.Width, h = desc.Height;
      back->Release();
    }
    d->CreateVertexBuffer(64 * sizeof(V2D), D3DUSAGE_WRITEONLY, kFvf2D, D3DPOOL_MANAGED, &quad);
    d->CreateVertexBuffer(3 * sizeof(V3D), D3DUSAGE_WRITEONLY, kFvf3D, D3DPOOL_MANAGED, &nothing);
    V3D* v = nullptr;
    if (nothing && SUCCEEDED(nothing->Lock(0, 0, reinterpret_cast<BYTE**>(&v), 0))) {
      for (int i = 0; i < 3; ++i) v[i] = {0, 0, 5, 0xFFFFFFFF};
      nothing->Unlock();
    }
  }
  ~Scene() {
    if (quad) quad->Release();
    if (nothing) nothing->Release();
  }

  void States2D() {
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  }

  // A quad from (x0, y0) to (x1, y1) in the current 2D matrix's units, written through a lock of
  // the game's buffer and drawn as a strip.
  void Quad(IDirect3DBaseTexture8* texture, float x0, float y0, float x1, float y1, float u1 = 1, float v1 = 1,
            DWORD colour = 0xFFFFFFFF, float u0 = 0, float v0 = 0) {
    const V2D vs[4] = {{x0, y0, 0.5f, colour, u0, v0}, {x1, y0, 0.5f, colour, u1, v0},
                       {x0, y1, 0.5f, colour, u0, v1}, {x1, y1, 0.5f, colour, u1, v1}};
    DrawQuad(texture, vs);
  }
  void DrawQuad(IDirect3DBaseTexture8* texture, const V2D vs[4], DWORD firstVertex = 0) {
    V2D* v = nullptr;
    if (FAILED(quad->Lock(firstVertex * sizeof(V2D), 4 * sizeof(V2D), reinterpret_cast<BYTE**>(&v), 0))) return;
    std::memcpy(v, vs, 4 * sizeof(V2D));
    quad->Unlock();
    d->SetVertexShader(kFvf2D);
    d->SetStreamSource(0, quad, sizeof(V2D));
    d->SetTexture(0, texture);
    d->DrawPrimitive(D3DPT_TRIANGLESTRIP, firstVertex, 2);
  }
  // A quad of pixels [x, x + n) x [y, y + m) with texture coordinates 0..u1 and 0..v1.
  void PixelQuad(IDirect3DBaseTexture8* texture, int x, int y, int n, int m, float u1 = 1, float v1 = 1,
                 DWORD colour = 0xFFFFFFFF, float u0 = 0, float v0 = 0) {
    D3DMATRIX pixels = Pixels(w, h);
    d->SetTransform(D3DTS_PROJECTION, &pixels);
    Quad(texture, x - 0.5f, y - 0.5f, x + n - 0.5f, y + m - 0.5f, u1, v1, colour, u0, v0);
  }
  // Draws that count as 3D but cover nothing.
  void ThreeD(int draws) {
    D3DMATRIX camera = Perspective(60, 4.0 / 3, 1, 1000);
    d->SetTransform(D3DTS_PROJECTION, &camera);
    d->SetVertexShader(kFvf3D);
    d->SetStreamSource(0, nothing, sizeof(V3D));
    d->SetTexture(0, nullptr);
    for (int i = 0; i < draws; ++i) d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
  }
  void Begin(DWORD background = kBackground) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, background, 1.0f, 0);
    d->BeginScene();
    States2D();
  }
  void End(const std::string& picture = "") {
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    Pump();
    if (!picture.empty()) o.Put("picture." + picture, PlayPicture(window, picture, d));
  }

  void Projections() {
    struct Case {
      const char* name;
      D3DMATRIX m;
    };
    D3DMATRIX reversed = Perspective(60, 16.0 / 9, 1, 1000), other = reversed, half = Perspective(60, 4.0 / 3, 1, 1000);
    reversed._33 = -0.005f, reversed._43 = 0.5f;
    other._33 = 0.5f, other._43 = 0.1f;
    half._34 = 0.5f;
    D3DMATRIX nan = Perspective(60, 4.0 / 3, 1, 1000);
    nan._22 = std::nanf("");
    const Case cases[] = {
        {"camera43", Perspective(60, 4.0 / 3, 1, 1000)}, {"camera120", Perspective(120, 16.0 / 9, 1, 1000)},
        {"zoom20", Perspective(20, 4.0 / 3, 1, 1000)},   {"reversed", reversed},
        {"otherdepth", other},                          {"half34", half},
        {"flat", Pixels(640, 480)},                     {"nan", nan},
    };
    for (const Case& c : cases) {
      d->SetTransform(D3DTS_PROJECTION, &c.m);
      D3DMATRIX got = {};
      d->GetTransform(D3DTS_PROJECTION, &got);
      std::string values;
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
          char text[32];
          std::snprintf(text, sizeof text, "%s%.9g", r || k ? "," : "", got.m[r][k]);
          values += text;
        }
      o.Put(std::string("projection.") + c.name, values);
    }
    D3DMATRIX world = Identity(), seen = {};
    world._41 = 1, world._42 = 2, world._43 = 3;
    d->SetTransform(D3DTS_WORLD, &world);
    d->GetTransform(D3DTS_WORLD, &seen);
    o.Put("world.kept", std::memcmp(&world, &seen, sizeof world) == 0 ? "1" : "0");
    world = Identity();
    d->SetTransform(D3DTS_WORLD, &world);
  }

  void Scene3D(int frames) {
    IDirect3DVertexBuffer8* triangle = nullptr;
    d->CreateVertexBuffer(3 * sizeof(V3D), D3DUSAGE_WRITEONLY, kFvf3D, D3DPOOL_MANAGED, &triangle);
    V3D* v = nullptr;
    if (!triangle || FAILED(triangle->Lock(0, 0, reinterpret_cast<BYTE**>(&v), 0))) return;
    v[0] = {-1, -1, 5, 0xFFE0E0E0}, v[1] = {0, 1, 5, 0xFFE0E0E0}, v[2] = {1, -1, 5, 0xFFE0E0E0};
    triangle->Unlock();
    for (int f = 0; f < frames; ++f) {
      Begin(0xFF102030);
      d->SetRenderState(D3DRS_FOGENABLE, TRUE);
      d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
      const float start = 10, end = 500;
      DWORD bits;
      std::memcpy(&bits, &start, 4);
      d->SetRenderState(D3DRS_FOGSTART, bits);
      std::memcpy(&bits, &end, 4);
      d->SetRenderState(D3DRS_FOGEND, bits);
      D3DMATRIX camera = Perspective(60, 4.0 / 3, 1, 1000);
      d->SetTransform(D3DTS_PROJECTION, &camera);
      d->SetVertexShader(kFvf3D);
      d->SetStreamSource(0, triangle, sizeof(V3D));
      d->SetTexture(0, nullptr);
      for (int i = 0; i < 40; ++i) d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
      End(f == frames - 1 ? "scene3d" : "");
    }
    triangle->Release();
  }

  void Wide2D() {
    D3DMATRIX flat = Identity();
    IDirect3DTexture8* red = Texture(d, 640, 480, Solid, static_cast<int>(0xFFFF0000));
    IDirect3DTexture8* green = Texture(d, 128, 512, Solid, static_cast<int>(0xFF00FF00));
    IDirect3DTexture8* yellow = Texture(d, 64, 64, Solid, static_cast<int>(0xFFFFFF00));
    struct Case {
      const char* name;
      IDirect3DTexture8* texture;
      float x0, y0, x1, y1;
    };
    const Case cases[] = {{"fw.bottom", red, -1, -1, 1, -0.7f},
                          {"fw.picture", red, -1, -1, 1, 1},
                          {"fw.narrow", green, -1, -1, 1, 1}};
    for (const Case& c : cases) {
      Begin();
      ThreeD(40);  // a 3D scene: no side bars at Present
      States2D();
      d->SetTransform(D3DTS_PROJECTION, &flat);
      Quad(c.texture, c.x0, c.y0, c.x1, c.y1);
      End(c.name);
    }
    Begin();
    d->SetTransform(D3DTS_PROJECTION, &flat);
    Quad(yellow, -0.5f, -0.5f, 0.5f, 0.5f);
    End("fw.hud");
    // The screen copied into a texture (a pause backdrop), drawn in the middle.
    IDirect3DSurface8* back = nullptr;
    IDirect3DTexture8* copy = nullptr;
    if (SUCCEEDED(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      D3DSURFACE_DESC desc;
      back->GetDesc(&desc);
      d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF8040FF, 1.0f, 0);
      IDirect3DSurface8* surface = nullptr;
      RECT rect = {0, 0, 64, 64};
      POINT at = {0, 0};
      if (SUCCEEDED(d->CreateTexture(64, 64, 1, 0, desc.Format, D3DPOOL_DEFAULT, &copy)) &&
          SUCCEEDED(copy->GetSurfaceLevel(0, &surface))) {
        d->CopyRects(back, &rect, 1, surface, &at);
        surface->Release();
      }
      back->Release();
    }
    Begin();
    d->SetTransform(D3DTS_PROJECTION, &flat);
    Quad(copy, -0.3f, -0.3f, 0.3f, 0.3f);
    End("fw.copy");
    for (IDirect3DTexture8* t : {red, green, yellow, copy})
      if (t) t->Release();
  }

  void Hud() {
    IDirect3DTexture8* checker = Texture(d, kCheckerSize, kCheckerSize, Checker, 0);
    Begin();
    PixelQuad(checker, kModulateX, kHudY, kCheckerSize, kCheckerSize, 1, 1, kHudVertexColour);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE2X);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE2X);
    PixelQuad(checker, kDoubleX, kHudY, kCheckerSize, kCheckerSize, 1, 1, kHudVertexColour);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    PixelQuad(checker, kTiledX, kHudY, 2 * kCheckerSize, 2 * kCheckerSize, 2, 2, kHudVertexColour);
    DWORD u = 0;
    d->GetTextureStageState(0, D3DTSS_ADDRESSU, &u);
    o.Put("hud.addressu.after", std::to_string(u));
    End("hud");
    if (checker) checker->Release();
  }

  // The first fully opaque texel of a glyph's box that is neither white nor black, in RGB.
  bool PictureTexel(IDirect3DTexture8* texture, int x0, int y0, int width, int height, int* tx, int* ty,
                    uint32_t* rgb) {
    D3DLOCKED_RECT r;
    if (FAILED(texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY))) return false;
    bool found = false;
    for (int y = y0 + 2; y < y0 + height - 2 && !found; ++y)
      for (int x = x0 + 2; x < x0 + width - 2 && !found; ++x) {
        auto at = [&](int xx, int yy) {
          return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(r.pBits) + yy * r.Pitch)[xx];
        };
        uint16_t t = at(x, y);
        bool same = true;  // the same texel around it, so that filtering keeps it
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) same = same && at(x + dx, y + dy) == t;
        if (!same || (t >> 12) != 15 || (t & 0x0FFF) == 0x0FFF || (t & 0x0FFF) == 0) continue;
        *tx = x, *ty = y, found = true;
        *rgb = (t >> 8 & 15) * 17u << 16 | (t >> 4 & 15) * 17u << 8 | (t & 15) * 17u;
      }
    texture->UnlockRect(0);
    return found;
  }

  // A pixel of the window as the screen shows it.
  uint32_t PixelAt(int x, int y) {
    HDC screen = GetDC(window);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(window, screen);
    return static_cast<uint32_t>(GetRValue(c)) << 16 | GetGValue(c) << 8 | GetBValue(c);
  }

  void Text() {
    uint8_t* font = PlayLoadFont(o.p, d, "256 512 256 200 30 30 24 1");
    if (!font) {
      o.Put("text", "(no font)");
      return;
    }
    IDirect3DTexture8* texture;
    std::memcpy(&texture, font + 1080, 4);
    const float* glyph;
    std::memcpy(&glyph, font + 12 + 4 * 16, 4);
    const int16_t* box = nullptr;
    if (glyph) std::memcpy(&box, glyph + 10, 4);
    Begin();
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    // Letters 48 x 30 texels from the texture's corner, black; then with one grey vertex.
    const float tw = 256, th = 512;
    PixelQuad(texture, 100, 500, 48, 30, 48 / tw, 30 / th, 0xFF000000);
    D3DMATRIX pixels = Pixels(w, h);
    d->SetTransform(D3DTS_PROJECTION, &pixels);
    const V2D grey[4] = {{199.5f, 499.5f, 0.5f, 0xFF000000, 0, 0},
                         {247.5f, 499.5f, 0.5f, 0xFF000000, 48 / tw, 0},
                         {199.5f, 529.5f, 0.5f, 0xFF000000, 0, 30 / th},
                         {247.5f, 529.5f, 0.5f, 0xFF808080, 48 / tw, 30 / th}};
    DrawQuad(texture, grey, 4);
    // The first button picture, its colour taken from the vertex alone (white).
    int tx = 0, ty = 0;
    uint32_t rgb = 0;
    bool picture = box && PictureTexel(texture, box[3], box[4], box[1], box[2], &tx, &ty, &rgb);
    if (picture) {
      d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
      PixelQuad(texture, 300, 500, box[1], box[2], (box[3] + box[1]) / tw, (box[4] + box[2]) / th, 0xFFFFFFFF,
                box[3] / tw, box[4] / th);
    }
    End("text");
    // Texel (0, 0) is a letter's ((x / 3 + y / 5) % 3 == 0), next to the black corner of both quads.
    o.Put("text.outline", Hex6(PixelAt(100, 500)));
    o.Put("text.grey", Hex6(PixelAt(200, 500)));
    if (picture) {
      o.Put("text.picture.texel", Hex6(rgb));
      o.Put("text.picture.pixel", Hex6(PixelAt(300 + tx - box[3], 500 + ty - box[4])));
    } else {
      o.Put("text.picture.texel", "(none)");
    }
    PlayReleaseFont(o.p, font);
  }

  void Movie(const std::string& path) {
    auto play = reinterpret_cast<int(__cdecl*)(const char*)>(static_cast<uintptr_t>(o.At(kStandInPlayMovie)));
    play(path.c_str());
    IDirect3DTexture8* frame = Texture(d, 64, 64, Solid, static_cast<int>(0xFFE0A020));
    IDirect3DVertexBuffer8* vb = nullptr;
    d->CreateVertexBuffer(4 * sizeof(VMovie), D3DUSAGE_WRITEONLY, kFvfMovie, D3DPOOL_MANAGED, &vb);
    const float W = static_cast<float>(w), H = static_cast<float>(h);
    const VMovie vs[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 0},
                          {W - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 1, 0},
                          {-0.5f, H - 0.5f, 0, 1, 0xFFFFFFFF, 0, 0, 1},
                          {W - 0.5f, H - 0.5f, 0, 1, 0xFFFFFFFF, 0, 1, 1}};
    VMovie* v = nullptr;
    if (!vb || FAILED(vb->Lock(0, 0, reinterpret_cast<BYTE**>(&v), 0))) return;
    std::memcpy(v, vs, sizeof vs);
    vb->Unlock();
    for (int f = 1; f <= 2; ++f) {
      Begin();
      d->SetVertexShader(kFvfMovie);
      d->SetStreamSource(0, vb, sizeof(VMovie));
      d->SetTexture(0, frame);
      d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
      End("movie." + std::to_string(f));
    }
    BYTE* kept = nullptr;
    if (SUCCEEDED(vb->Lock(0, 0, &kept, D3DLOCK_READONLY))) {
      o.Put("movie.buffer.kept", std::memcmp(kept, vs, sizeof vs) == 0 ? "1" : "0");
      vb->Unlock();
    }
    vb->Release();
    frame->Release();
  }

  void Textures(int files) {
    std::vector<IDirect3DTexture8*> made;
    // Dumped only: 4 x 4, 8 x 4 DXT1, 3 x 3.
    made.push_back(Texture(d, 4, 4, Small, 0));
    made.push_back(Texture(d, 3, 3, Small, 0));
    IDirect3DTexture8* dxt = nullptr;
    if (SUCCEEDED(d->CreateTexture(8, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt))) {
      D3DLOCKED_RECT r;
      if (SUCCEEDED(dxt->LockRect(0, &r, nullptr, 0))) {
        for (int i = 0; i < 16; ++i) static_cast<uint8_t*>(r.pBits)[i] = DxtByte(i);
        dxt->UnlockRect(0);
      }
      made.push_back(dxt);
    }
    o.Put("textures.dxt1", dxt ? "1" : "0");
    Begin();
    for (int seed = 1; seed < kSeeds; ++seed) {
      IDirect3DTexture8* t = Texture(d, kSeedSize, kSeedSize, Seeded, seed);
      made.push_back(t);
      PixelQuad(t, SeedX(seed), kSeedY, kSeedSize, kSeedSize);
    }
    End("textures");
    // The dump thread writes in the background: wait for it.
    std::wstring dump = Folder() + L"\\QuennetFix\\textures\\dump\\*.png";
    int found = 0;
    for (int waited = 0; waited < 10000; waited += 50) {
      found = 0;
      WIN32_FIND_DATAW data;
      HANDLE find = FindFirstFileW(dump.c_str(), &data);
      if (find != INVALID_HANDLE_VALUE) {
        do ++found;
        while (FindNextFileW(find, &data));
        FindClose(find);
      }
      if (found >= files) break;
      Sleep(50);
    }
    o.Put("textures.dumped", std::to_string(found));
    for (IDirect3DTexture8* t : made)
      if (t) t->Release();
    // Then more new 2048 x 2048 textures at once than the disk can take (16 MiB of dumps each).
    int backlog = o.Int(L"DumpBacklog", 0);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < backlog; ++i) {
      IDirect3DTexture8* big = nullptr;
      if (FAILED(d->CreateTexture(2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &big))) break;
      D3DLOCKED_RECT r;
      if (SUCCEEDED(big->LockRect(0, &r, nullptr, 0))) {
        std::memset(r.pBits, 0x11 * (i % 15 + 1), static_cast<size_t>(r.Pitch) * 2048);
        big->UnlockRect(0);
      }
      big->Release();
    }
    QueryPerformanceCounter(&end);
    if (backlog) o.Put("textures.backlog.ms", std::to_string((end.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart));
  }

  // Frames of many HUD pictures, each timed until the device has drawn it.
  void Bench(int frames) {
    IDirect3DTexture8* t = Texture(d, kSeedSize, kSeedSize, Seeded, 1);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    double total = 0;
    const int warm = 5;
    for (int f = 0; f < warm + frames; ++f) {
      QueryPerformanceCounter(&start);
      Begin();
      for (int i = 0; i < 300; ++i) PixelQuad(t, (i % 25) * 72, (i / 25) * 72, kSeedSize, kSeedSize);
      End();
      PlayPicture(nullptr, "", d);  // only the wait for the device
      QueryPerformanceCounter(&end);
      if (f >= warm) total += static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart;
    }
    o.Put("bench.frame.us", std::to_string(static_cast<long long>(total / frames)));
    t->Release();
  }

  // A 2048 x 2048 texture filled by the game: the time of its UnlockRect, where the fix hashes it
  // (and loads its replacement when there is one).
  void BenchReplace() {
    IDirect3DTexture8* t = nullptr;
    if (FAILED(d->CreateTexture(2048, 2048, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t))) return;
    D3DLOCKED_RECT r;
    if (FAILED(t->LockRect(0, &r, nullptr, 0))) return;
    for (int y = 0; y < 2048; ++y)
      for (int x = 0; x < 2048; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch)[x] = SeedTexel(kSeeds, x, y);
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    t->UnlockRect(0);
    QueryPerformanceCounter(&end);
    o.Put("bench.unlock.us", std::to_string((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart));
    t->Release();
  }

  void PastTheBuffer() {
    IDirect3DTexture8* t = Texture(d, 64, 64, Solid, static_cast<int>(0xFF00FFFF));
    IDirect3DIndexBuffer8* indices = nullptr;
    d->CreateIndexBuffer(4 * sizeof(WORD), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices);
    WORD* i = nullptr;
    if (!indices || FAILED(indices->Lock(0, 0, reinterpret_cast<BYTE**>(&i), 0))) return;
    for (WORD k = 0; k < 4; ++k) i[k] = k;
    indices->Unlock();
    Begin();
    D3DMATRIX pixels = Pixels(w, h);
    d->SetTransform(D3DTS_PROJECTION, &pixels);
    Quad(t, 10, 10, 30, 30);  // fills the first four vertices
    d->SetIndices(indices, 0);
    // The vertices the game names lie far past its buffer of 64; the indices stay inside it.
    HRESULT hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 100000, 4, 0, 2);
    End();
    o.Hex("past.draw", static_cast<unsigned long>(hr));
    indices->Release();
    t->Release();
  }
};

}  // namespace

std::string PlayPicture(HWND window, const std::string& name, IDirect3DDevice8* device) {
  // A read of a copy made after the present waits until the device has done all before it.
  IDirect3DSurface8 *back = nullptr, *copy = nullptr;
  if (device && SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    D3DLOCKED_RECT r;
    RECT one = {0, 0, 1, 1};
    POINT at = {0, 0};
    if (SUCCEEDED(device->CreateImageSurface(1, 1, desc.Format, &copy)) &&
        SUCCEEDED(device->CopyRects(back, &one, 1, copy, &at)) && SUCCEEDED(copy->LockRect(&r, nullptr, D3DLOCK_READONLY)))
      copy->UnlockRect();
    if (copy) copy->Release();
    back->Release();
  }
  if (!window) return "";
  RECT client;
  GetClientRect(window, &client);
  int w = client.right, h = client.bottom;
  HDC screen = GetDC(window);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The screen follows a present a little later: read until two pictures in a row agree.
  const size_t size = static_cast<size_t>(w) * h * 4;
  std::vector<uint8_t> last;
  bool read = false, settled = false;
  for (int tries = 0; bits && tries < 40 && !settled; ++tries) {
    Pump();
    read = BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* now = static_cast<const uint8_t*>(bits);
    settled = read && !last.empty() && std::memcmp(last.data(), now, size) == 0;
    last.assign(now, now + size);
    if (!settled) Sleep(25);
  }
  std::vector<uint8_t> rgba(size, 0);
  for (size_t i = 0; read && i < size; i += 4)
    rgba[i] = last[i + 2], rgba[i + 1] = last[i + 1], rgba[i + 2] = last[i], rgba[i + 3] = 255;
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, screen);
  if (!read) return "(not read)";
  char path[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, (Folder() + L"\\" + std::wstring(name.begin(), name.end()) + L".png").c_str(), -1,
                      path, MAX_PATH, nullptr, nullptr);
  stbi_write_png(path, w, h, 4, rgba.data(), w * 4);
  return std::to_string(w) + "x" + std::to_string(h);
}

void PlayDraws(const InputPlay& play, IDirect3DDevice8* device, HWND window) {
  if (!device) return;
  Scene s(play, device, window);
  PlayOut& o = s.o;
  if (o.Int(L"Projections", 0)) s.Projections();
  if (int frames = o.Int(L"Scene3D", 0)) s.Scene3D(frames);
  if (o.Int(L"Wide2D", 0)) s.Wide2D();
  if (o.Int(L"Hud", 0)) s.Hud();
  if (o.Int(L"Text", 0)) s.Text();
  std::string movie = o.Text(L"Movie");
  if (!movie.empty()) s.Movie(movie);
  if (int files = o.Int(L"Textures", 0)) s.Textures(files);
  if (o.Int(L"PastTheBuffer", 0)) s.PastTheBuffer();
  if (int frames = o.Int(L"Bench", 0)) s.Bench(frames);
  if (o.Int(L"BenchReplace", 0)) s.BenchReplace();
}
