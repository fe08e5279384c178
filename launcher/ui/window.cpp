#include "ui/window.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text_util.h"
#include "fix/displays.h"
#include "fix/fix_settings.h"
#include "fix/pages.h"
#include "fix/pages/binding_rules.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "front/journey.h"
#include "front/journey_map.h"
#include "imgui_internal.h"
#include "ports/port_settings.h"
#include "ports/ports.h"
#include "shell/launcher_main.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/backdrop.h"
#include "ui/effects.h"
#include "ui/fonts.h"
#include "ui/ornaments.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "update/update.h"

double TransitionDuration = std::getenv("LANTHORN_SLOW_TRANSITIONS") ? 4.0 : 0.5;

namespace {

int g_settingsTab = 0;
int g_requestedSettingsTab = -2;  // -2: QUENNETFIX_TAB not read yet
bool g_updateNowPending = false;
bool g_updateNowRead = false;
bool g_playPending = false;
bool g_playRead = false;
bool g_portHooksPending = true;
bool g_restartTried = false;
ImGuiID g_navWatchId = 0;
int g_navWatchFrames = 0;
float g_navWatchScroll = 0;
bool g_navWatching = false;
// What the previous frame ended with: Escape or B that closed a popup or ended an edit in this
// frame's start does not also leave the page.
bool g_popupOpenLastFrame = false;

const ImU32 kShadow = IM_COL32(0, 0, 0, 110);

struct StatusCard {
  bool ok = false;
  bool warning = false;
  std::string title;
  std::string detail;
};

ImU32 U32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

bool NoPopupOpen() { return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

// The top of the name's tallest letter below the top of its line, in pixels at that size.
float InkTop(ImFont* font, float size, const char* text) {
  ImFontBaked* baked = font->GetFontBaked(size);
  if (!baked || baked->Size <= 0) return 0;
  float top = FLT_MAX;
  for (const char* c = text; *c; ++c) {
    if (const ImFontGlyph* g = baked->FindGlyph(static_cast<ImWchar>(*c))) top = std::min(top, g->Y0);
  }
  return top == FLT_MAX ? 0 : top * size / baked->Size;
}

// The launcher's name centred at y 52 with its shadow, lowered where its tallest letters would
// reach into the frame's crest (which ends at y 43); returns its left edge.
float DrawLauncherName(ImDrawList* dl, float W) {
  const float s = InterfaceScale;
  ImFont* f = TitleFont;
  const float size = f->LegacySize * ImGui::GetStyle().FontScaleMain;
  const char* name = "Lanthorn";
  ImVec2 ts = f->CalcTextSizeA(size, FLT_MAX, 0, name);
  ImVec2 at((W - ts.x) / 2, std::max(52 * s - ts.y / 2, 46 * s - InkTop(f, size, name)));
  const float o = 2 * s;
  const ImVec2 offsets[9] = {ImVec2(-o, -o), ImVec2(o, -o), ImVec2(-o, 0), ImVec2(o, 0), ImVec2(-o, o),
                             ImVec2(o, o),   ImVec2(0, -o), ImVec2(0, o),  ImVec2(0, o)};
  for (const ImVec2& d : offsets) dl->AddText(f, size, ImVec2(at.x + d.x, at.y + d.y), kShadow, name);
  dl->AddText(f, size, at, U32(ThemeBrightAccent), name);
  return at.x;
}

void DrawHeaderLeft(LauncherState& state, ImDrawList* dl, float nameLeft, SDL_Renderer* renderer) {
  const float s = InterfaceScale;
  if (!CoversLoaded()) LoadCovers(renderer);
  StartGameArtLoader(state, renderer);
  const GameEntry* g = SelectedGame(state);
  if (!g) {
    PushInterfaceFont(HeadingFont);
    dl->AddText(ImVec2(34 * s, 74 * s), U32(ThemeBrightAccent), Translate("WELCOME"));
    ImGui::PopFont();
    return;
  }
  const int tile = TileForKind(g->kind);
  const float th = 92 * s, tw = 0.7f * 92 * s, x0 = 34 * s, y0 = 36 * s;
  const TileArtPicture* art = TileArt(state, tile);
  if (art && art->texture) {
    dl->AddRectFilled(ImVec2(x0 + 3 * s, y0 + 4 * s), ImVec2(x0 + tw + 3 * s, y0 + th + 4 * s), IM_COL32(0, 0, 0, 120));
    ImVec2 uv0, uv1;
    CoverFitUv(art->width, art->height, tw, th, &uv0, &uv1);
    dl->AddImage(ImTextureRef(reinterpret_cast<ImTextureID>(art->texture)), ImVec2(x0, y0), ImVec2(x0 + tw, y0 + th),
                 uv0, uv1);
  } else {
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + tw, y0 + th), IM_COL32(18, 20, 17, 230));
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + tw, y0 + 0.085f * th), IM_COL32(96, 156, 38, 230));
  }
  dl->AddRect(ImVec2(x0, y0), ImVec2(x0 + tw, y0 + th), IM_COL32(150, 118, 60, 200), 0, 0, 1 * s);

  const float tx = x0 + tw + 12 * s, ty = y0 + 18 * s;
  const float wrap = std::max(nameLeft - 18 * s - tx, 40 * s);
  const char* titles[4] = {"Belmark", "Saldris", "Quennet", "Olvorn"};
  std::string title = Translate(titles[tile]);
  std::string platform = Translate(GameKindPlatform(g->kind));
  ImFont* hf = HeadingFont;
  ImFont* sf = SmallFont;
  const float zoom = ImGui::GetStyle().FontScaleMain;
  const float hs = hf->LegacySize * zoom, ss = sf->LegacySize * zoom;
  ImVec2 titleSize = hf->CalcTextSizeA(hs, FLT_MAX, wrap, title.c_str());
  ImVec2 platformSize = sf->CalcTextSizeA(ss, FLT_MAX, wrap, platform.c_str());
  float boxRight = tx + std::min(wrap, std::max(titleSize.x, platformSize.x)) + 12 * s;
  DrawSmallButtonFrame(dl, tx - 8 * s, 48 * s, boxRight, 102 * s, IM_COL32(15, 14, 13, 200), false);
  dl->AddText(hf, hs, ImVec2(tx, ty), U32(ThemeBrightAccent), title.c_str(), nullptr, wrap);
  dl->AddText(sf, ss, ImVec2(tx, ty + titleSize.y), U32(ThemeDimText), platform.c_str(), nullptr, wrap);
}

