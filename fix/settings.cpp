#include "settings.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "settings_template.h"
#include "text.h"

namespace {

// The nine game actions of [GamepadButtons] and the virtual button each sets.
struct PadAction {
  const char* key;
  int button;
};
constexpr PadAction kPadActions[] = {{"SpeedAttack", 0}, {"PhysicalAttack", 1}, {"Parry", 2},
                                     {"FierceAttack", 3}, {"JumpBack", 4},      {"Action", 5},
                                     {"Special", 8},      {"RangedAttack", 10}, {"KillingMove", 11}};

// Section and key names are ASCII.
std::wstring Name(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }

int Int(const wchar_t* ini, const char* section, const char* key, int fallback) {
  return static_cast<int>(GetPrivateProfileIntW(Name(section).c_str(), Name(key).c_str(), fallback, ini));
}

bool Switch(const wchar_t* ini, const char* section, const char* key, bool fallback) {
  return Int(ini, section, key, fallback ? 1 : 0) != 0;
}

std::wstring WideText(const wchar_t* ini, const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                      DWORD size) {
  std::wstring value(size, L'\0');
  DWORD n = GetPrivateProfileStringW(section, key, fallback, value.data(), size, ini);
  value.resize(n);
  return value;
}

// A value as UTF-8; `size` counts the characters kept plus one.
std::string Text(const wchar_t* ini, const char* section, const char* key, const char* fallback, DWORD size = 64) {
  return Utf8(WideText(ini, Name(section).c_str(), Name(key).c_str(), Name(fallback).c_str(), size));
}

bool Is(const std::string& value, const char* name) { return _stricmp(value.c_str(), name) == 0; }

std::string Format(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  int n = _vsnprintf(text, sizeof text - 1, format, args);
  va_end(args);
  text[sizeof text - 1] = 0;
  return n < 0 ? std::string(text) : std::string(text, n);
}

void ReadButtons(const wchar_t* ini, Settings* s) {
  static const char* const kSections[2] = {"GamepadButtons", "GamepadButtons2"};
  for (int player = 0; player < 2; ++player) {
    uint8_t* layout = s->buttons[player];
    if (player == 1) std::memcpy(layout, s->buttons[0], kPadButtons);  // player 2 starts from player 1
    for (const PadAction& action : kPadActions) {
      std::string value = Text(ini, kSections[player], action.key, "");
      if (value.empty()) continue;
      int found = -1;
      for (int b = 0; b < kPadButtons; ++b)
        if (Is(value, kPadButtonNames[b])) found = b;
      if (found < 0) {
        s->notes.push_back(Format("gamepad: unknown button \"%s\" for %s (player %d), keeping %s", value.c_str(),
                                  action.key, player + 1, kPadButtonNames[layout[action.button]]));
        continue;
      }
      layout[action.button] = static_cast<uint8_t>(found);
    }
    std::string changes;
    for (const PadAction& action : kPadActions)
      if (layout[action.button] != action.button)
        changes += Format(" %s=%s", action.key, kPadButtonNames[layout[action.button]]);
    if (!changes.empty()) s->notes.push_back(Format("gamepad: player %d buttons remapped:%s", player + 1, changes.c_str()));
  }
}

bool DxvkFolderAllowed(const std::wstring& name) {
  if (name.empty() || name.size() > 63 || name.find(L"..") != std::wstring::npos) return false;
  for (wchar_t c : name)
    if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_' ||
          c == L'.'))
      return false;
  return true;
}

