// Direct3D 12 at run time, the adapter, device and queue, the swap chain with tearing and HDR
// output, the back-buffer views, the frame slots with their upload buffers, the fence, and the
// gamma texture.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/dred.h"
#include "gpu/d3d12/resources.h"

namespace gpu {

using logx::Level;

namespace {
// Looks up one export by name and casts it to the caller's function type. GetProcAddress gives
// null for a missing export, and that null comes through the casts unchanged, so callers test the
// result before calling it.
template <typename T>
T Entry(HMODULE dll, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}
}  // namespace

// The library is loaded and its exports looked up once, on the first call, because the table is a
// function-local static. A failed load is remembered too: later calls return the same empty table
// and do not try again.
const D3D12Entry& D3D12Functions() {
  static const D3D12Entry entry = [] {
    D3D12Entry e;
    // From the system folder by its full path: a d3d12.dll beside the program is not ours.
    wchar_t folder[MAX_PATH];
    // GetSystemDirectoryW returns 0 on failure and the needed size when the buffer is too small.
    // Only 0 < n < MAX_PATH therefore means that the folder holds a whole path; otherwise the path
    // stays empty and nothing is loaded.
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    std::wstring path = n > 0 && n < MAX_PATH ? std::wstring(folder, n) + L"\\d3d12.dll" : std::wstring();
    HMODULE dll = path.empty() ? nullptr : LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!dll) {
      logx::Write(Level::Info, "d3d12: d3d12.dll not found (error %lu), Direct3D 12 unavailable", GetLastError());
      return e;
    }
    e.create_device = Entry<PFN_D3D12_CREATE_DEVICE>(dll, "D3D12CreateDevice");
    e.get_debug_interface = Entry<PFN_D3D12_GET_DEBUG_INTERFACE>(dll, "D3D12GetDebugInterface");
    e.serialize_root_signature = Entry<PFN_D3D12_SERIALIZE_ROOT_SIGNATURE>(dll, "D3D12SerializeRootSignature");
    // D3D12GetDebugInterface may be absent, as it serves only the diagnostics. The other two are
    // required together.
    if (!e.create_device || !e.serialize_root_signature) {
      logx::Write(Level::Info,
                  "d3d12: d3d12.dll lacks D3D12CreateDevice or D3D12SerializeRootSignature, Direct3D 12 unavailable");
      // A null create_device is the one sign of "unavailable" that CreateDevice tests, so it is
      // cleared even when the missing export was the root signature serializer.
      e.create_device = nullptr;
    }
    return e;
  }();
  return entry;
}

