// A port's settings page under Wine without a window: the tests' stand-in port (test_port.exe as
// SaldrisPort.exe or QuennetPort.exe in the program's folder) describes a table of cases; each is
// opened as the launcher opens a port, its tabs are drawn into SDL's software renderer with the
// GUI clock driven by the test, the texts drawn are read, and the values the controls write after
// typed changes are checked. Large and odd descriptions are drawn with their frame time printed.
#include <windows.h>
#include <shlobj.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_helpers.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ports/port_page.h"
#include "ports/port_settings.h"
#include "ports/port_text.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "tests/env_path.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"

namespace {

// Texts handed to the hook since the last clear, one entry per call. Frame clears the list right
// after NewFrame, so after a Frame it holds what that one frame drew and nothing from the frames
// before it.
std::vector<std::string> g_seen;
// Lets the launcher's own hook work first, because it may point begin and end at a translated
// text, and records the result. The tests therefore compare with the text as drawn, not with the
// source text.
void RecordingTextHook(const char** begin, const char** end) {
  TranslateTextHook(begin, end);
  // A null end stands for zero-terminated text. The length is worked out for the record alone, so
  // the caller's end stays null.
  const char* stop = *end ? *end : *begin + std::strlen(*begin);
  g_seen.emplace_back(*begin, stop);
}
// Matches parts of texts: "30%" is found inside a longer string too. The same goes for the unseen
// lists, where a text must not stand anywhere inside a drawn one.
bool Seen(const std::string& text) {
  for (const std::string& s : g_seen) {
    if (s.find(text) != std::string::npos) return true;
  }
  return false;
}

// Builds one setting of a description. The label is the key with " label" after it, which lets a
// test tell the port's own label ("msaa label") from a name the launcher gives the row
// ("Anti-aliasing"). Further members go in `more`, which has to start with a comma, and nothing is
// escaped here.
std::string Setting(const std::string& table, const std::string& key, const std::string& type,
                    const std::string& more = "") {
  return "{\"section\": \"" + table + "\", \"key\": \"" + key + "\", \"type\": \"" + type + "\", \"label\": \"" + key +
         " label\"" + more + "}";
}
std::string Description(const std::vector<std::string>& settings) {
  std::string list;
  for (const std::string& s : settings) list += (list.empty() ? "" : ", ") + s;
  return "{\"settings\": [" + list + "]}";
}

class PortPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The software renderer draws into a plain surface in memory, so the fixture needs no window
    // and no graphics driver.
    surface_ = SDL_CreateSurface(1280, 720, SDL_PIXELFORMAT_RGBA32);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr) << SDL_GetError();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Without a file name ImGui neither loads nor stores window positions, so one run can't shift
    // the layout of the next.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 720);
    // Promises ImGui that the backend answers its texture requests. No backend runs here: the loop
    // at the end of Frame gives those answers.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The tests aim the pointer at fixed pixels (a 1280 x 720 page, the label column at 400), so
    // the scale stays at 1 whatever the machine's display uses.
    StartScale = InterfaceScale = 1.0f;
    LoadInterfaceFonts();
    ImGui::GetStyle().FontSizeBase = BodyFontSize();
    ApplyTheme();
    SetDrawScale(1.0f);
    ImGui::SetTextHooks(nullptr, RecordingTextHook);
    // One made-up primary display with two resolutions, so that the rows built from the displays
    // don't depend on the desktop the tests run on.
    DisplayInfo screen;
    screen.deviceName = "\\\\.\\DISPLAY1";
    screen.primary = true;
    screen.modes = {{1280, 720, {60}}, {1920, 1080, {60, 120, 144}}};
    state.displays = {screen};
  }
  void TearDown() override {
    ImGui::SetTextHooks(nullptr, nullptr);
    ImGui::DestroyContext();
    // The renderer goes before the surface it draws into.
    SDL_DestroyRenderer(renderer_);
    SDL_DestroySurface(surface_);
  }

  // The stand-in as the port of `index` (0 Saldris, 2 Quennet), describing `json`, opened.
  void Open(int index, const std::string& json) {
    const PortInfo& port = kPorts[index];
    const std::string folder = LauncherFolder() + "\\" + port.portFolder;
    SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    const std::string standIn = EnvPath("LANTHORN_TEST_PORT");
    ASSERT_FALSE(standIn.empty());
    ASSERT_TRUE(CopyFileA(standIn.c_str(), (folder + "\\" + port.exeName).c_str(), FALSE));
    ASSERT_TRUE(WriteFileFromString(folder + "\\describe.txt", json));
    // The live port's row is kept beside the record: a fresh record starts on it again here.
    SelectPortTab(state, (index + 1) % kPortCount);
    SelectPortTab(state, index);
    OpenPort(state);
    // No stored lines, but marked as loaded: the controls then start from the description's
    // defaults, and a settings.toml left by an earlier case isn't read in.
    state.portLines.clear();
    state.portLinesLoaded = true;
  }
  // One frame drawing the tab (or the whole page for tab -1); the texts drawn are in g_seen.
  void Frame(int tab, ImVec2 mouse = ImVec2(-1, -1), int button = -1) {
    ImGuiIO& io = ImGui::GetIO();
    // The default position lies outside the page, so nothing is hovered. The button argument is 1
    // to press, 0 to release and -1 to leave the button as it was.
    io.AddMousePosEvent(mouse.x, mouse.y);
    if (button >= 0) io.AddMouseButtonEvent(0, button == 1);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    // Cleared once per frame, before anything of the page is drawn. A test that wants texts of two
    // tabs has to check the first before it draws the second.
    g_seen.clear();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1280, 720));
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
    // The controls start at x = 400. Type relies on this number when it puts the pointer 40 pixels
    // further right.
    SetLabelColumn(400);
    // Compared before the test for a negative tab, since kMissingPage is -2 and would otherwise
    // draw the whole page.
    if (tab == kMissingPage)
      DrawPortMissing(state, game);
    else if (tab < 0)
      DrawPortSettingsPage(state);
    else
      DrawPortTab(state, static_cast<PortTab>(tab));
    ImGui::End();
    ImGui::Render();
    // Plays the backend's part: a texture ImGui wants created gets a dummy id, one it wants
    // destroyed is reported destroyed, and other requests are reported done. The draw data isn't
    // handed to a renderer, so the id needs no texture behind it.
    for (ImTextureData* t : ImGui::GetPlatformIO().Textures) {
      if (t->Status == ImTextureStatus_WantCreate) t->SetTexID(static_cast<ImTextureID>(1));
      if (t->Status != ImTextureStatus_OK)
        t->SetStatus(t->Status == ImTextureStatus_WantDestroy ? ImTextureStatus_Destroyed : ImTextureStatus_OK);
    }
    TrimTranslationCache();
  }
  // Puts the pointer on the setting's control (id "##i", "##f", "##s" in the setting's scope),
  // clicks it, selects its text and types `text`.
  bool Type(int tab, const std::string& id, const char* widget, const std::string& text, bool selectAll = true) {
    // The window exists once a frame has been drawn, so a test calls Frame before its first Type.
    // The target id is built as ImGui builds it: the widget's name hashed with the id of the
    // setting's scope, such as "graphics.big", as its seed.
    ImGuiWindow* window = ImGui::FindWindowByName("##test");
    const ImGuiID target = ImHashStr(widget, 0, window->GetID(id.c_str()));
    bool found = false;
    ImVec2 at;
    // Moves the pointer down the control column in steps of 4 pixels and draws a frame at each,
    // because HoveredId is known only after the item has been drawn under the pointer. A control
    // less than 4 pixels high could be stepped over.
    for (float y = 2; y < 720 && !found; y += 4) {
      at = ImVec2(400 + 40, y);
      Frame(tab, at);
      found = GImGui->HoveredId == target;
    }
    // The setting isn't on this tab, or its row lies below the 720 pixels of the page.
    if (!found) return false;
    // Press and release get a frame each, so that ImGui sees a whole click and gives the field the
    // keyboard.
    Frame(tab, at, 1);
    Frame(tab, at, 0);
    ImGuiIO& io = ImGui::GetIO();
    // With everything selected the typed text replaces the value. Otherwise End puts the caret
    // behind the last character and the text is appended, as the test of the long string needs.
    if (selectAll) {
      io.AddKeyEvent(ImGuiMod_Ctrl, true);
      io.AddKeyEvent(ImGuiKey_A, true);
      Frame(tab, at);
      io.AddKeyEvent(ImGuiKey_A, false);
      io.AddKeyEvent(ImGuiMod_Ctrl, false);
    } else {
      io.AddKeyEvent(ImGuiKey_End, true);
      Frame(tab, at);
      io.AddKeyEvent(ImGuiKey_End, false);
    }
    Frame(tab, at);
    io.AddInputCharactersUTF8(text.c_str());
    Frame(tab, at);
    // Enter ends the edit. The frame after its release lets the page settle before the caller
    // reads the value.
    io.AddKeyEvent(ImGuiKey_Enter, true);
    Frame(tab, at);
    io.AddKeyEvent(ImGuiKey_Enter, false);
    Frame(tab, at);
    return true;
  }
  // A click on the item of that id in the window, found by moving the pointer over it.
  bool Click(int tab, ImGuiWindow* window, ImGuiID id) {
    if (!window) return false;
    const ImRect r = window->Rect();
    // Tries a grid of points, 6 pixels apart downwards and 20 across, within the first 700 pixels
    // of the window's width. Each point costs a frame, and an item smaller than the grid may be
    // missed.
    for (float y = r.Min.y + 2; y < r.Max.y; y += 6) {
      for (float x = r.Min.x + 2; x < std::min(r.Max.x, r.Min.x + 700); x += 20) {
        Frame(tab, ImVec2(x, y));
        if (GImGui->HoveredId != id) continue;
        // Press, release and one more frame: what the click opened or changed is then drawn, and
        // its texts are in g_seen when Click returns.
        Frame(tab, ImVec2(x, y), 1);
        Frame(tab, ImVec2(x, y), 0);
        Frame(tab, ImVec2(x, y));
        return true;
      }
    }
    return false;
  }
  // The value as it stands in the lines in memory, not in the file. A string comes back with its
  // quotes, and "(none)" means that the key has no line.
  std::string Value(const std::string& table, const std::string& key) {
    return GetTomlValue(state.portLines, table, key, "(none)");
  }

  static constexpr int kMissingPage = -2;
  LauncherState state;
  GameEntry game;
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

}  // namespace

