// A d3d8.dll in the place of DXVK's, for the tests (this machine has no DXVK): it carries out the
// stand-in game's Direct3D 8 calls on the system's Direct3D 9, the way DXVK's Direct3D 8 sits on
// its own Direct3D 9. Its d3d9.dll import of Direct3DCreate9 is by name, as DXVK's is; built with
// LOOKUP_DIRECT3D9 it finds that function at run time instead and imports nothing from d3d9.dll.
// Only what the stand-in game and the fix ask of a device is carried out: the display modes, the
// device and its reset, back buffers and image surfaces, clears, scenes, states, transforms,
// gamma ramps and presents. Resources the game would draw with (textures, buffers, shaders) are
// refused with D3DERR_INVALIDCALL.
#include <windows.h>

#include <d3d8.h>

#include <cstring>
#include <new>

namespace {

// Direct3D 9 through its interface slots: its structures differ from Direct3D 8's of the same
// names, so only Direct3D 8's header is used here.
template <typename R = HRESULT, typename... A>
R Call(void* object, int slot, A... args) {
  // A COM object starts with a pointer to its table of functions, so the slot number picks the
  // method and the object goes in as the hidden first argument. The function type is built from
  // the argument types at the call: they must match the real method in number and size, as a
  // 32-bit WINAPI callee takes its own arguments off the stack. That is why callers write 0u, 0ul
  // or a cast null rather than a bare 0 or nullptr.
  auto fn = reinterpret_cast<R(WINAPI*)(void*, A...)>((*reinterpret_cast<void***>(object))[slot]);
  return fn(object, args...);
}
// Slot 2 follows QueryInterface and AddRef in every COM interface, so this works for surfaces,
// devices and the Direct3D 9 object alike.
ULONG Release9(void* object) { return Call<ULONG>(object, 2); }
// IDirect3DSurface9's GetDesc, LockRect and UnlockRect.
constexpr int kSurfaceDesc = 12, kSurfaceLock = 13, kSurfaceUnlock = 14;

// Direct3D 9 reads and writes this structure by position, so the order and sizes of the fields
// must stay as they are. Against Direct3D 8's it has MultiSampleQuality in the middle, which moves
// what follows it.
struct Present9 {
  UINT BackBufferWidth, BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed, EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz, PresentationInterval;
};

// Filled in by Direct3D 9's GetDesc, so the layout is fixed. It has no Size field and gains
// MultiSampleQuality, so it can't be read as Direct3D 8's D3DSURFACE_DESC.
struct SurfaceDesc9 {
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width, Height;
};

// Turns the game's parameters into Direct3D 9's for CreateDevice and Reset. MultiSampleQuality has
// no counterpart in Direct3D 8 and stays 0 from the initialiser.
Present9 To9(const D3DPRESENT_PARAMETERS& p) {
  Present9 n = {};
  n.BackBufferWidth = p.BackBufferWidth, n.BackBufferHeight = p.BackBufferHeight;
  n.BackBufferFormat = p.BackBufferFormat, n.BackBufferCount = p.BackBufferCount;
  n.MultiSampleType = p.MultiSampleType;
  // Direct3D 8 has a fourth swap effect, a copy that waits for the vertical blank. Here it becomes
  // a plain copy, and the wait is asked for through PresentationInterval below.
  n.SwapEffect = p.SwapEffect == 4 /* copy with vsync */ ? D3DSWAPEFFECT_COPY : p.SwapEffect;
  n.hDeviceWindow = p.hDeviceWindow, n.Windowed = p.Windowed;
  n.EnableAutoDepthStencil = p.EnableAutoDepthStencil, n.AutoDepthStencilFormat = p.AutoDepthStencilFormat;
  n.Flags = p.Flags;
  n.FullScreen_RefreshRateInHz = p.FullScreen_RefreshRateInHz;
  // Direct3D 8 gives an interval for full screen only, so a windowed one is derived from the swap
  // effect: effect 4 gives INTERVAL_ONE, effect 3 (plain copy) gives INTERVAL_IMMEDIATE. Full
  // screen passes the game's own value on.
  n.PresentationInterval = p.Windowed ? (p.SwapEffect == 4 ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE)
                                      : p.FullScreen_PresentationInterval;
  return n;
}

// Direct3D 9 fills in what the game left open, such as a windowed back buffer of size 0, which
// takes the window's client size. Just these four fields go back, so the game still sees its own
// swap effect and interval and can pass the same structure to Reset.
void Back(const Present9& n, D3DPRESENT_PARAMETERS* p) {
  p->BackBufferWidth = n.BackBufferWidth, p->BackBufferHeight = n.BackBufferHeight;
  p->BackBufferFormat = n.BackBufferFormat, p->BackBufferCount = n.BackBufferCount;
}

// Surface8 keeps a pointer to its device, but its GetDevice can only be defined once Device8 is
// complete, further down.
class Device8;

// A Direct3D 8 surface around one Direct3D 9 surface. It takes over the reference that came with
// the inner pointer and gives it back when its own count reaches 0, so whoever makes one must not
// release the inner surface afterwards.
class Surface8 final : public IDirect3DSurface8 {
 public:
  Surface8(Device8* device, void* inner) : device_(device), inner_(inner) {}
  void* inner() const { return inner_; }
  // Null stays null, which SetRenderTarget relies on to take the depth surface away. The cast is
  // unchecked: the surface must be one that this DLL made.
  static void* Of(IDirect3DSurface8* s) { return s ? static_cast<Surface8*>(s)->inner_ : nullptr; }

