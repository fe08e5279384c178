// Reading the fix's settings record from QuennetFix.ini and the game's Quennet.ini with the
// system's profile functions.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/file_helpers.h"
#include "common/text_util.h"
#include "fix/fix_files.h"
#include "fix/fix_install.h"
#include "fix/fix_settings.h"
#include "fix/text_helpers.h"

namespace {

// Reads one ini with the profile functions; a file too large to be a settings file gives the
// defaults, as a missing one does.
class ProfileReader {
 public:
  // The size is checked once, when the reader is made. A failed query leaves skip_ false, so a
  // missing file still goes to the profile functions, which then return each call's fallback.
  explicit ProfileReader(const std::string& path) : path_(path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
      // The high half is widened before the shift, because shifting a 32-bit value by 32 is
      // undefined.
      uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      skip_ = size > kMaxSettingsFileBytes;
    }
  }
  int Int(const char* section, const char* key, int fallback) const {
    if (skip_) return fallback;
    // The fallback stands in for an absent key only. Text that doesn't start with a number reads
    // as 0, so Flag takes "yes" for false.
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, path_.c_str()));
  }
  bool Flag(const char* section, const char* key, bool fallback) const { return Int(section, key, fallback) != 0; }
  // A number out of range moves to the nearer bound rather than to the fallback: TargetFPS=500
  // gives 240 and TargetFPS=5 gives 20.
  int Clamped(const char* section, const char* key, int fallback, int low, int high) const {
    return std::clamp(Int(section, key, fallback), low, high);
  }
  // `size` includes the terminating null, so the default of 128 returns at most 127 characters and
  // cuts a longer value. The returned count leaves the null out, which is why the buffer is
  // resized to it.
  std::string Text(const char* section, const char* key, const char* fallback, DWORD size = 128) const {
    if (skip_) return fallback;
    std::string buffer(size, '\0');
    DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, path_.c_str());
    buffer.resize(n);
    return buffer;
  }
  const std::string& path() const { return path_; }
  bool skipped() const { return skip_; }

 private:
  std::string path_;
  bool skip_ = false;
};

int ChoiceOr(const char* const* words, int count, const std::string& text, int fallback) {
  int i = FixChoiceIndex(words, count, text);
  return i < 0 ? fallback : i;
}

// The profile functions have no call for fractions, so the default goes in as text and comes back
// through strtod: -0.5f becomes "-0.5". A key whose text has no leading number gives 0.0, not the
// default.
float GraphicsFloat(const ProfileReader& ini, const char* key, float defaultValue) {
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "%g", static_cast<double>(defaultValue));
  return static_cast<float>(std::strtod(ini.Text("Graphics", key, fallback).c_str(), nullptr));
}

}  // namespace

// The value comes back without any range applied; LoadFixSettings does its own clamping after the
// same read.
float ReadGraphicsFloat(const std::string& iniPath, const char* key, float defaultValue) {
  return GraphicsFloat(ProfileReader(iniPath), key, defaultValue);
}