// Order matters here: diagnostics, factory, adapter, device, Streamline, queue, tearing check. It
// returns false when the entry points, the factory, the device or the queue cannot be had; trouble
// with diagnostics, the upscaler or tearing leaves the device usable.
bool D3D12Backend::CreateDevice() {
  const D3D12Entry& d3d = D3D12Functions();
  if (!d3d.create_device) return false;
  // The debug layer and DRED settings take effect only for devices created afterwards, so both are
  // set before the first create_device call below.
  if (d3d.get_debug_interface) {
    if (std::getenv("XBE_D3D12_DEBUG")) {
      ComPtr<ID3D12Debug> debug;
      if (SUCCEEDED(d3d.get_debug_interface(IID_PPV_ARGS(&debug)))) debug->EnableDebugLayer();
    }
    if (std::getenv("XBE_DRED")) {
      ComPtr<IDredSettings> dred;
      if (SUCCEEDED(d3d.get_debug_interface(kIidDredSettings, reinterpret_cast<void**>(dred.GetAddressOf()))) &&
          dred) {
        dred->SetAutoBreadcrumbsEnablement(kDredForcedOn);
        dred->SetPageFaultEnablement(kDredForcedOn);
        logx::Write(Level::Info, "d3d12: Device Removed Extended Data on (XBE_DRED)");
      }
    }
  }
  if (FAILED(CreateDXGIFactory2(0, IID_PPV_ARGS(&factory)))) return false;

  ComPtr<IDXGIAdapter1> chosen;
  ComPtr<IDXGIFactory6> factory6;
  if (SUCCEEDED(factory.As(&factory6))) {
    // Adapters come in order of high performance first, and the first hardware one that can run
    // Direct3D 12 wins. The loop ends when enumeration fails, which is also how DXGI reports the
    // end of the list.
    for (UINT i = 0;; ++i) {
      ComPtr<IDXGIAdapter1> a;
      if (FAILED(factory6->EnumAdapterByGpuPreference(i, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&a))))
        break;
      DXGI_ADAPTER_DESC1 desc{};
      a->GetDesc1(&desc);
      if (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE) continue;
      // With a null output pointer D3D12CreateDevice only tests whether the adapter would do and
      // creates nothing. It then answers S_FALSE, which SUCCEEDED accepts, whereas a comparison
      // with S_OK would reject every adapter.
      if (SUCCEEDED(d3d.create_device(a.Get(), D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), nullptr))) {
        chosen = a;
        break;
      }
      logx::Write(Level::Info, "D3D12: %ls can't run Direct3D 12 (skipped)", desc.Description);
    }
  }
  // Tells a device made on the chosen adapter from one made on the default adapter. `chosen` alone
  // cannot tell, since it may be set and its device creation still fail.
  bool on_chosen = false;
  if (chosen && SUCCEEDED(d3d.create_device(chosen.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) {
    on_chosen = true;
  } else if (FAILED(d3d.create_device(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)))) {
    device.Reset();
    logx::Write(Level::Error, "d3d12: no device");
    return false;
  }
  if (on_chosen) {
    DXGI_ADAPTER_DESC1 desc{};
    chosen->GetDesc1(&desc);
    // The shift by 20 turns bytes into whole mebibytes: 8589934592 bytes are logged as 8192 MB.
    logx::Write(Level::Info, "D3D12 adapter: %ls, %llu MB video memory", desc.Description,
                static_cast<unsigned long long>(desc.DedicatedVideoMemory >> 20));
    LARGE_INTEGER version{};
    if (SUCCEEDED(chosen->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version))) {
      // The driver version is four 16-bit parts packed in 64 bits, the highest first. For example
      // 0x001F0000000F0E27 is logged as 31.0.15.3623.
      uint64_t v = static_cast<uint64_t>(version.QuadPart);
      logx::Write(Level::Info, "D3D12 driver version %u.%u.%u.%u", unsigned(v >> 48), unsigned(v >> 32 & 0xFFFF),
                  unsigned(v >> 16 & 0xFFFF), unsigned(v & 0xFFFF));
    }
    adapter = chosen;
  } else {
    logx::Write(Level::Info, "D3D12 adapter: %ls, %llu MB video memory", L"default", 0ull);
    // A null adapter makes D3D12CreateDevice use the first adapter that DXGI enumerates, so index
    // 0 names the one behind the default device.
    factory->EnumAdapters1(0, &adapter);
  }
  // Streamline gets the adapter first and then the device, both before the queue and the swap
  // chain exist. Failure is only logged, and device creation goes on.
  if (app::Get().graphics.upscaler == 2) {
    std::string why;
    if (up::InitStreamline(adapter.Get(), why)) {
      logx::Write(Level::Info, "upscaler: NVIDIA Streamline started for DLSS");
      if (!up::SetStreamlineDevice(device.Get()))
        logx::Write(Level::Info, "upscaler: DLSS could not use the graphics device");
    } else {
      logx::Write(Level::Info, "upscaler: DLSS is not available: %s", why.c_str());
    }
  }

  D3D12_COMMAND_QUEUE_DESC qd = {D3D12_COMMAND_LIST_TYPE_DIRECT, D3D12_COMMAND_QUEUE_PRIORITY_NORMAL,
                                 D3D12_COMMAND_QUEUE_FLAG_NONE, 0};
  if (FAILED(device->CreateCommandQueue(&qd, IID_PPV_ARGS(&queue)))) {
    logx::Write(Level::Error, "d3d12: no command queue");
    return false;
  }
  // Cleared first so that an older factory without IDXGIFactory5, or a failed query, leaves
  // tearing off. CreateSwapChain reads this flag, so CreateDevice has to run before it.
  allow_tearing = false;
  ComPtr<IDXGIFactory5> factory5;
  if (SUCCEEDED(factory.As(&factory5))) {
    BOOL tearing = FALSE;
    if (SUCCEEDED(factory5->CheckFeatureSupport(DXGI_FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof tearing)))
      allow_tearing = tearing != FALSE;
  }
  return true;
}