std::vector<StatusCard> BuildStatusCards(const LauncherState& state, bool isPc, bool portReady) {
  std::vector<StatusCard> cards;
  const FixFolderStatus& st = state.pcStatus;
  if (isPc && st.exeRead) {
    cards.push_back({st.exeSupported, true, st.exeSupported ? "Game v1.0" : "Unknown game version", st.versionText});
    bool ready = st.fixDllPresent && st.d3d8IsFix && st.dinput8IsFix && st.dxvkPresent;
    cards.push_back({ready, false, ready ? "Quennet Fix ready" : "Files missing",
                     ready ? "Quennet Fix and the Vulkan renderer are installed."
                           : "Some Quennet Fix files are missing - see the About tab."});
    if (st.foreignD3d8 || st.foreignDinput8) {
      std::string names = st.foreignD3d8 && st.foreignDinput8 ? "d3d8.dll and dinput8.dll"
                          : st.foreignD3d8                     ? "d3d8.dll"
                                                               : "dinput8.dll";
      // One sentence with the names filled in, so that it is translated whole.
      char detail[1024];
      FormatText(detail, sizeof(detail),
                 TranslateFormatHook("The %s in the game folder belongs to another mod (for example dgVoodoo, DXVK on "
                                     "its own, or a fix that came with a repack). Quennet Fix can't load while it's "
                                     "there.\n\nMove it out of the game folder (keep it in case you want it back), "
                                     "then copy Quennet Fix's %s in again."),
                 Translate(names.c_str()), Translate(names.c_str()));
      cards.push_back({false, true, "Another mod found", detail});
    }
  }
  if (isPc && state.fix.gamepadEnabled) {
    StatusCard c;
    c.warning = true;
    c.ok = state.padCount > 0 && st.sdl3Present;
    c.title = state.padCount == 0   ? "No controller"
              : state.padCount == 1 ? "Controller"
                                    : std::to_string(state.padCount) + " controllers";
    c.detail = state.padCount > 0 ? state.padName : "Connect a controller - it will be picked up automatically.";
    cards.push_back(c);
  }
  if (!isPc) {
    const GameEntry* g = SelectedGame(state);
    bool port = g && IsPortKind(g->kind);
    StatusCard c;
    c.warning = true;
    c.ok = port ? portReady : (g && g->kind == kKindQuennetPc);
    c.title = c.ok ? "Ready" : (port ? "Port not found" : "Not playable yet");
    c.detail = g ? AnsiToUtf8(g->location) : "";
    if (port && portReady && state.failedEntry == state.selected) {
      // What the last Play really did.
      c.ok = false;
      c.title = state.failedToStart ? "Didn't start" : "Closed unexpectedly";
      c.detail = state.failedMessage;
    }
    cards.push_back(c);
  }
  return cards;
}

