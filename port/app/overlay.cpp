// The overlay: the Dear ImGui context (with its Win32 platform backend; the renderers draw it),
// the settings menu made from the setting rows, achievement notes, markers and subtitles.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include <imgui.h>
#include <imgui_impl_win32.h>

#include "app/app.h"
#include "app/files.h"
#include "app/gpu_switches.h"
#include "app/input_calls.h"
#include "app/srt.h"
#include "app/window_internal.h"
#include "text/text.h"

extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

namespace app {
namespace {

using logx::Level;

constexpr double kNoteSeconds = 6.0;
constexpr size_t kMaxNotes = 8;

struct Notice {
  std::string title, description;
  double start = 0;
};

struct TextNote {
  std::string text;
  double until = 0;
};

struct Overlay {
  bool ready = false;
  bool win32 = false;
  std::atomic<bool> open{false};
  bool focus_menu = false;
  bool display_dirty = false;
  std::map<const cfg::Desc*, cfg::Value> pending;
  std::deque<Notice> notices;
  std::deque<TextNote> notes;
  // Subtitles: a plain line, or the cues of the playing movie.
  std::string line;
  double line_until = 0;
  std::vector<Cue> cues;
  double movie_start = 0;
  std::string status;
  double status_until = 0;
  const cfg::Desc* help_row = nullptr;
  float style_px = 0;
  ImGuiStyle base_style;
  int tab = 0;
  int want_tab = -1;
  uint16_t last_buttons = 0;
  uint8_t last_shoulders = 0;
};

Overlay& O() {
  static Overlay* o = new Overlay;  // never destroyed: the process ends without destructors
  return *o;
}

double RealSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Per-port pad state of the overlay's combinations and masks.
struct PadState {
  bool menu_combo = false;
  bool ff_combo = false;
  bool shot_combo = false;
  uint16_t masked_buttons = 0;
  uint8_t masked_analog = 0;  // bit n: analog[n] reads 0 until released
  bool latch = false;         // the menu opened or closed: mask the pressure buttons held now
};
std::mutex g_pad_lock;
PadState g_pads[4];

void LatchPads() {
  std::lock_guard lock(g_pad_lock);
  for (auto& p : g_pads) p.latch = true;
}

std::string SectionTitle(const char* section) {
  std::string s = section ? section : "";
  for (auto& c : s)
    if (c == '_') c = ' ';
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

bool GameRow(const cfg::Desc& d) {
  for (const cfg::Desc& g : kGame.settings)
    if (&g == &d) return true;
  return false;
}

void Changed(Overlay& o, const cfg::Desc& d, const cfg::Value& v) {
  if (LiveRow(d)) {
    cfg::Put(d, v);
    o.pending.erase(&d);
    if (strcmp(d.section, "display") == 0) o.display_dirty = true;
    if (strcmp(d.section, "graphics") == 0 && strcmp(d.key, "colour_look") == 0)
      gpu::g_colour_look.store(std::clamp(v.i, 0, 3));
    if (strcmp(d.section, "window") == 0 || strcmp(d.section, "system") == 0) SpeedStateChanged();
    if (GameRow(d) && kGame.setting_changed) kGame.setting_changed(d);
  } else if (v == cfg::Get(d)) {
    o.pending.erase(&d);
  } else {
    o.pending[&d] = v;
  }
}

// Rows whose 0 leaves the choice to the port: the screen's own size and the desktop's refresh
// rate.
bool ZeroIsAutomatic(const cfg::Desc& d) {
  if (strcmp(d.section, "display") != 0) return false;
  return strcmp(d.key, "width") == 0 || strcmp(d.key, "height") == 0 || strcmp(d.key, "refresh") == 0;
}

void DrawRow(Overlay& o, const cfg::Desc& d, float column) {
  ImGui::PushID(&d);
  auto it = o.pending.find(&d);
  cfg::Value v = it != o.pending.end() ? it->second : cfg::Get(d);
  cfg::Value before = v;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(d.label && *d.label ? d.label : d.key);
  bool hovered = ImGui::IsItemHovered();
  ImGui::SameLine(column);
  ImGui::SetNextItemWidth(-FLT_MIN);
  switch (d.type) {
    case cfg::kBool:
      ImGui::Checkbox("##v", &v.b);
      break;
    case cfg::kInt:
      if (d.min < d.max && d.max - d.min <= 1000) {
        const char* shown = v.i == 0 && ZeroIsAutomatic(d) ? "Automatic" : "%d";
        ImGui::SliderInt("##v", &v.i, static_cast<int>(d.min), static_cast<int>(d.max), shown,
                         ImGuiSliderFlags_AlwaysClamp);
      } else if (v.i == 0 && ZeroIsAutomatic(d)) {
        // Shown as the word until a number is typed in.
        char typed[16] = "";
        if (ImGui::InputTextWithHint("##v", "Automatic", typed, sizeof typed, ImGuiInputTextFlags_CharsDecimal))
          v.i = static_cast<int>(std::clamp<int64_t>(std::atoll(typed), d.min, d.max));
      } else {
        ImGui::InputInt("##v", &v.i, 0, 0);
        if (d.min < d.max) v.i = static_cast<int>(std::clamp<int64_t>(v.i, d.min, d.max));
      }
      break;
    case cfg::kFloat:
      if (d.min < d.max)
        ImGui::SliderFloat("##v", &v.f, d.min / 100.0f, d.max / 100.0f, "%.2f", ImGuiSliderFlags_AlwaysClamp);
      else
        ImGui::InputFloat("##v", &v.f, 0, 0, "%.2f");
      break;
    case cfg::kChoice: {
      cfg::Desc shadow = cfg::Bound(d, v);  // the choice helpers work on v
      int current = cfg::ChoiceIndex(shadow);
      std::string shown = current >= 0 ? cfg::ChoiceLabel(d, current) : cfg::ChoiceText(shadow);
      if (ImGui::BeginCombo("##v", shown.c_str())) {
        for (int n = 0; n < static_cast<int>(d.choices.size()); ++n) {
          bool selected = n == current;
          if (ImGui::Selectable(cfg::ChoiceLabel(d, n), selected)) cfg::SelectChoice(shadow, n);
          if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
      }
      break;
    }
    case cfg::kString: {
      char buf[256];
      snprintf(buf, sizeof buf, "%s", v.s.c_str());
      if (ImGui::InputText("##v", buf, sizeof buf)) v.s = buf;
      break;
    }
  }
  if (hovered || ImGui::IsItemHovered() || ImGui::IsItemFocused()) o.help_row = &d;
  if (!(v == before)) Changed(o, d, v);
  if (o.pending.count(&d)) {
    ImGui::SameLine();
    ImGui::TextDisabled("(next start)");
  }
  ImGui::PopID();
}

// Pads as the menu's navigation: only when the Win32 backend found no XInput pad itself.
void FeedPads(Overlay& o) {
  ImGuiIO& io = ImGui::GetIO();
  input::Pad merged;
  for (int p = 0; p < 4; ++p) {
    input::Pad pad = input::Raw(p);
    merged.connected |= pad.connected;
    merged.buttons |= pad.buttons;
    for (int k = 0; k < 8; ++k) merged.analog[k] = std::max(merged.analog[k], pad.analog[k]);
    if (std::abs(pad.lx) > std::abs(merged.lx)) merged.lx = pad.lx;
    if (std::abs(pad.ly) > std::abs(merged.ly)) merged.ly = pad.ly;
  }
  uint8_t shoulders = static_cast<uint8_t>((merged.analog[5] > 100 ? 1 : 0) | (merged.analog[4] > 100 ? 2 : 0));
  uint8_t rising = static_cast<uint8_t>(shoulders & ~o.last_shoulders);
  o.last_shoulders = shoulders;
  if (rising & 1) o.want_tab = o.tab - 1;  // White (left shoulder): previous tab
  if (rising & 2) o.want_tab = o.tab + 1;  // Black (right shoulder): next tab
  uint16_t pressed = static_cast<uint16_t>(merged.buttons & ~o.last_buttons);
  o.last_buttons = merged.buttons;
  if (pressed & input::kStart) SetOverlayOpen(false);
  if ((io.BackendFlags & ImGuiBackendFlags_HasGamepad) || !merged.connected) return;
  auto key = [&](ImGuiKey k, bool down) { io.AddKeyEvent(k, down); };
  key(ImGuiKey_GamepadDpadUp, merged.buttons & input::kUp);
  key(ImGuiKey_GamepadDpadDown, merged.buttons & input::kDown);
  key(ImGuiKey_GamepadDpadLeft, merged.buttons & input::kLeft);
  key(ImGuiKey_GamepadDpadRight, merged.buttons & input::kRight);
  key(ImGuiKey_GamepadFaceDown, merged.analog[0] > 100);
  key(ImGuiKey_GamepadFaceRight, merged.analog[1] > 100);
  key(ImGuiKey_GamepadFaceLeft, merged.analog[2] > 100);
  key(ImGuiKey_GamepadFaceUp, merged.analog[3] > 100);
  auto stick = [&](ImGuiKey neg, ImGuiKey pos, int v) {
    float f = std::clamp(v / 32767.0f, -1.0f, 1.0f);
    io.AddKeyAnalogEvent(neg, f < -0.3f, f < -0.3f ? -f : 0);
    io.AddKeyAnalogEvent(pos, f > 0.3f, f > 0.3f ? f : 0);
  };
  stick(ImGuiKey_GamepadLStickLeft, ImGuiKey_GamepadLStickRight, merged.lx);
  stick(ImGuiKey_GamepadLStickDown, ImGuiKey_GamepadLStickUp, merged.ly);
}

void DrawMenu(Overlay& o) {
  ImGuiIO& io = ImGui::GetIO();
  ImVec2 size(std::min(io.DisplaySize.x * 0.86f, io.DisplaySize.y * 1.6f), io.DisplaySize.y * 0.86f);
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.92f);
  if (o.focus_menu) {
    ImGui::SetNextWindowFocus();
    o.focus_menu = false;
  }
  std::string title = text::Utf8(kGame.title ? kGame.title : L"Port") + "###menu";
  if (!ImGui::Begin(title.c_str(), nullptr,
                    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                        ImGuiWindowFlags_NoSavedSettings)) {
    ImGui::End();
    return;
  }
  // Sections in the order their first row comes.
  std::vector<std::string> sections;
  for (const cfg::Desc* d : Rows())
    if (std::find(sections.begin(), sections.end(), d->section) == sections.end()) sections.push_back(d->section);
  if (o.want_tab >= 0 || o.want_tab < -1) {
    int n = static_cast<int>(sections.size());
    o.want_tab = n ? ((o.want_tab % n) + n) % n : -1;
  }
  float footer = ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetTextLineHeightWithSpacing() * 3;
  o.help_row = nullptr;
  if (ImGui::BeginTabBar("sections", ImGuiTabBarFlags_FittingPolicyScroll)) {
    for (int n = 0; n < static_cast<int>(sections.size()); ++n) {
      std::string label = SectionTitle(sections[static_cast<size_t>(n)].c_str());
      ImGuiTabItemFlags flags = n == o.want_tab ? ImGuiTabItemFlags_SetSelected : 0;
      if (ImGui::BeginTabItem(label.c_str(), nullptr, flags)) {
        o.tab = n;
        ImGui::BeginChild("rows", ImVec2(0, -footer), ImGuiChildFlags_NavFlattened);
        float column = ImGui::GetContentRegionAvail().x * 0.45f;
        for (const cfg::Desc* d : Rows())
          if (sections[static_cast<size_t>(n)] == d->section) DrawRow(o, *d, column);
        ImGui::EndChild();
        ImGui::EndTabItem();
      }
    }
    ImGui::EndTabBar();
  }
  o.want_tab = -1;
  ImGui::Separator();
  const char* help = o.help_row && o.help_row->help ? o.help_row->help : "";
  ImGui::PushTextWrapPos(0);
  ImGui::TextDisabled("%s", help);
  ImGui::PopTextWrapPos();
  ImGui::SetCursorPosY(ImGui::GetWindowHeight() - ImGui::GetFrameHeightWithSpacing() - ImGui::GetStyle().WindowPadding.y);
  if (ImGui::Button("Resume")) SetOverlayOpen(false);
  ImGui::SameLine();
  if (ImGui::Button("Save settings")) {
    std::string why;
    if (Save(&why))
      o.status = "Settings saved to " + PathText(SettingsFile());
    else
      o.status = "Not saved: " + why;
    o.status_until = RealSeconds() + 6;
  }
  ImGui::SameLine();
  if (ImGui::Button("Quit game")) {
    if (HWND w = Window()) PostMessageW(w, WM_CLOSE, 0, 0);
  }
  if (!o.status.empty() && RealSeconds() < o.status_until) {
    ImGui::SameLine();
    ImGui::TextUnformatted(o.status.c_str());
  }
  ImGui::End();
}

void DrawShadowText(ImDrawList* dl, ImVec2 at, ImU32 colour, const char* text, float wrap) {
  ImFont* font = ImGui::GetFont();
  float size = ImGui::GetFontSize();
  dl->AddText(font, size, ImVec2(at.x + 2, at.y + 2), IM_COL32(0, 0, 0, 200), text, nullptr, wrap);
  dl->AddText(font, size, at, colour, text, nullptr, wrap);
}

void DrawSubtitle(Overlay& o) {
  const std::string* text = nullptr;
  if (!o.cues.empty()) {
    if (const Cue* c = CueAt(o.cues, GameSeconds() - o.movie_start); c && !c->text.empty()) text = &c->text;
  }
  if (!text && !o.line.empty() && GameSeconds() < o.line_until) text = &o.line;
  if (!text) return;
  ImGuiIO& io = ImGui::GetIO();
  float wrap = io.DisplaySize.x * 0.8f;
  ImVec2 size = ImGui::CalcTextSize(text->c_str(), nullptr, false, wrap);
  ImVec2 at((io.DisplaySize.x - size.x) * 0.5f, io.DisplaySize.y * 0.92f - size.y);
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(at.x - 12, at.y - 6), ImVec2(at.x + size.x + 12, at.y + size.y + 6), IM_COL32(0, 0, 0, 110),
                    6.0f);
  DrawShadowText(dl, at, IM_COL32(255, 255, 255, 255), text->c_str(), wrap);
}

void DrawNotes(Overlay& o) {
  ImGuiIO& io = ImGui::GetIO();
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  double now = RealSeconds();
  // Markers and short notes, top left.
  float y = io.DisplaySize.y * 0.03f, x = io.DisplaySize.x * 0.02f;
  auto mark = [&](const std::string& text) {
    DrawShadowText(dl, ImVec2(x, y), IM_COL32(255, 230, 150, 255), text.c_str(), 0);
    y += ImGui::GetTextLineHeightWithSpacing();
  };
  if (FastForward()) mark(">> Fast forward " + std::to_string(SpeedFactor()) + "x");
  if (gpu::g_pack_off.load()) mark("Texture packs off (F8)");
  while (!o.notes.empty() && o.notes.front().until < now) o.notes.pop_front();
  for (auto& n : o.notes) mark(n.text);
  // Achievement notes, top right.
  while (!o.notices.empty() && now - o.notices.front().start > kNoteSeconds) o.notices.pop_front();
  float ny = io.DisplaySize.y * 0.03f;
  float width = std::max(io.DisplaySize.x * 0.28f, 200.0f);
  int shown = 0;
  for (auto& n : o.notices) {
    if (shown++ == 3) break;
    double age = now - n.start;
    float alpha = static_cast<float>(std::clamp(std::min(age / 0.3, (kNoteSeconds - age) / 0.5), 0.0, 1.0));
    float line = ImGui::GetTextLineHeightWithSpacing();
    float wrap = width - 24;
    ImVec2 dsize = ImGui::CalcTextSize(n.description.c_str(), nullptr, false, wrap);
    float h = line * 2 + dsize.y + 16;
    ImVec2 a(io.DisplaySize.x - width - io.DisplaySize.x * 0.02f, ny);
    dl->AddRectFilled(a, ImVec2(a.x + width, a.y + h), IM_COL32(20, 16, 12, static_cast<int>(220 * alpha)), 8.0f);
    dl->AddRect(a, ImVec2(a.x + width, a.y + h), IM_COL32(200, 160, 80, static_cast<int>(255 * alpha)), 8.0f);
    ImFont* font = ImGui::GetFont();
    float fs = ImGui::GetFontSize();
    dl->AddText(font, fs * 0.85f, ImVec2(a.x + 12, a.y + 8), IM_COL32(200, 180, 140, static_cast<int>(255 * alpha)),
                "Achievement earned");
    dl->AddText(font, fs, ImVec2(a.x + 12, a.y + 8 + line), IM_COL32(255, 230, 150, static_cast<int>(255 * alpha)),
                n.title.c_str());
    dl->AddText(font, fs, ImVec2(a.x + 12, a.y + 8 + line * 2), IM_COL32(230, 230, 230, static_cast<int>(255 * alpha)),
                n.description.c_str(), nullptr, wrap);
    ny += h + 8;
  }
}

void ApplyStyle(Overlay& o) {
  float px = std::round(48.0f * UiScale());
  if (px == o.style_px) return;
  ImGuiStyle& style = ImGui::GetStyle();
  style = o.base_style;
  style.ScaleAllSizes(px / 13.0f);
  style.FontSizeBase = px;
  o.style_px = px;
}

}  // namespace

std::recursive_mutex& UiLock() {
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}

void InitOverlay(HWND window) {
  std::lock_guard lock(UiLock());
  Overlay& o = O();
  if (o.ready) return;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad |
                    ImGuiConfigFlags_NoMouseCursorChange;
  ImGui::StyleColorsDark();
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowRounding = 8;
  style.FrameRounding = 4;
  style.Colors[ImGuiCol_WindowBg] = ImVec4(0.06f, 0.05f, 0.04f, 0.94f);
  style.Colors[ImGuiCol_TitleBgActive] = ImVec4(0.30f, 0.22f, 0.10f, 1.0f);
  style.Colors[ImGuiCol_Tab] = ImVec4(0.22f, 0.17f, 0.10f, 1.0f);
  style.Colors[ImGuiCol_TabSelected] = ImVec4(0.45f, 0.33f, 0.14f, 1.0f);
  style.Colors[ImGuiCol_TabHovered] = ImVec4(0.55f, 0.41f, 0.18f, 1.0f);
  o.base_style = style;
  // A system font that scales well; the library's own font when there is none.
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::filesystem::path fonts = std::filesystem::path(windows) / "Fonts";
  ImFont* font = nullptr;
  for (const char* name : {"segoeui.ttf", "tahoma.ttf", "arial.ttf"}) {
    std::error_code ec;
    std::filesystem::path p = fonts / name;
    if (!std::filesystem::exists(p, ec)) continue;
    font = io.Fonts->AddFontFromFileTTF(PathText(p).c_str(), 48.0f);
    if (font) {
      logx::Write(Level::Detail, "overlay: font %s", name);
      break;
    }
  }
  if (!font) io.Fonts->AddFontDefault();
  if (window) o.win32 = ImGui_ImplWin32_Init(window);
  o.ready = true;
  ApplyStyle(o);
  logx::Write(Level::Info, "overlay: ready (F10 or both stick clicks open the menu)");
}

LRESULT OverlayInput(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  Overlay& o = O();
  if (!o.win32) return 0;
  std::lock_guard lock(UiLock());
  return ImGui_ImplWin32_WndProcHandler(window, msg, wparam, lparam);
}

bool OverlayOpen() { return O().open.load(); }

void SetOverlayOpen(bool open) {
  Overlay& o = O();
  if (o.open.exchange(open) == open) return;
  logx::Write(Level::Detail, "overlay: menu %s", open ? "open" : "closed");
  LatchPads();
  keys::Swallow();
  {
    std::lock_guard lock(UiLock());
    if (open) o.focus_menu = true;
    if (!open && o.display_dirty) {
      o.display_dirty = false;
      RequestDisplayApply();
    }
  }
  SpeedStateChanged();
}

void ToggleOverlay() { SetOverlayOpen(!OverlayOpen()); }

void OverlaySet(const cfg::Desc& row, const cfg::Value& value) {
  std::lock_guard lock(UiLock());
  Changed(O(), row, value);
}

const cfg::Value* PendingValue(const cfg::Desc& row) {
  std::lock_guard lock(UiLock());
  Overlay& o = O();
  auto it = o.pending.find(&row);
  return it == o.pending.end() ? nullptr : &it->second;
}

void AchievementNote(const char* title, const char* description) {
  if (!Get().achievements.notify) return;
  std::lock_guard lock(UiLock());
  Overlay& o = O();
  if (o.notices.size() >= kMaxNotes) o.notices.pop_front();
  double start = RealSeconds();
  // Notes that arrive together are shown one after another.
  if (!o.notices.empty()) start = std::max(start, o.notices.back().start + 0.5);
  o.notices.push_back({title ? title : "", description ? description : "", start});
}

void Note(const std::string& text, double seconds) {
  std::lock_guard lock(UiLock());
  Overlay& o = O();
  for (auto& n : o.notes)
    if (n.text == text) {
      n.until = RealSeconds() + seconds;
      return;
    }
  if (o.notes.size() >= 4) o.notes.pop_front();
  o.notes.push_back({text, RealSeconds() + seconds});
}

void Subtitle(const std::string& text, double seconds) {
  std::lock_guard lock(UiLock());
  Overlay& o = O();
  double now = GameSeconds();
  if (text == o.line && now < o.line_until) return;  // the same line keeps its timer
  o.line = text.substr(0, 1024);
  o.line_until = now + std::clamp(seconds, 0.0, 600.0);
}

void MovieSubtitles(const std::string& movie) {
  // The movie's base name, without folders or extension: "d:\\media\\intro.bik" gives intro.
  std::string name = movie;
  size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  std::vector<Cue> cues;
  if (name.empty() || name == "." || name == "..") {
    logx::Write(Level::Detail, "subtitles: no movie name; subtitles cleared");
  } else {
    // The name is the guest's (one byte per character).
    std::filesystem::path file = ExeDir() / "subtitles" / (text::HostName(name) + L".srt");
    std::string text;
    switch (ReadWholeFile(file, text, 4u << 20)) {
      case ReadResult::Missing:
        logx::Write(Level::Detail, "subtitles: none for %s", name.c_str());
        break;
      case ReadResult::TooLarge:
      case ReadResult::Failed:
        logx::Write(Level::Info, "subtitles: %s could not be read", PathText(file).c_str());
        break;
      case ReadResult::Ok: {
        int bad = 0;
        cues = ParseSrt(text, &bad);
        logx::Write(Level::Info, "subtitles: %d lines for %s%s", static_cast<int>(cues.size()), name.c_str(),
                    bad ? " (some blocks could not be read)" : "");
        break;
      }
    }
  }
  std::lock_guard lock(UiLock());
  Overlay& o = O();
  o.cues = std::move(cues);
  o.movie_start = GameSeconds();
}

void DrawOverlay(double fps) {
  (void)fps;
  std::lock_guard lock(UiLock());
  Overlay& o = O();
  if (!o.ready || !ImGui::GetCurrentContext()) return;
  ApplyStyle(o);
  ImGui::PushFont(nullptr, o.style_px);
  if (OverlayOpen()) {
    FeedPads(o);
    DrawMenu(o);
  }
  DrawNotes(o);
  DrawSubtitle(o);
  ImGui::PopFont();
}

void OverlayPad(int port, input::Pad& pad) {
  if (port < 0 || port > 3) return;
  bool open = OverlayOpen();
  bool toggle_menu = false, toggle_ff = false, shot = false;
  {
    std::lock_guard lock(g_pad_lock);
    PadState& s = g_pads[port];
    uint16_t b = pad.buttons;
    bool ls = b & input::kLeftStick, rs = b & input::kRightStick, back = b & input::kBack;
    if (ls && rs) {
      if (!s.menu_combo) toggle_menu = true;
      s.menu_combo = true;
      s.masked_buttons |= input::kLeftStick | input::kRightStick;
    } else if (!ls && !rs) {
      s.menu_combo = false;
    }
    if (!open && back && rs && !ls) {
      if (!s.ff_combo) toggle_ff = true;
      s.ff_combo = true;
      s.masked_buttons |= input::kBack | input::kRightStick;
    } else if (!back || !rs) {
      s.ff_combo = false;
    }
    if (!open && back && ls && !rs) {
      if (!s.shot_combo) shot = true;
      s.shot_combo = true;
      s.masked_buttons |= input::kBack | input::kLeftStick;
    } else if (!back || !ls) {
      s.shot_combo = false;
    }
    s.masked_buttons &= b;  // a masked button is free again once released
    pad.buttons = static_cast<uint16_t>(b & ~s.masked_buttons);
    if (toggle_menu) {
      // The toggle below latches every port; this one's held pressure buttons count now.
      s.latch = true;
    }
    if (s.latch) {
      for (int k = 0; k < 8; ++k)
        if (pad.analog[k]) s.masked_analog |= static_cast<uint8_t>(1u << k);
      s.latch = false;
    }
    for (int k = 0; k < 8; ++k) {
      if (!(s.masked_analog & (1u << k))) continue;
      if (pad.analog[k] == 0)
        s.masked_analog &= static_cast<uint8_t>(~(1u << k));
      else
        pad.analog[k] = 0;
    }
  }
  if (toggle_menu) SetOverlayOpen(!open);
  if (toggle_ff) SetFastForward(!FastForward());
  if (shot) gpu::g_screenshot.store(true);
  if (OverlayOpen()) {
    bool connected = pad.connected;
    pad = input::Pad{};
    pad.connected = connected;
  }
}

}  // namespace app