// Finds the output that shows the window's monitor and says whether it is in HDR mode now. `peak`
// is written once that output has been described, even when the answer is false; on the earlier
// returns it keeps the caller's value.
bool D3D12Backend::HdrScreen(HWND window, float& peak) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  // All adapters are searched and not just the rendering one, since the monitor may be attached to
  // another GPU.
  for (UINT a = 0;; ++a) {
    ComPtr<IDXGIAdapter1> ad;
    if (FAILED(factory->EnumAdapters1(a, &ad))) return false;
    for (UINT o = 0;; ++o) {
      ComPtr<IDXGIOutput> out;
      if (FAILED(ad->EnumOutputs(o, &out))) break;
      DXGI_OUTPUT_DESC desc{};
      out->GetDesc(&desc);
      if (desc.Monitor != monitor) continue;
      ComPtr<IDXGIOutput6> out6;
      if (FAILED(out.As(&out6))) return false;
      DXGI_OUTPUT_DESC1 d1{};
      if (FAILED(out6->GetDesc1(&d1))) return false;
      peak = d1.MaxLuminance;
      // Windows reports the PQ curve with BT.2020 primaries for an output while HDR is switched
      // on. A screen that could do HDR but has it off reports another colour space and gives
      // false.
      return d1.ColorSpace == DXGI_COLOR_SPACE_RGB_FULL_G2084_NONE_P2020;
    }
  }
}