void DrawStatusCards(LauncherState& state, float W, bool isPc, bool portReady) {
  const float s = InterfaceScale;
  std::vector<StatusCard> cards = BuildStatusCards(state, isPc, portReady);
  PushInterfaceFont(SmallFont);
  float widest = 0;
  for (StatusCard& c : cards) {
    c.title = Translate(c.title.c_str());
    widest = std::max(widest, ImGui::CalcTextSize(c.title.c_str()).x + 15 * s);
  }
  float y = DrawAboutCredits(W);
  for (size_t i = 0; i < cards.size(); ++i) {
    ImGui::SetCursorScreenPos(ImVec2(W - 30 * s - widest, y));
    ImGui::PushID(static_cast<int>(i));
    StatusLine(cards[i].ok, cards[i].warning, cards[i].title.c_str(), cards[i].detail.c_str());
    ImGui::PopID();
    y += ImGui::GetFontSize() + 4 * s;
  }
  ImGui::PopFont();
  DrawUpdateBanner(state, W, y);
}

void RunPortHooks(LauncherState& state) {
  g_portHooksPending = false;
  if (!state.portLinesLoaded) ReloadPortSettingsFile(state);
  if (const char* preset = std::getenv("QUENNETFIX_SALDRIS_PRESET")) {
    for (const PortPreset& p : state.port.presets) {
      if (p.name != preset) continue;
      for (const auto& [key, value] : p.values) {
        size_t dot = key.find('.');
        if (dot != std::string::npos) SetTomlValue(state.portLines, key.substr(0, dot), key.substr(dot + 1), value);
      }
    }
  }
  if (const char* set = std::getenv("QUENNETFIX_SALDRIS_SET")) {
    std::string items = set;
    size_t start = 0;
    while (start <= items.size()) {
      size_t comma = items.find(',', start);
      std::string item = items.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      size_t dot = item.find('.'), eq = item.find('=');
      if (dot != std::string::npos && eq != std::string::npos && dot < eq)
        SetPortSetting(state, item.substr(0, dot), item.substr(dot + 1, eq - dot - 1), item.substr(eq + 1));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  if (std::getenv("QUENNETFIX_SALDRIS_SAVE")) SavePortSettings(state);
}

void DrawFixTabs(LauncherState& state) {
  const float s = InterfaceScale;
  static const char* const kLabels[7] = {"Display", "Graphics", "Controls", "Audio", "Gameplay", "Mods", "About"};
  static const char* const kIds[7] = {"###display", "###graphics", "###controls", "###audio",
                                      "###gameplay", "###mods",     "###about"};
  static void (*const kPages[7])(LauncherState&) = {DrawFixDisplayTab,  DrawFixGraphicsTab, DrawFixControlsTab,
                                                     DrawFixAudioTab,    DrawFixGameplayTab, ModsPage,
                                                     DrawFixAboutTab};
  if (g_requestedSettingsTab == -2) {
    const char* tab = std::getenv("QUENNETFIX_TAB");
    g_requestedSettingsTab = tab ? std::atoi(tab) : -1;
  }
  int step = ShoulderTabStep(state);
  if (step != 0) g_requestedSettingsTab = (g_settingsTab + step + 7) % 7;
  PushInterfaceFont(SmallHeadingFont);
  const float tw = DrawTabBar(kLabels, 7, g_settingsTab);
  if (ImGui::BeginTabBar("tabs")) {
    for (int i = 0; i < 7; ++i) {
      std::string label = std::string(kLabels[i]) + kIds[i];
      ImGui::SetNextItemWidth(tw);
      ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoTooltip | (i == g_requestedSettingsTab ? ImGuiTabItemFlags_SetSelected : 0);
      // The row above drew the captions: the library's own tab items only take clicks and the focus.
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0, 0, 0, 0));
      const bool open = ImGui::BeginTabItem(label.c_str(), nullptr, flags);
      ImGui::PopStyleColor();
      if (open) {
        g_settingsTab = i;
        FocusAfterTabSwitch();
        PushInterfaceFont(BodyFont);
        ImGui::BeginChild("tab", ImVec2(0, 0), ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoBackground);
        const int fade = ScrollFadeMark();
        kPages[i](state);
        ImGui::Dummy(ImVec2(0, 6 * s));
        if (std::getenv("QUENNETFIX_SCROLL_END")) {
          ImGui::SetScrollY(ImGui::GetScrollMaxY());
        } else if (const char* y = std::getenv("QUENNETFIX_SCROLL_Y")) {
          ImGui::SetScrollY(std::min(ImGui::GetScrollMaxY(), static_cast<float>(std::atof(y)) * s));
        }
        FadeScrolledTop(fade);
        ImGui::EndChild();
        ImGui::PopFont();
        ImGui::EndTabItem();
      }
    }
    ImGui::EndTabBar();
  }
  g_requestedSettingsTab = -1;
  PopTabBarStyle();
  ImGui::PopFont();
}

