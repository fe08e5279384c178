/*
 * Redraws the finished frame through a pixel shader that sharpens it and maps its colours through
 * a 3D lookup texture, just before it is presented. The hooks build on each other: PostAttach
 * catches the creation of Direct3D, which leads to the device's creation, which leads to its
 * Reset, Present and SetGammaRamp slots. From then on PresentHook drives the work and RunPass does
 * the drawing. The pieces meet in g_post: a new game ramp, changed brightness values or another
 * colour look set curveDirty, and the lookup is refilled from the next pass that gets that far.
 * Resources are created when first needed and must be released before a device reset.
 */
#include "post.h"

#include <d3d9.h>

#include <cstring>

#include "fix.h"
#include "keys.h"
#include "log.h"
#include "mod_api.h"
#include "notices.h"
#include "patch.h"
#include "post_logic.h"
#include "screenshot.h"
#include "settings.h"
#include "slot_hook.h"

namespace {

using Create9Fn = IDirect3D9*(WINAPI*)(UINT);
using CreateDeviceFn = HRESULT(WINAPI*)(IDirect3D9*, UINT, D3DDEVTYPE, HWND, DWORD, D3DPRESENT_PARAMETERS*,
                                        IDirect3DDevice9**);
using ResetFn = HRESULT(WINAPI*)(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*);
using PresentFn = HRESULT(WINAPI*)(IDirect3DDevice9*, const RECT*, const RECT*, HWND, const RGNDATA*);
using SetGammaRampFn = void(WINAPI*)(IDirect3DDevice9*, UINT, DWORD, const D3DGAMMARAMP*);
using RampBuilderFn = void(__cdecl*)(void* ramp);

// GraphicsHookSlot fills the void pointers; the hooks cast them back to the matching function type
// when they call on.
Create9Fn g_realCreate9 = nullptr;
void* g_realCreateDevice = nullptr;
void* g_realReset = nullptr;
void* g_realPresent = nullptr;
void* g_realSetGammaRamp = nullptr;

// The game's ramp builder and the values it reads: gamma, contrast, brightness, and its windowed flag.
constexpr uintptr_t kRampBuilder = 0x4A5010;
// The builder is called at a fixed address, so it only runs after these 14 bytes have been found
// there.
constexpr uint8_t kRampBuilderCode[14] = {0x83, 0xEC, 0x18, 0xD9, 0x05, 0x4C, 0x5F,
                                          0x53, 0x00, 0xA1, 0x2C, 0x9C, 0x56, 0x00};
// Three floats in a row: gamma, contrast, brightness.
constexpr uintptr_t kGameBrightness = 0x569C2C;
constexpr uintptr_t kGameWindowed = 0x5C2338;

// The builder's code is compared once, on the first pass that wants the game's brightness, and the
// answer is kept.
enum class BuilderState { kUntested, kFound, kMissing };

// The members up to the device part outlive a device. Of the device's own, frameCopy and
// stateBlock go before each Reset, while the shader and the managed lookup survive it and are
// released only when a new device is created.
struct PostState {
  PostRampCapture ramps;
  PostBrightnessWatch brightness;
  BuilderState builder = BuilderState::kUntested;
  int brightnessLogs = 0;
  // Starts true so that the first pass builds the lookup, and is cleared only after the texture
  // was really filled.
  bool curveDirty = true;
  // When the curve changes nothing and sharpening is off, RunPass skips the whole pass.
  bool curveNeutral = true;
  PostLook look = PostLook::kOriginal;
  bool sharpen = true;
  int builds = 0;
  PostBackoff backoff;
  bool off = false;
  bool copyFailureTold = false;
  // Per device.
  IDirect3DPixelShader9* shader = nullptr;
  IDirect3DVolumeTexture9* lookup = nullptr;
  IDirect3DTexture9* frameCopy = nullptr;
  UINT copyWidth = 0, copyHeight = 0;
  D3DFORMAT copyFormat = D3DFMT_UNKNOWN;
  IDirect3DStateBlock9* stateBlock = nullptr;
};
PostState g_post;

// Also nulls the caller's pointer, which the tests in RunPass and BuildLookup take as the sign to
// create the object again.
template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// One failure of `what`: a wait before the next try, or post-processing off at the tenth.
void Failed(const char* what) {
  if (g_post.backoff.Fail()) {
    LogPrint("post: %s kept failing; post-processing off", what);
    // Stays set for the rest of the process: a new device resets the backoff but not this flag.
    g_post.off = true;
  } else {
    LogPrint("post: %s failed; trying again shortly", what);
  }
}

// Polls the game's three values on each pass and runs the game's own ramp builder only when they
// changed, so the curve follows the option even when the game sets no ramp on the device.
void TakeGameBrightness() {
  if (g_post.builder == BuilderState::kUntested) {
    bool found = PatchMatches(kRampBuilder, kRampBuilderCode, sizeof kRampBuilderCode);
    g_post.builder = found ? BuilderState::kFound : BuilderState::kMissing;
    LogPrint("post: game brightness code %s",
             found ? "found" : "not recognised (game's brightness option unavailable)");
  }
  if (g_post.builder != BuilderState::kFound || !PatchIsReadable(kGameBrightness, 12)) return;
  float values[3];
  std::memcpy(values, reinterpret_cast<const void*>(kGameBrightness), sizeof values);
  if (!g_post.brightness.Changed(values)) return;
  PostGammaRamp built{};
  reinterpret_cast<RampBuilderFn>(kRampBuilder)(&built);
  // A refused ramp leaves curveDirty alone, so the lookup isn't rebuilt because of it.
  if (!g_post.ramps.OfferBuilt(built)) {
    LogPrint("post: game brightness values %.3f %.3f %.3f give an unusable curve; ignored", values[0], values[1],
             values[2]);
    return;
  }
  g_post.curveDirty = true;
  if (g_settings.logDetailed && g_post.brightnessLogs < 20) {
    ++g_post.brightnessLogs;
    unsigned long windowed = PatchIsReadable(kGameWindowed, 4) ? *reinterpret_cast<const DWORD*>(kGameWindowed) : 0;
    LogPrint("post: game brightness gamma %.3f contrast %.3f brightness %.3f (windowed flag %lu)", values[0],
             values[1], values[2], windowed);
  }
}

void BuildLookup(IDirect3DDevice9* device) {
  const GraphicsSettings& s = g_settings.graphics;
  if (!g_post.lookup) {
    // The managed pool lets the texture survive a Reset, so it is created once per device and then
    // only refilled.
    HRESULT hr = device->CreateVolumeTexture(kPostLookupSize, kPostLookupSize, kPostLookupSize, 1, 0,
                                             D3DFMT_A16B16G16R16, D3DPOOL_MANAGED, &g_post.lookup, nullptr);
    if (FAILED(hr) || !g_post.lookup) {
      g_post.lookup = nullptr;
      Failed("creating the colour curve texture");
      return;
    }
  }
  // Without the game's brightness the ramp is null and only the Brightness setting goes into the
  // curves.
  const PostGammaRamp* ramp = s.useGameBrightness ? g_post.ramps.ramp() : nullptr;
  PostCurves curves = PostBuildCurves(s.brightness, ramp);
  D3DLOCKED_BOX box;
  // On this path curveDirty stays true, so a later pass tries to fill the texture again.
  if (FAILED(g_post.lookup->LockBox(0, &box, nullptr, 0))) {
    Failed("creating the colour curve texture");
    return;
  }
  // The box's row and slice pitches are passed along because the driver may pad rows and slices.
  g_post.curveNeutral = PostFillLookup(curves, g_post.look, s.colourLookStrength, static_cast<uint8_t*>(box.pBits),
                                       box.RowPitch, box.SlicePitch);
  g_post.lookup->UnlockBox(0);
  g_post.curveDirty = false;
  if (g_settings.logDetailed && g_post.builds < 6) {
    ++g_post.builds;
    const char* use = !g_post.ramps.ramp() ? "not set" : s.useGameBrightness ? "used" : "ignored";
    // Entries 16, 32 and 48 are input levels in steps of 1/64, hence 25, 50 and 75 percent.
    // Dividing by 65535 gives 0 to 1: a stored 32768 prints as 0.500.
    LogPrint("post: brightness curve %s (game ramp %s, Brightness %.2f): 25%% -> %.3f, 50%% -> %.3f, 75%% -> %.3f",
             curves.neutral ? "is neutral" : "active", use, s.brightness, curves.value[1][16] / 65535.0,
             curves.value[1][32] / 65535.0, curves.value[1][48] / 65535.0);
  }
}

// The drawing of the pass, with the render state already saved.
void DrawPass(IDirect3DDevice9* device, IDirect3DSurface9* back, UINT w, UINT h, bool sharpen) {
  // Must come before SetViewport, since changing the render target resets the viewport.
  device->SetRenderTarget(0, back);
  // No depth surface is needed, and the game's might not match the back buffer in size or
  // multisampling, which would make the draw invalid.
  device->SetDepthStencilSurface(nullptr);
  D3DVIEWPORT9 viewport = {0, 0, w, h, 0.0f, 1.0f};
  device->SetViewport(&viewport);
  const D3DRENDERSTATETYPE off[] = {D3DRS_ZENABLE,          D3DRS_ZWRITEENABLE,     D3DRS_ALPHABLENDENABLE,
                                    D3DRS_ALPHATESTENABLE,  D3DRS_FOGENABLE,        D3DRS_STENCILENABLE,
                                    D3DRS_SCISSORTESTENABLE, D3DRS_SRGBWRITEENABLE, D3DRS_CLIPPLANEENABLE,
                                    D3DRS_SEPARATEALPHABLENDENABLE};
  // The game may have left any of these on, and each could reject, blend or alter pixels of the
  // quad.
  for (D3DRENDERSTATETYPE state : off) device->SetRenderState(state, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
  // Stages 0 to 4 all read the same frame copy and stage 5 the lookup. Stage 0 uses point
  // filtering to get the exact pixel; the others are linear, which for the lookup means blending
  // between neighbouring entries.
  for (DWORD stage = 0; stage < 6; ++stage) {
    IDirect3DBaseTexture9* texture = stage < 5 ? static_cast<IDirect3DBaseTexture9*>(g_post.frameCopy)
                                               : static_cast<IDirect3DBaseTexture9*>(g_post.lookup);
    device->SetTexture(stage, texture);
    DWORD filter = stage == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    // Samples beyond the edge repeat the border pixel instead of wrapping to the opposite side of
    // the screen.
    device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
    device->SetSamplerState(stage, D3DSAMP_SRGBTEXTURE, 0);
    device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
    device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, 0);
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    // Each copy of the frame reads its own coordinate set, 0 to 4, so one quad can carry five
    // different sample positions.
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage < 5 ? stage : 0);
  }
  device->SetTexture(6, nullptr);
  device->SetTexture(7, nullptr);
  device->SetVertexShader(nullptr);
  device->SetPixelShader(g_post.shader);
  device->SetFVF(kPostVertexFormat);
  float constants[5][4];
  PostConstants(g_settings.graphics.sharpening, sharpen, constants);
  device->SetPixelShaderConstantF(0, &constants[0][0], 5);
  PostVertex quad[4];
  PostQuad(w, h, quad);
  // The game has normally ended its scene by the time it presents, so the pass needs a scene of
  // its own.
  device->BeginScene();
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PostVertex));
  device->EndScene();
  // Reported only after the drawing, so that merely creating one of the resources doesn't count as
  // a success.
  g_post.backoff.Succeeded();
}

