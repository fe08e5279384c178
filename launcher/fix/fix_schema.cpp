// The schema of QuennetFix.ini, the fixed name tables and the graphics presets (portable).
#include <string>

#include "common/text_util.h"
#include "fix/fix_settings.h"

const char* const kPadMoves[kPadMoveCount] = {"SpeedAttack", "PhysicalAttack", "Parry",
                                              "FierceAttack", "JumpBack",      "Action",
                                              "Special",     "RangedAttack",   "KillingMove"};

const KeyboardMove kKeyboardMoves[kKeyboardMoveCount] = {
    {"MoveForward", "W"},
    {"MoveBack", "S"},
    {"MoveLeft", "A"},
    {"MoveRight", "D"},
    {"Walk", "LAlt"},
    {"SpeedAttack", "Mouse1, Enter"},
    {"PhysicalAttack", "LCtrl, Backspace"},
    {"Parry", "Q"},
    {"FierceAttack", "Mouse2"},
    {"Action", "E"},
    {"JumpBack", "Tab"},
    {"RangedAttack", "LShift"},
    {"KillingMove", "Space, Mouse3"},
    {"Pause", "Esc"},
    {"Back", "Grave"},
    {"Special", "F5"},
    {"RightStick", ""},
    {"MenuUp", "Up"},
    {"MenuDown", "Down"},
    {"MenuLeft", "Left"},
    {"MenuRight", "Right"},
};

const char* const kSubtitleLanguages[10] = {"off", "de", "fr", "es", "it", "pt", "pl", "nl", "sv", "ru"};
const char* const kButtonNameChoices[6] = {"auto", "xbox", "playstation", "nintendo", "original", "keyboard"};
const char* const kMovieDisplayChoices[4] = {"auto", "stretch", "4:3", "zoom"};
const char* const kDisplayModeChoices[3] = {"borderless", "fullscreen", "windowed"};
const char* const kColourLookChoices[4] = {"original", "film", "vivid", "dark"};
const char* const kSoundModeChoices[3] = {"off", "speakers", "headphones"};

const FixGraphicsPreset kFixGraphicsPresets[4] = {
    {"Original", 0, 0, 0.0f, 0, 2, true, 2, false},
    {"Balanced", 2, 8, 0.0f, 40, 2, true, 2, true},
    {"High", 4, 16, -0.5f, 60, 2, true, 2, true},
    {"Ultra", 8, 16, -0.5f, 80, 2, true, 2, true},
};