// Picks the format from the HDR setting and the screen, makes the chain through frame generation
// or DXGI, then sets the colour space. `hdr` and `back_buffer_format` are final only on return,
// because a failed HDR setup changes both, so views and pipelines that depend on them must come
// later.
bool D3D12Backend::CreateSwapChain(HWND window) {
  RECT rc{};
  if (window) GetClientRect(window, &rc);
  // A zero width or height in the description would make DXGI take the size from the window, and
  // window_width would no longer match the buffers. An empty client area, as when minimised, is
  // therefore counted as 1 by 1.
  window_width = static_cast<uint32_t>(std::max<LONG>(rc.right - rc.left, 1));
  window_height = static_cast<uint32_t>(std::max<LONG>(rc.bottom - rc.top, 1));
  float peak = 0;
  const bool want_hdr = app::Get().graphics.hdr;
  hdr = want_hdr && HdrScreen(window, peak);
  if (want_hdr && !hdr) {
    logx::Write(Level::Info, "d3d12: HDR is on in the settings, but this screen has HDR off (or none): the normal picture");
  }
  back_buffer_format = hdr ? DXGI_FORMAT_R16G16B16A16_FLOAT : DXGI_FORMAT_B8G8R8A8_UNORM;
  DXGI_SWAP_CHAIN_DESC1 desc{};
  desc.Width = window_width;
  desc.Height = window_height;
  desc.Format = back_buffer_format;
  // Flip-model swap chains do not accept multisampled buffers, so the sample count has to stay 1.
  desc.SampleDesc = {1, 0};
  desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  desc.BufferCount = kFrames;
  desc.Scaling = DXGI_SCALING_STRETCH;
  desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
  // The tearing flag is fixed at creation and cannot be added or removed by ResizeBuffers. That is
  // why the resize further down passes the same desc.Flags again.
  desc.Flags = allow_tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0;

  // Frame generation makes the swap chain when it can; otherwise a normal one, which Streamline
  // may wrap.
  bool generated = false;
  if (window) {
    std::string why;
    ComPtr<IDXGISwapChain4> chain4;
    if (up::FgCreateSwapChain(window, desc, factory.Get(), queue.Get(), chain4.GetAddressOf(), why) &&
        SUCCEEDED(chain4.As(&swap_chain))) {
      generated = true;
      logx::Write(Level::Info, "frame generation: on (AMD FSR); one made-up frame between each two drawn ones in 3D "
                               "scenes");
    } else if (why != "off") {
      logx::Write(Level::Info, "frame generation: not available: %s", why.c_str());
    }
  }
  auto make = [&](const DXGI_SWAP_CHAIN_DESC1& d) -> bool {
    ComPtr<IDXGISwapChain1> chain1;
    if (FAILED(factory->CreateSwapChainForHwnd(queue.Get(), window, &d, nullptr, nullptr, &chain1))) return false;
    // UpgradeSwapChain may put another interface in place of the pointer, so ownership leaves the
    // ComPtr for the call, and Attach takes back whatever pointer results without adding a
    // reference.
    IDXGISwapChain* raw = chain1.Detach();
    up::UpgradeSwapChain(&raw);
    chain1.Attach(static_cast<IDXGISwapChain1*>(raw));
    // The old chain is released before the new one is stored. The caller's swap_chain is set only
    // when the last query succeeds.
    swap_chain.Reset();
    return SUCCEEDED(chain1.As(&swap_chain));
  };
  if (!generated && (!window || !make(desc))) {
    logx::Write(Level::Error, "d3d12: no swap chain");
    return false;
  }
  factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);

  if (hdr) {
    UINT support = 0;
    // Half-float buffers are presented as scRGB: linear light with BT.709 primaries, where values
    // above 1.0 are brighter than SDR white. Support is asked for presenting in particular before
    // the colour space is set.
    bool ok = SUCCEEDED(swap_chain->CheckColorSpaceSupport(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709, &support)) &&
              (support & DXGI_SWAP_CHAIN_COLOR_SPACE_SUPPORT_FLAG_PRESENT) &&
              SUCCEEDED(swap_chain->SetColorSpace1(DXGI_COLOR_SPACE_RGB_FULL_G10_NONE_P709));
    if (ok) {
      // In scRGB 1.0 stands for 80 nits, so the peak is divided by 80. A screen reporting 1500
      // nits is held to 1000 and gives 12.5; one reporting 0 or 250 is raised to 400 and gives
      // 5.0.
      float held = std::clamp(peak, 400.0f, 1000.0f);
      hdr_peak = held / 80.0f;
      logx::Write(Level::Info, "d3d12: HDR on (screen peak %.0f nits, highlights up to %.0f, normal scenes at %.0f)",
                  peak, held, 80.0f * hdr_paper);
    } else {
      logx::Write(Level::Info, "d3d12: HDR could not be set up on this screen: the normal picture");
      hdr = false;
      back_buffer_format = DXGI_FORMAT_B8G8R8A8_UNORM;
      // The back buffers must match the format the views and pipelines use: when the buffers
      // cannot be changed, the swap chain is made again in the normal format.
      if (FAILED(swap_chain->ResizeBuffers(kFrames, window_width, window_height, back_buffer_format, desc.Flags))) {
        desc.Format = back_buffer_format;
        // A window can have only one flip-model swap chain at a time, so this reference is dropped
        // before make creates the next. The replacement comes from the DXGI factory and not from
        // frame generation.
        swap_chain.Reset();
        if (!make(desc)) {
          logx::Write(Level::Error, "d3d12: no swap chain");
          return false;
        }
      }
    }
  }
  return true;
}

