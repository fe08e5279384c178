// Olvorn's game record: its texts and files, its own settings with their presets, the labels of
// its buttons, the keys the overlay applies at once, and the hooks the game fills.
#include "app/game_info.h"
#include "common/settings.h"
#include "gpu/backend.h"
#include "olvorn/olvorn.h"

namespace olvorn {

// Holds the game's settings as plain globals and describes them, with the game's texts and hooks,
// in one constant record for the shared application. The settings table stores the address of each
// global, so a value written through the table is what the game's code reads. Init installs the
// game's features and hands the drawing choice to the renderer. The initial values here are the
// defaults before anything is written through the table.
bool g_skip_logos = false;
bool g_skip_all_videos = false;
// Holds the number of the choice, not its place in the list: 30 is the first entry, and 0, the
// last, means no limit.
int g_fps = 30;
int g_fov_percent = 100;
int g_draw_percent = 100;
// A percentage kept within 100 to 140 by its table entry; the default 115 enlarges the picture by
// 15 %.
int g_movie_zoom = 115;
bool g_safe_area = false;
bool g_hud_edges = false;
bool g_sharp_text = false;
int g_button_pictures = 0;
// Init copies this to the renderer once, so a later change has no effect through that path until
// the next start.
bool g_second_core = true;
// This and the next percentage pull in opposite directions: 50 here halves the hits on the party,
// while 50 below halves the party's hits on enemies.
int g_damage_percent = 100;
int g_enemy_damage_percent = 100;
// The factor itself, so 1 is the game's own speed and must stay the value for off.
int g_battle_speed = 1;
bool g_unlock_all = false;
bool g_invulnerable = false;
bool g_infinite_ap = false;

// Has to run after the saved settings are in the globals and before the graphics device is made;
// otherwise the second-core choice comes too late to count. The old value that exchange returns
// isn't needed.
void Init() {
  InitWidescreen();
  InitFrameRate();
  InitMovies();
  InitMovieShape();
  InitSharpText();
  InitPrompts();
  InitHud();
  // Drawing on a core of its own is decided when the device is made, from this.
  gpu::g_render_thread.exchange(g_second_core ? 1 : 0);
}

// The changed setting isn't looked at: the camera settings are applied again whichever one it was.
// A new live setting that must be passed on to something else needs its own call here.
void SettingChanged(const cfg::Desc&) { ApplyCameraSettings(); }

namespace {

using namespace cfg;

// The type decides which pointer an entry fills: b for kBool, i for kInt and kChoice. choices and
// choice_labels are matched by position, so a rate added to one list needs its label at the same
// place in the other; "0", ninth among the frame rates, pairs with "Unlocked". The globals must
// outlive the table, as it keeps only their addresses.
std::vector<Desc> Settings() {
  return {
      games::SkipLogos(&g_skip_logos),
      {.section = "graphics", .key = "skip_all_videos", .type = kBool, .label = "Skip all videos",
       .help = "Every movie ends as it starts, as if skipped with A, the opening logos included.",
       .b = &g_skip_all_videos},
      {.section = "graphics", .key = "fps", .type = kChoice, .label = "Frame rate",
       .help = "The game was made for 30 on the Xbox. Higher rates play at normal speed.", .i = &g_fps,
       .choices = {"30", "60", "90", "120", "144", "165", "180", "240", "0"},
       .choice_labels = {"30 fps", "60 fps", "90 fps", "120 fps", "144 fps", "165 fps", "180 fps", "240 fps",
                         "Unlocked"}},
      games::FieldOfView(&g_fov_percent),
      games::DrawDistance(&g_draw_percent),
      {.section = "graphics", .key = "movie_zoom", .type = kInt, .label = "Movie zoom",
       .help = "With Movie display on Fit, zooms the story movies in to cut down their black bars (100: none). The "
               "sides of the picture are cut off a little.",
       .i = &g_movie_zoom, .min = 100, .max = 140},
      games::SafeArea(&g_safe_area),
      {.section = "graphics", .key = "hud_edges", .type = kBool, .label = "HUD at the screen edges",
       .help = "With widescreen, the battle HUD keeps its shape and its pieces move out to the sides of the screen.",
       .b = &g_hud_edges},
      {.section = "graphics", .key = "sharp_text", .type = kBool, .label = "Sharper text",
       .help = "The game's letters redrawn at four times their size with crisp edges, for large screens.",
       .b = &g_sharp_text},
      {.section = "graphics", .key = "button_pictures", .type = kChoice, .label = "Button pictures",
       .help = "Which controller's buttons the game's menus and battle commands show. Auto follows the controller "
               "you play with.",
       .i = &g_button_pictures, .choices = games::ButtonPictures(), .choice_labels = games::ButtonPictureLabels()},
      {.section = "graphics", .key = "second_core", .type = kBool, .label = "Draw on a second core",
       .help = "Faster: the drawing runs on a processor core of its own, beside the game. Turn off if characters "
               "show a ghost image or the picture flickers. Takes effect at the next start.",
       .b = &g_second_core},
      {.section = "gameplay", .key = "damage_taken", .type = kInt, .label = "Damage you take",
       .help = "How hard enemies hit your party, as a share of the game's own (100). Lower is easier.",
       .i = &g_damage_percent, .min = 10, .max = 500},
      {.section = "gameplay", .key = "enemy_damage", .type = kInt, .label = "Damage enemies take",
       .help = "How hard your party's hits are on enemies, as a share of the game's own (100). Higher is easier.",
       .i = &g_enemy_damage_percent, .min = 10, .max = 500},
      {.section = "gameplay", .key = "battle_speed", .type = kChoice, .label = "Battle speed",
       .help = "Speeds the game up during battles only; exploring, menus and movies stay at normal speed. The sound "
               "is off while it's sped up.",
       .i = &g_battle_speed, .choices = {"1", "2", "3", "4"}, .choice_labels = {"Off (original)", "2x", "3x", "4x"}},
      {.section = "gameplay", .key = "unlock_all", .type = kBool, .label = "Unlock Nightfold Mode",
       .help = "Nightfold Mode can be started from any save. Your saved progress isn't changed: turning it off again "
               "shows only what you've earned.",
       .b = &g_unlock_all},
      {.section = "cheats", .key = "invulnerable", .type = kBool, .label = "Invulnerable",
       .help = "Enemies can't hurt your party.", .b = &g_invulnerable},
      {.section = "cheats", .key = "infinite_ap", .type = kBool, .label = "Infinite AP",
       .help = "Your party's skills and magic cost no AP.", .b = &g_infinite_ap},
  };
}

}  // namespace
}  // namespace olvorn

