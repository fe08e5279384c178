// The renderer's test port: the shell as every port has it (window, overlay, settings, log, exit
// codes), with a thread in place of the game that makes the renderer through gpu::CreateBackend
// and presents frames as the console Direct3D library does, following the script in D3D12PORT
// (steps separated by commas):
//   frames:<n>       present n frames (each followed by the shell's frame pacing)
//   menu / unmenu    open or close the overlay menu
//   lose:<n>         the n-th frame from here finds the device removed at its present
//   hang:<n>         from the n-th frame from here the GPU finishes nothing more (the fence
//                    wait gives up after 3 s instead of a minute)
//   hang-lost:<n>    the same, and the device reports itself removed
//   compile:<file>   compile the file's "vs" and "psmain" through the renderer
//   ready:<file>     write the file (a capture may be taken now)
//   until:<file>     present until the file exists (60 s at most)
// Then the renderer is destroyed and the window closed. Each step and the totals are logged.
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/faults.h"

namespace d3d12port {
namespace {

using logx::Level;

std::atomic<unsigned> g_shown{0};
std::string g_script;

std::vector<std::string> Split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string step;
  while (std::getline(in, step, ',')) {
    if (!step.empty()) out.push_back(step);
  }
  return out;
}

void Run() {
  std::unique_ptr<gpu::Backend> backend = gpu::CreateBackend();
  if (!backend || !backend->Init(640, 480)) app::Fail(4, L"The test port's renderer did not start.");
  auto* d3d = dynamic_cast<gpu::D3D12Backend*>(backend.get());
  uint64_t presented = 0, lose_at = 0, hang_at = 0;
  bool hang_lost = false;
  gpu::DeviceFaults faults;
  gpu::g_device_faults = &faults;
  auto present = [&] {
    if (lose_at && presented + 1 == lose_at) faults.removed = faults.present = DXGI_ERROR_DEVICE_REMOVED;
    if (d3d && hang_at && presented + 1 == hang_at) {
      faults.fence_stuck = true;
      faults.stuck_at = d3d->fence->GetCompletedValue();
      faults.wait_step_ms = 250;
      faults.wait_limit_ms = 3000;
      if (hang_lost) faults.removed = DXGI_ERROR_DEVICE_REMOVED;
    }
    backend->Present(gpu::Surface{});
    ++presented;
    app::Pace();
  };
  for (const std::string& step : Split(g_script)) {
    size_t colon = step.find(':');
    std::string verb = step.substr(0, colon), arg = colon == std::string::npos ? "" : step.substr(colon + 1);
    logx::Write(Level::Info, "d3d12port: %s", step.c_str());
    if (verb == "frames") {
      for (long n = std::atol(arg.c_str()); n > 0; --n) present();
    } else if (verb == "hang" || verb == "hang-lost") {
      hang_at = presented + static_cast<uint64_t>(std::atol(arg.c_str()));
      hang_lost = verb == "hang-lost";
    } else if (verb == "menu") {
      app::SetOverlayOpen(true);
    } else if (verb == "unmenu") {
      app::SetOverlayOpen(false);
    } else if (verb == "lose") {
      lose_at = presented + static_cast<uint64_t>(std::atol(arg.c_str()));
    } else if (verb == "compile" && d3d) {
      std::ifstream in(std::filesystem::u8path(arg), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      uint64_t before = gpu::g_perf.shaders, vs_key = 0, ps_key = 0;
      bool vs = d3d->Compile(text.str(), "vs", "vs_5_0", vs_key) != nullptr;
      bool ps = d3d->Compile(text.str(), "psmain", "ps_5_0", ps_key) != nullptr;
      logx::Write(Level::Info, "d3d12port: vs %016llX %s, ps %016llX %s, %llu shaders compiled",
                  static_cast<unsigned long long>(vs_key), vs ? "ok" : "failed",
                  static_cast<unsigned long long>(ps_key), ps ? "ok" : "failed",
                  static_cast<unsigned long long>(gpu::g_perf.shaders - before));
    } else if (verb == "ready") {
      std::ofstream(std::filesystem::u8path(arg)) << "ready\n";
    } else if (verb == "until") {
      ULONGLONG start = GetTickCount64();
      std::error_code ec;
      while (!std::filesystem::exists(std::filesystem::u8path(arg), ec) && GetTickCount64() - start < 60000) present();
    } else {
      logx::Write(Level::Error, "d3d12port: unknown step %s", step.c_str());
    }
  }
  logx::Write(Level::Info, "d3d12port: %llu frames presented (%llu counted), frame_shown called %u times",
              static_cast<unsigned long long>(presented),
              static_cast<unsigned long long>(d3d ? d3d->Presents() : 0), g_shown.load());
  backend.reset();
  gpu::g_device_faults = nullptr;
  logx::Write(Level::Info, "d3d12port: renderer destroyed");
  if (HWND w = app::Window()) PostMessageW(w, WM_CLOSE, 0, 0);
}

bool Boot(std::string&) {
  std::thread(Run).detach();
  return true;
}

}  // namespace

void Init() {
  if (const char* s = std::getenv("D3D12PORT")) g_script = s;
  app::g_boot = Boot;
}

void FrameShown(double) { ++g_shown; }

}  // namespace d3d12port
