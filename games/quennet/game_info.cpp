// Quennet's game record: its texts and files, its own settings with their presets, the labels of
// its buttons, the keys the overlay applies at once, and the hooks the game fills.
#include "app/game_info.h"
#include "common/settings.h"
#include "quennet/quennet.h"

namespace quennet {

// Fills the one record through which the shared application knows this game. The variables hold
// the settings' values, starting at their defaults; Settings() ties them to sections and keys, and
// kGame gathers those rows with the presets, texts and hook functions. The rows keep addresses
// rather than values, so the port's other code can read a setting straight from its variable, and
// SettingChanged is the hook for whatever must happen beyond that.
bool g_skip_logos = false;
bool g_skip_all_videos = false;
// Frames a second; 30 is the console's own rate, and g_unlocked stands for any other value.
int g_fps = 30;
// Percent of the game's own field of view; 100 leaves it as it is. Its key is in live_keys, so it
// can change while the game runs.
int g_fov_percent = 100;
int g_draw_percent = 100;
bool g_hud_edges = false;
bool g_sharp_text = false;
bool g_safe_area = false;
// An index into games::ButtonPictures(), whose order must fit the meanings 0 to 4 listed in
// quennet.h.
int g_button_pictures = 0;
// The only switch here that starts on, so co-op works without touching the settings.
bool g_second_controller = true;
// Percent of the difficulty's own damage, with 10 to 500 as the range in its row: 50 is half as
// hard, 200 twice.
int g_damage_percent = 100;
int g_enemy_damage_percent = 100;
bool g_unlock_all = false;
bool g_all_heroes = false;
bool g_selvane = false;
// An index into games::Languages(), 0 being off; the label list has to run in the same order.
int g_subtitles = 0;
// All four cheats are in live_keys, so they can be switched during play.
bool g_cheat_invulnerable = false;
bool g_cheat_devastating = false;
bool g_cheat_missiles = false;
bool g_cheat_perfect = false;

namespace {

using namespace cfg;

// The type decides which pointer a row fills: kBool rows give .b, kInt and kChoice rows give .i,
// and the variable must be of that kind. Rows from the games:: functions are handed only the
// variable's address and get their section, key and text there. A new setting needs its variable
// above, the extern in quennet.h and a row here.
std::vector<Desc> Settings() {
  // kInt rows give .min and .max; kChoice rows give choices and labels as two lists matched by
  // position, so both must be equally long and in one order.
  return {
      {.section = "graphics", .key = "skip_logos", .type = kBool, .label = "Skip opening logos",
       .help = "Go straight to the title screen at startup. (The very first start, without a saved game, opens with "
               "the Tarrow Keep film, whose first seconds are the logos: Skip any video lets you skip it.)",
       .b = &g_skip_logos},
      {.section = "graphics", .key = "skip_all_videos", .type = kBool, .label = "Skip any video",
       .help = "On the console the opening logos can't be skipped and each story movie only after you have seen it "
               "once. This lets a button press skip any of them.",
       .b = &g_skip_all_videos},
      games::FrameRate(&g_fps),
      games::FieldOfView(&g_fov_percent),
      games::DrawDistance(&g_draw_percent),
      {.section = "graphics", .key = "hud_edges", .type = kBool, .label = "HUD at the screen edges",
       .help = "With widescreen on, the HUD keeps its shape and the health bar and counters sit at the edges of the "
               "wide picture. Off, the HUD is stretched to fill it, as on PC.",
       .b = &g_hud_edges},
      {.section = "graphics", .key = "sharp_text", .type = kBool, .label = "Sharper text and menus",
       .help = "Text drawn from the PC version's larger fonts, and the title and main menu pictures from its larger "
               "copies, so they stay sharp at high resolutions. Needs the PC version's Data folder beside "
               "QuennetFix.ini.",
       .b = &g_sharp_text},
      games::SafeArea(&g_safe_area),
      {.section = "graphics", .key = "button_pictures", .type = kChoice, .label = "Button pictures",
       .help = "Which controller's buttons the game's hints show. Auto follows the controller you play with.",
       .i = &g_button_pictures, .choices = games::ButtonPictures(), .choice_labels = games::ButtonPictureLabels()},
      {.section = "input", .key = "second_controller", .type = kBool, .label = "Second controller",
       .help = "A second controller plays as player 2 in co-op. Off: only the first controller is read, so a second "
               "one (or a program that adds a pretend one) can't take over player 2.",
       .b = &g_second_controller},
      {.section = "gameplay", .key = "damage_taken", .type = kInt, .label = "Damage you take",
       .help = "How hard enemies hit you, as a share of the chosen difficulty's own (100). Lower is easier.",
       .i = &g_damage_percent, .min = 10, .max = 500},
      {.section = "gameplay", .key = "enemy_damage", .type = kInt, .label = "Damage enemies take",
       .help = "How hard your hits are on enemies, as a share of the chosen difficulty's own (100). Fights between "
               "other characters, such as your allies and their enemies, stay as they are. Higher is easier.",
       .i = &g_enemy_damage_percent, .min = 10, .max = 500},
      {.section = "gameplay", .key = "unlock_all", .type = kBool, .label = "Unlock all levels and characters",
       .help = "Every level, the secret one included, and every character can be chosen from the start, as in the "
               "game's developer builds. Your saved progress isn't changed: turning it off again shows only what "
               "you've earned.",
       .b = &g_unlock_all},
      {.section = "gameplay", .key = "all_heroes", .type = kBool, .label = "All heroes in completed levels",
       .help = "In a level you've already completed, the character select offers every hero, as the game does once "
               "it's beaten. A level not completed yet keeps the game's choice, and Tarrow Keep stays Orrick's.",
       .b = &g_all_heroes},
      {.section = "gameplay", .key = "selvane", .type = kBool, .label = "Selvane instead of Dathen",
       .help = "Selvane takes Dathen's place: her figure and name on the character select, her face on the HUD, and "
               "her in every level he can play, with his moves, combos, bow and upgrades. Made from her own model "
               "when the game starts (a few seconds more). She has no voice of her own, so she fights quietly.",
       .b = &g_selvane},
      {.section = "language", .key = "subtitles", .type = kChoice, .label = "Translation subtitles",
       .help = "The game's menus, prompts and spoken lines translated at the bottom of the screen, in place of the "
               "game's English subtitles. The game's own text stays as it is.",
       .i = &g_subtitles, .choices = games::Languages(), .choice_labels = games::LanguageLabels("Off")},
      games::CheatInvulnerable(&g_cheat_invulnerable),
      games::CheatAlwaysDevastating(&g_cheat_devastating),
      games::CheatInfiniteMissiles(&g_cheat_missiles),
      {.section = "cheats", .key = "perfect_mode", .type = kBool, .label = "Perfect mode",
       .help = "The game's own secret code: its Perfect Mode.", .b = &g_cheat_perfect},
  };
}

}  // namespace
}  // namespace quennet