namespace {

std::vector<FixSection> BuildSchema() {
  std::vector<FixSection> s;
  s.push_back({"Graphics", "Screen and picture",
               {
                   {"Screen", "main", "Which screen the game uses: main, or DISPLAY2 and so on"},
                   {"DisplayMode", "borderless", "borderless, fullscreen or windowed"},
                   {"Width", "0", "Resolution; 0 = the screen's own"},
                   {"Height", "0", nullptr},
                   {"RefreshRate", "0", "Fullscreen only; 0 = the screen's own"},
                   {"VSync", "1", "1 = no tearing"},
                   {"Renderer", "dxvk", "dxvk = Vulkan (recommended), native = Windows' own Direct3D 8"},
                   {"DxvkFolder", "dxvk", "Which DXVK inside the QuennetFix folder draws the game"},
                   {"MSAA", "4", "Anti-aliasing: 0, 2, 4 or 8"},
                   {"AnisotropicFiltering", "16", "Texture filtering: 0, 2, 4, 8 or 16"},
                   {"TextureLODBias", "-0.50", "Texture sharpness: 0 = game's own, down to -1.0 = sharpest"},
                   {"Sharpening", "60",
                    "0-100, 0 = off (also turns off the automatic HUD sharpening). [ switches it on and off while "
                    "playing"},
                   {"Brightness", "1.00", "Added to the game's own brightness option (0.5-2.0)"},
                   {"ColourLook", "original", "original, film, vivid or dark. ] switches while playing"},
                   {"ColourLookStrength", "100", "0-100"},
                   {"WidescreenFix", "1", "1 = see more at the sides instead of a stretched picture"},
                   {"RenderScale", "100",
                    "Render resolution: % of the resolution the game is drawn at, then fitted to the screen "
                    "(50-200; above 100 = supersampling)"},
                   {"HUDEdges", "0", "Xbox version: 1 = HUD pieces at the screen edges (with WidescreenFix=1)"},
                   {"SharperText", "0",
                    "Xbox version: 1 = text, title and main menu with the PC version's larger fonts and pictures "
                    "(needs the PC game's Data\\Game files here); other menu pictures scaled up sharply"},
                   {"FieldOfView", "100", "Percent of the game's own view angle (70-150)"},
                   {"DrawDistance", "100", "Percent of the game's own (50-800)"},
                   {"UseGameBrightness", nullptr, "1 = the game's own brightness option works in every display mode"},
               }});
  s.push_back({"Frame", "Frame rate",
               {
                   {"TargetFPS", "60", "Frames per second (the game was made for 60)"},
                   {"Limiter", "1", "1 = Quennet Fix's smooth limiter, 0 = the game's own (62 fps, busy CPU)"},
                   {"ShowFPS", "0", "1 = a frame rate counter in the corner of the screen"},
                   {"SpinMicroseconds", "1000", "Fine timing window; leave as it is"},
               }});
  s.push_back({"Video", "Movies",
               {
                   {"MovieDisplay", "auto", "auto = cutscenes fill the width, stretch, or 4:3"},
                   {"SharperMovies", "70", "Cutscene sharpening 0-100, 0 = off"},
                   {"CutsceneAudioDelay", "0", "Holds the picture back (ms) for Bluetooth sound, 0 = off"},
                   {"AllowSkippingAllVideos", "1", "1 = every movie can be skipped"},
                   {"SkipOpeningLogos", "0", "1 = go straight to the menus"},
               }});
  s.push_back({"Sound", "Sound", {{"Mode", "speakers", "3D sound and EAX reverb: speakers, headphones, or off"}}});
  s.push_back({"Gamepad", "Controllers",
               {
                   {"Enabled", "1",
                    "1 = use modern controllers, which the game sees as the fix's virtual gamepad named \"Quennet "
                    "Fix Gamepad\""},
                   {"SecondController", "1", "1 = a second controller plays player 2 in co-op"},
                   {"ButtonNames", "auto",
                    "Button pictures in on-screen hints: auto, xbox, playstation, nintendo; original = the game's "
                    "own text; keyboard = key caps (Xbox version)"},
                   {"HideMousePointer", "1",
                    "1 = hide the game's menu pointer while a controller is used (moving the mouse shows it)"},
                   {"Vibration", "100", "Rumble strength 0-100, 0 = off"},
                   {"StickDeadzone", "12", "Percent"},
                   {"TriggerThreshold", "30", "How far a trigger is pulled to count as pressed, percent"},
                   {"HideRealControllers", "1", "1 = the game only sees the Quennet Fix controllers"},
                   {"LogInput", nullptr, "1 = log controller details"},
               }});
  const char* const buttonDefaults[kPadMoveCount] = {"A", "B", "X", "Y", "LB", "RB", "LS", "LT", "RT"};
  std::vector<FixSettingRow> buttons;
  for (int i = 0; i < kPadMoveCount; ++i) buttons.push_back({kPadMoves[i], buttonDefaults[i], nullptr});
  s.push_back({"GamepadButtons", "Player 1 buttons (A B X Y LB RB LT RT LS RS, by Xbox position)", buttons});
  s.push_back({"GamepadButtons2", "Player 2 buttons (co-op)", buttons});
  s.push_back({"Gameplay", "Gameplay",
               {
                   {"DamageTaken", "100", "Damage you take, % of the game's (10-500)"},
                   {"EnemyDamage", "100", "Damage your hits do to enemies, % of the game's (10-500)"},
                   {"UnlockAll", "0", "1 = every level and character can be chosen"},
                   {"AllHeroes", "0",
                    "Xbox version: 1 = every hero on the character select of a level you've completed"},
                   {"Selvane", "0",
                    "Xbox version: 1 = the hero swap of the fourth game's port (character select, HUD, levels)"},
               }});
  s.push_back({"Cheats", "Cheats: the game's own secret codes (Xbox version)",
               {
                   {"Invulnerable", "0", "1 = enemies can't hurt you"},
                   {"InfiniteMissiles", "0", "1 = arrows and throwing weapons never run out"},
                   {"AlwaysDevastating", "0", "1 = every attack is a devastating one"},
                   {"PerfectMode", "0", "1 = the game's Perfect Mode code"},
               }});
  s.push_back({"Language", "Translation subtitles (Xbox version)",
               {{"Subtitles", "off",
                 "off, de, fr, es, it, pt, pl, nl, sv, ru: the game's text and spoken lines translated at the "
                 "bottom of the screen"}}});
  s.push_back({"Achievements", "Achievements (both versions; the list is in QuennetFix\\achievements.txt)",
               {{"Notify", "1", "1 = a note in the corner when you earn one"}}});
  s.push_back({"Window", "In the background (Xbox version)",
               {
                   {"PauseInBackground", "0", "1 = the game stops while another window is in front (Alt-Tab)"},
                   {"MuteInBackground", "0", "1 = no sound while another window is in front"},
                   {"BackgroundController", "1", "0 = controllers only reach the game while its window is in front"},
               }});
  std::vector<FixSettingRow> keyboard = {
      {"Enabled", "1", "1 = play with the keyboard and mouse as well as a controller"},
      {"Player", "1", "Which player the keyboard plays as in co-op: 1 or 2"},
      {"MouseAim", "1", "1 = while the ranged attack is held, moving the mouse aims"},
      {"MouseSensitivity", "100", "Mouse aiming, % (10-400)"},
      {"MouseInvertY", "0", "1 = mouse aiming up and down reversed (forward aims down)"},
      {"MouseMenus", "1", "1 = in the game's menus the wheel moves up and down and a right click goes back"},
  };
  for (const KeyboardMove& m : kKeyboardMoves) {
    const char* description = nullptr;
    std::string key = m.key;
    if (key == "MoveForward")
      description =
          "Keys, comma separated: A-Z, 0-9, F1-F12, Space, Enter, Esc, Tab, Backspace, LShift, LCtrl, LAlt, Up, "
          "Down, Left, Right, Numpad0-9, Mouse1-Mouse5 ...";
    if (key == "Walk") description = "Held: move at half speed";
    if (key == "PhysicalAttack") description = "Also goes back in menus";
    keyboard.push_back({m.key, m.defaultKeys, description});
  }
  s.push_back({"Keyboard", "Keyboard and mouse (Xbox version; on PC the game's own keyboard controls are used)",
               keyboard});
  s.push_back({"Textures", "Texture packs",
               {
                   {"Dump", "0",
                    "1 = save every texture the game uses as a PNG in QuennetFix\\textures\\dump (for making "
                    "texture packs)"},
                   {"Replace", "1", "1 = use replacement PNGs from QuennetFix\\textures\\replace (texture packs)"},
               }});
  s.push_back({"Extras", "Extras", {{"DeveloperButtons", "0", "1 = show the hidden developer menu buttons (testing)"}}});
  s.push_back({"System", "Windows on ARM (Xbox version)",
               {{"OneCore", "0",
                 "1 = the game's threads take turns on one processor core, as on the Xbox (try it if the game "
                 "crashes at random)"}}});
  s.push_back({"Log", "Log (QuennetFix.log)",
               {
                   {"Enabled", "1", nullptr},
                   {"Detailed", "0", "1 = much more detail, for tracking down a problem"},
                   {"IntervalSeconds", nullptr, "Seconds between frame-rate lines"},
               }});
  s.push_back({"Launcher", "Launcher",
               {
                   {"Monitor", "0", nullptr},
                   {"CreatedGameSettings", nullptr,
                    "1 = the launcher made the game's Quennet.ini (removed again when uninstalling)"},
               }});
  return s;
}

}  // namespace