std::string FooterSummary(const LauncherState& state, bool isPc, bool portReady) {
  char text[256];
  if (isPc && state.pcStatus.exeRead) {
    int w = 0, h = 0;
    EffectiveResolution(state, w, h);
    static const char* const kModes[3] = {"Borderless", "Fullscreen", "Windowed"};
    static const char* const kPresets[5] = {"Original", "Balanced", "High", "Ultra", "Custom"};
    int fps = state.fix.targetFps;
    if (state.fix.vsync) fps = std::min(fps, EffectiveRefreshRate(state));
    int preset = std::clamp(MatchFixGraphicsPreset(state.fix), 0, 4);
    // Formats are translated only whole, as the library's format hook does.
    FormatText(text, sizeof(text), TranslateFormatHook("%d x %d  |  %s  |  %d fps  |  %s"), w, h,
               Translate(kModes[std::clamp(state.fix.displayMode, 0, 2)]), fps, Translate(kPresets[preset]));
    return text;
  }
  if (isPc) return Translate("Add a game to begin");
  if (portReady) return PortSettingsSummary(state);
  const GameEntry* g = SelectedGame(state);
  FormatText(text, sizeof(text), TranslateFormatHook("%s  |  %s"), Translate(GameKindTitle(g ? g->kind : kKindNone)),
             Translate(g && g->kind == kKindQuennetPc ? "settings in its own launcher" : "not playable yet"));
  return text;
}