void RunPass(IDirect3DDevice9* device) {
  const GraphicsSettings& s = g_settings.graphics;
  if (!s.postProcessing || g_post.off) return;
  // During the wait after a failure nothing below runs, neither resource creation nor the two
  // keys.
  if (g_post.backoff.Waiting()) return;
  if (s.useGameBrightness) TakeGameBrightness();
  if (g_post.curveDirty) {
    BuildLookup(device);
    if (g_post.off) return;
  }
  if (!g_post.lookup) return;
  if (KeysKeyboardSeen()) {
    // The count is only compared with 0, so several presses within one frame toggle once.
    if (KeysTakePress(0x1A) > 0) {  // [
      g_post.sharpen = !g_post.sharpen;
      LogPrint("post: [ -> sharpening %s", g_post.sharpen ? "on" : "off");
    }
    if (KeysTakePress(0x1B) > 0) {  // ]
      g_post.look = PostNextLook(g_post.look);
      LogPrint("post: ] -> colour look %s", PostLookName(g_post.look));
      g_post.curveDirty = true;
      // Rebuilt at once, so that curveNeutral, tested below, already belongs to the new look.
      BuildLookup(device);
      if (g_post.off || !g_post.lookup) return;
    }
  }
  const bool sharpen = g_post.sharpen && s.sharpening >= 1;
  // Nothing would change on screen, so the frame copy and the state capture are saved too.
  if (!sharpen && g_post.curveNeutral) return;

  IDirect3DSurface9* back = nullptr;
  // GetBackBuffer adds a reference. Each exit from here on has to release it, or the next Reset
  // fails.
  if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) return;
  D3DSURFACE_DESC desc;
  if (FAILED(back->GetDesc(&desc))) {
    back->Release();
    return;
  }
  if (!g_post.shader && FAILED(device->CreatePixelShader(reinterpret_cast<const DWORD*>(kPostShaderTokens),
                                                         &g_post.shader))) {
    g_post.shader = nullptr;
    // No retry here, unlike the other failures: a refused shader turns the pass off at once.
    LogPrint("post: post-processing shader was rejected; post-processing off");
    g_post.off = true;
    back->Release();
    return;
  }
  // The copy has to match the back buffer exactly, so a new size or format replaces it.
  if (!g_post.frameCopy || g_post.copyWidth != desc.Width || g_post.copyHeight != desc.Height ||
      g_post.copyFormat != desc.Format) {
    Release(g_post.frameCopy);
    if (FAILED(device->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT,
                                     &g_post.frameCopy, nullptr)) ||
        !g_post.frameCopy) {
      g_post.frameCopy = nullptr;
      back->Release();
      Failed("creating the frame copy");
      return;
    }
    g_post.copyWidth = desc.Width, g_post.copyHeight = desc.Height, g_post.copyFormat = desc.Format;
    LogPrint("post: running at %ux%u (format %d, multisample %d), sharpening %d%%", desc.Width, desc.Height,
             static_cast<int>(desc.Format), static_cast<int>(desc.MultiSampleType), s.sharpening);
  }
  // Created once and captured anew on each pass; creating a state block per frame would be far
  // more costly.
  if (!g_post.stateBlock && (FAILED(device->CreateStateBlock(D3DSBT_ALL, &g_post.stateBlock)) || !g_post.stateBlock)) {
    g_post.stateBlock = nullptr;
    back->Release();
    Failed("saving the render state");
    return;
  }

  g_post.stateBlock->Capture();
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* depth = nullptr;
  // A state block doesn't cover the render target or the depth surface, so both are fetched by
  // hand. Each call adds a reference, released at the end.
  device->GetRenderTarget(0, &target);
  device->GetDepthStencilSurface(&depth);
  IDirect3DSurface9* copy = nullptr;
  // The shader can't read the back buffer while drawing into it, so it reads this copy. The copy
  // also resolves a multisampled back buffer into a plain texture.
  bool copied = SUCCEEDED(g_post.frameCopy->GetSurfaceLevel(0, &copy)) && copy &&
                SUCCEEDED(device->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_NONE));
  if (copy) copy->Release();
  if (copied) {
    DrawPass(device, back, desc.Width, desc.Height, sharpen);
  } else if (!g_post.copyFailureTold) {
    // Only the message is limited to once; the copy itself is tried again on the next pass.
    g_post.copyFailureTold = true;
    LogPrint("post: could not copy the frame");
  }
  // Comes before Apply, because setting the target resets the viewport and scissor rectangle;
  // Apply then brings back the game's own.
  if (target) device->SetRenderTarget(0, target);
  // A null depth surface is restored as well, since the game may have had none bound.
  device->SetDepthStencilSurface(depth);
  g_post.stateBlock->Apply();
  Release(target);
  Release(depth);
  back->Release();
}

