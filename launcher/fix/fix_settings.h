// The fix's settings: the schema of QuennetFix.ini (its sections and rows in file order), the
// values the launcher manages in one record, the graphics presets, and reading the record from a
// game folder's QuennetFix.ini and the game's own Quennet.ini.
#pragma once

#include <string>
#include <vector>

#include "quennet_fix_ini.h"

// One row of the schema. `defaultText` is null for a key the launcher does not manage: such a
// row is written only when the file already holds the key (or, for [Launcher]
// CreatedGameSettings, when the writer is told to set it).
struct FixSettingRow {
  const char* key;
  const char* defaultText;
  const char* description;  // may be null
};

struct FixSection {
  const char* name;
  const char* title;
  std::vector<FixSettingRow> rows;
};

// The 18 sections in file order, built once.
const std::vector<FixSection>& FixSettingsSchema();

constexpr int kPadMoveCount = 9;
constexpr int kKeyboardMoveCount = 21;
// The nine [GamepadButtons] keys in file order.
extern const char* const kPadMoves[kPadMoveCount];
// The 21 [Keyboard] keys MoveForward ... MenuRight with their default key lists.
struct KeyboardMove {
  const char* key;
  const char* defaultKeys;
};
extern const KeyboardMove kKeyboardMoves[kKeyboardMoveCount];
// kPadButtonNames (quennet_fix_ini.h): A, B, X, Y, LB, RB, Back, Start, LS, RS, LT, RT, the buttons
// the pages offer, then Up, Down, Left, Right, which a file edited by hand may name.
extern const char* const kSubtitleLanguages[10];
// The words of the choice settings, by index.
extern const char* const kButtonNameChoices[6];
extern const char* const kMovieDisplayChoices[4];
extern const char* const kDisplayModeChoices[3];
extern const char* const kColourLookChoices[4];
extern const char* const kSoundModeChoices[3];

struct FixSettings {
  int targetFps = 60;  // [Frame] TargetFPS, 20-240
  bool showFps = false;
  bool gamepadEnabled = true;  // [Gamepad] Enabled
  bool hideRealControllers = true;
  int stickDeadzone = 12;     // 0-50
  int triggerThreshold = 30;  // 5-95
  int vibration = 100;        // 0-100
  bool secondController = true;
  int buttonNames = 0;  // index into kButtonNameChoices
  // Indexes into kPadButtonNames, in kPadMoves order.
  int padButtons[kPadMoveCount] = {0, 1, 2, 3, 4, 5, 8, 10, 11};
  int padButtons2[kPadMoveCount] = {0, 1, 2, 3, 4, 5, 8, 10, 11};
  int damageTaken = 100;  // [Gameplay], 10-500
  int enemyDamage = 100;  // 10-500
  bool unlockAll = false;
  bool allHeroes = false;
  bool selvane = false;
  int subtitles = 0;  // [Language] Subtitles, index into kSubtitleLanguages
  bool notify = true;  // [Achievements] Notify
  bool allowSkippingAllVideos = true;
  bool texturesReplace = true;
  bool texturesDump = false;
  int movieDisplay = 0;  // index into kMovieDisplayChoices
  bool skipOpeningLogos = false;
  int cutsceneAudioDelay = 0;  // ms, 0-1000
  int sharperMovies = 70;      // 0-100
  bool nativeRenderer = false;  // [Graphics] Renderer is "native"
  int width = 0;   // 0 = the screen's own
  int height = 0;
  int displayMode = 0;  // index into kDisplayModeChoices
  int refreshRate = 0;
  bool vsync = true;
  int msaa = 4;  // 0, 2, 4 or 8
  int anisotropicFiltering = 16;
  bool widescreenFix = true;
  int renderScale = 100;  // percent, 50-200
  bool oneCore = false;   // [System] OneCore
  bool hudEdges = false;
  bool sharperText = false;
  int fieldOfView = 100;  // percent, 70-150
  float textureLodBias = -0.5f;  // -2.0 ... 2.0 as the fix reads it; the pages offer -1.0 ... 0.0
  float brightness = 1.0f;       // 0.5 ... 2.0
  int sharpening = 60;           // 0-100
  int colourLook = 0;            // index into kColourLookChoices
  int colourLookStrength = 100;  // 0-100
  int graphicsPreset = 3;        // 0-3 the preset the values equal, 4 none
  int monitor = 0;               // [Launcher] Monitor: the display index the game's AdapterNumber gets
  std::string screen = "main";   // [Graphics] Screen
  // The game's own Quennet.ini.
  int gameShadows = 2;  // [Video] EnableShadows and EnableSimpleShadows: 0 off, 1 simple, 2 full
  bool gameHighResTextures = true;  // [Video] LowResTexture, inverted
  bool gameAlternateCameras = false;
  int gameSfxMode = 2;  // 0-2
  bool gameSubtitles = true;  // [GamePlay] Subtitles
  int soundMode = 1;  // [Sound] Mode, index into kSoundModeChoices
  int gameVolumeMusic = 100;  // [Audio], 0-100 each
  int gameVolumeVoice = 100;
  int gameVolumeSfx = 100;
  bool pauseInBackground = false;  // [Window]
  bool muteInBackground = false;
  bool backgroundController = true;
  bool keyboardEnabled = true;  // [Keyboard]
  bool mouseAim = true;
  int mouseSensitivity = 100;  // percent, 10-400
  bool mouseInvertY = false;
  bool mouseMenus = true;
  bool invulnerable = false;  // [Cheats]
  bool infiniteMissiles = false;
  bool alwaysDevastating = false;
  bool perfectMode = false;
  int keyboardPlayer = 1;  // [Keyboard] Player, 1-2
  std::string keyboardKeys[kKeyboardMoveCount];  // in kKeyboardMoves order
};

// Graphics presets: 0 Original, 1 Balanced, 2 High, 3 Ultra (4 = none matches).
constexpr int kFixPresetBalanced = 1;
constexpr int kFixPresetHigh = 2;
constexpr int kFixPresetNone = 4;
struct FixGraphicsPreset {
  const char* name;
  int msaa;
  int anisotropicFiltering;
  float textureLodBias;
  int sharpening;
  int gameShadows;
  bool gameHighResTextures;
  int gameSfxMode;
  bool sharperText;
};
extern const FixGraphicsPreset kFixGraphicsPresets[4];
// The first preset whose eight values all equal the record's, else 4.
int MatchFixGraphicsPreset(const FixSettings& settings);
// Sets the eight preset values of row 0-3 and graphicsPreset; any other index changes nothing.
void ApplyFixGraphicsPreset(FixSettings& settings, int index);

// The index of `text` among `count` words compared without regard to case, else -1.
int FixChoiceIndex(const char* const* words, int count, const std::string& text);

// Fills the record from <gameFolder>\QuennetFix.ini and, when it exists, the game's Quennet.ini;
// true when QuennetFix.ini exists as a file. The record is filled in either case. A file too
// large to be a settings file is not read (its values are the defaults).
bool LoadFixSettings(const std::string& gameFolder, FixSettings& settings);
// The number in [Graphics] key of the ini: its leading numeric part, 0.0 when it has none.
float ReadGraphicsFloat(const std::string& iniPath, const char* key, float defaultValue);
