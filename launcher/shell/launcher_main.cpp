#include "shell/launcher_main.h"

#include <windows.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "common/file_helpers.h"
#include "common/text_util.h"
#include "fix/bindings.h"
#include "fix/fix_install.h"
#include "fix/fix_settings.h"
#include "fix/game_files.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"
#include "imgui_internal.h"
#include "ports/ports.h"
#include "shell/console_out.h"
#include "shell/frame_change.h"
#include "shell/games_list_text.h"
#include "shell/identify.h"
#include "shell/present_wait.h"
#include "shell/settings_file.h"
#include "shell/shell_services.h"
#include "shell/start_window.h"
#include "shell/state.h"
#include "shell/version.h"
#include "shell/xinput_pin.h"
#include "shell/window_rules.h"
#include "ui/backdrop.h"
#include "ui/effects.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "ui/window.h"
#include "update/update.h"

WindowSize BaseWindowSize;
float StartScale = 1.0f;
float InterfaceScale = 1.0f;
float WindowZoom = 1.0f;
bool BorderlessWindow = false;
bool FirstRunLanguage = false;
SDL_Window* LauncherWindow = nullptr;

namespace {

std::string g_pendingCjkLanguage;
bool g_mergeAllCjk = false;

// The test pad: the script path (read once), the virtual joystick and the queue of changes.
struct TestPad {
  bool read = false;
  bool off = false;
  std::string script;
  SDL_Joystick* joystick = nullptr;
  std::deque<TestPadEvent> queue;
} g_testPad;

// SDL's tick clock when the frame now drawn (or last drawn) began, for InterfaceTimeOfEvent.
uint64_t g_frameStartNs = 0;

// How long an early end waits for the start-up clean-up, so that it never stops half-way.
constexpr DWORD kCleanupJoinMs = 5000;

void FailureBox(const std::string& text) {
  // Also on standard error, for a script that started the launcher.
  WriteStandardError("Lanthorn: " + text + "\n");
  MessageBoxA(nullptr, text.c_str(), "Lanthorn", MB_OK | MB_ICONERROR);
}

bool EnvSet(const char* name) { return std::getenv(name) != nullptr; }

SDL_HitTestResult SdlHitResult(HitArea a) {
  switch (a) {
    case HitArea::kDraggable: return SDL_HITTEST_DRAGGABLE;
    case HitArea::kResizeTopLeft: return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitArea::kResizeTop: return SDL_HITTEST_RESIZE_TOP;
    case HitArea::kResizeTopRight: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitArea::kResizeRight: return SDL_HITTEST_RESIZE_RIGHT;
    case HitArea::kResizeBottomRight: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitArea::kResizeBottom: return SDL_HITTEST_RESIZE_BOTTOM;
    case HitArea::kResizeBottomLeft: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitArea::kResizeLeft: return SDL_HITTEST_RESIZE_LEFT;
    default: return SDL_HITTEST_NORMAL;
  }
}

SDL_HitTestResult SDLCALL WindowHitTest(SDL_Window* window, const SDL_Point* point, void*) {
  SDL_WindowFlags flags = SDL_GetWindowFlags(window);
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  return SdlHitResult(WindowHitArea(BorderlessWindow, (flags & SDL_WINDOW_FULLSCREEN) != 0,
                                    (flags & SDL_WINDOW_MAXIMIZED) != 0, w, h, point->x, point->y, InterfaceScale));
}

// The folder may take the fix: the PC edition is there and it is no system folder.
bool InstallTargetAllowed(const std::string& folder, std::string* why) {
  GameEntry entry;
  if (IdentifyGame(folder, entry) != kKindQuennetPc) {
    *why = "There is no quennet.exe in " + folder + ", so Quennet Fix was not set up there.";
    return false;
  }
  char system[MAX_PATH];
  std::vector<std::string> protectedFolders;
  if (UINT n = GetWindowsDirectoryA(system, MAX_PATH); n > 0 && n < MAX_PATH) protectedFolders.push_back(system);
  if (UINT n = GetSystemDirectoryA(system, MAX_PATH); n > 0 && n < MAX_PATH) protectedFolders.push_back(system);
  if (UINT n = GetSystemWow64DirectoryA(system, MAX_PATH); n > 0 && n < MAX_PATH) protectedFolders.push_back(system);
  for (const std::string& p : protectedFolders) {
    if (SamePathText(p, entry.location)) {
      *why = entry.location + " is a folder of Windows itself, so Quennet Fix was not set up there.";
      return false;
    }
  }
  return true;
}

void WindowButtonStrip(LauncherState& state) {
  const float s = InterfaceScale;
  const float w = ImGui::GetIO().DisplaySize.x;
  ImGui::SetNextWindowPos(ImVec2(w - 126 * s, 2 * s), ImGuiCond_Always, ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(124 * s, 30 * s));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
                           ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                           ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##winbuttons", nullptr, flags)) {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(20 / 255.f, 16 / 255.f, 12 / 255.f, 0.6f));
    ImGui::SetCursorPos(ImVec2(0, 0));
    const ImVec2 size(40 * s, 26 * s);
    if (ImGui::Button("_##min", size)) SDL_MinimizeWindow(state.window);
    ImGui::SameLine();
    bool maximized = (SDL_GetWindowFlags(state.window) & SDL_WINDOW_MAXIMIZED) != 0;
    if (ImGui::Button(maximized ? "[ ]##max" : "[  ]##max", size)) {
      if (maximized) {
        SDL_RestoreWindow(state.window);
      } else {
        SDL_MaximizeWindow(state.window);
      }
    }
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(150 / 255.f, 40 / 255.f, 30 / 255.f, 1.0f));
    if (ImGui::Button("X##close", size)) state.quit = true;
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
  }
  ImGui::End();
}