// Fetches each buffer of the current swap chain and writes its view into the fixed slots from
// kBackBufferRtv on. The swap chain, the device and rtv_heap must exist already.
bool D3D12Backend::CreateBackBufferViews() {
  for (unsigned i = 0; i < kFrames; ++i) {
    // The old reference goes first, so that the slot is empty if GetBuffer fails.
    back_buffers[i].Reset();
    if (FAILED(swap_chain->GetBuffer(i, IID_PPV_ARGS(&back_buffers[i])))) return false;
    device->CreateRenderTargetView(back_buffers[i].Get(), nullptr, Cpu(rtv_heap.Get(), rtv_increment, kBackBufferRtv + i));
    // Buffers start in the PRESENT state, and the tracked state has to agree, or the first barrier
    // would name a wrong state before.
    back_buffer_state[i] = D3D12_RESOURCE_STATE_PRESENT;
  }
  return true;
}

// Makes what each frame slot needs, then the fence and its event, and last the recorder. The fence
// comes before the descriptor test because that test submits work and waits on it.
bool D3D12Backend::CreateFrames() {
  const D3D12_RESOURCE_DESC buffer = BufferDesc(kUploadSize);
  for (auto& s : frame_slots) {
    // Each slot has its own allocator, because an allocator may not be reset while the GPU still
    // runs commands recorded from it.
    if (FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&s.allocator)))) return false;
    if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_UPLOAD, buffer, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, s.upload))
      return false;
    void* mapped = nullptr;
    if (FAILED(s.upload->Map(0, nullptr, &mapped)) || !mapped) return false;
    // An upload heap may stay mapped while the GPU reads it, so the pointer is kept for the life
    // of the buffer and there is no map or unmap per frame.
    s.mapped = static_cast<uint8_t*>(mapped);
  }
  if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&fence)))) return false;
  // An auto-reset event, not signalled at first: one satisfied wait clears it again, so no
  // ResetEvent is needed between waits.
  fence_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!fence_event) return false;
  // Replay workers read render-target and depth descriptors from copies made while recording.
  // A device that does not copy those kinds gets the renderer's own slots named instead; a
  // freed slot then waits for the replay before it is written again (FreeView).
  bool stage = true;
  // The test costs a submission and a full wait, so && runs it only when there will be workers.
  if (WorkerCount(std::getenv("XBE_D3D12_WORKERS")) > 0 && !CopiesTargetDescriptors()) {
    stage = false;
    logx::Write(Level::Info, "d3d12: this device does not copy render-target descriptors; the workers use the "
                             "renderer's own");
  }
  if (!recorder.Init(device.Get(), frame_slots[0].allocator.Get(), stage)) return false;
  // A visibility test is carried across a cut as across a submission: its count so far resolved
  // into one slot, the rest counted in a new one.
  recorder.SetQuerySplit([this](bool resume) {
    if (resume)
      ResumeQuery();
    else
      SuspendQuery();
  });
  unsigned n = recorder.Workers();
  logx::Write(Level::Info, "d3d12: commands recorded on %u worker thread%s", n, n == 1 ? "" : "s");
  return true;
}