// Every field from QuennetFix.ini is assigned whether or not the file exists, since the reader
// supplies the fallbacks. The order matters in two places: the second pad's buttons fall back on
// the first pad's, and the preset is matched once all the values are in.
bool LoadFixSettings(const std::string& gameFolder, FixSettings& s) {
  const ProfileReader ini(gameFolder + "\\QuennetFix.ini");
  // Without the file the game first gets the fix's template; in a file the fix reads what it lacks
  // as its own defaults, which the launcher shows so that a save keeps them.
  const bool fileRead = FileExists(ini.path()) && !ini.skipped();
  s.targetFps = ini.Clamped("Frame", "TargetFPS", 60, 20, 240);
  s.showFps = ini.Flag("Frame", "ShowFPS", false);
  s.gamepadEnabled = ini.Flag("Gamepad", "Enabled", true);
  s.hideRealControllers = ini.Flag("Gamepad", "HideRealControllers", true);
  s.stickDeadzone = ini.Clamped("Gamepad", "StickDeadzone", 12, 0, 50);
  s.triggerThreshold = ini.Clamped("Gamepad", "TriggerThreshold", 30, 5, 95);
  s.vibration = ini.Clamped("Gamepad", "Vibration", 100, 0, 100);
  s.secondController = ini.Flag("Gamepad", "SecondController", true);
  s.damageTaken = ini.Clamped("Gameplay", "DamageTaken", 100, 10, 500);
  s.enemyDamage = ini.Clamped("Gameplay", "EnemyDamage", 100, 10, 500);
  s.unlockAll = ini.Flag("Gameplay", "UnlockAll", false);
  s.allHeroes = ini.Flag("Gameplay", "AllHeroes", false);
  s.selvane = ini.Flag("Gameplay", "Selvane", false);
  s.notify = ini.Flag("Achievements", "Notify", true);
  s.allowSkippingAllVideos = ini.Flag("Video", "AllowSkippingAllVideos", true);
  s.texturesReplace = ini.Flag("Textures", "Replace", true);
  s.texturesDump = ini.Flag("Textures", "Dump", false);
  s.skipOpeningLogos = ini.Flag("Video", "SkipOpeningLogos", false);
  s.cutsceneAudioDelay = ini.Clamped("Video", "CutsceneAudioDelay", 0, 0, 1000);
  s.sharperMovies = ini.Clamped("Video", "SharperMovies", 70, 0, 100);
  s.width = ini.Int("Graphics", "Width", 0);
  s.height = ini.Int("Graphics", "Height", 0);
  s.refreshRate = ini.Int("Graphics", "RefreshRate", 0);
  s.vsync = ini.Flag("Graphics", "VSync", true);
  // Kept as written. A number that no preset uses makes the match at the end give 4.
  s.anisotropicFiltering = ini.Int("Graphics", "AnisotropicFiltering", 16);
  s.widescreenFix = ini.Flag("Graphics", "WidescreenFix", true);
  s.renderScale = ini.Clamped("Graphics", "RenderScale", 100, 50, 200);
  s.oneCore = ini.Flag("System", "OneCore", false);
  s.hudEdges = ini.Flag("Graphics", "HUDEdges", false);
  s.sharperText = ini.Flag("Graphics", "SharperText", false);
  s.fieldOfView = ini.Clamped("Graphics", "FieldOfView", 100, 70, 150);
  s.sharpening = ClampSharpening(ini.Int("Graphics", "Sharpening", 60));
  s.colourLookStrength = ini.Clamped("Graphics", "ColourLookStrength", 100, 0, 100);
  s.pauseInBackground = ini.Flag("Window", "PauseInBackground", false);
  s.muteInBackground = ini.Flag("Window", "MuteInBackground", false);
  s.backgroundController = ini.Flag("Window", "BackgroundController", true);
  s.keyboardEnabled = ini.Flag("Keyboard", "Enabled", true);
  s.mouseAim = ini.Flag("Keyboard", "MouseAim", true);
  s.mouseSensitivity = ini.Clamped("Keyboard", "MouseSensitivity", 100, 10, 400);
  s.mouseInvertY = ini.Flag("Keyboard", "MouseInvertY", false);
  s.mouseMenus = ini.Flag("Keyboard", "MouseMenus", true);
  s.invulnerable = ini.Flag("Cheats", "Invulnerable", false);
  s.infiniteMissiles = ini.Flag("Cheats", "InfiniteMissiles", false);
  s.alwaysDevastating = ini.Flag("Cheats", "AlwaysDevastating", false);
  s.perfectMode = ini.Flag("Cheats", "PerfectMode", false);
  s.keyboardPlayer = ini.Clamped("Keyboard", "Player", 1, 1, 2);

  // The counts passed here and below must equal the lengths of the word arrays declared in
  // fix_settings.h.
  s.subtitles = ChoiceOr(kSubtitleLanguages, 10, ToLowerString(TrimWhitespace(ini.Text("Language", "Subtitles", "off"))), 0);
  s.buttonNames = ChoiceOr(kButtonNameChoices, 6, ini.Text("Gamepad", "ButtonNames", "auto"), 0);

  // The same indexes as the initialisers of padButtons in FixSettings; change both together. The
  // seventh move, for example, has 8, which is LS.
  static const int kDefaultButtons[kPadMoveCount] = {0, 1, 2, 3, 4, 5, 8, 10, 11};
  for (int i = 0; i < kPadMoveCount; ++i) {
    std::string text = ini.Text("GamepadButtons", kPadMoves[i], kPadButtonNames[kDefaultButtons[i]]);
    // An absent key and an unknown button name both end at the move's default button.
    s.padButtons[i] = ChoiceOr(kPadButtonNames, kPadButtons, text, kDefaultButtons[i]);
  }
  // This loop needs padButtons complete. A move that [GamepadButtons2] lacks, or names wrongly,
  // takes the first pad's button: with X there, the second pad gets X too, not the built-in
  // default.
  for (int i = 0; i < kPadMoveCount; ++i) {
    std::string text = ini.Text("GamepadButtons2", kPadMoves[i], kPadButtonNames[s.padButtons[i]]);
    s.padButtons2[i] = ChoiceOr(kPadButtonNames, kPadButtons, text, s.padButtons[i]);
  }
  for (int i = 0; i < kKeyboardMoveCount; ++i)
    s.keyboardKeys[i] = TrimWhitespace(ini.Text("Keyboard", kKeyboardMoves[i].key, kKeyboardMoves[i].defaultKeys));

  // FixChoiceIndex gives -1 for an unknown word, which max turns into 0, the first choice.
  s.movieDisplay = std::max(0, FixChoiceIndex(kMovieDisplayChoices, 4, ini.Text("Video", "MovieDisplay", "auto")));
  s.nativeRenderer = EqualsIgnoreAsciiCase(ini.Text("Graphics", "Renderer", "dxvk"), "native");
  s.displayMode = std::max(0, FixChoiceIndex(kDisplayModeChoices, 3, ini.Text("Graphics", "DisplayMode", "borderless")));
  s.colourLook = std::max(0, FixChoiceIndex(kColourLookChoices, 4, ini.Text("Graphics", "ColourLook", "original")));
  // The fallback here is index 1, so the max(0, ...) used above would pick the wrong entry for an
  // unknown word.
  s.soundMode = ChoiceOr(kSoundModeChoices, 3, ini.Text("Sound", "Mode", "speakers"), 1);

  // A missing file and an oversized one both count as not read and give 4, and below a bias of
  // -0.5, as in a new FixSettings. A file that was read but lacks the keys gives kMsaaOff and
  // kTextureLodBiasAbsent.
  const int msaaDefault = fileRead ? kMsaaOff : 4;
  int msaa = ini.Int("Graphics", "MSAA", msaaDefault);
  // A number that is no valid level falls back to msaaDefault instead of moving to the nearest
  // level.
  s.msaa = msaa == 0 || IsMsaaLevel(msaa) ? msaa : msaaDefault;
  const float biasDefault = fileRead ? static_cast<float>(kTextureLodBiasAbsent) : -0.5f;
  s.textureLodBias = static_cast<float>(ClampTextureLodBias(GraphicsFloat(ini, "TextureLODBias", biasDefault)));
  float brightness = GraphicsFloat(ini, "Brightness", 1.0f);
  // Written as a comparison so that "nan", which strtod accepts, fails it and gives 0.5;
  // std::clamp would let it through. 3.0 gives 2.0 and 0.2 gives 0.5.
  s.brightness = brightness > 0.5f ? std::min(brightness, 2.0f) : 0.5f;

  s.monitor = std::max(0, ini.Int("Launcher", "Monitor", 0));
  s.screen = ini.Text("Graphics", "Screen", "main");

  FixFolderStatus status = InspectGameFolder(gameFolder);
  // Without a readable Quennet.ini the game fields keep what the record held on entry, which for a
  // new FixSettings is its initial values.
  if (status.gameIniExists) {
    const ProfileReader game(status.gameIniPath);
    if (!game.skipped()) {
      int shadows = game.Int("Video", "EnableShadows", 1);
      int simple = game.Int("Video", "EnableSimpleShadows", 0);
      // EnableShadows=0 wins whatever the other key says. With shadows on, EnableSimpleShadows=1
      // gives 1 and 0 gives 2.
      s.gameShadows = shadows == 0 ? 0 : simple != 0 ? 1 : 2;
      s.gameHighResTextures = game.Int("Video", "LowResTexture", 0) == 0;
      s.gameSfxMode = game.Clamped("Video", "SfxMode", 2, 0, 2);
      s.gameAlternateCameras = game.Flag("Video", "AlternateCameras", false);
      s.gameSubtitles = game.Flag("GamePlay", "Subtitles", true);
      s.gameVolumeMusic = game.Clamped("Audio", "Volume_Music", 100, 0, 100);
      s.gameVolumeVoice = game.Clamped("Audio", "Volume_Voice", 100, 0, 100);
      s.gameVolumeSfx = game.Clamped("Audio", "Volume_Sfx", 100, 0, 100);
    }
  }
  // Must stay after both files are read: the eight compared values include the shadows, texture
  // and effects settings from Quennet.ini.
  s.graphicsPreset = MatchFixGraphicsPreset(s);
  // Asked of the file again instead of returning fileRead, because an oversized file exists
  // although its values were not read.
  return FileExists(ini.path());
}