// Which tabs a description gives and which rows stand on them.
TEST_F(PortPage, TabsAndRowsOfADescription) {
  // One description and what it must give. Some pairs differ in one point: network.join_ip gets a
  // Network tab with port 2, but neither tab nor row with port 0. anti_aliasing takes the
  // "Anti-aliasing" row when it is a choice, and msaa then goes under "More". When anti_aliasing
  // is an int, msaa takes that row and anti_aliasing goes under "More". A lod_bias of -0.3 is
  // shown as a sharpness of 30%.
  struct Case {
    int port;
    std::vector<std::string> settings;
    std::vector<const char*> tabs;  // shown, in order
    int tab;                        // the tab looked at
    std::vector<const char*> seen, unseen;
  } cases[] = {
      {0, {Setting("textures", "dump", "bool")}, {"Graphics", "Mods", "About"}, kPortTabMods,
       {"Texture packs", "Save game textures", "Textures folder", "Open folder"}, {"Use texture packs"}},
      {0, {Setting("network", "join_ip", "string"), Setting("graphics", "hdr", "bool")}, {"Graphics", "About"},
       kPortTabGraphics, {"HDR"}, {"join_ip label", "More"}},
      {2, {Setting("network", "join_ip", "string"), Setting("graphics", "hdr", "bool")},
       {"Graphics", "Network", "About"}, kPortTabNetwork, {"Network", "join_ip label"}, {}},
      {0, {Setting("graphics", "mode_word", "choice", ", \"default\": \"odd\"")}, {"Graphics", "About"},
       kPortTabGraphics, {"More", "mode_word label", "odd"}, {}},
      {0,
       {Setting("graphics", "anti_aliasing", "choice", ", \"default\": \"4\", \"choices\": [\"0\", \"2\", \"4\"]"),
        Setting("graphics", "msaa", "choice", ", \"default\": \"2\", \"choices\": [\"0\", \"2\"]")},
       {"Graphics", "About"}, kPortTabGraphics, {"Image", "Anti-aliasing", "4x", "More", "msaa label", "2x"},
       {"anti_aliasing label"}},
      {0,
       {Setting("graphics", "anti_aliasing", "int", ", \"default\": 4"),
        Setting("graphics", "msaa", "choice", ", \"default\": \"8\", \"choices\": [\"0\", \"8\"]")},
       {"Graphics", "About"}, kPortTabGraphics, {"Anti-aliasing", "8x", "More", "anti_aliasing label"}, {"msaa label"}},
      {0,
       {Setting("graphics", "upscaler", "choice", ", \"default\": \"0\", \"choices\": [\"0\", \"1\"]"),
        Setting("graphics", "upscaler_quality", "choice", ", \"default\": \"1\", \"choices\": [\"1\"]"),
        Setting("graphics", "hud_edges", "bool"), Setting("graphics", "lod_bias", "float", ", \"min\": -1, \"max\": 1, \"default\": -0.3")},
       {"Graphics", "About"}, kPortTabGraphics, {"upscaler label", "HUD at the screen edges", "View", "Texture sharpness", "30%"},
       {"upscaler_quality label", "More"}},
      {0,
       {Setting("controls", "jump", "choice", ", \"default\": \"A\", \"choices\": [\"A\", \"B\", \"none\"]"),
        Setting("input", "vibration", "int", ", \"min\": 0, \"max\": 100, \"default\": 0"),
        Setting("gameplay", "damage_taken", "int", ", \"min\": 10, \"max\": 500, \"default\": 100"),
        Setting("cheats", "god", "bool")},
       {"Graphics", "Controls", "Gameplay", "About"}, kPortTabControls,
       {"None connected", "Buttons", "jump label", "Controller options", "Vibration", "Off", "Set all, one by one"},
       {"More", "vibration label"}},
  };
  for (const Case& c : cases) {
    Open(c.port, Description(c.settings));
    ASSERT_TRUE(PortSettingsReady(state)) << state.port.error;
    Frame(-1);
    std::vector<PortTab> shown = ShownPortTabs(state.port, false, c.port == 2);
    // Comparing the whole list checks the order and that no further tab is there. The Seen calls
    // below add that each label was really drawn.
    std::vector<std::string> names;
    for (PortTab t : shown) names.push_back(PortTabLabel(t));
    EXPECT_EQ(names, std::vector<std::string>(c.tabs.begin(), c.tabs.end())) << c.settings[0];
    for (const char* label : c.tabs) EXPECT_TRUE(Seen(label)) << label;
    Frame(c.tab);
    for (const char* text : c.seen) EXPECT_TRUE(Seen(text)) << text << " in " << c.settings[0];
    for (const char* text : c.unseen) EXPECT_FALSE(Seen(text)) << text << " in " << c.settings[0];
  }
}