// Any failure to set up the test also returns false, which makes CreateFrames choose the path
// without copies. It needs the queue and the fence, and it blocks until the GPU is done.
bool D3D12Backend::CopiesTargetDescriptors() {
  // A 1x1 colour and a 1x1 depth texture are cleared through descriptors copied from theirs into
  // slots that first named a second pair; the pair whose pixels changed tells.
  ComPtr<ID3D12Resource> colour[2], depth[2], buffer;
  ComPtr<ID3D12DescriptorHeap> rtvs, dsvs;
  D3D12_DESCRIPTOR_HEAP_DESC rh{D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  D3D12_DESCRIPTOR_HEAP_DESC dh{D3D12_DESCRIPTOR_HEAP_TYPE_DSV, 2, D3D12_DESCRIPTOR_HEAP_FLAG_NONE, 0};
  if (FAILED(device->CreateDescriptorHeap(&rh, IID_PPV_ARGS(&rtvs))) ||
      FAILED(device->CreateDescriptorHeap(&dh, IID_PPV_ARGS(&dsvs))))
    return false;
  D3D12_CLEAR_VALUE cv{DXGI_FORMAT_B8G8R8A8_UNORM, {0, 0, 0, 0}};
  D3D12_CLEAR_VALUE dv{DXGI_FORMAT_D32_FLOAT, {}};
  dv.DepthStencil = {1.0f, 0};
  for (int i = 0; i < 2; ++i) {
    if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                      Texture2DDesc(1, 1, cv.Format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                      D3D12_RESOURCE_STATE_RENDER_TARGET, &cv, colour[i]) ||
        !MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT,
                      Texture2DDesc(1, 1, dv.Format, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL),
                      D3D12_RESOURCE_STATE_DEPTH_WRITE, &dv, depth[i]))
      return false;
  }
  const UINT ri = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  const UINT di = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_DSV);
  auto rtv = [&](UINT i) { return Cpu(rtvs.Get(), ri, i); };
  auto dsv = [&](UINT i) { return Cpu(dsvs.Get(), di, i); };
  device->CreateRenderTargetView(colour[0].Get(), nullptr, rtv(0));
  device->CreateDepthStencilView(depth[0].Get(), nullptr, dsv(0));
  // Slot 1 names the second texture, then (when copies work) the first.
  device->CreateRenderTargetView(colour[1].Get(), nullptr, rtv(1));
  device->CreateDepthStencilView(depth[1].Get(), nullptr, dsv(1));
  // The destination comes first in this call: slot 1 is overwritten with slot 0, which names the
  // first texture. Both heaps are not shader-visible, as a copy's source has to be.
  device->CopyDescriptorsSimple(1, rtv(1), rtv(0), D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  device->CopyDescriptorsSimple(1, dsv(1), dsv(0), D3D12_DESCRIPTOR_HEAP_TYPE_DSV);

  ComPtr<ID3D12CommandAllocator> allocator;
  ComPtr<ID3D12GraphicsCommandList> list;
  if (!MakeResource(device.Get(), D3D12_HEAP_TYPE_READBACK, BufferDesc(4 * 256), D3D12_RESOURCE_STATE_COPY_DEST, nullptr,
                    buffer) ||
      FAILED(device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&allocator))) ||
      FAILED(device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator.Get(), nullptr,
                                       IID_PPV_ARGS(&list))))
    return false;
  const float white[4] = {1, 1, 1, 1};
  // Both clears go through slot 1 only, so the texture they reach depends on whether the copy took
  // effect.
  list->ClearRenderTargetView(rtv(1), white, 0, nullptr);
  list->ClearDepthStencilView(dsv(1), D3D12_CLEAR_FLAG_DEPTH, 0.25f, 0, 0, nullptr);
  ID3D12Resource* textures[4] = {colour[0].Get(), colour[1].Get(), depth[0].Get(), depth[1].Get()};
  for (int i = 0; i < 4; ++i) {
    D3D12_RESOURCE_BARRIER b{};
    b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    // A texture must be in the COPY_SOURCE state before it is read by a copy. Indices 0 and 1 are
    // the colour pair and 2 and 3 the depth pair, which decides the state each one leaves.
    b.Transition = {textures[i], D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES,
                    i < 2 ? D3D12_RESOURCE_STATE_RENDER_TARGET : D3D12_RESOURCE_STATE_DEPTH_WRITE,
                    D3D12_RESOURCE_STATE_COPY_SOURCE};
    list->ResourceBarrier(1, &b);
    D3D12_TEXTURE_COPY_LOCATION dst{}, src{};
    dst.pResource = buffer.Get();
    dst.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    dst.PlacedFootprint.Offset = 256 * i;
    dst.PlacedFootprint.Footprint = {i < 2 ? DXGI_FORMAT_B8G8R8A8_UNORM : DXGI_FORMAT_R32_FLOAT, 1, 1, 1, 256};
    src.pResource = textures[i];
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
  }
  if (FAILED(list->Close())) return false;
  ID3D12CommandList* lists[1] = {list.Get()};
  queue->ExecuteCommandLists(1, lists);
  queue->Signal(fence.Get(), ++fence_value);
  // The wait comes before the readback is mapped, and it also keeps the local list, allocator,
  // heaps and textures alive until the GPU has finished with them.
  WaitFence(fence_value);
  uint8_t* p = nullptr;
  D3D12_RANGE range{0, 4 * 256};
  if (FAILED(buffer->Map(0, &range, reinterpret_cast<void**>(&p))) || !p) return false;
  uint32_t first_colour, second_colour;
  float first_depth, second_depth;
  std::memcpy(&first_colour, p, 4);
  std::memcpy(&second_colour, p + 256, 4);
  std::memcpy(&first_depth, p + 512, 4);
  std::memcpy(&second_depth, p + 768, 4);
  // An empty written range tells the driver that the CPU changed nothing in the buffer.
  D3D12_RANGE none{0, 0};
  buffer->Unmap(0, &none);
  return first_colour == 0xFFFFFFFFu && second_colour == 0 && first_depth == 0.25f && second_depth == 1.0f;
}