HRESULT WINAPI ResetHook(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters) {
  // Direct3D 9 refuses a Reset while default-pool resources or state blocks exist, so all holders
  // let go before the real call.
  PostReleaseResources();
  ScreenshotReleaseSurfaces();
  NotifyReleaseDevice();
  RunResetHooks(device);
  return reinterpret_cast<ResetFn>(g_realReset)(device, parameters);
}

HRESULT WINAPI PresentHook(IDirect3DDevice9* device, const RECT* source, const RECT* dest, HWND window,
                           const RGNDATA* dirty) {
  // The order decides what the pass affects: overlay and render hooks draw after it and are
  // neither sharpened nor recoloured, and the screenshot comes last so that it shows them too.
  RunPass(device);
  NotifyDrawOverlay(device);
  RunRenderHooks(device);
  QF_RunFrameHooks();
  if (KeysKeyboardSeen()) {
    LONG presses = KeysTakePress(0xB7);  // Print Screen
    // Added up instead of tested one after the other, so both keys' presses are taken and pressing
    // both still gives one picture.
    presses += KeysTakePress(0x2B);      // backslash
    if (presses > 0) ScreenshotCapture(device);
  }
  return reinterpret_cast<PresentFn>(g_realPresent)(device, source, dest, window, dirty);
}

