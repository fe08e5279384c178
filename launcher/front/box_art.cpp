// The tiles' pictures: box art from the covers folder (the user's own files before downloaded
// ones), the box-art download on its "boxart" thread, and one "cover" job per tile that decodes a
// picture from the game's own files for a tile without box art.
#include <windows.h>
#include <shlobj.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fix/game_art.h"
#include "front/box_art_files.h"
#include "front/front.h"
#include "front/front_rules.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/backdrop.h"
#include "ui/effects.h"
#include "ui/translations.h"
#include "update/update.h"
#include "update/update_install.h"

namespace {

TileArtPicture g_boxArt[4];
int g_boxArtStatus[4] = {0, 0, 0, 0};
bool g_boxArtLoaded = false;
TileArtPicture g_gameArt[4];
// Set while a tile's decoding is under way. StartGameArtLoader takes a finished job back and frees
// it, so a tile has one job at most.
PictureJob* g_artJobs[4] = {nullptr, nullptr, nullptr, nullptr};
// What the tile's last attempt was made from; with g_artMade it decides whether another attempt is
// due.
std::string g_artKeys[4];
bool g_artMade[4] = {false, false, false, false};
SDL_AtomicInt g_downloadState;
// Written by the download thread before the state becomes 2 and read only once 2 is seen; the
// atomic state guards this plain int.
int g_downloadSaved = 0;

std::string CoversFolder() { return LauncherFolder() + "\\covers"; }

// Resetting the whole record also clears the texture pointer, so a second call cannot destroy the
// same texture twice.
void ClearPicture(TileArtPicture& p) {
  if (p.texture) SDL_DestroyTexture(p.texture);
  p = TileArtPicture();
}

int SDLCALL BoxArtThread(void*) { return DownloadBoxArt(); }
int SDLCALL CoverThread(void* job) { return RunPictureJob(static_cast<PictureJob*>(job)); }

std::string FirstLocation(const LauncherState& state, int tile) {
  std::vector<int> games = GamesForTile(state, tile);
  return games.empty() ? std::string() : state.games[static_cast<size_t>(games[0])].location;
}

}  // namespace

bool CoversLoaded() { return g_boxArtLoaded; }

void LoadCovers(SDL_Renderer* renderer) {
  // Set even when no cover is found, so it tells that the folder was looked through, not that
  // there are pictures.
  g_boxArtLoaded = true;
  // The order is the priority: the three endings of the user's own files come before the
  // downloaded one, whose index 3 gives status 2 below.
  static const char* const kEndings[4] = {".png", ".jpg", ".jpeg", "-libretro.png"};
  for (int tile = 0; tile < 4; ++tile) {
    ClearPicture(g_boxArt[tile]);
    g_boxArtStatus[tile] = 0;
    for (int e = 0; e < 4; ++e) {
      BoxArtPicture picture;
      // A file that is missing or does not decode lets the next ending have its turn.
      if (!ReadBoxArtFile(CoversFolder() + "\\" + kTileTags[tile] + kEndings[e], picture)) continue;
      g_boxArt[tile].texture = TextureFromRgba(renderer, picture.rgba.data(), picture.width, picture.height);
      if (g_boxArt[tile].texture) {
        g_boxArt[tile].width = picture.width;
        g_boxArt[tile].height = picture.height;
        g_boxArtStatus[tile] = e == 3 ? 2 : 1;
      }
      break;
    }
  }
}

int TileBoxArtStatus(int tile) { return tile >= 0 && tile < 4 ? g_boxArtStatus[tile] : 0; }

const TileArtPicture* TileArt(const LauncherState& state, int tile) {
  if (tile < 0 || tile > 3 || !g_boxArt[tile].texture) return nullptr;
  // A PC-only fourth game shows its own art on a made-up box rather than the Xbox cover.
  if (tile == 2 && g_boxArtStatus[tile] == 2 && TileGameOfKind(state, 2, kKindQuennetPc) >= 0 &&
      TileGameOfKind(state, 2, kKindQuennetXbox) < 0)
    return nullptr;
  return &g_boxArt[tile];
}

const TileArtPicture* TileGameArt(int tile) {
  return tile >= 0 && tile < 4 && g_gameArt[tile].texture ? &g_gameArt[tile] : nullptr;
}

// Only the mark is cleared; the old picture stays on show until a new job delivers pixels.
void ReloadTileGameArt(int tile) {
  if (tile >= 0 && tile < 4) g_artMade[tile] = false;
}

