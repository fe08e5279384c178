// The overlay without a renderer: Dear ImGui frames run headless (as a renderer runs them, under
// the UI lock), the menu is driven with the mouse, and the pad handling is fed pad states.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app/files.h"
#include "app/gpu_switches.h"
#include "app/input_calls.h"
#include "app/window_internal.h"

namespace testgame {
extern bool g_hard;
extern int g_lives;
extern int g_setting_changes;
}  // namespace testgame

namespace {

void Frame() {
  std::lock_guard lock(app::UiLock());
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(1280, 720);
  io.DeltaTime = 1.0f / 60;
  ImGui::NewFrame();
  app::DrawOverlay(60);
  ImGui::Render();
}

class Overlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app::InitOverlay(nullptr);
    // No renderer here: claim texture support so fonts need no upload.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    Frame();
  }
  void TearDown() override {
    app::SetOverlayOpen(false);
    Frame();
  }
  static void Mouse(float x, float y, bool down) {
    {
      std::lock_guard lock(app::UiLock());
      ImGui::GetIO().AddMousePosEvent(x, y);
      ImGui::GetIO().AddMouseButtonEvent(0, down);
    }
    Frame();
  }
  static void Click(ImVec2 at) {
    Mouse(at.x, at.y, false);
    Mouse(at.x, at.y, true);
    Mouse(at.x, at.y, false);
  }
  // Moves the mouse over part of a window (fractions of its size) until the item with this id is
  // hovered; its position.
  static bool Find(ImGuiWindow* w, ImGuiID id, ImVec2& at, float x0, float x1, float y0, float y1) {
    for (float y = w->Pos.y + w->Size.y * y0; y < w->Pos.y + w->Size.y * y1; y += 4)
      for (float x = w->Pos.x + w->Size.x * x0; x < w->Pos.x + w->Size.x * x1; x += 8) {
        Mouse(x, y, false);
        if (ImGui::GetCurrentContext()->HoveredId == id) {
          at = ImVec2(x, y);
          return true;
        }
      }
    return false;
  }
  static ImGuiWindow* Menu() { return ImGui::FindWindowByName("###menu"); }
  static ImGuiWindow* Rows() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::string(w->Name).find("/rows_") != std::string::npos) return w;
    return nullptr;
  }
};

TEST_F(Overlay, MenuShowsEverySectionAndItsRows) {
  app::SetOverlayOpen(true);
  Frame();
  Frame();
  ImGuiWindow* menu = Menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->Active);
  ImGuiTabBar* bar = nullptr;
  for (int n = 0; n < ImGui::GetCurrentContext()->TabBars.GetMapSize(); ++n)
    if (ImGuiTabBar* b = ImGui::GetCurrentContext()->TabBars.TryGetMapData(n)) bar = b;
  ASSERT_NE(bar, nullptr);
  // One tab per table of the rows, framework and game: display ... network, gameplay, player.
  std::vector<std::string> tabs;
  for (auto& t : bar->Tabs) tabs.push_back(ImGui::TabBarGetTabName(bar, &t));
  EXPECT_EQ(tabs, (std::vector<std::string>{"Display", "Graphics", "Textures", "Input", "Controls", "Keyboard",
                                            "Window", "System", "Achievements", "Discord", "Network", "Gameplay",
                                            "Player"}));
  EXPECT_TRUE(app::Held());  // the open menu holds the game
}

TEST_F(Overlay, ClickingARowChangesTheSettingAndSaveWritesTheFile) {
  app::SetOverlayOpen(true);
  Frame();
  Frame();
  ImGuiWindow* rows = Rows();
  ASSERT_NE(rows, nullptr);
  // The V-Sync check box of the first tab: its id within the rows region.
  const cfg::Desc* vsync = app::FindRow("display", "vsync");
  ASSERT_NE(vsync, nullptr);
  ImGuiID scope = ImHashData(&vsync, sizeof vsync, rows->ID);
  ImGuiID box = ImHashStr("##v", 0, scope);
  ImVec2 at;
  ASSERT_TRUE(Find(rows, box, at, 0.40f, 0.60f, 0.0f, 1.0f));
  bool before = app::Get().display.vsync;
  Click(at);
  EXPECT_NE(app::Get().display.vsync, before);  // a framework row acts at once

  // Save settings: the file gets the new value.
  ImGuiID save = Menu()->GetID("Save settings");
  ASSERT_TRUE(Find(Menu(), save, at, 0.0f, 0.5f, 0.8f, 1.0f));
  std::error_code ec;
  std::filesystem::remove(app::SettingsFile(), ec);
  Click(at);
  std::ifstream in(app::SettingsFile());
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(std::string("vsync = ") + (before ? "false" : "true")), std::string::npos) << text.str();
  std::filesystem::remove(app::SettingsFile(), ec);
}

