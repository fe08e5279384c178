// The launcher's home page: the row of game cards, the line about the chosen game, Play and
// Settings, the add buttons, the bottom row (box art, music, journey, exit, release notes), the
// hints, the fourth game's edition question, the menu music request and the update banner.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "fix/pages.h"
#include "fix/pc_folder.h"
#include "front/front.h"
#include "front/front_rules.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ports/launcher_values.h"
#include "shell/identify.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/effects.h"
#include "ui/fonts.h"
#include "ui/translations.h"
#include "ui/widgets.h"
#include "update/update.h"

// When the line about the chosen game began to fade in, on ImGui's clock. The initial -1 lies far
// enough back that the line is fully visible on the first frame.
double FrontFadeInStart = -1;

namespace {

// The row's sliding position, counted in places of the shown list rather than tile numbers. A
// negative value means not placed yet: the next frame puts it straight on the chosen card instead
// of sliding there.
float g_position = -1;
// The button the pad's press goes to: 0 for Play, 1 for Settings.
int g_padFocus = 0;
// -1 until the stored setting has been read, then 0 for off and 1 for on.
int g_musicSwitch = -1;
bool g_rememberChoice = false;
bool g_started = false;
bool g_notesRead = false;
std::vector<std::string> g_notes;

ImU32 U32(const ImVec4& c) { return ImGui::ColorConvertFloat4ToU32(c); }

bool GamepadNav() { return (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableGamepad) != 0; }

// With both flags ImGui ignores the name, so this is true for a popup of whatever name at whatever
// level.
bool AnyPopupOpen() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

// The tiles with games in ascending order, or all four when none has games. The result is
// therefore never empty, and DrawFrontScreen relies on that when it takes `shown[0]` and divides
// by the count.
std::vector<int> ShownTiles(const LauncherState& state) {
  std::vector<int> shown;
  for (int t = 0; t < 4; ++t) {
    if (TileHasGames(state, t)) shown.push_back(t);
  }
  if (shown.empty()) shown = {0, 1, 2, 3};
  return shown;
}

int IndexIn(const std::vector<int>& list, int tile) {
  auto it = std::find(list.begin(), list.end(), tile);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void ReadReleaseNotes() {
  // Set before the file is opened, so a missing file isn't tried again on every frame the window
  // is open.
  g_notesRead = true;
  g_notes.clear();
  std::FILE* f = std::fopen((LauncherFolder() + "\\WHATS-NEW.txt").c_str(), "rb");
  if (!f) return;
  char buffer[2048];
  bool afterBreak = false;
  size_t kept = 0;
  while (std::fgets(buffer, sizeof(buffer), f)) {
    // The file is opened in binary mode, so a Windows line end arrives as CR and LF;
    // AddReleaseNotesLine expects both to be gone.
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    AddReleaseNotesLine(g_notes, line, afterBreak, kept);
    // Past the limit AddReleaseNotesLine drops whatever it gets, so reading on would be wasted
    // work.
    if (kept >= kReleaseNotesMaxBytes) break;
  }
  std::fclose(f);
}

uint64_t ValueNumber(const char* section, const std::string& key) {
  // A missing value reads as "0", and text without leading digits also converts to 0, which
  // PlayText takes as nothing played or never played.
  return std::strtoull(ReadLauncherValue(section, key.c_str(), "0").c_str(), nullptr, 10);
}

// Builds the line from the edition and the play text. The fourth game's two editions have separate
// records but share one card: their seconds are added and the later last-played time counts. 1800
// s on one and 5400 s on the other give 7200 s, shown as "2 h 0 min played".
std::string InformationLine(const LauncherState& state, int tile) {
  if (!TileHasGames(state, tile)) return "Not added yet";
  std::string text = "Xbox";
  std::vector<std::string> keys = {kTileTags[tile]};
  if (tile == 2) {
    keys = {"quennet-xbox", "quennet-pc"};
    const bool pc = TileGameOfKind(state, 2, kKindQuennetPc) >= 0, xbox = TileGameOfKind(state, 2, kKindQuennetXbox) >= 0;
    if (pc && xbox) {
      // A remembered choice is only named when both editions are there; with just one there is
      // nothing to choose.
      const std::string choice = ReadLauncherValue("Front", "Quennet", "");
      text = choice == "pc"     ? "PC and Xbox  \xC2\xB7  plays the PC version"
             : choice == "xbox" ? "PC and Xbox  \xC2\xB7  plays the Xbox version"
                                : "PC and Xbox";
    } else {
      text = pc ? "PC" : "Xbox";
    }
  }
  text = Translate(text.c_str());
  uint64_t seconds = 0;
  int64_t last = 0;
  for (const std::string& k : keys) {
    seconds += ValueNumber("PlayTime", k);
    last = std::max<int64_t>(last, static_cast<int64_t>(ValueNumber("LastPlayed", k)));
  }
  const std::string played = PlayText(seconds, last, static_cast<int64_t>(std::time(nullptr)), Translate);
  if (!played.empty()) text += "  \xC2\xB7  " + played;
  return text;
}

// Used for choices made with keys, pad or wheel. It restarts the fade of the information line and
// returns the pad's focus to Play, so that a press after moving doesn't open Settings by surprise.
void ChooseTile(int tile) {
  FrontTile = tile;
  FrontFadeInStart = ImGui::GetTime();
  g_padFocus = 0;
}

bool MusicAvailable(const LauncherState& state) {
  for (const GameEntry& g : state.games) {
    if (g.kind == kKindSaldrisXbox || g.kind == kKindBelmarkXbox || g.kind == kKindOlvornXbox) return true;
  }
  return false;
}

// Runs on every frame, so the request follows the chosen tile without an event of its own. A tile
// without a matching Xbox entry, the fourth game's included, requests 0 with an empty location.
void RequestTileMusic(const LauncherState& state) {
  const int tile = FrontTile;
  if (tile == 1 && TileGameOfKind(state, 1, kKindSaldrisXbox) >= 0) {
    RequestMusic(1, TileGameLocations(state, 1, kKindSaldrisXbox));
  } else if (tile == 0 && TileGameOfKind(state, 0, kKindBelmarkXbox) >= 0) {
    RequestMusic(2, TileGameLocations(state, 0, kKindBelmarkXbox));
  } else if (tile == 3 && TileGameOfKind(state, 3, kKindOlvornXbox) >= 0) {
    RequestMusic(4, TileGameLocations(state, 3, kKindOlvornXbox));
  } else {
    RequestMusic(0, std::string());
  }
}

void SwitchMusic() {
  // Writes the new state to the stored settings as well as applying it, so the next start reads
  // the same value back.
  g_musicSwitch = g_musicSwitch == 1 ? 0 : 1;
  WriteLauncherValue("Front", "Music", g_musicSwitch ? "1" : "0");
  SetMusicEnabled(g_musicSwitch == 1);
}

void OpenJourney(LauncherState& state) {
  state.showFront = false;
  state.journeyOpen = true;
}

void DrawReleaseNotes(float s) {
  ImGui::SetNextWindowSize(ImVec2(640 * s, 520 * s), ImGuiCond_Appearing);
  // The whole string, including the part after "##", forms the popup's ID and must equal the one
  // given to OpenPopup. When this returns false, EndPopup must not be called.
  if (!ImGui::BeginPopupModal("What's new##wnp", nullptr, ImGuiWindowFlags_NoSavedSettings)) return;
  if (!g_notesRead) ReadReleaseNotes();
  // A negative height means all the room except that much, which keeps a strip free below the
  // scrolling text for the Close button.
  ImGui::BeginChild("wntext", ImVec2(0, -48 * s));
  if (g_notes.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
    ImGui::TextWrapped("The release notes aren't in this Lanthorn folder (WHATS-NEW.txt).");
    ImGui::PopStyleColor();
  }
  for (const std::string& line : g_notes) {
    const char* text = line.c_str();
    bool gold = false;
    // Each test includes the space after the marks, so "## " cannot match "# " and the order of
    // the tests doesn't matter.
    if (line.compare(0, 4, "### ") == 0) {
      text += 4;
      gold = true;
    } else if (line.compare(0, 2, "# ") == 0) {
      ImGui::Dummy(ImVec2(0, 6 * s));
      text += 2;
      gold = true;
    } else if (line.compare(0, 3, "## ") == 0) {
      text += 3;
      gold = true;
    }
    if (gold) ImGui::PushStyleColor(ImGuiCol_Text, ThemeBrightAccent);
    // The file's own words: shown as they are.
    ImGui::PushTextWrapPos(0);
    // Unformatted output, so a percent sign in the notes isn't read as a placeholder.
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    if (gold) ImGui::PopStyleColor();
  }
  ImGui::EndChild();
  if (StyledSmallButton("Close##wnc", 110 * s, 36 * s) || BackPressed()) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void DrawEditionQuestion(LauncherState& state, float s) {
  // VersionQuestion drives the popup: 0 asks for playing, 1 for settings, -1 for nothing. While it
  // is 0 or 1 a closed popup is opened again on the next frame, so each way out below must also
  // set it to -1.
  if ((VersionQuestion == 0 || VersionQuestion == 1) && !ImGui::IsPopupOpen("##quennetver")) {
    ImGui::OpenPopup("##quennetver");
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // A height of 0 lets ImGui fit the window to its contents, which vary with the length of the
  // translated texts.
  ImGui::SetNextWindowSize(ImVec2(470 * s, 0));
  if (!ImGui::BeginPopupModal("##quennetver", nullptr,
                              ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoSavedSettings))
    return;
  // Copied because the answer resets VersionQuestion before the code decides between playing and
  // settings.
  const int question = VersionQuestion;
  PushInterfaceFont(LargeHeadingFont);
  ImGui::TextColored(ThemeBrightAccent, "QUENNET");
  ImGui::PopFont();
  ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
  ImGui::TextWrapped("%s", question == 1 ? Translate("Settings for which version?")
                                         : Translate("Which version would you like to play?"));
  ImGui::PopStyleColor();
  ImGui::Spacing();
  // Two equal columns with a gap of 12 units. `x` and `y` remember the top left corner, from which
  // the second column is placed level with the first.
  const float bw = (ImGui::GetContentRegionAvail().x - 12 * s) / 2;
  const float x = ImGui::GetCursorPosX();
  const float y = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  const bool pc = StyledButton("PC##rv", bw, 46 * s, LargeHeadingFont, true);
  // Without its own wrap position the text would run on to the window's edge, under the other
  // column.
  ImGui::PushTextWrapPos(x + bw);
  ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
  ImGui::TextWrapped("%s", Translate("The original PC game, with Quennet Fix."));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::SameLine(x + bw + 12 * s);
  ImGui::SetCursorPosY(y);
  ImGui::BeginGroup();
  const bool xbox = StyledButton("XBOX##rv", bw, 46 * s, LargeHeadingFont, true);
  ImGui::PushTextWrapPos(x + 2 * bw + 12 * s);
  ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
  ImGui::TextWrapped("%s", Translate("The Xbox version: co-op, Selvane, FSR and DLSS."));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  ImGui::Spacing();
  ImGui::Checkbox(Translate("Remember my choice"), &g_rememberChoice);
  // The cursor plus the remaining width is the right edge of the contents, so Cancel ends flush
  // with it.
  ImGui::SameLine(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 90 * s);
  const bool cancel = StyledSmallButton("Cancel", 90 * s, 0) || BackPressed();
  if (xbox || pc) {
    const GameKind kind = xbox ? kKindQuennetXbox : kKindQuennetPc;
    if (g_rememberChoice) WriteLauncherValue("Front", "Quennet", xbox ? "xbox" : "pc");
    VersionQuestion = -1;
    ImGui::CloseCurrentPopup();
    // The popup is ended before the game starts or the page changes, so neither happens inside its
    // window. This path returns early and needs its own EndPopup.
    ImGui::EndPopup();
    const int entry = TileGameOfKind(state, 2, kind);
    if (question == 0) {
      PlayGameEntry(state, entry);
    } else if (entry >= 0) {
      state.selected = entry;
      // The entry is selected first, because the transition leads to the settings of the selected
      // game.
      StartTransition(1);
    }
    return;
  }
  if (cancel) {
    VersionQuestion = -1;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void DrawHints(const LauncherState& state, ImDrawList* dl, float x0, float y0, float W, float H, float s) {
  const double age = ImGui::GetTime() - state.statusTime;
  std::string upper, lower;
  ImU32 colour = U32(ThemeDimText);
  // A status message replaces both hint lines while it is fresh: 30 seconds for an error, 6 for
  // anything else. After that the hints return by themselves; the text isn't cleared here.
  if (!state.statusText.empty() && age < (state.statusIsError ? 30.0 : 6.0)) {
    lower = state.statusText;
    colour = U32(state.statusIsError ? StatusRed : ThemeText);
  } else if (state.padCount > 0 && GamepadNav()) {
    // The button names follow the connected pad's style, so the same action reads Cross, B or A.
    const int style = ButtonNameStyle(state);
    upper = Translate(FullscreenChordText(style));
    lower = Translate(style == 2   ? "\xE2\x97\x80 \xE2\x96\xB6  choose  \xC2\xB7  L1 / R1: Play or Settings  \xC2\xB7  "
                                     "Cross: press  \xC2\xB7  Triangle: box art"
                      : style == 3 ? "\xE2\x97\x80 \xE2\x96\xB6  choose  \xC2\xB7  L / R: Play or Settings  \xC2\xB7  B: "
                                     "press  \xC2\xB7  X: box art"
                                   : "\xE2\x97\x80 \xE2\x96\xB6  choose  \xC2\xB7  LB / RB: Play or Settings  \xC2\xB7  "
                                     "A: press  \xC2\xB7  Y: box art");
  } else {
    upper = Translate("F11: fullscreen");
    lower = Translate("\xE2\x86\x90 \xE2\x86\x92  choose  \xC2\xB7  Enter: play");
  }
  ImFont* font = SmallFont;
  const float size = font->LegacySize * ImGui::GetStyle().FontScaleMain;
  auto line = [&](const std::string& text, float y) {
    if (text.empty()) return;
    const float w = font->CalcTextSizeA(size, FLT_MAX, 0, text.c_str()).x;
    // The bottom row of buttons ends at 690 units, so text starts at 700 at the earliest and stops
    // 24 short of the right edge. At scale 1 a window 1280 wide leaves 556.
    const float room = W - 24 * s - 700 * s;
    // With no room left the text is drawn on one line from its leftmost place, since a wrap width
    // of 0 or less would not wrap usefully.
    if (w <= room || room <= 0) {
      dl->AddText(font, size, ImVec2(std::max(x0 + W - 24 * s - w, x0 + 700 * s), y), colour, text.c_str());
      return;
    }
    // A message longer than the room beside the bottom row wraps upwards, its last line in place.
    const float h = font->CalcTextSizeA(size, FLT_MAX, room, text.c_str()).y;
    // Moves the block up by all but one line: text three lines high starts two lines above `y`.
    dl->AddText(font, size, ImVec2(x0 + 700 * s, y + size - h), colour, text.c_str(), nullptr, room);
  };
  line(upper, y0 + H - 52 * s - 22 * s);
  line(lower, y0 + H - 52 * s);
}

}  // namespace

// Draws one frame and handles its input. Input and the slide come before the cards, so the frame
// already shows the new choice. Buttons, keys and pad only set flags such as `play` and `journey`;
// these are acted on near the end, once the page has been drawn from one consistent state.
void DrawFrontScreen(LauncherState& state, float W, float H, SDL_Renderer* renderer) {
  const float s = InterfaceScale;
  const ImVec2 origin = ImGui::GetWindowPos();
  const float x0 = origin.x, y0 = origin.y;
  const double now = ImGui::GetTime();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImGuiIO& io = ImGui::GetIO();

  // 1. The first frame: the tile played last, else the first with games, else the fourth game's.
  if (!g_started) {
    g_started = true;
    const std::string last = ReadLauncherValue("Front", "Last", "");
    int chosen = -1;
    for (int t = 0; t < 4; ++t) {
      if (last == kTileTags[t] && TileHasGames(state, t)) chosen = t;
    }
    for (int t = 0; t < 4 && chosen < 0; ++t) {
      if (TileHasGames(state, t)) chosen = t;
    }
    if (chosen < 0) chosen = 2;
    // The environment variable overrides the stored choice. The value is reduced to 0 to 3, so 6
    // gives 2, and a negative remainder also gives 2. If that tile isn't among the shown ones,
    // step 8 moves on to the first.
    if (const char* sel = std::getenv("LANTHORN_FRONT_SEL")) {
      const int r = std::atoi(sel) % 4;
      chosen = r < 0 ? 2 : r;
    }
    FrontTile = chosen;
    g_position = -1;
  }
  // 2. Pictures.
  if (!CoversLoaded()) LoadCovers(renderer);
  {
    std::string message;
    bool failed = false;
    // The covers are loaded again whether or not `failed` is set, so pictures that did arrive show
    // up at once.
    if (CollectBoxArtDownload(message, failed)) {
      LoadCovers(renderer);
      SetStatusMessage(state, message, failed);
    }
  }
  StartGameArtLoader(state, renderer);
  // 3, 4. Music.
  if (g_musicSwitch < 0) {
    // Only a stored "0" turns the music off; without a stored value it is on.
    g_musicSwitch = ReadLauncherValue("Front", "Music", "") == "0" ? 0 : 1;
    SetMusicEnabled(g_musicSwitch == 1);
  }
  RequestTileMusic(state);

  // 5. The screen reads its keys itself; its widgets stay out of keyboard and pad navigation.
  const bool blocked = AnyPopupOpen() || TransitionRecord.start >= 0;
  const bool padNav = GamepadNav();
  // The flag keeps this true while a button is held down, when ImGui would otherwise report the
  // window as not hovered.
  const bool mouseOver = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                         ImGui::IsMousePosValid();
  // Otherwise an arrow key would move ImGui's focus between the buttons as well as the cards. It
  // is popped before the popups are drawn, so they can still be navigated.
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);

  // 6. The title and the journey title.
  {
    ImFont* f = TitleFont;
    const float size = f->LegacySize * 0.5f * ImGui::GetStyle().FontScaleMain;
    const ImVec2 at(x0 + 28 * s, y0 + 16 * s);
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        // Eight dark copies shifted around the centre make an outline; the gold text then covers
        // the middle.
        if (dx || dy) dl->AddText(f, size, ImVec2(at.x + 1.5f * dx, at.y + 1.5f * dy), IM_COL32(0, 0, 0, 110), "Lanthorn");
      }
    }
    dl->AddText(f, size, at, U32(ThemeBrightAccent), "Lanthorn");
    const std::string title = ReadLauncherValue("Journey", "Title", "");
    if (!title.empty()) {
      dl->AddText(BodyFont, BodyFont->LegacySize * ImGui::GetStyle().FontScaleMain,
                  ImVec2(x0 + 30 * s, y0 + 16 * s + size + 2 * s), U32(ThemeDimText), Translate(title.c_str()));
    }
  }

  // 7. Direction.
  int direction = 0;
  if (!blocked) {
    if (ImGui::IsKeyPressed(ImGuiKey_LeftArrow, true)) direction = -1;
    if (ImGui::IsKeyPressed(ImGuiKey_RightArrow, true)) direction = 1;
    // The pad is only asked when no arrow key was pressed, so both together still move one card.
    // The wheel comes last and overrides either; turning it up goes to the previous card.
    if (padNav && direction == 0) {
      if (ImGui::IsKeyPressed(ImGuiKey_GamepadDpadLeft, true) || ImGui::IsKeyPressed(ImGuiKey_GamepadLStickLeft, true))
        direction = -1;
      if (ImGui::IsKeyPressed(ImGuiKey_GamepadDpadRight, true) ||
          ImGui::IsKeyPressed(ImGuiKey_GamepadLStickRight, true))
        direction = 1;
    }
    if (mouseOver && io.MouseWheel != 0) direction = io.MouseWheel > 0 ? -1 : 1;
  }
  // 8. The choice stays among the shown tiles.
  const std::vector<int> shown = ShownTiles(state);
  const int n = static_cast<int>(shown.size());
  // The chosen game may have been removed, or the list may have shrunk from all four tiles to
  // those with games.
  if (IndexIn(shown, FrontTile) < 0) {
    FrontTile = shown[0];
    g_position = 0;
    FrontFadeInStart = now;
  }
  // A list that became shorter can leave the position past its end: 3 is no place among two cards.
  // It is then set directly, without a slide.
  if (g_position < 0 || g_position >= static_cast<float>(n)) g_position = static_cast<float>(IndexIn(shown, FrontTile));
  // Adding `n` keeps the left side of the remainder from going negative: from place 0 of four to
  // the left is (0 - 1 + 4) % 4 = 3.
  if (direction != 0) ChooseTile(shown[static_cast<size_t>((IndexIn(shown, FrontTile) + direction + n) % n)]);
  // 9. The row slides towards the choice.
  {
    const float chosen = static_cast<float>(IndexIn(shown, FrontTile));
    const float d = WrapCarouselOffset(chosen, g_position, n);
    if (std::fabs(d) >= 0.001f) {
      // Covers a share of the remaining way on each frame, so the row slows down as it arrives. At
      // 60 frames a second that is 0.15 of the distance; the cap at 1 stops a long frame from
      // overshooting.
      g_position += d * std::min(1.0f, 9 * io.DeltaTime);
    } else {
      g_position = chosen;
    }
    // Brings the position back into 0 up to `n`. Going left from 0 may give -0.15, which becomes
    // 3.85 of four; left negative, it would count as not placed on the next frame and the slide
    // would jump.
    g_position = std::fmod(g_position, static_cast<float>(n));
    if (g_position < 0) g_position += static_cast<float>(n);
  }
  // 10, 11. The cards, the farthest first.
  const float T = std::min(0.58f * W, H - 242 * s);
  const float cy = y0 + 60 * s + T / 2, cx = x0 + W / 2;
  const float D = std::min(0.31f * W, 0.92f * T);
  std::vector<std::pair<int, float>> order;
  for (int i = 0; i < n; ++i) order.emplace_back(shown[static_cast<size_t>(i)], WrapCarouselOffset(static_cast<float>(i), g_position, n));
  // Later cards are painted over earlier ones, so the nearest must come last. The stable sort
  // keeps cards at equal distance in list order.
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return std::fabs(a.second) > std::fabs(b.second); });
  const ImVec2 mouse = io.MousePos;
  auto inside = [&](int tile) {
    const float* r = FrontTileRects[tile];
    return mouse.x >= r[0] && mouse.x <= r[2] && mouse.y >= r[1] && mouse.y <= r[3];
  };
  for (const auto& [tile, a] : order) {
    // The rectangle tested here is still the one stored before this card is drawn; the new one is
    // copied afterwards. Only a card within half a place of the centre can be highlighted.
    const bool hovered = !blocked && std::fabs(a) < 0.5f && mouseOver && inside(tile);
    float rect[4];
    DrawGameTile(rect, dl, state, tile, a, cx + CardCentreOffset(a, D), cy, T, hovered);
    std::copy(rect, rect + 4, FrontTileRects[tile]);
  }
  for (int t = 0; t < 4; ++t) {
    // Clears the rectangles of tiles that aren't shown, so no old position remains in them.
    if (IndexIn(shown, t) < 0) std::fill(FrontTileRects[t], FrontTileRects[t] + 4, 0.0f);
  }
  // 12. Clicks on the cards, the top one first.
  bool play = false, settings = false;
  if (!blocked && mouseOver && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    // The drawing order backwards, so where cards overlap the visible one takes the click. The
    // chosen card plays, another one is only chosen, and the break keeps the click from reaching
    // the cards beneath.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (!inside(it->first)) continue;
      if (it->first == FrontTile) {
        play = true;
      } else {
        FrontTile = it->first;
        FrontFadeInStart = now;
      }
      break;
    }
  }
  // 13. The line about the chosen game.
  const int tile = FrontTile;
  const bool hasGames = TileHasGames(state, tile);
  float y = y0 + 60 * s + T + 18 * s;
  {
    // The fade lasts a quarter of a second: 0.1 s after the choice it stands at 0.4.
    const float fade = static_cast<float>(std::clamp(4 * (now - FrontFadeInStart), 0.0, 1.0));
    const std::string line = InformationLine(state, tile);
    // The drawing returns the height to continue from, so a line that wraps pushes the buttons
    // down.
    y = DrawCentredWrappedText(dl, SmallFont, ScaledColour(168, 152, 124, 1, fade), 18 * s, cx, y, W, line.c_str());
  }
  y += 30 * s;
  // 14. The fourth game's remembered edition can be asked again.
  if (tile == 2 && TileGameOfKind(state, 2, kKindQuennetPc) >= 0 && TileGameOfKind(state, 2, kKindQuennetXbox) >= 0 &&
      !ReadLauncherValue("Front", "Quennet", "").empty()) {
    const char* ask = Translate("Ask which version");
    const ImVec2 size = ImGui::CalcTextSize(ask);
    ImGui::SetCursorScreenPos(ImVec2(cx - size.x / 2, y - 10 * s));
    ImGui::PushStyleColor(ImGuiCol_Text, ThemeDimText);
    // An empty value counts as no choice, which also makes this text disappear on the next frame.
    if (ImGui::Selectable(ask, false, 0, size)) WriteLauncherValue("Front", "Quennet", "");
    ImGui::PopStyleColor();
    y += 14 * s;
  }
  const char* dropHint = "Add a game: drag its folder or disc image onto this window";
  if (!hasGames) {
    // 15. Ways to add the game.
    const float total = 190 * s + 12 * s + 210 * s + (tile == 2 ? 12 * s + 170 * s : 0);
    float bx = cx - total / 2;
    ImGui::SetCursorScreenPos(ImVec2(bx, y));
    // The button is tested first so that it is drawn even while blocked; only the dialog is held
    // back.
    if (StyledSmallButton("Add a game folder...", 190 * s, 40 * s) && !blocked) {
      std::string path;
      if (PickFolderDialog(path, L"Choose the game's folder (an extracted Xbox game, or the PC game with quennet.exe)"))
        AddGameFromPath(state, path);
    }
    bx += 202 * s;
    ImGui::SetCursorScreenPos(ImVec2(bx, y));
    if (StyledSmallButton("Add an Xbox disc image...", 210 * s, 40 * s) && !blocked) {
      std::string path;
      if (PickDiscImageDialog(path)) AddGameFromPath(state, path);
    }
    if (tile == 2) {
      bx += 222 * s;
      ImGui::SetCursorScreenPos(ImVec2(bx, y));
      if (StyledSmallButton("Set up the PC game", 170 * s, 40 * s) && !blocked) {
        state.selected = -1;
        state.showFront = false;
      }
    }
    // The hint is left out where it would run into the bottom row in a low window.
    if (y + 58 * s + 15 * s < y0 + H - 58 * s)
      DrawCentredWrappedText(dl, SmallFont, U32(ThemeDimText), 15 * s, cx, y + 58 * s, W - 80 * s, dropHint);
  } else {
    // 16. Play and Settings.
    const float pw = 170 * s, ph = 54 * s, sw = 120 * s, sh = 40 * s;
    const float left = cx - (pw + 14 * s + sw) / 2;
    ImGui::SetCursorScreenPos(ImVec2(left, y));
    if (StyledButton("PLAY", pw, ph, LargeHeadingFont, true)) play = true;
    // ImGui reports the rectangle of the last item only, so it has to be fetched before Settings
    // is drawn.
    const ImVec2 playMin = ImGui::GetItemRectMin(), playMax = ImGui::GetItemRectMax();
    ImGui::SetCursorScreenPos(ImVec2(left + pw + 14 * s, y + (ph - sh) / 2));
    if (StyledSmallButton("Settings", sw, sh)) settings = true;
    const ImVec2 setMin = ImGui::GetItemRectMin(), setMax = ImGui::GetItemRectMax();
    if (!blocked) {
      if (ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false) ||
          ImGui::IsKeyPressed(ImGuiKey_Space, false))
        play = true;
      if (padNav) {
        const bool press = ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, false) ||
                           ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false);
        // The conditional picks one of the two variables, and that one is set.
        if (press) (g_padFocus == 0 ? play : settings) = true;
        if (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceLeft, false)) settings = true;
        if (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false)) g_padFocus = 0;
        if (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false)) g_padFocus = 1;
      }
    }
    if (padNav && state.padCount > 0) {
      const ImVec2 a = g_padFocus == 0 ? playMin : setMin, b = g_padFocus == 0 ? playMax : setMax;
      // The frame around the focused button pulses between an alpha of 69 and 230, about once in
      // 1.6 seconds.
      const float alpha = static_cast<float>((0.65 + 0.35 * std::sin(4 * now)) * 230);
      dl->AddRect(ImVec2(a.x - 5 * s, a.y - 5 * s), ImVec2(b.x + 5 * s, b.y + 5 * s),
                  IM_COL32(255, 222, 140, static_cast<int>(alpha + 0.5f)), 6 * s, 0, 2.5f * s);
    }
    int withGames = 0;
    for (int t = 0; t < 4; ++t) withGames += TileHasGames(state, t) ? 1 : 0;
    // Only where it stays clear of the bottom row.
    if (withGames < 4 && y + 58 * s + 15 * s < y0 + H - 58 * s) DrawCentredWrappedText(dl, SmallFont, U32(ThemeDimText), 15 * s, cx, y + 58 * s, W - 80 * s, dropHint);
  }
  // One place that cancels both actions from whatever source, since the buttons above set their
  // flags without asking `blocked`.
  if (blocked) play = settings = false;

  // 17-21. The bottom row.
  const float by = y0 + H - 58 * s, bh = 32 * s;
  const bool downloading = BoxArtDownloadState() == 1;
  ImGui::SetCursorScreenPos(ImVec2(x0 + 40 * s, by));
  bool boxArt = StyledSmallButton(downloading ? "Downloading box art...##art" : "Get box art##art", 170 * s, bh,
                                  !downloading);
  HoverTooltip(Translate("Downloads the games' Xbox box art from the libretro thumbnails collection into the covers folder "
               "beside Lanthorn. Your own scans in that folder, named belmark, saldris, quennet or olvorn (.png or "
               ".jpg), are used first. A PC-only Quennet gets a box made from the game's own art."));
  if (!blocked && padNav && ImGui::IsKeyPressed(ImGuiKey_GamepadFaceUp, false)) boxArt = true;
  // Tested again because the pad's button sets `boxArt` without passing through the disabled
  // button.
  if (boxArt && !downloading) StartBoxArtDownload();

  const bool music = MusicAvailable(state);
  ImGui::SetCursorScreenPos(ImVec2(x0 + 222 * s, by));
  const bool musicPressed = StyledSmallButton(!music ? "Music: none##mus" : g_musicSwitch == 1 ? "Music: on##mus" : "Music: off##mus",
                                              120 * s, bh);
  if (music && tile != 2 && hasGames) {
    HoverTooltip(Translate("The game's own menu music, from your copy of the game. M switches it."));
  } else if (music) {
    HoverTooltip(Translate("The menu music comes from your copies of Saldris, Belmark and Olvorn; Quennet has none here. M "
                 "switches it."));
  } else {
    HoverTooltip(Translate("The menu music comes from your copies of Saldris, Belmark and Olvorn, and Quennet's music can't be "
                 "played here yet, so there is none to play."));
  }
  if (musicPressed || (!blocked && ImGui::IsKeyPressed(ImGuiKey_M, false))) SwitchMusic();

  ImGui::SetCursorScreenPos(ImVec2(x0 + 354 * s, by));
  bool journey = StyledSmallButton("Journey##jrn", 120 * s, bh);
  HoverTooltip(Translate("Your deeds and titles across the three games, a map of the road, the games' music, virtues and a lore "
               "book. J opens it."));
  if (!blocked && ImGui::IsKeyPressed(ImGuiKey_J, false)) journey = true;
  if (!blocked && padNav && ImGui::IsKeyPressed(ImGuiKey_GamepadBack, false)) journey = true;

  ImGui::SetCursorScreenPos(ImVec2(x0 + 486 * s, by));
  // Only raises a flag; the rest of the frame is still drawn.
  if (StyledSmallButton("Exit##exit", 80 * s, bh)) state.quit = true;
  HoverTooltip(Translate("Closes Lanthorn. A game you started keeps running."));

  ImGui::SetCursorScreenPos(ImVec2(x0 + 578 * s, by));
  if (StyledSmallButton("What's new##wn", 112 * s, bh)) ImGui::OpenPopup("What's new##wnp");
  ImGui::PopItemFlag();
  DrawReleaseNotes(s);

  // 22. Hints or the status message.
  DrawHints(state, dl, x0, y0, W, H, s);
  // 23. The edition question.
  DrawEditionQuestion(state, s);

  // At most one action per frame: the journey goes before Play, and Play before Settings.
  if (journey) {
    OpenJourney(state);
  } else if (play) {
    PlayTile(state, tile, false);
  } else if (settings) {
    PlayTile(state, tile, true);
  }
  // 24. The page transition over everything.
  DrawTileArt(state, W, H);
}