void FirstRunLanguageQuestion() {
  const float s = InterfaceScale;
  if (!ImGui::IsPopupOpen("Language##first")) {
    ImGui::OpenPopup("Language##first");
    // The list shows every language in its own script.
    g_mergeAllCjk = true;
  }
  ImGui::SetNextWindowSize(ImVec2(480 * s, 0));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove;
  if (!ImGui::BeginPopupModal("Language##first", nullptr, flags)) return;
  ImGui::TextColored(ThemeAccent, "%s", "Lanthorn's language");
  ImGui::Spacing();
  std::string automatic = std::string(Translate("Automatic")) + " (" + Translate("Windows' language") + ")";
  if (ImGui::Selectable(automatic.c_str())) {
    SetLanguage("auto");
    ImGui::CloseCurrentPopup();
  }
  for (const InterfaceLanguage& language : LanguageList()) {
    if (ImGui::Selectable(LanguageLabel(language.code).c_str())) {
      SetLanguage(language.code);
      ImGui::CloseCurrentPopup();
    }
  }
  PushInterfaceFont(SmallFont);
  ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
  ImGui::TextWrapped("%s", "You can change it later under Settings, on the About tab of any game's page.");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::EndPopup();
}

void CloseGamepads(LauncherState& state) {
  for (SDL_Gamepad* pad : state.openPads) SDL_CloseGamepad(pad);
  state.openPads.clear();
}

void WaitForCleanup(HANDLE cleanup) {
  if (!cleanup) return;
  WaitForSingleObject(cleanup, kCleanupJoinMs);
  CloseHandle(cleanup);
}

// A key, mouse button or pad button is held down: what it repeats or drags needs frames.
bool InputHeld() {
  if (!ImGui::GetCurrentContext()) return false;
  if (ImGui::IsAnyMouseDown()) return true;
  for (int key = ImGuiKey_NamedKey_BEGIN; key < ImGuiKey_NamedKey_END; ++key) {
    if (ImGui::IsKeyDown(static_cast<ImGuiKey>(key))) return true;
  }
  return false;
}

float RefreshRate(SDL_Window* window) {
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
  return mode ? mode->refresh_rate : 0.0f;
}