TEST_F(Overlay, LiveGameRowsActAtOnceOthersAtTheNextStart) {
  const cfg::Desc* hard = app::FindRow("gameplay", "hard");
  const cfg::Desc* lives = app::FindRow("gameplay", "lives");
  ASSERT_TRUE(hard && lives);
  int changes = testgame::g_setting_changes;
  cfg::Value v = cfg::Get(*hard);
  v.b = !v.b;
  app::OverlaySet(*hard, v);
  EXPECT_EQ(testgame::g_hard, v.b);
  EXPECT_EQ(testgame::g_setting_changes, changes + 1);
  cfg::Value l = cfg::Get(*lives);
  l.i = 7;
  app::OverlaySet(*lives, l);
  EXPECT_EQ(testgame::g_lives, 3);  // not live: kept for the next start
  ASSERT_NE(app::PendingValue(*lives), nullptr);
  EXPECT_EQ(app::PendingValue(*lives)->i, 7);
  EXPECT_EQ(testgame::g_setting_changes, changes + 1);
  l.i = 3;  // back to what runs: nothing pending
  app::OverlaySet(*lives, l);
  EXPECT_EQ(app::PendingValue(*lives), nullptr);
}

TEST_F(Overlay, NotesSubtitlesAndMarkersAreDrawn) {
  auto vertices = [] {
    ImDrawData* d = ImGui::GetDrawData();
    return d ? d->TotalVtxCount : 0;
  };
  Frame();
  int empty = vertices();
  app::Subtitle("A line of the movie", 5);
  Frame();
  int with_line = vertices();
  EXPECT_GT(with_line, empty);
  app::AchievementNote("First Steps", "Start the test game.");
  Sleep(400);  // notes fade in
  Frame();
  EXPECT_GT(vertices(), with_line);
  app::Subtitle("", 0);
  gpu::g_pack_off.store(true);
  Frame();
  EXPECT_GT(vertices(), empty);  // the texture-pack marker
  gpu::g_pack_off.store(false);
}

input::Pad Pad(uint16_t buttons, uint8_t a = 0) {
  input::Pad p;
  p.connected = true;
  p.buttons = buttons;
  p.analog[0] = a;
  return p;
}

TEST_F(Overlay, PadCombinations) {
  using namespace input;
  auto poll = [](int port, input::Pad p) {
    app::OverlayPad(port, p);
    return p;
  };
  ASSERT_FALSE(app::OverlayOpen());
  // Both stick clicks open the menu once per press; the clicks stay hidden until released.
  poll(0, Pad(kLeftStick));
  input::Pad p = poll(0, Pad(kLeftStick | kRightStick, 255));
  EXPECT_TRUE(app::OverlayOpen());
  EXPECT_TRUE(p.connected);
  EXPECT_EQ(p.buttons, 0);  // the menu is open: the pad reads idle
  EXPECT_EQ(p.analog[0], 0);
  poll(0, Pad(kLeftStick | kRightStick));
  EXPECT_TRUE(app::OverlayOpen());  // held: no second toggle
  poll(0, Pad(0));
  poll(0, Pad(kLeftStick | kRightStick, 255));  // closes; A held at that moment
  EXPECT_FALSE(app::OverlayOpen());
  p = poll(0, Pad(kRightStick, 255));
  EXPECT_EQ(p.buttons, 0);     // the right stick click is masked until released
  EXPECT_EQ(p.analog[0], 0);   // A, held when the menu closed, reads 0 until released
  p = poll(0, Pad(0, 0));
  p = poll(0, Pad(kRightStick, 255));
  EXPECT_EQ(p.buttons, kRightStick);
  EXPECT_EQ(p.analog[0], 255);
  poll(0, Pad(0));
  // Back with the right stick click toggles fast forward; Back and the click are masked.
  ASSERT_FALSE(app::FastForward());
  p = poll(1, Pad(kBack | kRightStick));
  EXPECT_TRUE(app::FastForward());
  EXPECT_EQ(p.buttons, 0);
  p = poll(1, Pad(kBack | kRightStick | kUp));
  EXPECT_EQ(p.buttons, kUp);
  EXPECT_TRUE(app::FastForward());
  poll(1, Pad(0));
  poll(1, Pad(kBack | kRightStick));
  EXPECT_FALSE(app::FastForward());
  poll(1, Pad(0));
  // Back with the left stick click asks for a screenshot.
  gpu::g_screenshot.store(false);
  poll(2, Pad(kBack | kLeftStick));
  EXPECT_TRUE(gpu::g_screenshot.exchange(false));
  poll(2, Pad(0));
  // Ports outside 0..3 are left alone.
  p = poll(4, Pad(kLeftStick | kRightStick));
  EXPECT_EQ(p.buttons, kLeftStick | kRightStick);
  EXPECT_FALSE(app::OverlayOpen());
}