void WINAPI SetGammaRampHook(IDirect3DDevice9*, UINT swapChain, DWORD, const D3DGAMMARAMP* ramp) {
  // Kept, never passed on: the game's brightness reaches the screen through the curve alone.
  if (!g_post.ramps.Offer(swapChain, reinterpret_cast<const PostGammaRamp*>(ramp))) return;
  // Only marks the curve; the refill waits for the next pass in PresentHook.
  g_post.curveDirty = true;
  // A Direct3D ramp has 256 entries per channel, so 64, 128 and 192 are the 25, 50 and 75 percent
  // points.
  if (g_settings.logDetailed && g_post.ramps.captures() <= 5)
    LogPrint("post: game set its brightness ramp (25%% -> %.3f, 50%% -> %.3f, 75%% -> %.3f)",
             ramp->green[64] / 65535.0, ramp->green[128] / 65535.0, ramp->green[192] / 65535.0);
}

HRESULT WINAPI CreateDeviceHook(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags,
                                D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** out) {
  // The real call comes first, because the method table to be hooked is read from the device it
  // returns.
  HRESULT hr = reinterpret_cast<CreateDeviceFn>(g_realCreateDevice)(d3d, adapter, type, window, flags, parameters, out);
  if (FAILED(hr) || !out || !*out) return hr;
  PostReleaseResources();
  ScreenshotReleaseSurfaces();
  NotifyReleaseDevice();
  RunResetHooks(nullptr);
  // These belong to the device that created them and can't be used with another one.
  Release(g_post.shader);
  Release(g_post.lookup);
  g_post.curveDirty = true;
  g_post.backoff.Reset();
  // A COM object starts with the pointer to its method table; in IDirect3DDevice9 slots 16, 17 and
  // 21 are Reset, Present and SetGammaRamp.
  void** table = *reinterpret_cast<void***>(*out);
  GraphicsHookSlot(table, 16, reinterpret_cast<void*>(&ResetHook), &g_realReset);
  GraphicsHookSlot(table, 17, reinterpret_cast<void*>(&PresentHook), &g_realPresent);
  GraphicsHookSlot(table, 21, reinterpret_cast<void*>(&SetGammaRampHook), &g_realSetGammaRamp);
  LogPrint("post: Direct3D 9 device ready for post-processing");
  return hr;
}