  HRESULT WINAPI QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDirect3DSurface8 || id == IID_IDirect3DResource8) {
      // A successful query hands out a new reference, which the caller must release. The failing
      // path below adds none and clears the pointer.
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return InterlockedIncrement(&count_); }
  ULONG WINAPI Release() override {
    // The count is kept in a local because the object may be gone by the return. The inner surface
    // is released before the wrapper that holds its pointer is deleted.
    LONG left = InterlockedDecrement(&count_);
    if (left == 0) {
      Release9(inner_);
      delete this;
    }
    return left;
  }
  HRESULT WINAPI GetDevice(IDirect3DDevice8** out) override;
  HRESULT WINAPI SetPrivateData(REFGUID, const void*, DWORD, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI GetPrivateData(REFGUID, void*, DWORD*) override { return D3DERR_NOTFOUND; }
  HRESULT WINAPI FreePrivateData(REFGUID) override { return D3DERR_NOTFOUND; }
  HRESULT WINAPI GetContainer(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT WINAPI GetDesc(D3DSURFACE_DESC* out) override {
    SurfaceDesc9 d = {};
    if (!out) return D3DERR_INVALIDCALL;
    // The description is read into Direct3D 9's layout first and copied field by field, so on
    // failure the caller's structure is untouched. Size is reported as 0 because Direct3D 9
    // doesn't give one.
    HRESULT hr = Call(inner_, kSurfaceDesc, &d);
    if (FAILED(hr)) return hr;
    out->Format = d.Format, out->Type = d.Type, out->Usage = d.Usage, out->Pool = d.Pool;
    out->Size = 0, out->MultiSampleType = d.MultiSampleType, out->Width = d.Width, out->Height = d.Height;
    return hr;
  }
  HRESULT WINAPI LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    // D3DLOCKED_RECT is a pitch and a pointer in both versions, so the caller's structure can go
    // straight through.
    return Call(inner_, kSurfaceLock, locked, rect, flags);
  }
  HRESULT WINAPI UnlockRect() override { return Call(inner_, kSurfaceUnlock); }

 private:
  // Starts at 1: that is the reference of the caller who receives the new surface, so Wrap does
  // not call AddRef.
  LONG count_ = 1;
  Device8* device_;
  void* inner_;
};

class Direct3D8;

// A Direct3D 8 device around a Direct3D 9 one. Most methods pass their arguments to the matching
// slot; the others bridge a difference between the versions or refuse. State that Direct3D 9 keeps
// elsewhere or in another form, the vertex format and the base vertex, is remembered here.
class Device8 final : public IDirect3DDevice8 {
 public:
  // Takes over the reference to the inner device. The reference on the parent is not taken here:
  // CreateDevice adds it once the wrapper exists, and Release drops it.
  Device8(Direct3D8* parent, void* inner) : parent_(parent), inner_(inner) {}