// The footer's focus rule: Down on a last control moves the focus to Save (or Library) two frames on.
void WatchFooterFocus(ImGuiID libraryId, ImGuiID saveId) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* focused = g.NavWindow;
  if (g_navWatching) {
    ++g_navWatchFrames;
    if (!focused || focused->Scroll.y != g_navWatchScroll) {
      g_navWatching = false;
    } else if (g_navWatchFrames >= 2) {
      ImGuiID target = saveId ? saveId : libraryId;
      if (g.NavId == g_navWatchId && target && g.NavId != libraryId && g.NavId != saveId) {
        ImGui::SetFocusID(target, ImGui::GetCurrentWindow());
        ImGui::SetNavCursorVisible(true);
      }
      g_navWatching = false;
    }
    return;
  }
  bool down = ImGui::IsKeyPressed(ImGuiKey_DownArrow, true) || ImGui::IsKeyPressed(ImGuiKey_GamepadDpadDown, true) ||
              ImGui::IsKeyPressed(ImGuiKey_GamepadLStickDown, true);
  if (down && !ImGui::IsAnyItemActive() && NoPopupOpen() && g.NavId != 0 && focused) {
    g_navWatching = true;
    g_navWatchId = g.NavId;
    g_navWatchScroll = focused->Scroll.y;
    g_navWatchFrames = 0;
  }
}

// The number of lines the text takes in the current font wrapped at the width.
int WrappedLineCount(const std::string& text, float wrap) {
  const float h = ImGui::GetFontSize();
  return std::max(1, static_cast<int>(std::lround(ImGui::CalcTextSize(text.c_str(), nullptr, false, wrap).y / h)));
}

// The first `lines` lines of the wrapped text, the last one ending in an ellipsis.
std::string FirstWrappedLines(const std::string& text, float wrap, int lines) {
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  const char* at = begin;
  for (int i = 0; i + 1 < lines && at < end; ++i) {
    const char* next = font->CalcWordWrapPosition(size, at, end, wrap);
    if (next == at) ++next;
    at = next;
    while (at < end && (*at == ' ' || *at == '\n')) ++at;
  }
  std::string last(at, end);
  const std::string ellipsis = "\xE2\x80\xA6";
  while (!last.empty() && font->CalcTextSizeA(size, FLT_MAX, 0, (last + ellipsis).c_str()).x > wrap) {
    last.pop_back();
    while (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0x80) last.pop_back();
    if (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0xC0) last.pop_back();
  }
  while (!last.empty() && last.back() == ' ') last.pop_back();
  return std::string(begin, at) + last + ellipsis;
}

// The pad's hint of the page: only the buttons that do something on it.
std::string PadHint(int style, bool tabs, bool play, bool save) {
  static const char* const kParts[3][4] = {
      {"LB / RB: tabs", "Menu: Play", "View: Save", "B: back"},
      {"L1 / R1: tabs", "Options: Play", "Share: Save", "Circle: back"},
      {"L / R: tabs", "+: Play", "\xE2\x80\x93: Save", "B: back"},
  };
  const char* const* parts = kParts[HintFamilyOfStyle(style)];
  const bool shown[4] = {tabs, play, save, true};
  std::string hint;
  for (int i = 0; i < 4; ++i) {
    if (!shown[i]) continue;
    if (!hint.empty()) hint += "  \xC2\xB7  ";
    hint += Translate(parts[i]);
  }
  return hint + "  \xC2\xB7  " + Translate(FullscreenChordText(style));
}