void ReadGraphics(const wchar_t* ini, GraphicsSettings* g) {
  g->enabled = Switch(ini, "Graphics", "Enabled", true);
  g->nativeRenderer = Is(Text(ini, "Graphics", "Renderer", "dxvk"), "native");
  std::wstring folder = WideText(ini, L"Graphics", L"DxvkFolder", L"dxvk", 128);
  if (DxvkFolderAllowed(folder)) g->dxvkFolder = folder;
  g->screen = Text(ini, "Graphics", "Screen", "main", 32);
  std::string mode = Text(ini, "Graphics", "DisplayMode", "borderless");
  g->displayMode = Is(mode, "fullscreen") ? DisplayMode::Fullscreen
                   : Is(mode, "windowed") ? DisplayMode::Windowed
                                          : DisplayMode::Borderless;
  g->width = Int(ini, "Graphics", "Width", 0);
  g->height = Int(ini, "Graphics", "Height", 0);
  g->refreshRate = Int(ini, "Graphics", "RefreshRate", 0);
  g->vsync = Switch(ini, "Graphics", "VSync", true);
  int msaa = Int(ini, "Graphics", "MSAA", kMsaaOff);
  g->msaa = IsMsaaLevel(msaa) ? msaa : kMsaaOff;
  g->anisotropicFiltering = SettingsClamp(Int(ini, "Graphics", "AnisotropicFiltering", 16), 0, 16);
  g->textureLodBias = ClampTextureLodBias(std::strtod(Text(ini, "Graphics", "TextureLODBias", "0").c_str(), nullptr));
  g->widescreenFix = Switch(ini, "Graphics", "WidescreenFix", true);
  g->fieldOfView = SettingsClamp(Int(ini, "Graphics", "FieldOfView", 100), 70, 150);
  g->drawDistance = SettingsClamp(Int(ini, "Graphics", "DrawDistance", 100), 50, 800);
  g->renderScale = SettingsClamp(Int(ini, "Graphics", "RenderScale", 100), 50, 200);
  g->sharpening = ClampSharpening(Int(ini, "Graphics", "Sharpening", 60));
  g->postProcessing = Switch(ini, "Graphics", "PostProcessing", true);
  g->brightness = PostClampBrightness(Text(ini, "Graphics", "Brightness", "1.0").c_str());
  g->useGameBrightness = Switch(ini, "Graphics", "UseGameBrightness", true);
  g->colourLook = PostLookFromText(Text(ini, "Graphics", "ColourLook", "original").c_str());
  g->colourLookStrength = PostClampPercent(Int(ini, "Graphics", "ColourLookStrength", 100));
  g->showFps = Switch(ini, "Frame", "ShowFPS", false);
  g->sharperMovies = SettingsClamp(Int(ini, "Video", "SharperMovies", 70), 0, 100);
  g->fadeReport = Switch(ini, "Log", "FadeReport", false);
}

}  // namespace

Settings::Settings() {
  for (auto& layout : buttons)
    for (int b = 0; b < kPadButtons; ++b) layout[b] = static_cast<uint8_t>(b);
}