bool D3D12Backend::CreateGammaLut() {
  // Must match the initial state passed to MakeResource, since later barriers start from the
  // tracked state. The texture has no contents of its own yet.
  gamma_state = D3D12_RESOURCE_STATE_COPY_DEST;
  return MakeResource(device.Get(), D3D12_HEAP_TYPE_DEFAULT, Texture2DDesc(256, 1, DXGI_FORMAT_B8G8R8A8_UNORM),
                      D3D12_RESOURCE_STATE_COPY_DEST, nullptr, gamma_lut);
}

// Logs what DRED kept about a removed device: unfinished command lists first, then the page fault.
// When the device does not offer the DRED interface it returns without logging.
void LogDred(ID3D12Device* device) {
  ComPtr<IDredData> dred;
  if (FAILED(device->QueryInterface(kIidDredData, reinterpret_cast<void**>(dred.GetAddressOf()))) || !dred) return;
  DredBreadcrumbsOutput crumbs{};
  if (SUCCEEDED(dred->GetAutoBreadcrumbsOutput(&crumbs))) {
    unsigned logged = 0;
    for (const DredBreadcrumbNode* n = crumbs.head; n && logged < 8; n = n->next) {
      UINT32 last = n->last_breadcrumb_value ? *n->last_breadcrumb_value : 0;
      // The breadcrumb value counts finished operations, so a list whose value has reached its
      // count ran to the end and is passed over without using up one of the 8 log lines.
      if (last >= n->breadcrumb_count) continue;
      // As a count of finished operations, `last` is also the index of the first unfinished one.
      // With 5 of 12 done, command_history[5] is the operation it stopped at. The check above
      // keeps the index below breadcrumb_count.
      UINT32 next = n->command_history ? n->command_history[last] : 4294967295u;
      logx::Write(Level::Error, "d3d12: DRED: a command list stopped at operation %u of %u (next op %u)", last,
                  n->breadcrumb_count, next);
      ++logged;
    }
  }
  DredPageFaultOutput fault{};
  // Address 0 is taken to mean that no page fault was recorded.
  if (SUCCEEDED(dred->GetPageFaultAllocationOutput(&fault)) && fault.address != 0) {
    logx::Write(Level::Error, "d3d12: DRED: page fault at GPU address %016llX",
                static_cast<unsigned long long>(fault.address));
  }
}

}  // namespace gpu