// Typed values and what is written for them.
TEST_F(PortPage, ValuesWrittenAfterChanges) {
  const std::string long300(300, 'w');
  // Three kinds of range: 0 to 1000 limits the value, while a min equal to the max (0 and 0, 2 and
  // 2) counts as no range. That is why 1.23 is accepted for a ratio whose min and max are both 2.
  Open(0, Description({Setting("graphics", "big", "int", ", \"min\": 0, \"max\": 1000, \"default\": 5"),
                       Setting("graphics", "free", "int", ", \"min\": 0, \"max\": 0, \"default\": 5"),
                       Setting("graphics", "ratio", "float", ", \"min\": 2, \"max\": 2, \"default\": 1"),
                       Setting("graphics", "name", "string", ", \"default\": \"" + long300 + "\"")}));
  ASSERT_TRUE(PortSettingsReady(state)) << state.port.error;
  Frame(kPortTabGraphics);
  ASSERT_TRUE(Type(kPortTabGraphics, "graphics.big", "##i", "5000"));
  EXPECT_EQ(Value("graphics", "big"), "1000");  // clamped to the range
  ASSERT_TRUE(Type(kPortTabGraphics, "graphics.free", "##i", "5000"));
  EXPECT_EQ(Value("graphics", "free"), "5000");  // no range: as typed
  ASSERT_TRUE(Type(kPortTabGraphics, "graphics.ratio", "##f", "1.23456"));
  // Typed as 1.23456 and written with two decimals.
  EXPECT_EQ(Value("graphics", "ratio"), "1.23");
  // The first edit of a value longer than 255 bytes keeps all of it.
  ASSERT_TRUE(Type(kPortTabGraphics, "graphics.name", "##s", "x", false));
  EXPECT_EQ(Value("graphics", "name"), "\"" + long300 + "x\"");
}

