// What the shell uses of the front screen, the journey and the menu music.
#pragma once

#include <string>

struct LauncherState;

bool StartMusicOutput();
void SetMusicSuspended(bool suspended);
void StopMusicOutput();
// A file dropped on the window: added as a game copy (UTF-8 path).
void AddDroppedGame(LauncherState& state, const char* utf8Path);
// The game kind a --play tag names: quennet-pc, quennet-xbox, saldris, belmark or olvorn (the
// games' kind words are taken too); 0 for any other tag.
int PlayShortcutKind(const std::string& tag);
// Starts the first games-list entry of the tag's kind.
void ResolvePlayShortcut(LauncherState& state, const std::string& tag);
// Play of one games-list entry.
void PlayGameEntry(LauncherState& state, int index);
// Starts the page transition (1 to the selected game's page, 0 back to the front screen).
void StartTransition(int direction);
// Sets the environment that the journey hands to the next game (LANTHORN_VIRTUES, LANTHORN_FATE,
// LANTHORN_COVENRY) on the launcher's own process; a started game inherits it.
void ApplyJourneyEnvironment(LauncherState& state);