  HRESULT WINAPI QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDirect3DDevice8) {
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return InterlockedIncrement(&count_); }
  ULONG WINAPI Release() override;
  // The numbers are positions in IDirect3DDevice9, counted from 0 with the three IUnknown methods
  // first, so this interface's own methods begin at 3. They differ from the positions in Direct3D
  // 8's device.
  HRESULT WINAPI TestCooperativeLevel() override { return Call(inner_, 3); }
  UINT WINAPI GetAvailableTextureMem() override { return Call<UINT>(inner_, 4); }
  // Direct3D 9's EvictManagedResources takes no byte count, so the number asked for is dropped and
  // passing it on would unbalance the call.
  HRESULT WINAPI ResourceManagerDiscardBytes(DWORD) override { return Call(inner_, 5); }
  HRESULT WINAPI GetDirect3D(IDirect3D8** out) override;
  HRESULT WINAPI GetDeviceCaps(D3DCAPS8* caps) override {
    if (!caps) return D3DERR_INVALIDCALL;
    // Direct3D 9 writes its whole, longer structure, which would run past the end of the caller's
    // D3DCAPS8. It goes into this larger buffer, and only the part that both share is copied out.
    BYTE nine[1024] = {};  // D3DCAPS9 begins as D3DCAPS8 does
    HRESULT hr = Call(inner_, 7, nine);
    if (SUCCEEDED(hr)) std::memcpy(caps, nine, sizeof *caps);
    return hr;
  }
  // The 0u is the swap chain, an argument Direct3D 9 added to this call and to the back buffer,
  // raster status and gamma calls below. 0 is the device's own chain.
  HRESULT WINAPI GetDisplayMode(D3DDISPLAYMODE* mode) override { return Call(inner_, 8, 0u, mode); }
  HRESULT WINAPI GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) override { return Call(inner_, 9, out); }
  HRESULT WINAPI SetCursorProperties(UINT, UINT, IDirect3DSurface8*) override { return D3DERR_INVALIDCALL; }
  void WINAPI SetCursorPosition(UINT x, UINT y, DWORD flags) override { Call<void>(inner_, 11, x, y, flags); }
  WINBOOL WINAPI ShowCursor(WINBOOL show) override { return Call<BOOL>(inner_, 12, show); }
  HRESULT WINAPI CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain8**) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT WINAPI Reset(D3DPRESENT_PARAMETERS* p) override {
    if (!p) return D3DERR_INVALIDCALL;
    // Works on a converted copy, and the caller's parameters are updated only if the reset
    // succeeds. Direct3D 9 refuses a reset while back buffers are still referenced, and a Surface8
    // holds such a reference, so the game must release its surfaces first.
    Present9 n = To9(*p);
    HRESULT hr = Call(inner_, 16, &n);
    if (SUCCEEDED(hr)) Back(n, p);
    return hr;
  }
  HRESULT WINAPI Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) override {
    return Call(inner_, 17, source, dest, window, dirty);
  }
  HRESULT WINAPI GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    void* s = nullptr;
    // Each call makes a new wrapper, so the same back buffer fetched twice comes back as two
    // different pointers, each with its own count and each to be released.
    HRESULT hr = Call(inner_, 18, 0u, index, type, &s);
    return Wrap(hr, s, out);
  }
  HRESULT WINAPI GetRasterStatus(D3DRASTER_STATUS* out) override { return Call(inner_, 19, 0u, out); }
  void WINAPI SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override { Call<void>(inner_, 21, 0u, flags, ramp); }
  void WINAPI GetGammaRamp(D3DGAMMARAMP* ramp) override { Call<void>(inner_, 22, 0u, ramp); }
  HRESULT WINAPI CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture8** out) override {
    return Refuse(out);
  }
  HRESULT WINAPI CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                     IDirect3DVolumeTexture8** out) override {
    return Refuse(out);
  }
  HRESULT WINAPI CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture8** out) override {
    return Refuse(out);
  }
  HRESULT WINAPI CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer8** out) override {
    return Refuse(out);
  }
  HRESULT WINAPI CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer8** out) override {
    return Refuse(out);
  }
  HRESULT WINAPI CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, WINBOOL lockable,
                                    IDirect3DSurface8** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    void* s = nullptr;
    // Direct3D 9 adds a multisample quality (0ul) and a shared handle, which must be null here,
    // around the arguments that Direct3D 8 has.
    HRESULT hr = Call(inner_, 28, w, h, format, samples, 0ul, lockable, &s, static_cast<HANDLE*>(nullptr));
    return Wrap(hr, s, out);
  }
  HRESULT WINAPI CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                           IDirect3DSurface8** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    void* s = nullptr;
    // FALSE is Direct3D 9's discard flag. Direct3D 8 has no such argument, so the depth contents
    // are kept when another depth surface is set.
    HRESULT hr = Call(inner_, 29, w, h, format, samples, 0ul, FALSE, &s, static_cast<HANDLE*>(nullptr));
    return Wrap(hr, s, out);
  }
  HRESULT WINAPI CreateImageSurface(UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    void* s = nullptr;
    // Direct3D 8's image surfaces become offscreen plain surfaces in system memory. CopyRects
    // looks at this pool to choose its way of copying, so changing it here changes the path taken
    // there.
    HRESULT hr = Call(inner_, 36, w, h, format, D3DPOOL_SYSTEMMEM, &s, static_cast<HANDLE*>(nullptr));
    return Wrap(hr, s, out);
  }
  HRESULT WINAPI CopyRects(IDirect3DSurface8* from, const RECT* rects, UINT count, IDirect3DSurface8* to,
                           const POINT* points) override;
  HRESULT WINAPI UpdateTexture(IDirect3DBaseTexture8*, IDirect3DBaseTexture8*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI GetFrontBuffer(IDirect3DSurface8*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override {
    // Direct3D 8 sets both surfaces in one call, Direct3D 9 in two. A null target keeps the
    // present one, while a null depth surface removes it. If the target is refused, the depth
    // surface is left alone; if the depth surface is refused, the new target is already in place.
    HRESULT hr = target ? Call(inner_, 37, 0ul, Surface8::Of(target)) : D3D_OK;
    return FAILED(hr) ? hr : Call(inner_, 39, Surface8::Of(depth));
  }
  HRESULT WINAPI GetRenderTarget(IDirect3DSurface8** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    void* s = nullptr;
    HRESULT hr = Call(inner_, 38, 0ul, &s);
    return Wrap(hr, s, out);
  }
  HRESULT WINAPI GetDepthStencilSurface(IDirect3DSurface8** out) override {
    if (!out) return D3DERR_INVALIDCALL;
    void* s = nullptr;
    // With no depth surface set, Direct3D 9 answers with an error, which Wrap passes on with a
    // null pointer.
    HRESULT hr = Call(inner_, 40, &s);
    return Wrap(hr, s, out);
  }
  HRESULT WINAPI BeginScene() override { return Call(inner_, 41); }
  HRESULT WINAPI EndScene() override { return Call(inner_, 42); }
  HRESULT WINAPI Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                       DWORD stencil) override {
    return Call(inner_, 43, count, rects, flags, colour, z, stencil);
  }
  HRESULT WINAPI SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
    return Call(inner_, 44, state, m);
  }
  HRESULT WINAPI GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override { return Call(inner_, 45, state, m); }
  HRESULT WINAPI MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override {
    return Call(inner_, 46, state, m);
  }
  HRESULT WINAPI SetViewport(const D3DVIEWPORT8* v) override { return Call(inner_, 47, v); }
  HRESULT WINAPI GetViewport(D3DVIEWPORT8* v) override { return Call(inner_, 48, v); }
  HRESULT WINAPI SetMaterial(const D3DMATERIAL8* m) override { return Call(inner_, 49, m); }
  HRESULT WINAPI GetMaterial(D3DMATERIAL8* m) override { return Call(inner_, 50, m); }
  HRESULT WINAPI SetLight(DWORD i, const D3DLIGHT8* l) override { return Call(inner_, 51, i, l); }
  HRESULT WINAPI GetLight(DWORD i, D3DLIGHT8* l) override { return Call(inner_, 52, i, l); }
  HRESULT WINAPI LightEnable(DWORD i, WINBOOL on) override { return Call(inner_, 53, i, on); }
  HRESULT WINAPI GetLightEnable(DWORD i, WINBOOL* on) override { return Call(inner_, 54, i, on); }
  HRESULT WINAPI SetClipPlane(DWORD i, const float* plane) override { return Call(inner_, 55, i, plane); }
  HRESULT WINAPI GetClipPlane(DWORD i, float* plane) override { return Call(inner_, 56, i, plane); }
  HRESULT WINAPI SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    return Call(inner_, 57, state, value);
  }
  HRESULT WINAPI GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    return Call(inner_, 58, state, value);
  }
  HRESULT WINAPI BeginStateBlock() override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI EndStateBlock(DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI ApplyStateBlock(DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI CaptureStateBlock(DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI DeleteStateBlock(DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI SetClipStatus(const D3DCLIPSTATUS8* s) override { return Call(inner_, 62, s); }
  HRESULT WINAPI GetClipStatus(D3DCLIPSTATUS8* s) override { return Call(inner_, 63, s); }
  HRESULT WINAPI GetTexture(DWORD, IDirect3DBaseTexture8** out) override {
    // Succeeds with null, which agrees with SetTexture below: it accepts nothing but null, so no
    // texture can be bound through this device.
    if (out) *out = nullptr;  // the game never gets a texture here
    return out ? D3D_OK : D3DERR_INVALIDCALL;
  }
  HRESULT WINAPI SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override {
    return texture ? D3DERR_INVALIDCALL : Call(inner_, 65, stage, static_cast<void*>(nullptr));
  }
  HRESULT WINAPI GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
    // Direct3D 9 moved addressing and filtering out of the stage states into sampler states with
    // numbers and slots of their own. 0 from Sampler means an ordinary stage state, which works
    // because sampler states begin at 1.
    DWORD sampler = Sampler(type);
    return sampler ? Call(inner_, 68, stage, sampler, value) : Call(inner_, 66, stage, type, value);
  }
  HRESULT WINAPI SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    DWORD sampler = Sampler(type);
    // For example, ADDRESSU is 13 in Direct3D 8 and goes to slot 69 as sampler state 1, while
    // COLOROP, 1 in both versions, goes to slot 67 unchanged. The value itself is not translated.
    return sampler ? Call(inner_, 69, stage, sampler, value) : Call(inner_, 67, stage, type, value);
  }
  HRESULT WINAPI ValidateDevice(DWORD* passes) override { return Call(inner_, 70, passes); }
  HRESULT WINAPI GetInfo(DWORD, void*, DWORD) override { return S_FALSE; }
  HRESULT WINAPI SetPaletteEntries(UINT i, const PALETTEENTRY* e) override { return Call(inner_, 71, i, e); }
  HRESULT WINAPI GetPaletteEntries(UINT i, PALETTEENTRY* e) override { return Call(inner_, 72, i, e); }
  HRESULT WINAPI SetCurrentTexturePalette(UINT i) override { return Call(inner_, 73, i); }
  HRESULT WINAPI GetCurrentTexturePalette(UINT* i) override { return Call(inner_, 74, i); }
  HRESULT WINAPI DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override {
    // SetStreamSource refuses vertex buffers, so vertices can reach this device only through the
    // two UP draws below, which bring their own data.
    return Call(inner_, 81, type, start, count);
  }
  HRESULT WINAPI DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT start,
                                      UINT count) override {
    // Direct3D 8 gives the base vertex with SetIndices, Direct3D 9 as a signed argument of the
    // draw itself, so the remembered one is put in here.
    return Call(inner_, 82, type, static_cast<INT>(baseVertex_), minIndex, vertices, start, count);
  }
  HRESULT WINAPI DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override {
    return Call(inner_, 83, type, count, data, stride);
  }
  HRESULT WINAPI DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertices, UINT count,
                                        const void* indices, D3DFORMAT format, const void* data,
                                        UINT stride) override {
    return Call(inner_, 84, type, minIndex, vertices, count, indices, format, data, stride);
  }
  HRESULT WINAPI ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*, DWORD) override {
    return D3DERR_INVALIDCALL;
  }
  HRESULT WINAPI CreateVertexShader(const DWORD*, const DWORD*, DWORD*, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI SetVertexShader(DWORD handle) override {
    // Fixed-function vertex formats only: a handle with bit 0 set would be a shader.
    if (handle & 1) return D3DERR_INVALIDCALL;
    // Remembered for GetVertexShader, which answers from this field without asking Direct3D 9. It
    // is stored before the calls below, so it holds the last accepted handle even if they fail.
    fvf_ = handle;
    // Direct3D 8 uses one call for both shaders and vertex formats. In Direct3D 9 a bound vertex
    // shader would take precedence over the format, so it is cleared before SetFVF. A handle such
    // as 0x144 (XYZRHW, DIFFUSE, TEX1) then goes through as it is, the format bits being the same.
    Call(inner_, 92, static_cast<void*>(nullptr));
    return Call(inner_, 89, handle);
  }
  HRESULT WINAPI GetVertexShader(DWORD* handle) override {
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = fvf_;
    return D3D_OK;
  }
  HRESULT WINAPI DeleteVertexShader(DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI SetVertexShaderConstant(DWORD i, const void* data, DWORD count) override {
    // The count is in registers of four floats in both versions, so only the pointer type changes.
    return Call(inner_, 94, i, static_cast<const float*>(data), count);
  }
  HRESULT WINAPI GetVertexShaderConstant(DWORD i, void* data, DWORD count) override {
    return Call(inner_, 95, i, static_cast<float*>(data), count);
  }
  HRESULT WINAPI GetVertexShaderDeclaration(DWORD, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI GetVertexShaderFunction(DWORD, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT) override {
    // Only unbinding is carried out. The two zeros are the byte offset, which Direct3D 9 added,
    // and the stride.
    return buffer ? D3DERR_INVALIDCALL : Call(inner_, 100, stream, static_cast<void*>(nullptr), 0u, 0u);
  }
  HRESULT WINAPI GetStreamSource(UINT, IDirect3DVertexBuffer8** out, UINT* stride) override {
    if (!out || !stride) return D3DERR_INVALIDCALL;
    *out = nullptr, *stride = 0;
    return D3D_OK;
  }
  HRESULT WINAPI SetIndices(IDirect3DIndexBuffer8* indices, UINT baseVertex) override {
    if (indices) return D3DERR_INVALIDCALL;
    // Kept even though the index buffer is null: DrawIndexedPrimitive adds it to its call and
    // GetIndices reports it back.
    baseVertex_ = baseVertex;
    return Call(inner_, 104, static_cast<void*>(nullptr));
  }
  HRESULT WINAPI GetIndices(IDirect3DIndexBuffer8** out, UINT* baseVertex) override {
    if (!out || !baseVertex) return D3DERR_INVALIDCALL;
    *out = nullptr, *baseVertex = baseVertex_;
    return D3D_OK;
  }
  HRESULT WINAPI CreatePixelShader(const DWORD*, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI SetPixelShader(DWORD handle) override {
    // Handle 0 means the fixed-function pixel pipeline and is the one value accepted, which is why
    // GetPixelShader can always answer 0.
    return handle ? D3DERR_INVALIDCALL : Call(inner_, 107, static_cast<void*>(nullptr));
  }
  HRESULT WINAPI GetPixelShader(DWORD* handle) override {
    if (!handle) return D3DERR_INVALIDCALL;
    *handle = 0;
    return D3D_OK;
  }
  HRESULT WINAPI DeletePixelShader(DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI SetPixelShaderConstant(DWORD i, const void* data, DWORD count) override {
    return Call(inner_, 109, i, static_cast<const float*>(data), count);
  }
  HRESULT WINAPI GetPixelShaderConstant(DWORD i, void* data, DWORD count) override {
    return Call(inner_, 110, i, static_cast<float*>(data), count);
  }
  HRESULT WINAPI GetPixelShaderFunction(DWORD, void*, DWORD*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override { return D3DERR_INVALIDCALL; }
  HRESULT WINAPI DeletePatch(UINT) override { return D3DERR_INVALIDCALL; }

 private:
  // Common end of the methods that return a surface. It takes over the surface's reference, either
  // into a Surface8 or by releasing it, and sets the caller's pointer to null first, so a failure
  // never leaves an old value there. The caller must have checked that pointer for null.
  HRESULT Wrap(HRESULT hr, void* surface, IDirect3DSurface8** out) {
    *out = nullptr;
    // An error is passed on as it came. Success without a surface is turned into
    // D3DERR_INVALIDCALL, so the caller never gets S_OK with null.
    if (FAILED(hr) || !surface) return FAILED(hr) ? hr : D3DERR_INVALIDCALL;
    auto* s = new (std::nothrow) Surface8(this, surface);
    if (!s) {
      // No wrapper exists to own the surface, so its reference is given back here or it would
      // leak.
      Release9(surface);
      return E_OUTOFMEMORY;
    }
    *out = s;
    return hr;
  }
  template <typename T>
  static HRESULT Refuse(T** out) {
    // Unlike Wrap, this accepts a null pointer, as the methods that refuse do not check it
    // themselves.
    if (out) *out = nullptr;
    return D3DERR_INVALIDCALL;
  }
  // Direct3D 8's sampler states among the stage states, as Direct3D 9's sampler state numbers.
  static DWORD Sampler(D3DTEXTURESTAGESTATETYPE type) {
    // The numbers don't run in step: ADDRESSW is 25 in Direct3D 8 but comes third in Direct3D 9,
    // and BORDERCOLOR is 15 but comes fourth. A fixed offset would therefore not do.
    switch (static_cast<int>(type)) {
      case 13: return 1;   // ADDRESSU
      case 14: return 2;   // ADDRESSV
      case 25: return 3;   // ADDRESSW
      case 15: return 4;   // BORDERCOLOR
      case 16: return 5;   // MAGFILTER
      case 17: return 6;   // MINFILTER
      case 18: return 7;   // MIPFILTER
      case 19: return 8;   // MIPMAPLODBIAS
      case 20: return 9;   // MAXMIPLEVEL
      case 21: return 10;  // MAXANISOTROPY
      default: return 0;
    }
  }

  LONG count_ = 1;
  Direct3D8* parent_;
  void* inner_;
  // The last vertex format accepted by SetVertexShader; 0 until then.
  DWORD fvf_ = 0;
  // The base vertex from the last SetIndices, since Direct3D 9 has no place to keep it between
  // draws.
  UINT baseVertex_ = 0;
};

// The caller gets a reference of its own to the Direct3D 8 wrapper, not to the inner device, and
// must release it.
HRESULT Surface8::GetDevice(IDirect3DDevice8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *out = device_;
  return D3D_OK;
}

// Direct3D 9 has no single call for this, so the pools decide: system to video memory by
// UpdateSurface, video to video by StretchRect, and into system memory by a read-back and a copy
// in rows. A failure in the first two stops at that rectangle, with the earlier ones already
// copied.
HRESULT Device8::CopyRects(IDirect3DSurface8* from, const RECT* rects, UINT count, IDirect3DSurface8* to,
                           const POINT* points) {
  if (!from || !to) return D3DERR_INVALIDCALL;
  void* source = Surface8::Of(from);
  void* target = Surface8::Of(to);
  SurfaceDesc9 s = {}, t = {};
  Call(source, kSurfaceDesc, &s);
  Call(target, kSurfaceDesc, &t);
  RECT whole = {0, 0, static_cast<LONG>(s.Width), static_cast<LONG>(s.Height)};
  POINT origin = {0, 0};
  // No rectangles means the whole source, once, whatever count the caller gave.
  if (!rects) rects = &whole, count = 1;
  if (t.Pool != D3DPOOL_SYSTEMMEM) {
    for (UINT i = 0; i < count; ++i) {
      POINT at = points ? points[i] : POINT{rects[i].left, rects[i].top};
      // The target has the source rectangle's size at the new place, so StretchRect never scales.
      // For example, {10, 20, 30, 60} moved to (100, 50) gives {100, 50, 120, 90}.
      RECT dest = {at.x, at.y, at.x + rects[i].right - rects[i].left, at.y + rects[i].bottom - rects[i].top};
      // UpdateSurface takes only a target point and needs its source in system memory; StretchRect
      // takes a target rectangle and works between surfaces in video memory.
      HRESULT hr = s.Pool == D3DPOOL_SYSTEMMEM ? Call(inner_, 30, source, &rects[i], target, &at)
                                               : Call(inner_, 34, source, &rects[i], target, &dest, D3DTEXF_NONE);
      if (FAILED(hr)) return hr;
    }
    return D3D_OK;
  }
  // Into system memory: the whole source read back, then the rectangles copied by the processor.
  void* readBack = nullptr;
  // GetRenderTargetData, slot 32, copies a whole surface and only into system memory of the same
  // size and format, so it can't write to a target of another size. Hence this temporary surface,
  // made from the source's description.
  HRESULT hr = Call(inner_, 36, s.Width, s.Height, s.Format, D3DPOOL_SYSTEMMEM, &readBack, static_cast<HANDLE*>(nullptr));
  if (FAILED(hr)) return hr;
  hr = Call(inner_, 32, source, readBack);
  D3DLOCKED_RECT in = {}, out = {};
  // From here each step runs only if the one before succeeded, so hr keeps the first error and is
  // what the caller gets.
  if (SUCCEEDED(hr)) hr = Call(readBack, kSurfaceLock, &in, static_cast<const RECT*>(nullptr), static_cast<DWORD>(D3DLOCK_READONLY));
  if (SUCCEEDED(hr)) {
    hr = Call(target, kSurfaceLock, &out, static_cast<const RECT*>(nullptr), 0ul);
    if (SUCCEEDED(hr)) {
      // Bytes per pixel: 2 for the three 16-bit formats named, 4 for the rest, so any other format
      // used here must be a 32-bit one. The rows are copied as bytes without conversion, so both
      // surfaces need the same pixel format.
      const UINT bytes = s.Format == D3DFMT_R5G6B5 || s.Format == D3DFMT_X1R5G5B5 || s.Format == D3DFMT_A1R5G5B5 ? 2 : 4;
      for (UINT i = 0; i < count; ++i) {
        POINT at = points ? points[i] : origin;
        // y counts rows in the source, and the target row is its distance from the rectangle's top
        // added to at.y: with top 20 and at.y 5, source row 22 goes to target row 7. Offsets use
        // each surface's own Pitch, as rows may be padded and the two can differ.
        for (LONG y = rects[i].top; y < rects[i].bottom; ++y)
          std::memcpy(static_cast<BYTE*>(out.pBits) + (at.y + y - rects[i].top) * out.Pitch + at.x * bytes,
                      static_cast<const BYTE*>(in.pBits) + y * in.Pitch + rects[i].left * bytes,
                      (rects[i].right - rects[i].left) * bytes);
      }
      // Inside the branch where the target was locked. The read-back surface is unlocked one level
      // further out, because it is locked even when the target's lock fails.
      Call(target, kSurfaceUnlock);
    }
    Call(readBack, kSurfaceUnlock);
  }
  // Reached whether the copy worked or not, so the temporary surface does not leak.
  Release9(readBack);
  return hr;
}

// A device short of video memory, for the tests that ask for one with the environment variable
// TEST_DXVK_REFUSE_VOLUME_TEXTURES=1: every volume texture is refused.
HRESULT WINAPI RefusedVolumeTexture(void*, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, void** out, HANDLE*) {
  // This stands in for a Direct3D 9 method, so its parameters follow that method's list, from the
  // device pointer to the shared handle; a different list would unbalance the stack of whoever
  // calls it.
  if (out) *out = nullptr;
  return D3DERR_OUTOFVIDEOMEMORY;
}

// Replaces CreateVolumeTexture in the inner device's function table. Device8 refuses volume
// textures anyway, so this is felt by code that calls the Direct3D 9 device directly. The table
// belongs to the class, not the object, so other devices that share it are affected too.
void RefuseVolumeTextures(void* device) {
  char value[8] = "";
  // An unset variable gives a length of 0. Only the first character is compared, so a value of 0
  // leaves the device as it is.
  if (!GetEnvironmentVariableA("TEST_DXVK_REFUSE_VOLUME_TEXTURES", value, sizeof value) || value[0] != '1') return;
  void** slot = &(*reinterpret_cast<void***>(device))[24];
  DWORD old = 0;
  // Function tables normally lie in read-only memory, where the write below would fault. If the
  // protection can't be changed, the device keeps its own method and no error is reported.
  if (!VirtualProtect(slot, sizeof *slot, PAGE_EXECUTE_READWRITE, &old)) return;
  *slot = reinterpret_cast<void*>(&RefusedVolumeTexture);
  // Puts the earlier protection back. The last argument must point somewhere or the call fails, so
  // old is used again.
  VirtualProtect(slot, sizeof *slot, old, &old);
}

// The Direct3D 8 object around a Direct3D 9 one, whose reference it takes over. Each device made
// from it holds a reference to it, so it outlives the game's own last Release while a device
// remains.
class Direct3D8 final : public IDirect3D8 {
 public:
  explicit Direct3D8(void* inner) : inner_(inner) {}
  void* inner() const { return inner_; }

  HRESULT WINAPI QueryInterface(REFIID id, void** out) override {
    if (!out) return E_POINTER;
    if (id == IID_IUnknown || id == IID_IDirect3D8) {
      AddRef();
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return InterlockedIncrement(&count_); }
  ULONG WINAPI Release() override {
    LONG left = InterlockedDecrement(&count_);
    if (left == 0) {
      Release9(inner_);
      delete this;
    }
    return left;
  }
  HRESULT WINAPI RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
  UINT WINAPI GetAdapterCount() override { return Call<UINT>(inner_, 4); }
  HRESULT WINAPI GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER8* out) override {
    if (!out) return D3DERR_INVALIDCALL;
    // Direct3D 9 writes its larger identifier here, since the caller's structure has no room for
    // DeviceName.
    BYTE nine[1200] = {};  // Driver, Description, DeviceName[32], then as Direct3D 8's from DriverVersion
    HRESULT hr = Call(inner_, 5, adapter, flags & ~1ul, nine);
    if (FAILED(hr)) return hr;
    // The first 1024 bytes are Driver and Description, 512 each. The next 32 in Direct3D 9's
    // layout are DeviceName, so the rest is read from 1024 + 32 = 1056 but written at 1024.
    std::memcpy(out, nine, 1024);
    std::memcpy(reinterpret_cast<BYTE*>(out) + 1024, nine + 1056, sizeof *out - 1024);
    return hr;
  }
  UINT WINAPI GetAdapterModeCount(UINT adapter) override {
    // Direct3D 9 lists modes for one format at a time and Direct3D 8 for all together, so the
    // 32-bit and 16-bit counts are added. EnumAdapterModes must number them in the same order.
    return Call<UINT>(inner_, 6, adapter, D3DFMT_X8R8G8B8) + Call<UINT>(inner_, 6, adapter, D3DFMT_R5G6B5);
  }
  HRESULT WINAPI EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override {
    UINT first = Call<UINT>(inner_, 6, adapter, D3DFMT_X8R8G8B8);
    // The 32-bit modes come first, then the 16-bit ones. With 20 and 12 of them, mode 25 is the
    // 16-bit mode 5, and mode 32 becomes 12, past the end, which Direct3D 9 refuses.
    return mode < first ? Call(inner_, 7, adapter, D3DFMT_X8R8G8B8, mode, out)
                        : Call(inner_, 7, adapter, D3DFMT_R5G6B5, mode - first, out);
  }
  HRESULT WINAPI GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override {
    return Call(inner_, 8, adapter, out);
  }
  HRESULT WINAPI CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT back,
                                 WINBOOL windowed) override {
    return Call(inner_, 9, adapter, type, display, back, windowed);
  }
  HRESULT WINAPI CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, DWORD usage,
                                   D3DRESOURCETYPE kind, D3DFORMAT format) override {
    return Call(inner_, 10, adapter, type, display, usage, kind, format);
  }
  HRESULT WINAPI CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format, WINBOOL windowed,
                                            D3DMULTISAMPLE_TYPE samples) override {
    // The null is the optional place for the number of quality levels, which Direct3D 8's call
    // does not return.
    return Call(inner_, 11, adapter, type, format, windowed, samples, static_cast<DWORD*>(nullptr));
  }
  HRESULT WINAPI CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT target,
                                        D3DFORMAT depth) override {
    return Call(inner_, 12, adapter, type, display, target, depth);
  }
  HRESULT WINAPI GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override {
    if (!caps) return D3DERR_INVALIDCALL;
    // Same as in Device8::GetDeviceCaps: the longer structure of Direct3D 9 needs a buffer of its
    // own.
    BYTE nine[1024] = {};
    HRESULT hr = Call(inner_, 14, adapter, type, nine);
    if (SUCCEEDED(hr)) std::memcpy(caps, nine, sizeof *caps);
    return hr;
  }
  HMONITOR WINAPI GetAdapterMonitor(UINT adapter) override { return Call<HMONITOR>(inner_, 15, adapter); }
  HRESULT WINAPI CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags, D3DPRESENT_PARAMETERS* p,
                              IDirect3DDevice8** out) override {
    if (!p || !out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    Present9 n = To9(*p);
    void* device = nullptr;
    HRESULT hr = Call(inner_, 16, adapter, type, focus, flags, &n, &device);
    if (FAILED(hr)) return hr;
    Back(n, p);
    // Done before the device is handed out, so nobody can create a volume texture ahead of the
    // change.
    RefuseVolumeTextures(device);
    auto* d = new (std::nothrow) Device8(this, device);
    if (!d) {
      // Without a wrapper nothing would ever release the inner device.
      Release9(device);
      return E_OUTOFMEMORY;
    }
    // The new device's hold on this object, dropped in Device8::Release. It is added only after
    // the wrapper exists, so the failures above have nothing to undo.
    AddRef();
    *out = d;
    return hr;
  }

 private:
  LONG count_ = 1;
  void* inner_;
};

// Defined here because it needs the complete Direct3D8. The inner device goes first and the
// parent's reference second, so the Direct3D 9 object is still alive while its device is released.
// The delete comes last, as both steps read members.
ULONG Device8::Release() {
  LONG left = InterlockedDecrement(&count_);
  if (left == 0) {
    Release9(inner_);
    parent_->Release();
    delete this;
  }
  return left;
}

// Returns the wrapper the device was created from, with a reference the caller must release, so
// the game never sees the Direct3D 9 object.
HRESULT Device8::GetDirect3D(IDirect3D8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  parent_->AddRef();
  *out = parent_;
  return D3D_OK;
}

using Create9Fn = void*(WINAPI*)(UINT);

#ifdef LOOKUP_DIRECT3D9
// The library is loaded on each call and not freed, as the returned function and the objects it
// makes need its code in memory. Null if the DLL or the function can't be found.
Create9Fn Create9() {
  HMODULE nine = LoadLibraryA("d3d9.dll");
  return nine ? reinterpret_cast<Create9Fn>(reinterpret_cast<void*>(GetProcAddress(nine, "Direct3DCreate9"))) : nullptr;
}
#else
}  // namespace
// The unnamed namespace is closed around this declaration because names inside it have internal
// linkage, while this one must refer to the function in d3d9.dll.
extern "C" __declspec(dllimport) void* WINAPI Direct3DCreate9(UINT);
namespace {
// Never null: the import is resolved when this DLL is loaded, so a missing d3d9.dll stops the load
// itself instead of making Direct3DCreate8 return null.
Create9Fn Create9() { return &Direct3DCreate9; }
#endif

}  // namespace

// The entry point the game calls. The version it passes is not checked, and null is returned on
// failure, as Direct3D 8 does.
extern "C" IDirect3D8* WINAPI Direct3DCreate8(UINT sdkVersion) {
  (void)sdkVersion;
  Create9Fn create = Create9();
  void* nine = create ? create(32 /* D3D_SDK_VERSION of Direct3D 9 */) : nullptr;
  if (!nine) return nullptr;
  auto* d3d = new (std::nothrow) Direct3D8(nine);
  // On success the wrapper owns the Direct3D 9 object. If there was no memory for it, the object
  // is released here and null is returned.
  if (!d3d) Release9(nine);
  return d3d;
}