// Descriptions no port should send still draw; each tab's frame time is printed.
TEST_F(PortPage, HugeDescriptionsDraw) {
  std::vector<std::string> longLabels, many, manyChoices;
  const std::string label2000(2000, 'L');
  for (int i = 0; i < 20; ++i)
    longLabels.push_back("{\"section\": \"graphics\", \"key\": \"k" + std::to_string(i) +
                         "\", \"type\": \"bool\", \"label\": \"" + label2000 + "\", \"help\": \"" + label2000 + "\"}");
  // Section and type are picked by i % 8 and i % 3. As 8 and 3 share no factor, any 24 settings in
  // a row give each section each of the three types.
  const char* tables[] = {"display", "graphics", "controls", "audio", "gameplay", "input", "cheats", "textures"};
  for (int i = 0; i < 500; ++i)
    many.push_back(Setting(tables[i % 8], "k" + std::to_string(i), i % 3 == 0 ? "bool" : i % 3 == 1 ? "int" : "string",
                           ", \"min\": 0, \"max\": 100"));
  std::string choices;
  for (int i = 0; i < 1000; ++i) choices += (i ? ", " : "") + std::string("\"c") + std::to_string(i) + "\"";
  manyChoices.push_back(Setting("graphics", "wide", "choice", ", \"default\": \"c999\", \"choices\": [" + choices + "]"));
  manyChoices.push_back(Setting("controls", "jump", "choice", ", \"default\": \"c5\", \"choices\": [" + choices + "]"));
  manyChoices.push_back(Setting("graphics", "fps", "choice", ", \"default\": \"c1\", \"choices\": [" + choices + "]"));
  struct Case {
    const char* name;
    std::vector<std::string>* settings;
  } cases[] = {{"2,000-byte labels", &longLabels}, {"500 settings", &many}, {"1,000 choices", &manyChoices}};
  for (const Case& c : cases) {
    Open(0, Description(*c.settings));
    ASSERT_TRUE(PortSettingsReady(state)) << c.name << ": " << state.port.error;
    for (PortTab tab : ShownPortTabs(state.port, false, false)) {
      // One frame outside the measurement, so that first-time work such as new glyphs isn't
      // counted. The time of the next five is averaged and printed, and no limit is checked, so a
      // slow machine doesn't fail the test.
      Frame(tab);
      auto start = std::chrono::steady_clock::now();
      const int frames = 5;
      for (int i = 0; i < frames; ++i) Frame(tab);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      std::printf("%s, %s tab: %.2f ms a frame\n", c.name, PortTabLabel(tab), ms / frames);
    }
    Frame(-1);
    EXPECT_TRUE(Seen("About")) << c.name;
  }
}