void DrawGamePage(LauncherState& state, float W, float H, SDL_Renderer* renderer) {
  const float s = InterfaceScale;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float nameLeft = DrawLauncherName(dl, W);
  DrawHeaderLeft(state, dl, nameLeft, renderer);

  const GameEntry* g = SelectedGame(state);
  if (g && g->kind == kKindQuennetPc && !g->isDiscImage && !SamePathText(g->location, state.pcFolder)) {
    if (state.detailsFolder != g->location) {
      state.detailsStatus = InspectGameFolder(g->location);
      state.detailsFolder = g->location;
    }
    if (IsFixInstalled(state.detailsStatus)) UsePcGameFolder(state, g->location);
    g = SelectedGame(state);
  }
  const bool isPc = SelectedIsPcGame(state);
  if (state.failedEntry != state.selected) state.failedEntry = -1;
  bool portReady = false;
  if (!isPc && g && IsPortKind(g->kind)) {
    SelectPortTab(state, PortIndexForKind(g->kind));
    if (!state.portOpened) OpenPort(state);
    portReady = state.portOpened && PortSettingsReady(state);
  }
  DrawStatusCards(state, W, isPc, portReady);

  if (!g_updateNowRead) {
    g_updateNowRead = true;
    g_updateNowPending = std::getenv("QUENNETFIX_UPDATE_NOW") != nullptr;
  }
  if (g_updateNowPending && !LatestReleaseTag().empty()) {
    g_updateNowPending = false;
    StartUpdateInstall(LatestReleaseTag());
  }
  if (!g_playRead) {
    g_playRead = true;
    g_playPending = std::getenv("QUENNETFIX_PLAY") != nullptr;
  }
  if (portReady && g_portHooksPending) RunPortHooks(state);

  // The panel.
  const float pw = std::min(600 * s, W - 60 * s);
  const float px0 = (W - pw) / 2, py0 = 142 * s, px1 = px0 + pw, py1 = H - 96 * s;
  if (py1 > py0) {
    FillNotchedPanel(dl, px0, py0, px1, py1, IM_COL32(15, 14, 13, static_cast<int>(0.70f * 255)));
    const float inset = 9.5f * s;
    ImGui::SetCursorScreenPos(ImVec2(px0 + inset, py0 + inset));
    ImGui::BeginChild("panel", ImVec2(px1 - px0 - 2 * inset, py1 - py0 - 2 * inset),
                      ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened,
                      ImGuiWindowFlags_NoBackground);
    SetLabelColumn(std::max(0.36f * ImGui::GetContentRegionAvail().x, 230 * s));
    if (!isPc && portReady) {
      // A console game's page with its port ready: the port's settings tabs.
      DrawPortMissing(state, *g);
    } else if (!isPc) {
      // While the port can't run, the game's details with why, and the games list below.
      ImGui::BeginChild("other", ImVec2(0, 0), ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoBackground);
      const int fade = ScrollFadeMark();
      DrawGameDetails(state);
      ImGui::Dummy(ImVec2(0, 10 * s));
      DrawGameList(state);
      FadeScrolledTop(fade);
      ImGui::EndChild();
    } else if (state.pcStatus.exeRead) {
      DrawFixTabs(state);
    } else {
      ImGui::BeginChild("setup", ImVec2(0, 0), ImGuiChildFlags_NavFlattened, ImGuiWindowFlags_NoBackground);
      const int fade = ScrollFadeMark();
      DrawFirstRunPage(state);
      FadeScrolledTop(fade);
      ImGui::EndChild();
    }
    ImGui::EndChild();
    DrawPanelOrnaments(dl, px0, py0, px1, py1);
  }

  // The footer.
  const float playW = 170 * s, playH = 54 * s, playX = W - 200 * s, playY = H - 82 * s;
  const float saveW = 100 * s, smallH = 40 * s, saveX = playX - 12 * s - saveW;
  const float libX = 36 * s, libW = 130 * s, smallY = playY + (playH - smallH) / 2;
  const bool pcPlayable = isPc && state.pcStatus.exeRead && !FixRemovedThisSession;
  const bool playOff = state.failedEntry == state.selected && state.failedPlayOff;
  const bool playEnabled = (portReady && !state.gameProcess && !playOff) || pcPlayable;
  // Save is offered only where the page has something to set.
  const bool saveEnabled =
      (portReady && PortSettingsPageHasSettings()) || (pcPlayable && FixTabHasSettings(g_settingsTab));

  const float boxX0 = libX + libW + 12 * s, boxX1 = saveX - 12 * s;
  if (boxX1 > boxX0 + 20 * s) {
    const float wrap = boxX1 - boxX0 - 10 * s - 8 * s;
    PushInterfaceFont(SmallFont);
    std::string summary = FooterSummary(state, isPc, portReady);
    std::string updateLine;
    if (UpdateInstallState() < 1 && !LatestReleaseTag().empty()) {
      char text[160];
      FormatText(text, sizeof(text), TranslateFormatHook("Lanthorn %s is out  -  press Update at the top right"),
                 LatestReleaseTag().c_str());
      updateLine = text;
    }
    const double age = ImGui::GetTime() - state.statusTime;
    const bool showStatus = !state.statusText.empty() && age < (state.statusIsError ? 30.0 : 4.0);
    std::string hint;
    if (!showStatus && state.padCount > 0 && (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) &&
        GImGui->NavInputSource == ImGuiInputSource_Gamepad)
      hint = PadHint(ButtonNameStyle(state), isPc && state.pcStatus.exeRead, playEnabled, saveEnabled);
    // The box is centred on Play and stays clear of the panel's ornament above it and of the
    // frame's medallion below: a status too long for it gives up the summary line first, then
    // shows the lines that fit, ending in an ellipsis, with the whole text under the pointer.
    const float lineH = ImGui::GetFontSize();
    const float centre = playY + playH / 2;
    const float clearTop = py1 > py0 ? py1 + 6 * s : 0.0f;
    const float maxH = 2 * std::max(0.0f, std::min(centre - clearTop, H - 23 * s - centre));
    float boxH = 32 * s;
    if (!updateLine.empty()) boxH += 18 * s;
    std::string status;
    bool statusCut = false;
    bool showSummary = true;
    if (showStatus) {
      status = TranslateString(state.statusText);
      const int lines = WrappedLineCount(status, wrap);
      int fit = static_cast<int>((maxH - boxH - 2 * s) / lineH);
      if (fit < lines) {
        showSummary = false;
        fit = static_cast<int>((maxH - boxH + lineH - 2 * s) / lineH);
      }
      fit = std::max(fit, 1);
      if (fit < lines) {
        status = FirstWrappedLines(status, wrap, fit);
        statusCut = true;
      }
      boxH += std::min(lines, fit) * lineH + 2 * s - (showSummary ? 0 : lineH);
    }
    if (!hint.empty()) boxH += ImGui::CalcTextSize(hint.c_str(), nullptr, false, wrap).y;
    const float boxY0 = centre - boxH / 2;
    DrawSmallButtonFrame(dl, boxX0, boxY0, boxX1, boxY0 + boxH, IM_COL32(15, 14, 13, static_cast<int>(0.86f * 255)),
                         false);
    ImGui::SetCursorScreenPos(ImVec2(boxX0 + 10 * s, boxY0 + 5 * s));
    ImGui::BeginGroup();  // its lines start at the box's left
    ImGui::PushTextWrapPos(boxX1 - 8 * s - ImGui::GetWindowPos().x);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    if (showSummary) ImGui::TextColored(ThemeDimText, "%s", summary.c_str());
    if (!updateLine.empty()) ImGui::TextColored(ThemeBrightAccent, "%s", updateLine.c_str());
    if (showStatus) {
      ImGui::PushStyleColor(ImGuiCol_Text, state.statusIsError ? StatusRed : StatusGreen);
      ImGui::TextWrapped("%s", status.c_str());
      ImGui::PopStyleColor();
    } else if (!hint.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, ThemeAccent);
      ImGui::TextWrapped("%s", hint.c_str());
      ImGui::PopStyleColor();
    }
    ImGui::PopStyleVar();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    if (statusCut && ImGui::IsMouseHoveringRect(ImVec2(boxX0, boxY0), ImVec2(boxX1, boxY0 + boxH)) &&
        NoPopupOpen()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(380 * s);
      ImGui::TextUnformatted(TranslateString(state.statusText).c_str());
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
    ImGui::PopFont();
  }

  const bool shortcuts = (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) && !ImGui::IsAnyItemActive() &&
                         state.padCapture < 0 && state.keyCapture < 0 && NoPopupOpen();
  ImGui::SetCursorScreenPos(ImVec2(playX, playY));
  bool play = StyledButton("PLAY", playW, playH, LargeHeadingFont, playEnabled);
  if (shortcuts && playEnabled && ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false)) play = true;
  if (!play && g_playPending && portReady && !playOff) {
    g_playPending = false;
    play = true;
  }
  if (play) {
    if (portReady) {
      StartPortGame(state, *SelectedGame(state));
    } else {
      PlayPcGame(state);
    }
  }

  ImGui::SetCursorScreenPos(ImVec2(libX, smallY));
  bool library = StyledSmallButton("\xE2\x80\xB9  Library", libW, smallH, true);
  const ImGuiID libraryId = ImGui::GetItemID();
  if (shortcuts && ImGui::IsKeyPressed(ImGuiKey_GamepadFaceUp, false)) library = true;
  // Escape or B goes back to the library, unless it ended an edit, a popup or a capture.
  if (BackPressed() && !ImGui::IsAnyItemActive() && GImGui->ActiveIdPreviousFrame == 0 && NoPopupOpen() &&
      !g_popupOpenLastFrame && state.padCapture < 0 && state.keyCapture < 0 && TransitionRecord.start < 0)
    library = true;
  if (library) {
    FrontFadeInStart = ImGui::GetTime() + TransitionDuration / 2;
    StartTransition(0);
  }

  ImGui::SetCursorScreenPos(ImVec2(saveX, smallY));
  bool save = StyledSmallButton("Save", saveW, smallH, saveEnabled);
  const ImGuiID saveId = saveEnabled ? ImGui::GetItemID() : 0;
  if (shortcuts && saveId && ImGui::IsKeyPressed(ImGuiKey_GamepadBack, false)) save = true;
  if (save) {
    if (portReady) {
      SavePortSettings(state);
    } else {
      SaveFixSettings(state);
    }
  }
  WatchFooterFocus(libraryId, saveId);
  DrawTileArt(state, W, H);
}

