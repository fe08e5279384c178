/*
 * Brings the renderer up and down and runs the cycle of frame slots that lets the CPU record while
 * the GPU still works on earlier frames. Submit closes what was recorded, queues it and stores a
 * rising fence value in the current slot. FrameTurn then steps to the next slot, waits until the
 * GPU has passed that slot's last value, and has it emptied and reopened for recording. A
 * submission that waits reopens the same slot instead, so a frame may span several submissions. A
 * GPU that is removed or hangs ends in DeviceLost.
 */
#include "gpu/d3d12/d3d12.h"

#include <cstring>

#include "app/app.h"
#include "app/files.h"
#include "gpu/d3d12/dred.h"
#include "gpu/d3d12/faults.h"
#include "kernel/kernel.h"

namespace gpu {

namespace {

using logx::Level;

StatsIo MakeStatsIo() {
  StatsIo io;
  io.now_ms = [] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  io.take_reads = [] {
    FrameReads r;
    kernel::FrameWork a, b;
    kernel::TakeFrameWork(a, b, r.slowest_name, r.slowest_ms);
    auto work = [](const kernel::FrameWork& w) {
      // Negative times become 0 before the cast; -5 would otherwise turn into a number close to
      // 2^64.
      auto ns = [](int64_t v) { return v > 0 ? static_cast<uint64_t>(v) : 0u; };
      return ReadWork{ns(w.read_ns), ns(w.wait_ns), ns(w.sleep_ns), w.reads, w.bytes};
    };
    r.frame_thread = work(a);
    r.others = work(b);
    return r;
  };
  // Each counter is read and zeroed in one atomic step, so time added by another thread meanwhile
  // is kept for the next reading, not lost.
  io.take_title = [] {
    TitleTotals t;
    t.capture_ns = g_perf_capture_ns.exchange(0);
    t.wait_ns = g_perf_wait_ns.exchange(0);
    t.waits = g_perf_waits.exchange(0);
    for (int i = 0; i < 6; ++i) t.wait_kind_ns[i] = g_perf_wait_kind_ns[i].exchange(0);
    t.sync_block = g_perf_sync_block.exchange(0);
    t.sync_late = g_perf_sync_late.exchange(0);
    return t;
  };
  // The text goes in as an argument, so a percent sign in it is not taken for a format.
  io.write = [](const std::string& line) { logx::Write(Level::Info, "%s", line.c_str()); };
  return io;
}

}  // namespace

// Only a null Vulkan backend leads to Direct3D 12 here; the result of Init is for the caller to
// handle.
std::unique_ptr<Backend> CreateBackend() {
  if (app::Get().graphics.renderer == 1) {
    if (auto vulkan = CreateVulkanBackend()) return vulkan;
  }
  return CreateD3D12Backend();
}

std::unique_ptr<Backend> CreateD3D12Backend() { return std::make_unique<D3D12Backend>(); }

D3D12Backend::D3D12Backend() {
  frame_stats = std::make_unique<FrameStats>(MakeStatsIo());
  perf_log = std::make_unique<PerfLog>(MakeStatsIo());
}

// Init may have stopped at any step, so the parts are checked before they are taken down.
D3D12Backend::~D3D12Backend() {
  // Nothing the GPU may still use is released before it has finished.
  if (device && queue && fence && fence_event && recorder.DirectList()) {
    // Waiting for the newest fence value covers the earlier slots too, since all of them go
    // through the one queue.
    Submit(true);
  }
  upscaler.reset();
  if (up::FgActive()) {
    // Generation off and its presents drained before the swap chain goes, then its context.
    up::FgShutdown();
    for (auto& b : back_buffers) b.Reset();
    swap_chain.Reset();
    up::FgReleaseSwapChain();
  }
  if (overlay_ready) {
    std::lock_guard<std::recursive_mutex> lock(app::UiLock());
    ImGuiShutdownDx12();
    overlay_ready = false;
  }
  // The warm-up and the recorder's workers stop before the mapped memory, the pipeline list and
  // the event are taken away.
  StopWarmUp();
  recorder.StopWorkers();
  for (auto& s : frame_slots) {
    if (s.upload && s.mapped) s.upload->Unmap(0, nullptr);
    s.mapped = nullptr;
  }
  if (pipeline_list) std::fclose(pipeline_list);
  pipeline_list = nullptr;
  if (fence_event) CloseHandle(fence_event);
  fence_event = nullptr;
}

bool D3D12Backend::Init(unsigned width, unsigned height) {
  guest_width = width;
  guest_height = height;
  HWND window = app::Window();
  // Before the device and the swap chain: a renderer that cannot compile its shaders would draw
  // a black window, and the other renderer is to have the window as it was.
  if (!CheckShaders()) return false;
  if (!CreateDevice()) return false;
  if (!CreateSwapChain(window)) return false;
  if (!CreateHeaps()) {
    logx::Write(Level::Error, "d3d12: the descriptor heaps could not be made");
    return false;
  }
  if (!CreateBackBufferViews()) {
    logx::Write(Level::Error, "d3d12: the back buffers could not be used");
    return false;
  }
  constant_tables = true;
  if (!CreateRootSignature()) return false;
  if (!CreateFrames()) {
    logx::Write(Level::Error, "d3d12: the frame resources could not be made");
    return false;
  }
  if (!CreateGammaLut()) {
    logx::Write(Level::Error, "d3d12: the gamma texture could not be made");
    return false;
  }
  if (!InitOverlay()) {
    logx::Write(Level::Error, "d3d12: the overlay could not be set up");
    return false;
  }
  LoadSettings();
  // Begin binds the heaps and the root signature on an open list, so it has to follow the steps
  // that make them.
  Begin();
  if (!ChooseConstantBinding()) return false;
  StartWarmUp();
  logx::Write(Level::Detail, "d3d12: %ux%u guest, %ux%u window, render scale %.3f (%.2f across)", guest_width,
              guest_height, window_width, window_height, render_scale, render_scale * wide_mul);
  LoadPackLibrary();
  if (app::Get().textures.dump) {
    logx::Write(Level::Info, "texture pack: dumping textures to %s", app::PathText(app::TextureDir() / "dump").c_str());
  }
  return true;
}

void D3D12Backend::LoadSettings() {
  render_scale = TargetScale();
  wide_mul = WideMul();
  const app::Settings& s = app::Get();
  unsigned look = static_cast<unsigned>(s.graphics.colour_look);
  // Through the unsigned cast a negative setting becomes huge and ends at 3, like one above the
  // range: -1 gives 3, 2 stays 2.
  g_colour_look.exchange(static_cast<int>(look > 3 ? 3 : look));
  samples = PickSamples();
  // Within 0.001 of 1 counts as neutral. Otherwise the ramp is put to use, and without one from
  // the game it starts as identity: entry 266, channel 1 at level 10, holds 10.
  if (s.graphics.brightness < 0.999f || s.graphics.brightness > 1.001f) {
    if (!gamma_from_game) {
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) gamma_ramp[c * 256 + i] = static_cast<uint8_t>(i);
    }
    gamma_in_use = true;
  }
  extension = g_extension.get();
  if (extension) {
    extension->Settings();
    extension->Reset(*this);
  }
}

