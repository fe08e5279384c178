// Belmark's game record: its texts and files, its own settings with their presets, the labels of
// its buttons, the keys the overlay applies at once, and the hooks the game fills.
#include "app/app.h"
#include "common/settings.h"
#include "belmark/belmark.h"

namespace belmark {

// Ties the game's settings to the shared app: these globals hold the values, Settings() describes
// each one with a pointer to its global, and kGame carries that list together with the game's
// texts and hooks. The globals start from constants, so they already hold their defaults when
// kGame is built during static initialisation. Init, handed over as kGame's init hook, prepares
// language and text and passes the frame rate on to the app.
int g_fps = 30;
bool g_skip_logos = false;
// Percent of the game's own view, so 100 leaves it as it is; Settings() bounds it to 70..150.
int g_fov_percent = 100;
bool g_sharp_text = false;
int g_button_pictures = 0;
bool g_invert_camera_y = false;
bool g_invert_camera_x = false;
// Percent, with 100 the game's own. Settings() bounds this and g_enemy_damage to 10..500, the same
// range DamagePercent in common/damage.h holds its product to: a setting of 200 with a virtue of
// 300 makes 600, held to 500.
int g_damage_taken = 100;
int g_enemy_damage = 100;
bool g_combat_test = false;
// Position in the start_chapter choices: 0 is the game's own start, and 1 to 7 follow the order of
// world::kChapters, so value n belongs to kChapters[n - 1]; 3 is Oldmere in both. A chapter added
// or moved in one list has to be added or moved in the other.
int g_start_chapter = 0;
bool g_cheat_health = false;
bool g_cheat_spirit = false;
bool g_cheat_ammo = false;
bool g_cheat_veyl = false;
int g_text_language = 0;

void Init() {
  InitLanguage();
  InitText();
  const unsigned fps = static_cast<unsigned>(g_fps);
  // The value is copied here, so a later change of g_fps doesn't reach the app through this line.
  app::Get().frame_rate = g_fps;
  logx::Write(logx::Level::Info, "belmark: frame rate %u%s", fps,
              fps == 30 ? " (the console's)" : " (the console's is 30)");
}

namespace {

using namespace cfg;

// A kInt or kChoice entry points to its int through .i, a kBool entry to its bool through .b; the
// pointers outlive this call, so they must aim at globals, not locals. choices and choice_labels
// pair by position, so a new choice goes into both at the same place, and one put in the middle
// shifts the numbers after it. Section and key joined by a dot give the name live_keys uses:
// "graphics" and "fov" make graphics.fov. Designated members must keep the order in which Desc
// declares them.
std::vector<Desc> Settings() {
  return {
      games::FrameRate(&g_fps),
      games::SkipLogos(&g_skip_logos),
      {.section = "graphics", .key = "fov", .type = kInt, .label = "Field of view",
       .help = "How wide the camera sees, as a share of the game's own (100). Wider shows more around the hero but "
               "makes everything look further away. Cutscenes keep their own.",
       .i = &g_fov_percent, .min = 70, .max = 150},
      {.section = "graphics", .key = "sharp_text", .type = kBool, .label = "Sharper text",
       .help = "The game's text (menus, hints, dialogue, the quest journal) drawn at three times its size, so it "
               "stays sharp at high resolutions. Read at start.",
       .b = &g_sharp_text},
      {.section = "graphics", .key = "button_pictures", .type = kChoice, .label = "Button pictures",
       .help = "Which controller's buttons the game's hints and menus show. Auto follows the controller you play "
               "with when the game starts.",
       .i = &g_button_pictures, .choices = games::ButtonPictures(), .choice_labels = games::ButtonPictureLabels()},
      {.section = "input", .key = "invert_camera_y", .type = kBool, .label = "Invert camera up/down",
       .help = "Reverses up and down on the controller's right stick, which moves the camera. For players used to "
               "inverted camera controls.",
       .b = &g_invert_camera_y},
      {.section = "input", .key = "invert_camera_x", .type = kBool, .label = "Invert camera left/right",
       .help = "Reverses left and right on the controller's right stick, which moves the camera.",
       .b = &g_invert_camera_x},
      {.section = "gameplay", .key = "damage_taken", .type = kInt, .label = "Damage you take",
       .help = "How hard enemies hit you, as a share of the game's own (100). Lower is easier.", .i = &g_damage_taken,
       .min = 10, .max = 500},
      {.section = "gameplay", .key = "enemy_damage", .type = kInt, .label = "Damage enemies take",
       .help = "How hard your hits and shots are on enemies, as a share of the game's own (100). Higher is easier.",
       .i = &g_enemy_damage, .min = 10, .max = 500},
      {.section = "gameplay", .key = "combat_test", .type = kBool, .label = "Combat Test (unused developer arenas)",
       .help = "A feature left in the game but never switched on: in a room of a safe haven you choose one of three "
               "heroes, and each leads to a test arena with its own enemies. The arenas' exits lead back to that "
               "room.",
       .b = &g_combat_test},
      {.section = "gameplay", .key = "start_chapter", .type = kChoice, .label = "New game starts at",
       .help = "The game has no chapter select. This starts a new game at the beginning of a later chapter instead "
               "of the game's first scene, to replay it. Items and quest steps of the skipped chapters are not "
               "given. Saved games are not affected.",
       .i = &g_start_chapter,
       .choices = {"brennock", "harrowdale", "skellan", "oldmere", "greyreach", "duskhall", "marrowford",
                   "beyond_marrowford"},
       .choice_labels = {"Brennock (the game's own start)", "Harrowdale", "The Skellan Fells", "Oldmere",
                         "The Greyreach", "Duskhall", "Marrowford", "Beyond Marrowford"}},
      {.section = "cheats", .key = "infinite_health", .type = kBool, .label = "Infinite health",
       .help = "The game's own secret code: your health never runs out.", .b = &g_cheat_health},
      {.section = "cheats", .key = "infinite_spirit", .type = kBool, .label = "Infinite spirit",
       .help = "The game's own secret code: your spirit never runs out.", .b = &g_cheat_spirit},
      {.section = "cheats", .key = "infinite_ammo", .type = kBool, .label = "Infinite ammunition",
       .help = "The game's own secret code: arrows, stones and other ammunition never run out.", .b = &g_cheat_ammo},
      {.section = "cheats", .key = "infinite_veyl", .type = kBool, .label = "Infinite Veyl",
       .help = "The game's own secret code: the hero can wear the Veyl without limit.", .b = &g_cheat_veyl},
      {.section = "language", .key = "text", .type = kChoice, .label = "Game text language",
       .help = "The game's menus, hints, item descriptions, quest journal and dialogue text in another language (our "
               "own translation). The voices stay English.",
       .i = &g_text_language, .choices = games::Languages(),
       .choice_labels = games::LanguageLabels("English (the game's own)")},
  };
}

}  // namespace
}  // namespace belmark