void DrawUpdateBanner(LauncherState& state, float right, float top) {
  float progress = 0;
  const int install = UpdateInstallState(&progress);
  const std::string tag = LatestReleaseTag();
  // 1 is downloading and 2 installing. In both the label shows progress and the button is
  // disabled; otherwise a release tag turns it into an offer, and without a tag the label stays
  // empty and no button is drawn.
  const bool running = install == 1 || install == 2;
  const int percent = static_cast<int>(std::lround(std::clamp(progress, 0.0f, 1.0f) * 100));
  char label[128] = {};
  if (install == 1) {
    std::snprintf(label, sizeof(label), Translate("Downloading  %d%%##hdrupd"), percent);
  } else if (install == 2) {
    std::snprintf(label, sizeof(label), Translate("Installing  %d%%##hdrupd"), percent);
  } else if (!tag.empty()) {
    std::snprintf(label, sizeof(label), Translate("Update to %s##hdrupd"), tag.c_str());
  }
  if (label[0]) {
    const float s = InterfaceScale;
    PushInterfaceFont(BodyFont);
    // Only the part before "##" is visible, so only that part is measured. A translation has to
    // keep this suffix along with the placeholders.
    const char* end = std::strstr(label, "##");
    const float width = std::max(28 * s + ImGui::CalcTextSize(label, end).x, 150 * s);
    ImGui::SetCursorScreenPos(ImVec2(right - 30 * s - width, top + 4 * s));
    ImGui::PushStyleColor(ImGuiCol_Text, ThemeBrightAccent);
    // The label is already translated.
    if (StyledSmallButton(label, width, 30 * s, !running)) RequestUpdateDialog();
    ImGui::PopStyleColor();
    if (!running) {
      char tip[256];
      // Reached only with a tag present, since a label without a running install comes from the
      // tag branch.
      std::snprintf(tip, sizeof(tip), Translate("Lanthorn %s is out. Your settings, saves and achievements are kept."),
                    tag.c_str());
      HoverTooltip(tip);
    }
    ImGui::PopFont();
  }
  // Called even when there is no button, so the dialog doesn't depend on the label.
  DrawUpdateDialog(state);
}