uint64_t RefreshIntervalNs(SDL_Window* window) {
  float hz = RefreshRate(window);
  return static_cast<uint64_t>(1e9 / (hz > 0 ? hz : 60.0f));
}

// How long until the test pad's next queued change is due (UINT64_MAX when none is queued).
uint64_t TestPadWaitNs() {
  if (g_testPad.off || g_testPad.queue.empty()) return UINT64_MAX;
  double in = g_testPad.queue.front().time - SDL_GetTicks() / 1000.0;
  return in <= 0 ? 0 : static_cast<uint64_t>(in * 1e9);
}

// Waits at most `ns` for an event, which stays queued. The pads are read here (SDL's own wait would
// poll every millisecond while one is open): every 16 ms while one is connected, else once when
// the wait ends, to see pads being plugged in.
void WaitForEvents(uint64_t ns) {
  constexpr uint64_t kPadPollNs = 16000000;
  const uint64_t end = SDL_GetTicksNS() + ns;
  for (;;) {
    SDL_UpdateJoysticks();
    if (SDL_HasEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST)) return;
    uint64_t now = SDL_GetTicksNS();
    if (now >= end) return;
    uint64_t step = end - now;
    if (SDL_HasJoystick()) step = std::min(step, kPadPollNs);
    if (SDL_WaitEventTimeout(nullptr, static_cast<Sint32>((step + 999999) / 1000000))) return;
  }
}

void ApplyZoom() {
  int w = 0, h = 0;
  if (!LauncherWindow) return;
  SDL_GetWindowSize(LauncherWindow, &w, &h);
  float z = WindowZoomFor(w, h, BaseWindowSize.width, BaseWindowSize.height);
  if (!ZoomChanged(z, WindowZoom)) return;
  WindowZoom = z;
  InterfaceScale = z * StartScale;
  ImGui::GetStyle() = ImGuiStyle();
  ApplyTheme();
  ImGui::GetStyle().FontSizeBase = BodyFontSize();
  ImGui::GetStyle().FontScaleMain = z;
  SetDrawScale(InterfaceScale);
}

}  // namespace

void ApplyGraphicsProbe(LauncherState& state, const VulkanProbeInfo& probe) {
  if (!state.probePending || probe.state == 0) return;
  state.probePending = false;
  // Only a PC edition has fix settings to lower.
  if (!state.pcStatus.exeRead) return;
  bool weak = probe.integrated || probe.software || probe.state != 1;
  if (weak && MatchFixGraphicsPreset(state.fix) == kFixPresetHigh) {
    ApplyFixGraphicsPreset(state.fix, kFixPresetBalanced);
    SetStatusMessage(state, "Balanced graphics chosen to suit this PC's graphics - change it on the Graphics tab",
                     false);
  }
}

std::optional<uint32_t> ReadGameExitCode(void* process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(static_cast<HANDLE>(process), &code)) return std::nullopt;
  return code;
}

void RequestCjkMerge(const std::string& language) { g_pendingCjkLanguage = language; }
void RequestMergeAllCjk() { g_mergeAllCjk = true; }

unsigned long __stdcall CleanupThread(void*) {
  CleanupOldLayout();
  return 0;
}

// Plugs in the virtual test pad, in place of the one before: a gamepad whose type SDL tells by the
// USB ids (0, 0: a pad of no known make).
static bool AttachTestPad(TestPad& pad, Uint16 vendor, Uint16 product) {
  if (pad.joystick) {
    SDL_JoystickID old = SDL_GetJoystickID(pad.joystick);
    SDL_CloseJoystick(pad.joystick);
    SDL_DetachVirtualJoystick(old);
    pad.joystick = nullptr;
  }
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.vendor_id = vendor;
  desc.product_id = product;
  desc.naxes = 6;
  desc.nbuttons = 26;
  desc.name = "Lanthorn test pad";
  SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
  pad.joystick = id ? SDL_OpenJoystick(id) : nullptr;
  if (!pad.joystick) pad.off = true;
  return pad.joystick != nullptr;
}

