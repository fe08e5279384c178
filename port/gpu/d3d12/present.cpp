// The frame boundary: frame captures, the window size, the front buffer, screenshots and the
// comparison pair, the gamma LUT, the shown picture, the overlay, the swap chain's Present, the
// frame turn, the statistics and changed settings.

#include "gpu/d3d12/d3d12.h"

#include <imgui.h>
#include <imgui_impl_dx12.h>
#include <imgui_impl_win32.h>

#include <algorithm>

#include "app/app.h"
#include "app/diag.h"
#include "gpu/d3d12/faults.h"
#include "gpu/d3d12/picture_rules.h"
#include "kernel/guest_view.h"
#include "gpu/overlay.h"

namespace gpu {

using logx::Level;

namespace {

bool IsLoss(HRESULT hr) {
  return hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_HUNG || hr == DXGI_ERROR_DEVICE_RESET;
}

}  // namespace

void ImGuiShutdownDx12() { ImGui_ImplDX12_Shutdown(); }

bool D3D12Backend::InitOverlay() {
  if (!ImGui::GetCurrentContext()) return true;  // no overlay in this process
  ImGui_ImplDX12_InitInfo info;
  info.Device = device.Get();
  info.CommandQueue = queue.Get();
  info.NumFramesInFlight = static_cast<int>(kFrames);
  info.RTVFormat = back_buffer_format;
  info.DSVFormat = DXGI_FORMAT_UNKNOWN;
  info.UserData = this;
  info.SrvDescriptorHeap = overlay_heap.Get();
  info.SrvDescriptorAllocFn = [](ImGui_ImplDX12_InitInfo* i, D3D12_CPU_DESCRIPTOR_HANDLE* cpu,
                                 D3D12_GPU_DESCRIPTOR_HANDLE* gpu) {
    auto* self = static_cast<D3D12Backend*>(i->UserData);
    uint32_t slot = 0;
    if (!self->free_overlay.empty()) {
      slot = self->free_overlay.back();
      self->free_overlay.pop_back();
    } else {
      logx::Write(Level::Error, "d3d12: the overlay has more textures than its heap holds");
    }
    *cpu = self->Cpu(self->overlay_heap.Get(), self->overlay_increment, slot);
    *gpu = self->Gpu(self->overlay_heap.Get(), self->overlay_increment, slot);
  };
  info.SrvDescriptorFreeFn = [](ImGui_ImplDX12_InitInfo* i, D3D12_CPU_DESCRIPTOR_HANDLE cpu,
                                D3D12_GPU_DESCRIPTOR_HANDLE) {
    auto* self = static_cast<D3D12Backend*>(i->UserData);
    D3D12_CPU_DESCRIPTOR_HANDLE start = self->overlay_heap->GetCPUDescriptorHandleForHeapStart();
    self->free_overlay.push_back(static_cast<uint32_t>((cpu.ptr - start.ptr) / self->overlay_increment));
  };
  std::lock_guard<std::recursive_mutex> lock(app::UiLock());
  if (!ImGui_ImplDX12_Init(&info)) return false;
  overlay_ready = true;
  return true;
}

void D3D12Backend::DrawOverlayFrame() {
  std::lock_guard<std::recursive_mutex> lock(app::UiLock());
  ImGuiIO& io = ImGui::GetIO();
  if (!io.BackendPlatformUserData) return;  // the shell has not started its window back-end
  ImGui_ImplDX12_NewFrame();
  ImGui_ImplWin32_NewFrame();
  ImGui::NewFrame();
  DrawFrameOverlay(fps);
  ImGui::Render();
  ID3D12DescriptorHeap* heap = overlay_heap.Get();
  recorder.SetDescriptorHeaps(1, &heap);
  if (recorder.Recording()) recorder.GoDirect();
  ImGui_ImplDX12_RenderDrawData(ImGui::GetDrawData(), recorder.DirectList());
}

void D3D12Backend::Present(const Surface& front) {
  auto t0 = std::chrono::steady_clock::now();
  FlushBatch();

  // Frame captures: the one running ends here; a new one starts on request or when one is due.
  if (capture_file) {
    FinishCapture(front);
  } else if (diag::CaptureDir().empty()) {
    LOG_LIMITED(1, Level::Detail, "capture: set XBE_CAPTURE_DIR");
  } else if (g_capture.exchange(false) || TimedCaptureDue()) {
    StartCapture();
  }

  // The window's size.
  HWND window = app::Window();
  RECT rc{};
  if (window && !IsIconic(window) && GetClientRect(window, &rc)) {
    uint32_t w = static_cast<uint32_t>(rc.right - rc.left), h = static_cast<uint32_t>(rc.bottom - rc.top);
    bool refused = w == refused_width && h == refused_height;
    if (w > 0 && h > 0 && (w != window_width || h != window_height) && !refused) {
      Submit(true);
      for (auto& s : frame_slots) {
        if (s.fence) WaitFence(s.fence);
      }
      for (auto& b : back_buffers) b.Reset();
      HRESULT hr = faults::Resize();
      if (hr == S_OK)
        hr = swap_chain->ResizeBuffers(kFrames, w, h, back_buffer_format,
                                       allow_tearing ? DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING : 0);
      if (IsLoss(hr)) DeviceLost("resize", hr);
      if (FAILED(hr)) {
        logx::Write(Level::Warning, "d3d12: the window's new size %ux%u could not be used (%08lX); keeping %ux%u", w, h,
                    static_cast<unsigned long>(hr), window_width, window_height);
        refused_width = w;
        refused_height = h;
      } else {
        refused_width = refused_height = 0;
        window_width = w;
        window_height = h;
      }
      CreateBackBufferViews();
    }
  }

  // The front buffer: what the CPU wrote into it, and its newest picture.
  Target* target = EnsureTarget(front, false);
  if (target) {
    if (DirtyEpoch(target->address) > target->epoch) {
      ++g_perf.memory_checks;
      g_perf.hashed_bytes += target->size <= 65536 ? target->size : 64 * 64;
    }
    CheckCpuWrites(*target, front);
    ReadyRes(*target);
    if (extension && render_scale != 1.0f) extension->Resolve(*this, *target);
  }
  frame_sides = g_frame_sides.exchange(1.0f);
  if (!g_movie.load()) movie_ring_on = false;

  // The shell's picture requests.
  if (target) {
    if (g_screenshot.exchange(false)) Screenshot(*target, "");
    auto suffix = [] { return g_pack_off.load() ? "_original.png" : "_pack.png"; };
    if (pack_pair_step == 1) {
      Screenshot(*target, pack_pair_stamp + suffix());
      g_pack_off.store(!g_pack_off.load());
      pack_pair_step = 0;
    } else if (g_pack_pair.exchange(false)) {
      SYSTEMTIME now;
      GetLocalTime(&now);
      pack_pair_stamp = picture::Stamp({now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, 0});
      Screenshot(*target, pack_pair_stamp + suffix());
      g_pack_off.store(!g_pack_off.load());
      pack_pair_step = 1;
      logx::Write(Level::Info, "texture pack: comparison pair (F7)");
    }
    if (g_movie.load()) {
      RecordMovieFrame(*target);
      ArtShot();
    }
  }

  UpdateGamma();

  // The back buffer: black, bound alone, then the picture.
  Transition(gamma_lut.Get(), gamma_state, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  UINT index = swap_chain->GetCurrentBackBufferIndex() % kFrames;
  Transition(back_buffers[index].Get(), back_buffer_state[index], D3D12_RESOURCE_STATE_RENDER_TARGET);
  D3D12_CPU_DESCRIPTOR_HANDLE rtv = Cpu(rtv_heap.Get(), rtv_increment, kBackBufferRtv + index);
  const float black[4] = {0, 0, 0, 1};
  recorder.ClearRenderTargetView(rtv, black, 0, nullptr);
  recorder.OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  Unbind();
  if (target) {
    RoomForDescriptors(16);
    SetBlitTarget(rtv, window_width, window_height);
    Compose(*target, rtv);
  }

  if (overlay_ready) {
    SetFullViewport(window_width, window_height);
    DrawOverlayFrame();
    dynamic.Invalidate();
  }

  Transition(back_buffers[index].Get(), back_buffer_state[index], D3D12_RESOURCE_STATE_PRESENT);
  Submit(false);
  // Frame generation shows the frames that did not go through the upscaler as they are.
  if (up::FgActive() && !fg_prepared) up::FgPause();
  fg_prepared = false;

  const bool vsync = app::Get().display.vsync && !app::FastForward();
  auto ts = std::chrono::steady_clock::now();
  HRESULT hr = vsync ? swap_chain->Present(1, 0) : swap_chain->Present(0, allow_tearing ? DXGI_PRESENT_ALLOW_TEARING : 0);
  g_perf.swap_ms += MsSince(ts);
  hr = faults::Present(hr);
  if (IsLoss(hr)) DeviceLost("present", hr);
  if (FAILED(hr) && hr != present_error) {
    // The picture did not reach the screen: the user must find why in the log.
    logx::Write(Level::Error, "d3d12: Present failed (%08lX)", static_cast<unsigned long>(hr));
    present_error = hr;
  }

  // The shown surface among the recent front buffers, the jitter, the history reset rule and the
  // upscaler's statistics.
  MotionAfterPresent(target);
  TurnDrawRecords();
  FrameTurn();

  ++fps_frames;
  auto now = std::chrono::steady_clock::now();
  double since = std::chrono::duration<double>(now - fps_since).count();
  if (since >= 0.5) {
    fps = fps_frames / since;
    fps_frames = 0;
    fps_since = now;
  }
  g_perf.present_ms += MsSince(t0);
  if (diag::Perf()) perf_log->Step(g_perf);
  else frame_stats->Step(g_perf);

  // Changed settings take effect for the next frame.
  ApplyUpscalerSettings();
  ApplyRenderScale();
}

}  // namespace gpu