void DrawPage(LauncherState& state, float width, float height, SDL_Renderer* renderer) {
  ApplyGameListEdits(state);
  UpdateBackdrop(state, renderer);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::Begin("##main", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  DrawBackdrop(ImGui::GetBackgroundDrawList(), width, height, state.backdrop);
  // A new page takes the keyboard and pad focus, which the last one's controls held; the next Tab,
  // arrow or pad direction starts on its first control.
  static int shownPage = -1;
  const int page = state.journeyOpen ? 2 : state.showFront ? 1 : 0;
  if (page != shownPage) {
    shownPage = page;
    ImGui::SetWindowFocus();
    ImGui::SetNavCursorVisible(false);
  }
  if (!g_restartTried && UpdateInstallState() == 3) {
    g_restartTried = true;
    if (RestartLauncher()) state.quit = true;
  }
  DrawUpdateDialog(state);
  TickJourney(state);
  if (state.journeyOpen) {
    SetJourneyMapRenderer(renderer);
    DrawJourneyWindow(state, width, height);
  } else if (!state.showFront) {
    DrawGamePage(state, width, height, renderer);
    ImGui::End();
    return;
  } else {
    DrawFrontScreen(state, width, height, renderer);
  }
  float y = DrawAboutCredits(width);
  DrawUpdateBanner(state, width, y);
  ImGui::End();
}

}  // namespace

void DrawLauncherWindow(LauncherState& state, float width, float height, SDL_Renderer* renderer) {
  DrawPage(state, width, height, renderer);
  g_popupOpenLastFrame = !NoPopupOpen();
}