// The page of a port that can't be shown: not there, or there but describing nothing.
TEST_F(PortPage, MissingPortPage) {
  const std::string folder = LauncherFolder() + "\\OLVORN-Xbox";
  DeleteFileA((folder + "\\OlvornPort.exe").c_str());
  game.kind = kKindOlvornXbox;
  Frame(kMissingPage);
  // The test hasn't called OpenPort: drawing the page opened the port.
  EXPECT_TRUE(state.portOpened);
  EXPECT_TRUE(Seen("Olvorn port (OlvornPort.exe) wasn't found."));
  EXPECT_TRUE(Seen("OLVORN-Xbox folder next to Lanthorn.exe"));
  EXPECT_TRUE(Seen("Locate OlvornPort.exe..."));
  // Without a program there is nothing to ask again, so the button belongs to the second case
  // below.
  EXPECT_FALSE(Seen("Try again"));

  Open(3, "EXIT 3");
  Frame(kMissingPage);
  EXPECT_TRUE(Seen("The port didn't list its settings (exit 3)."));
  EXPECT_TRUE(Seen(folder + "\\OlvornPort.exe"));
  EXPECT_TRUE(Seen("Try again"));
  EXPECT_TRUE(Seen("Locate OlvornPort.exe..."));

  // Once the port answers, Try again opens it again and the page shows its tabs.
  ASSERT_TRUE(WriteFileFromString(folder + "\\describe.txt", Description({Setting("graphics", "hdr", "bool")})));
  OpenPort(state);
  // Open marked the lines as loaded. Taking that back shows that drawing the page loads them once
  // the port has answered.
  state.portLinesLoaded = false;
  Frame(kMissingPage);
  EXPECT_TRUE(state.portLinesLoaded);
  EXPECT_TRUE(Seen("Graphics"));
  EXPECT_TRUE(Seen("About"));
  EXPECT_FALSE(Seen("Try again"));
}