namespace app {

// Settings() runs while this object is set up at program start, which works because the rows need
// only the addresses of the variables. The designated initialisers must follow the order in which
// GameInfo declares its members. Each live_keys entry is a row's section and key joined by a dot,
// such as gameplay.enemy_damage, so renaming a key means changing it here too.
const GameInfo kGame = {
    .title = L"Quennet (PC port)",
    .name = L"Quennet Xbox",
    .stem = L"QuennetPort",
    .id = "quennetx",
    .settings_file = "settings.toml",
    .version = "quennetx-port 1.6.0",
    .splash = L"splash",
    .missing_files = L"The game files couldn't be found. Put the game in the assets folder: its disc image (.iso), or "
                     L"default.xbe with its folders beside it.",
    .title_id = 0x7A3C0104,
    .images = {{"default.xbe", "QuennetPort"}},
    .settings = quennet::Settings(),
    .presets = games::GraphicsPresets(true, false),
    .button_labels = {"Speed Attack", "Physical Attack", "Parry", "Fierce Attack", "Action", "Jump Back",
                      "Ranged Attack", "Killing Move"},
    .load_table = quennet::LoadTable,
    .init = quennet::Init,
    .loaded = quennet::Loaded,
    .message = quennet::Message,
    .pad = quennet::Pad,
    .has_controls = true,
    .live_keys = {"graphics.fov", "graphics.draw_distance", "graphics.hud_edges", "gameplay.damage_taken",
                  "gameplay.enemy_damage", "cheats.invulnerable", "cheats.always_devastating",
                  "cheats.infinite_missiles", "cheats.perfect_mode"},
    .setting_changed = quennet::SettingChanged,
    .file_opened = quennet::FileOpened,
    .in_menus = quennet::InMenus,
    .menu_a_is_start = true,
    .achievements = quennet::Achievements(),
    .activity = quennet::Activity,
    .activity_state = quennet::ActivityState,
    .release_sha1 = kBuildReleaseSha1,
};

}  // namespace app