// Meant to be called again and again: each call first collects finished jobs, then starts one for
// each tile that needs it. Textures are made here and not on the "cover" threads, which only fill
// the job's pixels.
void StartGameArtLoader(LauncherState& state, SDL_Renderer* renderer) {
  for (int tile = 0; tile < 4; ++tile) {
    if (PictureJob* job = g_artJobs[tile]) {
      // The acquire load keeps the reads of the job's results below from being done before the
      // flag is seen. Until then the job belongs to its thread and must not be touched.
      if (job->done.load(std::memory_order_acquire) == 0) continue;
      g_artJobs[tile] = nullptr;
      // A job without pixels leaves the tile's earlier picture as it is.
      if (job->pixels) {
        ClearPicture(g_gameArt[tile]);
        g_gameArt[tile].texture = TextureFromRgba(renderer, job->pixels, job->width, job->rows);
        if (g_gameArt[tile].texture) {
          g_gameArt[tile].width = job->width;
          g_gameArt[tile].height = job->height;
        }
        std::free(job->pixels);
      }
      delete job;
    }
    if (TileArt(state, tile) || !TileHasGames(state, tile)) continue;
    std::vector<std::string> sources;
    std::string key;
    const std::string artReference = std::string("\x01" "art:") + "0";
    if (tile == 0) {
      key = FirstLocation(state, 0);
      ListXprArtPictures(key, sources);
    } else if (tile == 1) {
      key = FirstLocation(state, 1);
      ListBffArtPictures(key, sources);
    } else if (tile == 2) {
      // Leaves before the tile is marked as made, so the next call asks again until the art loader
      // has pictures.
      if (!ArtLoaderDone() || !ArtLoaderHasPictures()) continue;
      key = "quennet";
      sources.push_back(artReference);
    } else {
      key = FirstLocation(state, 3);
      ListPictureFiles(LauncherFolder() + "\\OLVORN-Xbox\\art", sources, 300);
      // The fallbacks run in order, each only while nothing was found: the third game's pictures,
      // the second game's, then the art loader's.
      if (sources.empty()) {
        const std::string both = XboxGameLocationsKey(state);
        const size_t lf = both.find('\n');
        // The key holds two locations, so "A\nB" gives A as the third game's and B as the
        // second's; either may be empty.
        const std::string third = both.substr(0, lf), second = both.substr(lf + 1);
        if (!third.empty()) ListBffArtPictures(third, sources);
        if (sources.empty() && !second.empty()) ListXprArtPictures(second, sources);
        if (sources.empty() && ArtLoaderDone() && ArtLoaderHasPictures()) sources.push_back(artReference);
      }
    }
    // One attempt per key, even if it found nothing; a changed key or ReloadTileGameArt brings
    // another.
    if (g_artMade[tile] && key == g_artKeys[tile]) continue;
    g_artMade[tile] = true;
    g_artKeys[tile] = key;
    if (sources.empty()) continue;
    auto* job = new PictureJob;
    job->sources = sources;
    job->start = 0;
    job->loaded = -1;
    SDL_Thread* thread = SDL_CreateThread(CoverThread, "cover", job);
    if (!thread) {
      delete job;
      continue;
    }
    // Nobody joins the thread, so job->done is the only sign that it has finished.
    SDL_DetachThread(thread);
    g_artJobs[tile] = job;
  }
}

int DownloadBoxArt() {
  const std::string folder = CoversFolder();
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  std::string message;
  const int saved = DownloadBoxArtInto(folder, [](const std::string& path, std::string& body) {
    // The path is widened byte by byte, which suits the ASCII paths of BoxArtPath. The last
    // argument is 16 MiB, 16777216 bytes.
    return HttpsGetText(BoxArtHost(), std::wstring(path.begin(), path.end()), body, size_t(16) << 20);
  }, message);
  g_downloadSaved = saved;
  // Must come after g_downloadSaved is stored, since the state 2 is what lets the UI thread read
  // it.
  SDL_SetAtomicInt(&g_downloadState, 2);
  return 0;
}

int BoxArtDownloadState() { return SDL_GetAtomicInt(&g_downloadState); }

bool StartBoxArtDownload() {
  if (SDL_GetAtomicInt(&g_downloadState) == 1) return false;
  // Set before the thread exists; set afterwards, it could overwrite the 2 of a download that had
  // already ended, which would then never be collected.
  SDL_SetAtomicInt(&g_downloadState, 1);
  SDL_Thread* thread = SDL_CreateThread(BoxArtThread, "boxart", nullptr);
  if (!thread) {
    SDL_SetAtomicInt(&g_downloadState, 0);
    return false;
  }
  SDL_DetachThread(thread);
  return true;
}

// Gives each result once: taking it puts the state back to 0, and later calls return false until
// another download ends.
bool CollectBoxArtDownload(std::string& message, bool& failed) {
  if (SDL_GetAtomicInt(&g_downloadState) != 2) return false;
  // The message is made here, on the UI thread, in the interface's language.
  message = BoxArtMessage(g_downloadSaved, 4, Translate);
  // One saved picture out of four is enough for success.
  failed = g_downloadSaved == 0;
  SDL_SetAtomicInt(&g_downloadState, 0);
  return true;
}