namespace app {

// Settings(), GraphicsPresets() and Achievements() run while this record is built, during static
// initialisation, so they must not count on another file's globals that need run-time
// construction: the order between files isn't fixed. live_keys repeats names from Settings() as
// plain text, so the compiler won't notice when a renamed setting leaves its old name here.
// Sharper text, button pictures, the combat test, the starting chapter and the text language are
// not among the live keys.
const GameInfo kGame = {
    .title = L"Belmark (PC port)",
    .name = L"Belmark Xbox",
    .stem = L"BelmarkPort",
    .id = "belmarkx",
    .settings_file = "settings.toml",
    .version = "belmarkx-port 1.6.0",
    .splash = L"splash",
    .missing_files = L"The game files couldn't be found. Put the game in the assets folder: its disc image (.iso), or "
                     L"Default.xbe with its folders beside it.",
    .title_id = 0x7A3C0102,
    .images = {{"default.xbe", "BelmarkPort"}},
    .settings = belmark::Settings(),
    .presets = games::GraphicsPresets(true, true),
    .button_labels = {"Attack", "Crouch", "Action", "Jump", "Use Belt Item", "Switch Weapons / Tools", "Target Left",
                      "Target Right"},
    .init = belmark::Init,
    .message = belmark::Message,
    .frame_shown = belmark::FrameShown,
    .pad = belmark::Pad,
    .has_controls = true,
    .live_keys = {"graphics.fov", "input.invert_camera_y", "input.invert_camera_x", "gameplay.damage_taken",
                  "gameplay.enemy_damage", "cheats.infinite_health", "cheats.infinite_spirit", "cheats.infinite_ammo",
                  "cheats.infinite_veyl"},
    .file_opened = belmark::FileOpened,
    .achievements = belmark::Achievements(),
    .activity = belmark::Activity,
    .release_sha1 = kBuildReleaseSha1,
};

}  // namespace app
