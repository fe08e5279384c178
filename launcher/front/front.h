// What the shell uses of the front screen, the journey and the menu music.
#pragma once

#include <string>
#include <vector>

struct LauncherState;

// The menu music player. Sources: 0 stop, 1 the third game's menu piece, 2 the second game's
// default piece, 3 a named piece of the second game's music archive, 4 the first game's menu sound.
// Locations: the copies of the game, one per line, the preferred first. Requests repeating the
// last one change nothing; a request is decoded once it has stayed unchanged for 300 ms.
bool StartMusicOutput();
void SetMusicSuspended(bool suspended);
void StopMusicOutput();
void RequestMusic(int source, const std::string& locations);
void RequestMusicPiece(const std::string& locations, const std::string& name);
void PostMusicRequest(int source, const std::string& locations, const std::string& name);
// The piece name of the last request when it named an archive piece, else empty.
std::string CurrentMusicPiece();
// The user's music switch; remembered when set before the player starts.
void SetMusicEnabled(bool enabled);
// A file dropped on the window: added as a game copy (UTF-8 path).
void AddDroppedGame(LauncherState& state, const char* utf8Path);
// The game kind a --play tag names: quennet-pc, quennet-xbox, saldris, belmark or olvorn (the
// games' kind words are taken too); 0 for any other tag.
int PlayShortcutKind(const std::string& tag);
// Starts the first games-list entry of the tag's kind.
void ResolvePlayShortcut(LauncherState& state, const std::string& tag);
// Play of one games-list entry.
void PlayGameEntry(LauncherState& state, int index);
// Sets the environment that the journey hands to the next game (LANTHORN_VIRTUES, LANTHORN_FATE,
// LANTHORN_COVENRY) on the launcher's own process; a started game inherits it.
void ApplyJourneyEnvironment(LauncherState& state);
// The front screen's highlighted tile: 0 second game, 1 third, 2 fourth, 3 first.
extern int FrontTile;
// The location of the first saldris-xbox entry, a line feed, and that of the first belmark-xbox one.
std::string XboxGameLocationsKey(const LauncherState& state);
// The games-list entries a tile shows, in list order.
std::vector<int> GamesForTile(const LauncherState& state, int tile);

struct SDL_Renderer;
struct SDL_Texture;

// The front screen's fade-in start (GUI time); the window sets it when it leaves a game page.
extern double FrontFadeInStart;
// The page transition's length in seconds (0.5, or 4 with LANTHORN_SLOW_TRANSITIONS).
extern double TransitionDuration;
void DrawJourneyWindow(LauncherState& state, float width, float height);
void DrawFrontScreen(LauncherState& state, float width, float height, SDL_Renderer* renderer);
// Box art of the four tiles, loaded once; the tiles' art loader.
bool CoversLoaded();
void LoadCovers(SDL_Renderer* renderer);
void StartGameArtLoader(LauncherState& state, SDL_Renderer* renderer);
struct TileArtPicture {
  SDL_Texture* texture = nullptr;
  int width = 0;
  int height = 0;
};
const TileArtPicture* TileArt(const LauncherState& state, int tile);
void DrawTileArt(LauncherState& state, float width, float height);
// The maker and version lines at the top right; returns the y below them.
float DrawAboutCredits(float width);
void DrawUpdateBanner(LauncherState& state, float width, float y);
void DrawGameDetails(LauncherState& state);
// Play of the PC edition (built with the fix manager, fix/pc_start.cpp): saves the fix's settings,
// updates the fix in the game folder when its files differ from the launcher's, starts the game
// and hides the window.
void PlayPcGame(LauncherState& state);
