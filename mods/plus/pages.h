// The players pages in the game: the one page record and the per-frame poll.
#pragma once

#include <cstdint>
#include <string>

#include "pages_rules.h"

Pages& PagesGamePages();
bool PagesIsOpen();
// Once a frame from the game's input poll: with [Players] Enabled, the pages' poll.
void PagesFilterInput();
// A menu action of the main menu; true when the pages took it.
bool PagesMenuInput(int action, bool onPlayersEntry, int slot);
// The last game over the map (after a versus game that goes straight to the map).
void PagesShowLastGame();
bool PagesLastGameShown();
void PagesCloseLastGame();
int PagesLastGameInput(int action, int slot);

// Who is playing before a game starts from the main menu, and the multiplayer settings.
bool PlayersMultiplayerPageOn();
bool PlayersAskWhoIsPlaying(int count);
bool PlayersOpenMultiplayerPage();
// Proposes names for the lineup's rows first..count-1: [Lineup<count>], else the player's own,
// the name of an extra player's pad first; never a name another row holds.
void PlayersProposeLineup(int first, int count);
void PlayersSaveLineup();
bool PlayersTakeLineupConfirmed();
bool PlayersGetMultiplayerChoice(MultiplayerChoice* out);

// The byte of code page 1252 a virtual key gives under the layout of the window in front (0 when
// none, and for Ctrl shortcuts); the game's cursor in screen fractions, only while the game's
// window is in front.
char PagesKeyToChar(int vk);
bool PagesCursorPosition(float* x, float* y);
// Once a frame from the HUD draw hook with the element being drawn: the open page over the
// game's menu root, the last game over the map, the score summary after a level.
void PagesDraw(uintptr_t root);
// The drawers of the players list and the name keyboard.
void PagesDrawListPages(const PageState& s);
// The side card of a name: `label` above it (none when empty), the new-name entry or a guest for
// kNewNameEntry or an empty name, the name's facts, and the note of page text row `noteRow` (-1: none).
void PagesDrawNameCard(const PageState& s, const std::string& label, const std::string& name, int noteRow);
// The records page and the names manager pages; false for another state.
bool PagesDrawRecordPages(const PageState& s);
// The profile and heroes view; false for another state. Without records the state becomes the
// statistics page's.
bool PagesDrawProfilePages(PageState& s);
// The statistics page.
void PagesDrawStatistics(const PageState& s);
// One name row with its arrows and click areas (the players list, who is playing).
void PagesDrawNameRow(int entry, bool selected, const std::string& label, float x, float y, float rowHeight,
                      float right, const std::string& name, float labelWidth);