IDirect3D9* WINAPI Create9Hook(UINT sdkVersion) {
  IDirect3D9* d3d = g_realCreate9(sdkVersion);
  // Slot 16 of IDirect3D9, a different table from the device's, is CreateDevice.
  if (d3d)
    GraphicsHookSlot(*reinterpret_cast<void***>(d3d), 16, reinterpret_cast<void*>(&CreateDeviceHook),
                     &g_realCreateDevice);
  return d3d;
}

}  // namespace

void PostReleaseResources() {
  Release(g_post.frameCopy);
  Release(g_post.stateBlock);
  // Cleared with the texture they describe; the lookup and its curve stay valid.
  g_post.copyWidth = g_post.copyHeight = 0;
}

bool PostAttach(HMODULE dxvk) {
  g_post.look = g_settings.graphics.colourLook;
  if (!g_settings.graphics.postProcessing) return false;
  // Only this module's import slot changes, so Direct3DCreate9 calls from other modules aren't
  // caught.
  void* previous = PatchImportIn(dxvk, "d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Create9Hook));
  if (!previous) {
    LogPrint("post: d3d8.dll does not import Direct3DCreate9; post-processing unavailable");
    return false;
  }
  // On a second attach the slot already holds Create9Hook. Storing that as the real function would
  // make the hook call itself without end.
  if (previous != reinterpret_cast<void*>(&Create9Hook)) g_realCreate9 = reinterpret_cast<Create9Fn>(previous);
  LogPrint("post: attached to DXVK's Direct3D 9 layer");
  return true;
}