const std::vector<FixSection>& FixSettingsSchema() {
  static const std::vector<FixSection> schema = BuildSchema();  // thread-safe one-time construction
  return schema;
}

int FixChoiceIndex(const char* const* words, int count, const std::string& text) {
  for (int i = 0; i < count; ++i) {
    if (EqualsIgnoreAsciiCase(text, words[i])) return i;
  }
  return -1;
}

int MatchFixGraphicsPreset(const FixSettings& s) {
  for (int i = 0; i < 4; ++i) {
    const FixGraphicsPreset& p = kFixGraphicsPresets[i];
    if (s.msaa == p.msaa && s.anisotropicFiltering == p.anisotropicFiltering && s.textureLodBias == p.textureLodBias &&
        s.sharpening == p.sharpening && s.gameShadows == p.gameShadows &&
        s.gameHighResTextures == p.gameHighResTextures && s.gameSfxMode == p.gameSfxMode &&
        s.sharperText == p.sharperText)
      return i;
  }
  return kFixPresetNone;
}

void ApplyFixGraphicsPreset(FixSettings& s, int index) {
  if (static_cast<unsigned>(index) > 3) return;
  const FixGraphicsPreset& p = kFixGraphicsPresets[index];
  s.msaa = p.msaa;
  s.anisotropicFiltering = p.anisotropicFiltering;
  s.textureLodBias = p.textureLodBias;
  s.sharpening = p.sharpening;
  s.gameShadows = p.gameShadows;
  s.gameHighResTextures = p.gameHighResTextures;
  s.gameSfxMode = p.gameSfxMode;
  s.sharperText = p.sharperText;
  s.graphicsPreset = index;
}