// A reopened list remembers no bindings, so they are set again and the cached state is forgotten.
// ResumeQuery pairs with SuspendQuery in Submit, as a query cannot span two command lists.
void D3D12Backend::Begin() {
  ID3D12DescriptorHeap* heaps[2] = {main_heap.Get(), sampler_heap.Get()};
  recorder.SetDescriptorHeaps(2, heaps);
  recorder.SetGraphicsRootSignature(root_signature.Get());
  dynamic.Invalidate();
  Unbind();
  ResumeQuery();
}

void D3D12Backend::Flush() { Submit(true); }

void D3D12Backend::FillPipelineDesc(const PsoKey& key, ID3D10Blob* vs, ID3D10Blob* ps,
                                    D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc) const {
  gpu::FillPipelineDesc(key, vs, ps, root_signature.Get(), desc);
}

HRESULT D3D12Backend::RemovedReason() { return faults::Removed(device.Get()); }

uint64_t D3D12Backend::Completed() { return faults::Completed(fence.Get()); }

// Without `wait` the recorder stays closed on return, and FrameTurn must run before anything more
// is recorded. With it, the current slot is empty and open again, and earlier descriptor slots and
// upload space are void.
void D3D12Backend::Submit(bool wait) {
  // The flush comes before the query is suspended, so the merged draws still fall inside it.
  FlushBatch();
  SuspendQuery();
  std::vector<ID3D12CommandList*> lists;
  HRESULT hr = S_OK;
  recorder.Close(lists, hr);
  // Every chunk has been replayed into its list: the view slots freed while they were recorded
  // may be written again.
  free_rtvs.insert(free_rtvs.end(), parked_rtvs.begin(), parked_rtvs.end());
  free_dsvs.insert(free_dsvs.end(), parked_dsvs.begin(), parked_dsvs.end());
  parked_rtvs.clear();
  parked_dsvs.clear();
  if (FAILED(hr)) {
    HRESULT reason = RemovedReason();
    if (FAILED(reason)) DeviceLost("command list", hr);
    static std::atomic<unsigned> failures{0};
    if (failures.fetch_add(1) == 0) {
      logx::Write(Level::Error, "d3d12: a command list could not be closed (%08lX)", static_cast<unsigned long>(hr));
    }
  }
  if (!lists.empty()) queue->ExecuteCommandLists(static_cast<UINT>(lists.size()), lists.data());
  // The value is signalled even when no list was queued. A slot submitted twice, with 41 and then
  // 42, keeps 42, and reaching that implies 41.
  ++fence_value;
  queue->Signal(fence.Get(), fence_value);
  Slot().fence = fence_value;
  if (!wait) return;
  WaitFence(fence_value);
  ReuseSlot();
}