double InterfaceTimeOfEvent(uint64_t timestampNs) {
  const double now = ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0;
  if (!g_frameStartNs) return now;
  const uint64_t at = std::min<uint64_t>(timestampNs ? timestampNs : SDL_GetTicksNS(), SDL_GetTicksNS());
  return now + (static_cast<double>(at) - static_cast<double>(g_frameStartNs)) / 1e9;
}

void RunTestPad() {
  TestPad& pad = g_testPad;
  if (!pad.read) {
    pad.read = true;
    const char* path = std::getenv("LANTHORN_TEST_PAD");
    // Only a script of the test pad's own kind is read, since it is deleted once read.
    if (!path || !IsTestPadScriptName(path)) pad.off = true;
    if (path) pad.script = path;
  }
  if (pad.off) return;
  if (!pad.joystick && !AttachTestPad(pad, 0, 0)) return;
  double now = SDL_GetTicks() / 1000.0;
  if (FILE* f = std::fopen(pad.script.c_str(), "rb")) {
    char text[4096];
    size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    DeleteFileA(pad.script.c_str());
    ScheduleTestPadScript(pad.queue, std::string_view(text, n), now);
  }
  // A release waits for the next iteration when its press was applied in this one, so that SDL sees
  // every press even when a frame takes longer than the press is held; a trigger held at a value
  // likewise keeps each value for an iteration at least. The other changes that are due go ahead.
  std::vector<int> pressedNow;
  std::deque<TestPadEvent> waiting;
  while (!pad.queue.empty() && pad.queue.front().time <= now) {
    TestPadEvent e = pad.queue.front();
    pad.queue.pop_front();
    const bool level = e.button == kTestPadLeftTrigger || e.button == kTestPadRightTrigger;
    const bool held = std::find(pressedNow.begin(), pressedNow.end(), e.button) != pressedNow.end();
    bool blocked = false;
    for (const TestPadEvent& w : waiting) blocked |= w.button == e.button;
    if (blocked || ((!e.pressed || level) && held)) {
      waiting.push_back(e);
      continue;
    }
    if (e.pressed || level) pressedNow.push_back(e.button);
    if (e.button == kTestPadTriggers) {
      Sint16 value = e.pressed ? 32767 : -32768;
      SDL_SetJoystickVirtualAxis(pad.joystick, 4, value);
      SDL_SetJoystickVirtualAxis(pad.joystick, 5, value);
    } else if (e.button == kTestPadLeftTrigger || e.button == kTestPadRightTrigger) {
      SDL_SetJoystickVirtualAxis(pad.joystick, e.button == kTestPadLeftTrigger ? 4 : 5,
                                 static_cast<Sint16>(TestPadTriggerAxis(e.value)));
    } else if (e.button == kTestPadType) {
      const uint32_t ids = static_cast<uint32_t>(e.value);
      if (!AttachTestPad(pad, static_cast<Uint16>(ids >> 16), static_cast<Uint16>(ids & 0xFFFF))) return;
    } else {
      SDL_SetJoystickVirtualButton(pad.joystick, e.button, e.pressed);
    }
  }
  pad.queue.insert(pad.queue.begin(), waiting.begin(), waiting.end());
}

std::unique_ptr<LauncherState> StartInterface(SDL_Window* window, SDL_Renderer* renderer) {
  ImGui::GetStyle().FontSizeBase = BodyFontSize();
  ApplyTheme();
  SetDrawScale(InterfaceScale);
  ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
  ImGui_ImplSDLRenderer3_Init(renderer);
  auto state = std::make_unique<LauncherState>();
  state->window = window;
  return state;
}

