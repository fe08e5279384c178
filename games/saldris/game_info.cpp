// Saldris's game record: its texts and files, its own settings with their presets, the labels of
// its buttons, its keyboard defaults, the keys the overlay applies at once, and the hooks the
// game fills.
#include "app/game_info.h"
#include "common/settings.h"
#include "saldris/saldris.h"

namespace saldris {

// Defines the variables that hold the player's choices, the table that describes them to the
// settings code, and the record through which the app runs this game. Each table entry points at
// its variable instead of holding a value, so the rest of the port reads the globals directly. The
// record takes the finished table and deed list by calling their builders while it is itself being
// initialised, and gets the start-up work and the game's state queries as functions to call later.
// The variables start from plain constants, so they are set before those builders run.
int g_fps_mode = 30;
bool g_hud_edges = true;
int g_fov_percent = 100;
// Not among the live keys below, because InitSharpText acts on it once at start; a change waits
// for the next launch.
bool g_sharp_text = false;
// Also decides at start whether the prompts are installed at all: with 1 (xbox) they are not, so
// this key is not among the live ones either.
int g_button_pictures = 0;
// A percentage: 50 means enemies hit half as hard as the chosen difficulty has it, 200 twice as
// hard. The table bounds it to 10 to 500.
int g_damage_taken = 100;
// Same scale as the value above but the opposite sense: 200 makes the game easier here and harder
// there.
int g_enemy_damage = 100;
bool g_kill_points = false;
bool g_unlock_all = false;
bool g_all_heroes = false;
// The numbers run in the order of kSubtitleCodes, so 3 is "es"; a new language has to take the
// same place in both.
int g_subtitles = 0;
// The four cheats can be switched during play, since the record's live keys name each of them.
bool g_cheat_invulnerable = false;
bool g_cheat_devastating = false;
bool g_cheat_missiles = false;
bool g_cheat_slow = false;
bool g_skip_logos = false;
// Wider than g_skip_logos: it covers every movie, but the player still has to press a button.
bool g_skip_all_videos = false;

namespace {

using namespace cfg;

// The pointer has to suit the type: .i for kInt and kChoice, .b for kBool. Section and key
// together form the name used in the live keys, "graphics" and "hud_edges" giving
// "graphics.hud_edges", so renaming one here means changing it there too.
std::vector<Desc> Settings() {
  return {
      {.section = "graphics", .key = "fps", .type = kChoice, .label = "Frame rate",
       .help = "The game was made for 30 on the Xbox. Higher rates play at normal speed; movies keep their own pace. "
               "In fullscreen the screen switches to the matching refresh rate. In borderless and windowed, rates "
               "that divide evenly into your screen's refresh rate are the smoothest.",
       .i = &g_fps_mode, .choices = games::FrameRates(), .choice_labels = games::FrameRateLabels()},
      {.section = "graphics", .key = "hud_edges", .type = kBool, .label = "HUD at the screen edges",
       .help = "With widescreen correction on, the health bar and counters sit at the edges of the wide picture "
               "instead of in the 4:3 middle.",
       .b = &g_hud_edges, .legacy = "hud_edges"},
      games::FieldOfView(&g_fov_percent, "fov_percent"),
      {.section = "graphics", .key = "sharp_text", .type = kBool, .label = "Sharper text",
       .help = "The game's text (menus, hints, subtitles, the scores) redrawn at four times its size, so it stays "
               "sharp at high resolutions. Read at start.",
       .b = &g_sharp_text},
      {.section = "graphics", .key = "button_pictures", .type = kChoice, .label = "Button pictures",
       .help = "Which controller's buttons the game's hints and menus show. Auto follows the controller you play "
               "with.",
       .i = &g_button_pictures, .choices = games::ButtonPictures(), .choice_labels = games::ButtonPictureLabels()},
      {.section = "gameplay", .key = "damage_taken", .type = kInt, .label = "Damage you take",
       .help = "How hard enemies hit you and your allies, as a share of the chosen difficulty's own (100). Lower is "
               "easier.",
       .i = &g_damage_taken, .min = 10, .max = 500},
      {.section = "gameplay", .key = "enemy_damage", .type = kInt, .label = "Damage enemies take",
       .help = "How hard you and your allies hit enemies, as a share of the chosen difficulty's own (100). Higher is "
               "easier.",
       .i = &g_enemy_damage, .min = 10, .max = 500},
      {.section = "gameplay", .key = "kill_points", .type = kBool, .label = "Kill points",
       .help = "Shows the points each killing blow earns after its rating (\"Excellent +150\"), as Quennet does. "
               "Off: as the game shows it.",
       .b = &g_kill_points},
      {.section = "gameplay", .key = "unlock_all", .type = kBool, .label = "Unlock all levels and characters",
       .help = "Every level, Ulmaris and the extras can be chosen from the start, as once the game is beaten. Your "
               "saved progress isn't changed: turning it off again shows only what you've earned.",
       .b = &g_unlock_all},
      {.section = "gameplay", .key = "all_heroes", .type = kBool, .label = "All heroes in completed levels",
       .help = "In a level you've already completed, the level select offers every hero, Ulmaris too, as it does "
               "once the game is beaten. A level not completed yet keeps the game's choice; the Prologue and "
               "Brackmere keep the hero the game gives them.",
       .b = &g_all_heroes},
      {.section = "language", .key = "subtitles", .type = kChoice, .label = "Translation subtitles",
       .help = "The game's menus, prompts and descriptions translated at the bottom of the screen, as the game shows "
               "them. The game's own text stays as it is.",
       .i = &g_subtitles, .choices = games::Languages(), .choice_labels = games::LanguageLabels("Off")},
      games::CheatInvulnerable(&g_cheat_invulnerable),
      games::CheatAlwaysDevastating(&g_cheat_devastating),
      games::CheatInfiniteMissiles(&g_cheat_missiles),
      {.section = "cheats", .key = "slow_motion", .type = kBool, .label = "Slow motion",
       .help = "The game's own secret code: the game runs in slow motion.", .b = &g_cheat_slow},
      games::SkipLogos(&g_skip_logos),
      {.section = "graphics", .key = "skip_all_videos", .type = kBool, .label = "Skip any video",
       .help = "Every movie can be skipped with the controller, including the opening logos.",
       .b = &g_skip_all_videos},
  };
}

}  // namespace

// Every installer runs here, before the game starts.
void Init() {
  // The player's settings must be loaded by now, since later steps depend on them; this one runs
  // whatever they are.
  InitRenderer();
  // Only the starting view: HudFrame takes care of the HUD placement and field of view again on
  // each frame, which lets those two change live.
  ApplyView();
  InitPrompts();
  InitSharpText();
}

}  // namespace saldris

