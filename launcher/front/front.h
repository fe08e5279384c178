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
// The games-list entries a tile shows, in list order (the fourth game's tile: the current PC
// installation first, then the other PC installations, then the Xbox copies).
std::vector<int> GamesForTile(const LauncherState& state, int tile);
// The tiles' game tags: belmark, saldris, quennet, olvorn; the tile of a game kind.
extern const char* const kTileTags[4];
int TileForKind(int kind);
// The first entry of the tile with that kind, or -1; whether the tile has any entry.
int TileGameOfKind(const LauncherState& state, int tile, int kind);
bool TileHasGames(const LauncherState& state, int tile);
// The locations of the tile's entries of that kind, one a line, the first entry's first.
std::string TileGameLocations(const LauncherState& state, int tile, int kind);
// -1 while no edition question is pending; 0 asked for Play, 1 asked for Settings.
extern int VersionQuestion;
// The front screen's Play (settings false) and Settings (true) for a tile.
void PlayTile(LauncherState& state, int tile, bool settings);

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
// The tile's picture from the game's own files (empty while none was decoded).
const TileArtPicture* TileGameArt(int tile);
// 0 no box art, 1 the user's own file, 2 a downloaded file.
int TileBoxArtStatus(int tile);
// The "boxart" thread's body; the download's state (0 idle, 1 running, 2 finished), message and result.
int DownloadBoxArt();
int BoxArtDownloadState();
bool StartBoxArtDownload();
bool CollectBoxArtDownload(std::string& message, bool& failed);
// Marks the tile's game art to be made again.
void ReloadTileGameArt(int tile);
// One front card at offset a from the chosen one; returns its screen rectangle.
struct ImDrawList;
struct ImFont;
void DrawGameTile(float rect[4], ImDrawList* drawList, const LauncherState& state, int tile, float a, float cx,
                  float cy, float size, bool hovered);
void DrawTileArt(LauncherState& state, float width, float height);
// The text translated, wrapped to the width and centred with a soft shadow; returns the y below it.
float DrawCentredWrappedText(ImDrawList* drawList, ImFont* font, unsigned colour, float size, float cx, float top,
                             float width, const char* text);
// The maker and version lines at the top right; returns the y below them.
float DrawAboutCredits(float width);
void DrawUpdateBanner(LauncherState& state, float width, float y);
void DrawGameDetails(LauncherState& state);
// Play of the PC edition (built with the fix manager, fix/pc_start.cpp): saves the fix's settings,
// updates the fix in the game folder when its files differ from the launcher's, starts the game
// and hides the window.
void PlayPcGame(LauncherState& state);
