// Co-op for players three and four in the PC edition: the settings, the installer that widens
// the game's two player slots to four, and what the other parts of the mod ask of it.
#pragma once

#include <cstdint>

struct CoopSettings {
  bool enabled;
  int hero;   // player three's wanted hero, -1 automatic
  int input;  // player three's controls slot
  bool pad;
  bool keyboardFallback;
  char padName[64];
  bool hud;
  float hudX, hudY;
  bool hudRow;
  float hudScale;
};

void CoopReadSettings();
const CoopSettings& CoopGetSettings();
bool CoopInstall();
// Keyboard controls for controls slot n in the game's own settings file, copied from slot 1's.
void CoopKeyboardSection(int n);

// The character of player 1..4 (slot 0..3), 0 when absent.
uintptr_t CoopPlayer(int slot);
const void* CoopPlayersTable();
const void* CoopModelsTable();
int CoopPlayerHero(int playerIndex);
// Puts `character` into player slot 0..3 for the game's code and returns the one it held.
uintptr_t CoopSwapPlayer(int slot, uintptr_t character);
// The extra player (1 or 2, 0 none) whom the game's index-based functions serve; returns the
// one before.
int CoopSwapServing(int extra);
bool CoopExtraPlayerReady(int k);

// The main menu's players for the next game and the heroes chosen on the selection screen.
int MenuPlayers();
bool MenuHasThirdPlayer();
int SelectionChoice(int player);
void MenuSetPlayers(int players);
void SelectionSetChoice(int player, int hero);
