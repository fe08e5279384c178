// QuennetFix.ini as the fix reads it: every key with its default and range. Read once at
// start-up; the mods' keys are read when the mods are loaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quennet_fix_ini.h"
#include "post_logic.h"

enum class MovieDisplay { Auto, Stretch, FourByThree };
enum class ButtonNames { Auto, Xbox, PlayStation, Nintendo, Original };
enum class SoundMode { Speakers, Off, Headphones };
enum class DisplayMode { Borderless = 0, Fullscreen = 1, Windowed = 2 };

// [Graphics] and the renderer side's keys of [Frame], [Video] and [Log].
struct GraphicsSettings {
  bool enabled = true;
  bool nativeRenderer = false;       // Renderer = native (anything else is DXVK)
  std::wstring dxvkFolder = L"dxvk"; // checked: 1..63 of A-Z a-z 0-9 - _ . without ".."
  std::string screen;                // up to 31 characters; empty or "main" is the main screen
  DisplayMode displayMode = DisplayMode::Borderless;
  int width = 0, height = 0;         // below 1: the desktop's
  int refreshRate = 0;               // below 1: the best offered
  bool vsync = true;
  int msaa = kMsaaOff;               // 0, 2, 4 or 8
  int anisotropicFiltering = 16;     // 0..16
  double textureLodBias = kTextureLodBiasAbsent;  // -2..2
  bool widescreenFix = true;
  int fieldOfView = 100;             // 70..150 %
  int drawDistance = 100;            // 50..800 %
  int renderScale = 100;             // 50..200 %
  int sharpening = 60;               // 0..100 %, 0 = off
  bool postProcessing = true;        // the pass over each frame under DXVK
  double brightness = 1.0;           // 0.5..2.0, the curve's exponent is its inverse
  bool useGameBrightness = true;     // the game's own brightness ramp shapes the curve
  PostLook colourLook = PostLook::kOriginal;
  int colourLookStrength = 100;      // 0..100 %
  bool showFps = false;              // [Frame] ShowFPS
  int sharperMovies = 70;            // [Video] SharperMovies, 0..100 %
  bool fadeReport = false;           // [Log] FadeReport
};

struct Settings {
  // [Frame]
  bool limiter = true;
  int targetFps = 60;
  int spinMicroseconds = 1000;
  // [Log]
  bool logEnabled = true;
  bool logDetailed = false;
  int logIntervalSeconds = 60;
  // [Video]
  bool allowSkippingAllVideos = true;
  MovieDisplay movieDisplay = MovieDisplay::Auto;
  bool skipOpeningLogos = false;
  bool replacementMovies = true;
  int cutsceneAudioDelay = 0;
  // [Extras]
  bool cachedFileReads = true;
  bool developerButtons = false;
  // [Gamepad]
  bool gamepadEnabled = true;
  bool hideRealControllers = true;
  int stickDeadzone = 12;
  int triggerThreshold = 30;
  bool logInput = false;
  bool secondController = true;
  bool hideMousePointer = true;
  int vibration = 100;
  ButtonNames buttonNames = ButtonNames::Auto;
  // [GamepadButtons], [GamepadButtons2]: virtual button k takes physical button layout[k].
  uint8_t buttons[2][kPadButtons];
  // [Sound]
  SoundMode soundMode = SoundMode::Speakers;
  // [Textures]
  bool texturesDump = false;
  bool texturesReplace = true;
  // [Gameplay]
  int damageTaken = 100;
  int enemyDamage = 100;
  bool unlockAll = false;
  bool allHeroes = false;
  // [Achievements]
  bool notify = true;
  // [Discord]
  bool discordEnabled = false;
  std::string discordAppId;
  GraphicsSettings graphics;

  // Lines the reading produced, for the log once it is open.
  std::vector<std::string> notes;

  Settings();
};

// Reads every start-up key from the file; a missing file or key gives the default.
void SettingsRead(const wchar_t* iniPath, Settings* out);

// Writes the built-in template (CR LF line ends) when the file does not exist. False when it
// exists already or could not be written.
bool SettingsWriteTemplate(const wchar_t* iniPath);

// Keys read when the mods are loaded.
bool SettingsCodeModEnabled(const wchar_t* iniPath, const wchar_t* fileName);   // [Mods] <file name>
bool SettingsDataModEnabled(const wchar_t* iniPath, const wchar_t* folderName); // [DataMods] <folder>
std::wstring SettingsModOrder(const wchar_t* iniPath);                          // [ModOrder] Order
bool SettingsModOwnIniEnabled(const wchar_t* modIniPath);                       // [Mod] Enabled

// Range rules, shared with the readers of other settings.
int SettingsClamp(int value, int low, int high);
