// The test port's binding of the present scene's Step function: what changes between the
// title's frames, as a player would change it (keys posted to the window, the window's size,
// settings as the menu sets them) or as the tests need it (a swap chain that refuses a size).
// Each step changes something, presses its key, lets a few frames be shown, and writes
// "title: present step <name> ready" to the log; the steps that the test looks at from outside
// then wait for a file go_<name> in the log folder, presenting meanwhile.
#include <windows.h>

#include <filesystem>
#include <mutex>

#include "app/app.h"
#include "gpu/backend.h"
#include "gpu/d3d12/faults.h"
#include "kernel/kernel.h"
#include "title_present.h"

namespace {

using title::present::kGoOn;
using title::present::kSetRamp;
using title::present::kSetIdentity;
using title::present::kStop;

// The window's client area set to w x h, as the player drags it.
void ClientSize(int w, int h) {
  HWND window = app::Window();
  if (!window) return;
  RECT r{0, 0, w, h};
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0);
  SetWindowPos(window, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

void Key(WPARAM vk) {
  if (HWND window = app::Window()) PostMessageW(window, WM_KEYDOWN, vk, 1);
}

struct StepDef {
  const char* name;
  void (*enter)();     // at the step's first frame
  WPARAM key;          // pressed at its third frame (0: none)
  bool wait_before;    // the test prepares something first (go_<name> before the key)
  bool wait_after;     // the test looks at the window (go_<name> after the frames)
  uint32_t ramp;       // kSetRamp or kSetIdentity at the first frame (0: none)
};

gpu::DeviceFaults g_faults;

const StepDef kSteps[] = {
    {"plain", [] {}, VK_F9, false, false, 0},
    {"dark", [] { app::Get().graphics.brightness = 0.5f; }, VK_F9, false, false, 0},
    {"bright", [] { app::Get().graphics.brightness = 2.0f; }, VK_F9, false, false, 0},
    {"film", [] { app::Get().graphics.brightness = 1.0f; }, VK_OEM_6, false, false, 0},
    {"film_shot", [] {}, VK_F9, false, false, 0},
    {"vivid", [] {}, VK_OEM_6, false, false, 0},
    {"vivid_shot", [] {}, VK_F9, false, false, 0},
    {"dark_fantasy", [] {}, VK_OEM_6, false, false, 0},
    {"dark_fantasy_shot", [] {}, VK_F9, false, false, 0},
    {"original", [] {}, VK_OEM_6, false, false, 0},
    {"ramp", [] {}, VK_F9, false, false, kSetRamp},
    {"pair", [] {}, VK_F7, false, false, kSetIdentity},
    {"window", [] {}, 0, false, true, 0},
    {"pillarbox", [] { ClientSize(800, 480); }, 0, false, true, 0},
    {"letterbox", [] { ClientSize(640, 600); }, 0, false, true, 0},
    {"sides", [] { ClientSize(640, 480); }, 0, false, true, 0},
    {"smaa", [] { app::Get().graphics.smaa = true; }, 0, false, true, 0},
    {"refused",
     [] {
       app::Get().graphics.smaa = false;
       g_faults.resize = E_FAIL;
       gpu::g_device_faults = &g_faults;
       ClientSize(700, 500);
     },
     0, false, false, 0},
    {"scaled",
     [] {
       gpu::g_device_faults = nullptr;
       ClientSize(640, 480);
       app::Get().display.render_percent = 150;
     },
     VK_F9, false, true, 0},
    {"movie",
     [] {
       app::Get().display.render_percent = 100;
       gpu::g_movie_shape.store(2);
       gpu::g_movie.store(true);
     },
     VK_F9, false, true, 0},
    {"art",
     [] {
       std::lock_guard<std::mutex> lock(gpu::g_art_shot_lock);
       gpu::g_art_shot = (app::Args().log_dir / "art" / "shot.png").string();
     },
     0, false, false, 0},
    {"movie_delay", [] { app::Get().graphics.cutscene_audio_delay = 2000; }, 0, false, false, 0},
    {"wide",
     [] {
       gpu::g_movie.store(false);
       app::Get().graphics.cutscene_audio_delay = 0;
       app::Get().graphics.widescreen = true;
       app::Get().display.width = 1920;
       app::Get().display.height = 1080;
     },
     VK_F9, false, false, 0},
    {"no_folder", [] {}, VK_F9, true, false, 0},
};
constexpr uint32_t kStepCount = sizeof kSteps / sizeof kSteps[0];
constexpr uint32_t kFrames = 8;  // frames shown in each step

bool Go(const char* name) {
  std::error_code ec;
  return std::filesystem::exists(app::Args().log_dir / (std::string("go_") + name), ec);
}

}  // namespace

void sub_0002A800(X86Context& ctx, uint8_t*) {  // uint32 Step(uint32 show)
  static uint32_t step = 0, frame = 0;
  static bool waiting_before = false, waiting_after = false;
  const uint32_t show = kernel::Args(ctx)[0];
  uint32_t answer = kGoOn;
  if (!show) {
    // The side bars of a narrowed 2D screen are asked for at every frame, as a game does.
    if (step < kStepCount && std::string(kSteps[step].name) == "sides") gpu::g_frame_sides.store(0.5f);
    if (step >= kStepCount) {
      answer = kStop;
    } else if (waiting_before || waiting_after) {
      const StepDef& s = kSteps[step];
      if (Go(s.name)) {
        if (waiting_before) {
          waiting_before = false;
          if (s.key) Key(s.key);
        } else {
          waiting_after = false;
          ++step;
          frame = 0;
        }
      }
    } else {
      const StepDef& s = kSteps[step];
      if (frame == 0) {
        s.enter();
        answer = s.ramp;
      }
      if (frame == 2) {
        if (s.wait_before) waiting_before = true;
        else if (s.key) Key(s.key);
      }
      if (++frame == kFrames && !waiting_before) {
        RECT client{};
        POINT at{};
        if (HWND window = app::Window()) {
          GetClientRect(window, &client);
          ClientToScreen(window, &at);
        }
        logx::Write(logx::Level::Info, "title: present step %s ready, window %ldx%ld at %ld,%ld", s.name, client.right,
                    client.bottom, at.x, at.y);
        if (s.wait_after) {
          waiting_after = true;
        } else {
          ++step;
          frame = 0;
        }
      }
    }
    if (waiting_before || waiting_after) Sleep(20);
  }
  kernel::Return(ctx, 1, answer);
}