int LauncherMain(const wchar_t* commandLine) {
  const std::vector<std::wstring> args = SplitCommandLine(commandLine ? commandLine : L"");
  if (HasArgument(args, L"--vkprobe")) return RunVulkanProbe();
  if (HasArgument(args, L"--version")) {
    WriteStandardOutput(std::string("Lanthorn ") + kLauncherVersion + "\n");
    return 0;
  }

  // Kept to wait for it briefly on the early ends, so that a clean-up never stops half-way.
  HANDLE cleanup = CreateThread(nullptr, 0, CleanupThread, nullptr, 0, nullptr);

  const bool installOption = HasArgument(args, L"--install-to");
  if (!installOption) StartVulkanProbe();

  std::string pcValue = WideToAnsiPath(ArgValue(args, L"--pc"));
  const std::string installTo = WideToAnsiPath(ArgValue(args, L"--install-to"));
  bool installRun = false;
  if (!installTo.empty()) {
    std::string message;
    bool needsElevation = false;
    if (!InstallTargetAllowed(installTo, &message) ||
        !InstallFix(FixPayloadFolder(), installTo, message, needsElevation)) {
      FailureBox(message);
      WaitForCleanup(cleanup);
      return 1;
    }
    pcValue = installTo;
    installRun = true;
  }

  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  // The frame loop reads the pads itself, so that waiting for events never polls (WaitForEvents).
  SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
  SDL_SetHint("SDL_WINDOWS_INTRESOURCE_ICON", "1");
  SDL_SetHint("SDL_WINDOWS_INTRESOURCE_ICON_SMALL", "1");
  // The window shows its start picture until the first frame; SDL would clear it to black.
  SDL_SetHint("SDL_WINDOWS_ERASE_BACKGROUND_MODE", "0");

  // Window size and the saved window state.
  DeclareDpiAware();
  const StartDisplay display = ReadPrimaryDisplay();
  StartWindowSize start = ComputeStartWindowSize(display.contentScale, display.desktopWidth, display.desktopHeight);
  BaseWindowSize = {start.width, start.height};
  StartScale = InterfaceScale = start.scale;
  int width = start.width, height = start.height;
  UseSavedWindowSize(ReadLauncherInt("Width", 0), ReadLauncherInt("Height", 0), display.desktopWidth,
                     display.desktopHeight, &width, &height);
  bool maximized = ReadLauncherFlag("Maximized", start.smallScreen);
  BorderlessWindow = ReadLauncherFlag("Borderless", start.smallScreen);
  bool fullscreen = ReadLauncherFlag("Fullscreen", false);
  // The window opens now, before SDL's start, which can take seconds.
  HWND startWindow = OpenStartWindow({width, height, maximized, BorderlessWindow}, display);

  PinXInputLibrary();
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
    CloseStartWindow(startWindow);
    FailureBox(SDL_GetError());
    WaitForCleanup(cleanup);
    return 1;
  }

  SDL_Window* window = nullptr;
  // The renderer SDL chooses first is OpenGL unless SDL_RENDER_DRIVER names another: the window is
  // made for it, so that SDL does not make it anew for that renderer.
  const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  const bool openGl = !driver || !*driver ||
                      (SDL_strncasecmp(driver, "opengl", 6) == 0 && (driver[6] == '\0' || driver[6] == ','));
  if (startWindow) {
    ReleaseStartWindow(startWindow);
    SDL_PropertiesID props = SDL_CreateProperties();
    SDL_SetPointerProperty(props, SDL_PROP_WINDOW_CREATE_WIN32_HWND_POINTER, startWindow);
    SDL_SetBooleanProperty(props, SDL_PROP_WINDOW_CREATE_OPENGL_BOOLEAN, openGl);
    window = SDL_CreateWindowWithProperties(props);
    SDL_DestroyProperties(props);
    if (window) {
      // As for a window of SDL's own, the frame is worked out by SDL's window procedure from now on.
      SetWindowPos(startWindow, nullptr, 0, 0, 0, 0,
                   SWP_FRAMECHANGED | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_NOACTIVATE);
      if (fullscreen) SDL_SetWindowFullscreen(window, true);
    } else {
      CloseStartWindow(startWindow);
      startWindow = nullptr;
    }
  }
  if (!window) {
    SDL_WindowFlags windowFlags = SDL_WINDOW_RESIZABLE;
    if (maximized) windowFlags |= SDL_WINDOW_MAXIMIZED;
    if (BorderlessWindow) windowFlags |= SDL_WINDOW_BORDERLESS;
    if (fullscreen) windowFlags |= SDL_WINDOW_FULLSCREEN;
    window = SDL_CreateWindow("Lanthorn", width, height, windowFlags);
  }
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
  if (!renderer) {
    FailureBox(SDL_GetError());
    if (window) SDL_DestroyWindow(window);
    CloseStartWindow(startWindow);
    SDL_Quit();
    WaitForCleanup(cleanup);
    return 1;
  }
  SDL_SetWindowMinimumSize(window, 640, 460);
  SDL_SetWindowHitTest(window, WindowHitTest, nullptr);
  SDL_SetRenderVSync(renderer, 1);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;

  LoadInterfaceFonts();
  std::string language = ReadLauncherString("Language", 31);
  if (language.empty()) {
    FirstRunLanguage = true;
    language = "auto";
  }
  LoadTranslations(language);
  MergeCjkFont(CurrentLanguage());
  auto state = StartInterface(window, renderer);
  LauncherWindow = window;
  state->games = LoadGameList(LauncherFolder());

  // The PC game folder: the --pc value, the launcher's own folder, or a listed copy with the fix.
  std::string pcFolder;
  GameEntry found;
  if (!pcValue.empty() && IdentifyGame(pcValue, found) == kKindQuennetPc) {
    pcFolder = found.location;
  } else if (IdentifyGame(LauncherFolder(), found) == kKindQuennetPc) {
    pcFolder = found.location;
  } else {
    for (const GameEntry& g : state->games) {
      if (g.kind == kKindQuennetPc && !g.isDiscImage && IsFixInstalled(InspectGameFolder(g.location))) {
        pcFolder = g.location;
        break;
      }
    }
  }
  bool writeProtected = false;
  if (!pcFolder.empty()) {
    if (IdentifyGame(pcFolder, found) == kKindQuennetPc) {
      state->selected = AddOrUpdateGameEntry(state->games, found);
      SaveGameList(LauncherFolder(), state->games);
    }
    if (!FolderIsWritable(pcFolder)) {
      if (HasArgument(args, L"--elevated") || installRun) {
        writeProtected = true;
      } else if (RelaunchLauncher(LauncherFolder(), true, "--elevated --pc " + QuoteArgument(pcFolder))) {
        state.reset();
        WaitForCleanup(cleanup);
        return 0;
      } else {
        writeProtected = true;
      }
    }
  }
  if (state->selected < 0) {
    for (GameKind kind : {kKindQuennetXbox, kKindSaldrisXbox, kKindBelmarkXbox, kKindOlvornXbox}) {
      for (size_t i = 0; i < state->games.size() && state->selected < 0; ++i) {
        if (state->games[i].kind == kind) state->selected = static_cast<int32_t>(i);
      }
    }
  }
  if (const char* game = std::getenv("QUENNETFIX_GAME")) {
    char* end = nullptr;
    long index = std::strtol(game, &end, 10);
    if (*game && end && *end == '\0' && index >= 0 && index < static_cast<long>(state->games.size()))
      state->selected = static_cast<int32_t>(index);
  }
  state->displays = EnumerateDisplays();
  bool hadFixSettings = OpenPcGameFolder(*state, pcFolder.empty() ? LauncherFolder() : pcFolder);
  state->showFront = !installRun && !EnvSet("LANTHORN_PAGE");
  if (EnvSet("LANTHORN_JOURNEY")) {
    state->showFront = false;
    state->journeyOpen = true;
  }
  RefreshGamepads(*state);
  BackdropShowSetting();

  if (EnvSet("QUENNETFIX_SAVE_AND_EXIT")) {
    // The exit code tells a script whether the settings were saved.
    bool saved = SaveFixSettings(*state);
    if (!saved) WriteStandardOutput(state->statusText + "\n");
    CloseGamepads(*state);
    state.reset();
    WaitForCleanup(cleanup);
    return saved ? 0 : 1;
  }

  if (!GameListProblem().empty()) SetStatusMessage(*state, GameListProblem(), true);
  // Fresh fix settings are news only when there is a PC edition to use them.
  if (!hadFixSettings && state->pcStatus.exeRead)
    SetStatusMessage(*state, "Welcome! Settings are chosen for your PC - press Play, or adjust anything first.", false);
  if (installRun)
    SetStatusMessage(*state, "Quennet Fix is set up in " + AnsiToUtf8(pcFolder) + ". Choose your settings and press Play.",
                     false);
  if (writeProtected)
    SetStatusMessage(*state,
                     "This game folder is protected by Windows, so settings can't be saved. Open the launcher "
                     "again and allow the permission prompt.",
                     true);

  std::string playValue = WideToAnsiPath(ArgValue(args, L"--play"));
  bool playPending = !playValue.empty();
  StartMusicOutput();
  CleanUpdateLeftovers();
  if (ReadUpdatesCheck()) StartUpdateCheck(kLauncherVersion);

  bool gamepadsOpen = true;
  bool previousNav = true;
  bool chordLatch = false;
  // Frames are built on input, at most 30 a second while the picture changes, and otherwise a few
  // times a second for clocks and workers; a frame whose picture is the one on screen is not drawn.
  FrameChange frameChange;
  uint64_t lastFrameNs = 0, lastPresentNs = 0;
  bool input = true, changing = true, redraw = true;
  for (;;) {
    LauncherState& st = *state;
    if (st.quit) break;
    if (playPending && ImGui::GetFrameCount() > 1) {
      playPending = false;
      ResolvePlayShortcut(st, playValue);
    }
    RunTestPad();

    const bool minimized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
    if (!st.gameProcess && gamepadsOpen) {
      FramePacing pacing;
      pacing.sinceLastFrameNs = SDL_GetTicksNS() - lastFrameNs;
      pacing.input = input;
      // A capture keeps the frames coming, so that one whose page is no longer drawn ends within
      // frames, not whenever something next changes.
      pacing.changing = changing || TransitionRecord.start >= 0 || ImGui::GetIO().WantTextInput ||
                        st.padCapture >= 0 || st.keyCapture >= 0;
      pacing.held = InputHeld();
      pacing.clockNs = TestPadWaitNs();
      uint64_t wait = minimized ? kIdleFrameNs : FrameWaitNs(pacing, RefreshIntervalNs(window));
      if (wait > 0) WaitForEvents(wait);
    }

    SDL_UpdateJoysticks();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      input = true;
      if (event.type >= SDL_EVENT_WINDOW_FIRST && event.type <= SDL_EVENT_WINDOW_LAST) redraw = true;
      bool taken = CaptureKeyBinding(st, event);
      if (!taken) ImGui_ImplSDL3_ProcessEvent(&event);
      switch (event.type) {
        case SDL_EVENT_QUIT:
          st.quit = true;
          break;
        case SDL_EVENT_KEY_DOWN:
          if (event.key.scancode == SDL_SCANCODE_F11 && !event.key.repeat && !taken && st.keyCapture < 0)
            SetFullscreen(st, (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0);
          break;
        case SDL_EVENT_GAMEPAD_AXIS_MOTION:
          if (st.padCapture < 0 && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
            SDL_Gamepad* pad = SDL_GetGamepadFromID(event.gaxis.which);
            if (pad && SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > 24000 &&
                SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) > 24000) {
              if (!chordLatch) SetFullscreen(st, (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0);
              chordLatch = true;
            } else {
              chordLatch = false;
            }
          }
          break;
        case SDL_EVENT_WINDOW_MAXIMIZED:
        case SDL_EVENT_WINDOW_RESTORED:
        case SDL_EVENT_WINDOW_RESIZED: {
          SDL_WindowFlags f = SDL_GetWindowFlags(window);
          if (!(f & SDL_WINDOW_FULLSCREEN)) {
            WriteLauncherInt("Maximized", (f & SDL_WINDOW_MAXIMIZED) ? 1 : 0);
            int w = 0, h = 0;
            SDL_GetWindowSize(window, &w, &h);
            if (!(f & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) && w > 399 && h > 299) {
              WriteLauncherInt("Width", w);
              WriteLauncherInt("Height", h);
            }
          }
          break;
        }
        case SDL_EVENT_DROP_FILE:
          if (!st.gameProcess) AddDroppedGame(st, event.drop.data);
          break;
        case SDL_EVENT_GAMEPAD_ADDED:
        case SDL_EVENT_GAMEPAD_REMOVED:
          if (!st.gameProcess) RefreshGamepads(st);
          break;
        default:
          break;
      }
      CaptureGamepadBinding(st, event);
    }

    SetMusicSuspended(st.gameProcess != nullptr);
    if (st.gameProcess) {
      if (gamepadsOpen) {
        CloseGamepads(st);
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
        gamepadsOpen = false;
      }
      HANDLE process = static_cast<HANDLE>(st.gameProcess);
      if (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) continue;
      std::optional<uint32_t> exitCode = ReadGameExitCode(process);
      CloseHandle(process);
      st.gameProcess = nullptr;
      OnPortExited(st, exitCode);
      input = redraw = true;
      continue;
    }
    if (!gamepadsOpen) {
      SDL_InitSubSystem(SDL_INIT_GAMEPAD);
      RefreshGamepads(st);
      gamepadsOpen = true;
    }
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) continue;
    const int frame = ImGui::GetFrameCount();
    if (st.padCapture >= 0 && st.padCaptureFrame < frame - 2) st.padCapture = -1;
    if (st.keyCapture >= 0 && st.keyCaptureFrame < frame - 2) st.keyCapture = -1;
    if (st.probePending) ApplyGraphicsProbe(st, VulkanProbeResult());
    bool focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    bool nav = st.padCapture < 0 && ImGui::GetTime() - st.padCaptureTime >= 0.5 && focused;
    if (nav) {
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    } else {
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    }
    ApplyZoom();
    if (!g_pendingCjkLanguage.empty()) {
      MergeCjkFont(g_pendingCjkLanguage);
      g_pendingCjkLanguage.clear();
    }
    if (g_mergeAllCjk) {
      for (const char* l : {"ja", "zh-Hans", "ko"}) MergeCjkFont(l);
      g_mergeAllCjk = false;
    }

    lastFrameNs = SDL_GetTicksNS();
    g_frameStartNs = lastFrameNs;
    input = false;
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    if (nav && !previousNav && GImGui->NavInputSource == ImGuiInputSource_Gamepad) ImGui::SetNavCursorVisible(true);
    previousNav = nav;
    DrawLauncherWindow(st, io.DisplaySize.x, io.DisplaySize.y, renderer);
    if (BorderlessWindow && !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) WindowButtonStrip(st);
    if (st.showFront && !st.gameProcess && !EnvSet("LANTHORN_PAGE") && FirstRunLanguage) FirstRunLanguageQuestion();
    ImGui::Render();
    changing = frameChange.Differs(*ImGui::GetDrawData(), TexturesMade());
    if (changing || redraw) {
      redraw = false;
      SDL_SetRenderDrawColor(renderer, 10, 8, 6, 255);
      SDL_RenderClear(renderer);
      ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
      SDL_RenderPresent(renderer);
      // Where the present did not wait for the display, the rest of the refresh interval is waited
      // out here instead of drawing the next frame at once.
      uint64_t now = SDL_GetTicksNS();
      uint64_t wait = lastPresentNs ? PresentWaitNs(now - lastPresentNs, RefreshRate(window)) : 0;
      if (wait) SDL_DelayNS(wait);
      lastPresentNs = now + wait;
    }
    TrimTranslationCache();
  }

  StopMusicOutput();
  ImGui_ImplSDLRenderer3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  CloseGamepads(*state);
  if (g_testPad.joystick) SDL_CloseJoystick(g_testPad.joystick);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  CloseStartWindow(startWindow);
  LauncherWindow = nullptr;
  SDL_Quit();
  if (SelfDeleteAtExit) ScheduleSelfDelete();
  state.reset();
  WaitForCleanup(cleanup);
  return 0;
}