namespace app {

// Members must stay in the order GameInfo declares them, as designated initialisers require. The
// button labels go by position: the null at index 5 keeps "Ranged Weapon" at 6 and "Killing Move"
// at 7.
const GameInfo kGame = {
    .title = L"Saldris (PC port)",
    .name = L"Saldris",
    .stem = L"Game",
    .id = "saldris",
    .settings_file = "settings.toml",
    .version = "saldris-port 1.6.0",
    .splash = L"splash",
    .missing_files = L"The game files couldn't be found. Put the game in the assets folder: its disc image (.iso), or "
                     L"default.xbe with its folders beside it.",
    .title_id = 0x7A3C0103,
    .images = {{"default.xbe", "SaldrisPort"}},
    .settings = saldris::Settings(),
    .presets = games::GraphicsPresets(true, true),
    .button_labels = {"Speed Attack / Fire", "Knock Back", "Parry", "Fierce Attack", "Jump Back", nullptr,
                      "Ranged Weapon", "Killing Move"},
    .init = saldris::Init,
    .message = saldris::Message,
    .has_controls = true,
    .default_keys = {{9, "Tab"}, {10, ""}},
    .live_keys = {"graphics.fov", "graphics.hud_edges", "gameplay.damage_taken", "gameplay.enemy_damage",
                  "cheats.invulnerable", "cheats.always_devastating", "cheats.infinite_missiles", "cheats.slow_motion"},
    .file_opened = saldris::FileOpened,
    .required_file = saldris::RequiredFile,
    .in_menus = saldris::InMenus,
    .title_a_is_start = true,
    .title_screen = saldris::TitleScreen,
    .achievements = saldris::Achievements(),
    .activity = saldris::Activity,
    .release_sha1 = kBuildReleaseSha1,
};

}  // namespace app