// Reset to defaults writes only the described settings; its line says so only when that worked.
TEST_F(PortPage, ResetToDefaults) {
  Open(0, Description({Setting("graphics", "hdr", "bool", ", \"default\": true")}));
  const std::string path = LauncherFolder() + "\\SALDRIS-Xbox\\settings.toml";
  struct Case {
    bool writable;
    const char* status;
  } cases[] = {{true, "Saldris settings are back to their defaults"}, {false, "Could not save "}};
  for (const Case& c : cases) {
    // The path may hold a file or a folder from an earlier run or case. One of the two calls fits,
    // and the other fails without effect.
    DeleteFileA(path.c_str());
    RemoveDirectoryA(path.c_str());
    // A folder in the file's place can't be replaced: the save fails.
    if (!c.writable) ASSERT_TRUE(CreateDirectoryA(path.c_str(), nullptr));
    state.portLines = {"# mine", "[graphics]", "hdr = false", "[other]", "x = 1"};
    state.portLinesLoaded = true;
    state.statusText.clear();
    Frame(kPortTabAbout);
    ImGuiWindow* page = ImGui::FindWindowByName("##test");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(Click(kPortTabAbout, page, page->GetID("Reset to defaults...")));
    // Click's last frame has drawn the popup, so its window is known by now. An empty stack means
    // that the button opened nothing.
    ImGuiWindow* popup = GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack[0].Window : nullptr;
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(Seen("Put every setting of this game back to its default? Your saves are not touched."));
    ASSERT_TRUE(Click(kPortTabAbout, popup, popup->GetID("Reset")));
    EXPECT_EQ(state.statusText.rfind(c.status, 0), 0u) << state.statusText;
    // The same in both cases: the lines in memory become the defaults even when the save fails.
    // The user's comment and the [other] table are gone, since the port didn't describe them.
    EXPECT_EQ(state.portLines, (std::vector<std::string>{"[graphics]", "hdr = true"}));
    std::string written;
    // A folder can't be read as a file, so `writable` also says whether reading works.
    EXPECT_EQ(ReadWholeFile(path, written), c.writable);
    if (c.writable) EXPECT_EQ(written, "[graphics]\r\nhdr = true\r\n");
  }
  // A folder left here would keep later tests from saving Saldris settings.
  RemoveDirectoryA(path.c_str());
}