TEST(Shell, OutputScaleAndAspect) {
  app::Settings& s = app::Get();
  struct Case {
    int w, h;
    bool wide;
    float max_aspect;
    float aspect;
    float scale_480;  // at render_percent 150
  };
  const Case cases[] = {
      {1920, 1080, true, 16.0f / 9, 16.0f / 9, 3.375f},
      {2400, 1080, true, 21.0f / 9, 2400.0f / 1080, 3.375f},
      {3840, 1080, true, 21.0f / 9, 21.0f / 9, 3.375f},  // held to the game's widest
      {3840, 1080, true, 0, 16.0f / 9, 3.375f},            // a game without a limit: 16/9
      {1280, 1024, true, 21.0f / 9, 4.0f / 3, 3.2f},       // 5:4 is not wide
      {1920, 1080, false, 21.0f / 9, 4.0f / 3, 3.375f},
  };
  int render = s.display.render_percent;
  s.display.render_percent = 150;
  for (const Case& c : cases) {
    s.display.width = c.w;
    s.display.height = c.h;
    s.graphics.widescreen = c.wide;
    app::g_max_frame_aspect = c.max_aspect;
    EXPECT_EQ(app::Output(), static_cast<uint64_t>(c.w) | (static_cast<uint64_t>(c.h) << 32));
    EXPECT_NEAR(app::FrameAspect(), c.aspect, 1e-4) << c.w << "x" << c.h;
    EXPECT_EQ(app::Widescreen(), c.wide && c.w * 2 >= c.h * 3);
    EXPECT_NEAR(app::RenderScale(480), c.scale_480, 1e-4);
  }
  EXPECT_EQ(app::RenderScale(0), 1.0f);
  s.display.render_percent = 50;
  s.display.height = 100;
  EXPECT_NEAR(app::RenderScale(4096), 0.1f, 1e-6);  // never below 0.1
  s.display.render_percent = render;
  s.display.width = s.display.height = 0;
  app::g_max_frame_aspect = 16.0f / 9;
}

TEST(Shell, GameSpeed) {
  app::SetGameSpeed(0);
  EXPECT_EQ(app::SpeedFactor(), 1u);
  app::SetGameSpeed(99);
  EXPECT_EQ(app::SpeedFactor(), 8u);
  app::SetGameSpeed(2);
  app::Get().system.fast_forward_speed = 4;
  app::SetFastForward(true);
  EXPECT_EQ(app::SpeedFactor(), 8u);
  EXPECT_TRUE(app::Muted());
  app::SetFastForward(false);
  app::SetGameSpeed(1);
  EXPECT_EQ(app::SpeedFactor(), 1u);
}

// Host names are UTF-16 and may hold a lone surrogate (NTFS allows it): a log line of such a path
// shows U+FFFD there instead of ending the program.
TEST(Shell, PathTextOfAnyHostName) {
  std::wstring name = L"Spiele \u00FC\\a";
  name += wchar_t(0xD800);
  name += L"b\\\U0001F600.toml";
  EXPECT_EQ(app::PathText(name), "Spiele \xC3\xBC\\a\xEF\xBF\xBD" "b\\\xF0\x9F\x98\x80.toml");
}

}  // namespace