int SettingsClamp(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

void SettingsRead(const wchar_t* ini, Settings* s) {
  *s = Settings();
  // [Frame], [Log], [Video] and [Extras]
  s->limiter = Switch(ini, "Frame", "Limiter", true);
  s->targetFps = SettingsClamp(Int(ini, "Frame", "TargetFPS", 60), 20, 240);
  s->spinMicroseconds = SettingsClamp(Int(ini, "Frame", "SpinMicroseconds", 1000), 0, 4000);
  s->logEnabled = Switch(ini, "Log", "Enabled", true);
  s->logDetailed = Switch(ini, "Log", "Detailed", false);
  s->logIntervalSeconds = Int(ini, "Log", "IntervalSeconds", s->logDetailed ? 5 : 60);
  if (s->logIntervalSeconds < 1) s->logIntervalSeconds = 1;
  s->allowSkippingAllVideos = Switch(ini, "Video", "AllowSkippingAllVideos", true);
  std::string movies = Text(ini, "Video", "MovieDisplay", "auto");
  s->movieDisplay = Is(movies, "stretch") ? MovieDisplay::Stretch
                    : Is(movies, "4:3")   ? MovieDisplay::FourByThree
                                          : MovieDisplay::Auto;
  s->skipOpeningLogos = Switch(ini, "Video", "SkipOpeningLogos", false);
  s->replacementMovies = Switch(ini, "Video", "ReplacementMovies", true);
  s->cutsceneAudioDelay = SettingsClamp(Int(ini, "Video", "CutsceneAudioDelay", 0), 0, 1000);
  s->cachedFileReads = Switch(ini, "Extras", "CachedFileReads", true);

  // [Gamepad], [GamepadButtons], [GamepadButtons2]
  s->gamepadEnabled = Switch(ini, "Gamepad", "Enabled", true);
  s->hideRealControllers = Switch(ini, "Gamepad", "HideRealControllers", true);
  s->stickDeadzone = SettingsClamp(Int(ini, "Gamepad", "StickDeadzone", 12), 0, 50);
  s->triggerThreshold = SettingsClamp(Int(ini, "Gamepad", "TriggerThreshold", 30), 5, 95);
  s->logInput = Switch(ini, "Gamepad", "LogInput", s->logDetailed);
  s->secondController = Switch(ini, "Gamepad", "SecondController", true);
  s->hideMousePointer = Switch(ini, "Gamepad", "HideMousePointer", true);
  s->vibration = SettingsClamp(Int(ini, "Gamepad", "Vibration", 100), 0, 100);
  std::string names = Text(ini, "Gamepad", "ButtonNames", "auto");
  s->buttonNames = Is(names, "xbox")          ? ButtonNames::Xbox
                   : Is(names, "playstation") ? ButtonNames::PlayStation
                   : Is(names, "nintendo")    ? ButtonNames::Nintendo
                   : Is(names, "original")    ? ButtonNames::Original
                                              : ButtonNames::Auto;
  ReadButtons(ini, s);

  // [Sound]
  std::string sound = Text(ini, "Sound", "Mode", "speakers");
  s->soundMode = Is(sound, "off") ? SoundMode::Off : Is(sound, "headphones") ? SoundMode::Headphones : SoundMode::Speakers;

  // [Textures]
  s->texturesDump = Switch(ini, "Textures", "Dump", false);
  s->texturesReplace = Switch(ini, "Textures", "Replace", true);

  // [Gameplay]
  s->damageTaken = SettingsClamp(Int(ini, "Gameplay", "DamageTaken", 100), 10, 500);
  s->enemyDamage = SettingsClamp(Int(ini, "Gameplay", "EnemyDamage", 100), 10, 500);
  s->unlockAll = Switch(ini, "Gameplay", "UnlockAll", false);
  s->allHeroes = Switch(ini, "Gameplay", "AllHeroes", false);

  // [Achievements], [Discord]
  s->notify = Switch(ini, "Achievements", "Notify", true);
  s->discordEnabled = Switch(ini, "Discord", "Enabled", false);
  s->discordAppId = Text(ini, "Discord", "AppId", "", 40);  // up to 39 characters

  // [Extras] DeveloperButtons, [Graphics]
  s->developerButtons = Switch(ini, "Extras", "DeveloperButtons", false);
  ReadGraphics(ini, &s->graphics);
}

bool SettingsWriteTemplate(const wchar_t* ini) {
  if (GetFileAttributesW(ini) != INVALID_FILE_ATTRIBUTES) return false;
  // A new file only: never over one that appeared in the meantime.
  HANDLE file = CreateFileW(ini, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text;
  text.reserve(kSettingsTemplateLength + 200);
  for (size_t i = 0; i < kSettingsTemplateLength; ++i) {
    if (kSettingsTemplate[i] == '\n') text += '\r';
    text += kSettingsTemplate[i];
  }
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  CloseHandle(file);
  if (!ok) DeleteFileW(ini);  // a cut template would be read as if the user wrote it
  return ok;
}

bool SettingsCodeModEnabled(const wchar_t* ini, const wchar_t* fileName) {
  return GetPrivateProfileIntW(L"Mods", fileName, 1, ini) != 0;
}

bool SettingsDataModEnabled(const wchar_t* ini, const wchar_t* folderName) {
  return GetPrivateProfileIntW(L"DataMods", folderName, 1, ini) != 0;
}

std::wstring SettingsModOrder(const wchar_t* ini) { return WideText(ini, L"ModOrder", L"Order", L"", 2048); }

bool SettingsModOwnIniEnabled(const wchar_t* modIni) { return Switch(modIni, "Mod", "Enabled", true); }