namespace app {

// Settings() and Achievements() are called while this record is built, before Init can run, so
// neither may depend on anything Init sets up. The hooks without parentheses are only stored here,
// to be called later. live_keys joins section and key with a dot, as in gameplay.battle_speed, so
// renaming a setting in the table means renaming it here too. Designated initialisers must keep
// the order in which the struct declares its members.
const GameInfo kGame = {
    .title = L"Olvorn (PC port)",
    .name = L"Olvorn Xbox",
    .stem = L"OlvornPort",
    .id = "olvornx",
    .settings_file = "settings.toml",
    .version = "olvornx-port 0.1.0",
    .splash = L"splash",
    .missing_files = L"The game files couldn't be found. Put the game in the assets folder: its disc image (.iso), or "
                     L"Default.xbe with its folders beside it.",
    .title_id = 0x7A3C0101,
    .images = {{"default.xbe", "OlvornPort"}},
    .settings = olvorn::Settings(),
    .presets = games::GraphicsPresets(false, true),
    .button_labels = {"Select", "Back", "", "", "", "", "", ""},
    .init = olvorn::Init,
    .loaded = olvorn::Loaded,
    .has_controls = true,
    .live_keys = {"graphics.fov", "graphics.draw_distance", "gameplay.battle_speed"},
    .setting_changed = olvorn::SettingChanged,
    .file_opened = olvorn::FileOpened,
    .file_read = olvorn::FileRead,
    .in_menus = olvorn::InMenus,
    .achievements = olvorn::Achievements(),
    .activity = olvorn::Activity,
    .vulkan_preset = "Vulkan (experimental)",
    .release_sha1 = kBuildReleaseSha1,
};

}  // namespace app