// The GPU must be done with the slot: its allocator is reset and its parked resources are freed
// here. Both callers wait on the fence first.
void D3D12Backend::ReuseSlot() {
  FrameSlot& s = Slot();
  s.allocator->Reset();
  s.releases.clear();
  s.upload_offset = 0;
  s.descriptor_count = 0;
  // What the draws keep of the slot's ring and descriptors is gone with them.
  views_frame = ~0ull;
  // All ones stands for no frame. The frame number alone would not do, because a waiting Submit
  // reuses the slot without advancing frame_counter.
  constants_frame = ~0ull;
  motion_frame = ~0ull;
  unsigned index = static_cast<unsigned>(frame_counter % kFrames);
  recorder.FrameReset(index);
  recorder.Reopen(s.allocator.Get(), index);
  Begin();
}

void D3D12Backend::WaitFence(uint64_t value) {
  if (Completed() >= value) return;
  HRESULT hr = fence->SetEventOnCompletion(value, fence_event);
  if (FAILED(hr)) DeviceLost("fence wait", RemovedReason());
  // Waiting in steps lets the loop notice a removed device, which might never signal the event.
  const unsigned step = faults::WaitStepMs(kFenceStepMs), limit = faults::WaitLimitMs(kFenceLimitMs);
  const auto start = std::chrono::steady_clock::now();
  bool warned = false;
  for (;;) {
    DWORD r = WaitForSingleObject(fence_event, step);
    // A failed wait returns at once; the sleep keeps the loop from spinning.
    if (r == WAIT_FAILED) Sleep(step);
    // The event may also carry the completion of an earlier wait that timed out before it came:
    // only the fence's value says this one is done.
    if (Completed() >= value) return;
    HRESULT reason = RemovedReason();
    if (FAILED(reason)) DeviceLost("fence wait", reason);
    double waited = MsSince(start);
    if (!warned && waited >= 10000.0) {
      // Written always: a hung GPU must leave a trace in the log.
      logx::Write(Level::Info, "d3d12: the GPU has been busy with one frame for 10 s (still waiting)");
      warned = true;
    }
    if (waited >= limit) {
      logx::Write(Level::Error, "d3d12: the GPU has not finished one frame in %.0f s", waited / 1000.0);
      DeviceLost("fence wait", DXGI_ERROR_DEVICE_HUNG);
    }
  }
}

void D3D12Backend::DeviceLost(const char* where, HRESULT error) {
  // Before a device exists there is no removal reason to ask for, so the caller's error stands in.
  HRESULT reason = device ? RemovedReason() : error;
  logx::Write(Level::Error, "d3d12: the graphics device was lost (%s: %08lX, reason %08lX)", where,
              static_cast<unsigned long>(error), static_cast<unsigned long>(reason));
  if (device) LogDred(device.Get());
  app::Fail(6,
            L"The graphics driver stopped responding. This can happen when the graphics card is asked for more than "
            L"it can do: try a lower Render resolution, Anti-aliasing off, or a lower frame rate. Updating the "
            L"graphics driver may also help; the log has the details.");
}

void D3D12Backend::FrameTurn() {
  ++present_count;
  present_count_shared.store(present_count);
  // From here Slot() means the next slot, the one submitted longest ago, which keeps the wait
  // below short.
  ++frame_counter;
  TrimTextures();
  FrameSlot& s = Slot();
  // A fence of 0 marks a slot never submitted. With 120 stored and 118 completed, the CPU waits
  // for 120, and only such waits are timed.
  if (s.fence != 0 && Completed() < s.fence) {
    auto t0 = std::chrono::steady_clock::now();
    WaitFence(s.fence);
    g_perf.fence_wait_ms += MsSince(t0);
  }
  ReuseSlot();
}

}  // namespace gpu
