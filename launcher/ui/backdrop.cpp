/*
 * Picks what is drawn behind the pages and brings new pictures in without blocking the drawing
 * thread. UpdateBackdrop drives it: it starts a one-time art listing thread, works out which
 * picture sources fit the present selection, rebuilds the PictureList when they change, collects a
 * finished decoding job and starts the next one. Worker threads only list and decode; textures are
 * made in PollBackdropLoader by the caller that holds the renderer. The art list passes between
 * threads through g_artState, and a job's result through its done flag. DrawBackdrop then only
 * reads the list, and falls back to a drawn landscape while there is no texture.
 */
#include "ui/backdrop.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/text_util.h"
#include "fix/game_art.h"
#include "front/front.h"
#include "shell/console_out.h"
#include "shell/launcher_main.h"
#include "shell/shell_services.h"
#include "shell/state.h"
#include "ui/effects.h"
#include "ui/ornaments.h"
#include "ui/picture_decode.h"
#include "ui/widgets.h"

namespace {

// Also the index into kShowWords, so the order of the words must match these numbers.
int g_show = 0;  // 0 both, 1 art, 2 mine, 3 none
const char* const kShowWords[] = {"both", "art", "mine", "none"};

// The art loader: state 0 not started, 1 running, 2 finished (never back).
SDL_AtomicInt g_artState{};
// Written before the loader thread starts and only read by it afterwards. The list and flag below
// belong to the thread until g_artState is 2; from then on nothing changes them, so they are read
// without a lock.
std::vector<std::string> g_artSources;
std::vector<ScenePicture> g_artList;
bool g_artListFromPc = false;

// Shuffles the items from index `from` to the end and leaves those before it in place. With three
// items and from 0, the last slot swaps with one of 0 to 2, then the middle one with 0 or 1. Empty
// and single-item lists skip the loop.
template <typename T>
void Shuffle(std::vector<T>& items, size_t from) {
  for (size_t i = items.size(); i > from + 1; --i) {
    size_t j = from + static_cast<size_t>(SDL_rand(static_cast<Sint32>(i - from)));
    std::swap(items[i - 1], items[j]);
  }
}

// Takes the pictures of the first source that yields some, so the order of g_artSources is an
// order of preference. If none does, the list stays empty but the state still becomes 2, and
// callers stop waiting.
int SDLCALL ArtLoaderThread(void*) {
  std::vector<ScenePicture> list;
  for (const std::string& source : g_artSources) {
    DWORD a = GetFileAttributesA(source.c_str());
    bool folder = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    std::vector<ScenePicture> found;
    if (!ListFrontScenePictures(source, found)) continue;
    // Holds only for a source that is a folder with this file in it. BuildBackdropSources uses the
    // flag to decide whether these pictures go before or after the ones from the other games'
    // archives.
    g_artListFromPc =
        folder && GetFileAttributesA((source + "\\Data\\Game\\dad\\zod03.scw").c_str()) != INVALID_FILE_ATTRIBUTES;
    list.swap(found);
    break;
  }
  Shuffle(list, 0);
  g_artList.swap(list);
  // Must stay the last step: a reader that sees 2 goes straight to g_artList and g_artListFromPc.
  SDL_SetAtomicInt(&g_artState, 2);
  return 0;
}

int SDLCALL PictureThread(void* job) { return RunPictureJob(static_cast<PictureJob*>(job)); }

// Gives a source string such as \x01art:12, which RunPictureJob turns back into entry 12 of
// g_artList. The literal is in two pieces because the a of art is a hex digit and would otherwise
// be taken into the \x01 escape.
std::string ArtReference(size_t index) { return std::string("\x01" "art:") + std::to_string(index); }

void AddArtReferences(std::vector<std::string>& sources) {
  for (size_t i = 0; i < g_artList.size(); ++i) sources.push_back(ArtReference(i));
}

// The third and second games' pictures from a text split at its first line feed.
void AddSplitGamePictures(std::vector<std::string>& sources, const std::string& text) {
  // Without a line feed the whole text is the first location and the second is empty. A text of
  // just a line feed gives two empty ones, and nothing is listed.
  size_t lf = text.find('\n');
  std::string third = text.substr(0, lf), second = lf == std::string::npos ? std::string() : text.substr(lf + 1);
  if (!third.empty()) ListBffArtPictures(third, sources);
  if (!second.empty()) ListXprArtPictures(second, sources);
}

// The reset clears both pointers, so destroying the same picture twice does no harm.
void DestroyPicture(BackdropPicture& p) {
  if (p.texture) SDL_DestroyTexture(p.texture);
  if (p.blurTexture) SDL_DestroyTexture(p.blurTexture);
  p = BackdropPicture();
}

// ImGui::GetTime needs a context, so without one the clock stands at 0.
double Now() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

// The alpha of the dark layer over a picture: none up to brightness 70, 42 at 100, and the limit
// of 130 from about 163 upwards.
float Dimming(const BackdropPicture& p) { return std::clamp((p.brightness - 70) * 1.4f, 0.0f, 130.0f); }

ImTextureID Id(SDL_Texture* t) { return reinterpret_cast<ImTextureID>(t); }

}  // namespace

// A missing entry reads as "both". A word that matches none of the four leaves g_show as it was.
int BackdropShowSetting() {
  char word[17] = {};
  std::string ini = LauncherFolder() + "\\QuennetFix\\launcher.ini";
  GetPrivateProfileStringA("Background", "Show", "both", word, sizeof(word), ini.c_str());
  for (int i = 0; i < 4; ++i) {
    if (EqualsIgnoreAsciiCase(word, kShowWords[i])) g_show = i;
  }
  return g_show;
}

int CurrentBackdropShow() { return g_show; }

// Changes g_show and the ini file only. A list that is already built keeps its sources until
// BuildBackdropSources runs again.
void SaveBackdropShowSetting(int choice) {
  g_show = std::clamp(choice, 0, 3);
  std::string folder = LauncherFolder() + "\\QuennetFix";
  // The profile call creates a missing file but not a missing folder, so the folder has to come
  // first.
  SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
  WritePrivateProfileStringA("Background", "Show", kShowWords[g_show], (folder + "\\launcher.ini").c_str());
}

void ListPictureFiles(const std::string& folder, std::vector<std::string>& list, int maximum) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<std::pair<FILETIME, std::string>> files;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = found.cFileName;
    // Four characters hold .png and .jpg with their dot, and .jpeg without it. Names under five
    // characters get an empty tail, so a file called just ".png" is passed over.
    std::string tail = name.size() < 5 ? std::string() : name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    if (tail == ".png" || tail == ".jpg" || tail == "jpeg") files.emplace_back(found.ftLastWriteTime, folder + "\\" + name);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  // Newest first, so the cut at `maximum` below drops the oldest files.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return CompareFileTime(&a.first, &b.first) > 0; });
  for (size_t i = 0; i < files.size() && static_cast<int>(i) < maximum; ++i) list.push_back(files[i].second);
}

// Runs the listing at most once per process. With no locations the state stays 0, so a later call
// can still start it.
void StartArtLoader(const std::vector<std::string>& locations) {
  if (SDL_GetAtomicInt(&g_artState) != 0 || locations.empty()) return;
  g_artSources = locations;
  // Set before the thread exists; set afterwards, it could overwrite the 2 of a thread that had
  // already finished.
  SDL_SetAtomicInt(&g_artState, 1);
  SDL_Thread* t = SDL_CreateThread(ArtLoaderThread, "art", nullptr);
  if (!t) {
    // Without a thread the listing counts as finished with no pictures, so nobody waits for it.
    SDL_SetAtomicInt(&g_artState, 2);
    return;
  }
  SDL_DetachThread(t);
}

bool ArtLoaderDone() { return SDL_GetAtomicInt(&g_artState) == 2; }

bool ArtLoaderHasPictures() { return ArtLoaderDone() && !g_artList.empty(); }

// Tries the sources in turn from job->start, wrapping round, and keeps the first that decodes:
// with five sources and start 3 the order is 3, 4, 0, 1, 2. An empty source list skips the loop,
// and so the modulo by zero. The job is marked done even when nothing decoded, with pixels left
// null.
int RunPictureJob(PictureJob* job) {
  const size_t n = job->sources.size();
  for (size_t i = 0; i < n && !job->pixels; ++i) {
    size_t index = (static_cast<size_t>(std::max(job->start, 0)) + i) % n;
    const std::string& source = job->sources[index];
    unsigned char* pixels = nullptr;
    int width = 0, rows = 0, height = 0;
    if (source.compare(0, 5, "\x01" "art:") == 0) {
      size_t entry = static_cast<size_t>(std::atoi(source.c_str() + 5));
      if (!ArtLoaderDone() || entry >= g_artList.size()) continue;
      const ScenePicture& p = g_artList[entry];
      // DXT1 packs 4 x 4 pixels into 8 bytes, half a byte per pixel, so 512 x 512 needs 131072
      // bytes. Entries with less data are skipped before the decoder reads them.
      if (p.dxt1.size() < static_cast<size_t>(p.width) * p.height / 2 || !DecodeDxt1(p.dxt1, p.width, p.height, &pixels))
        continue;
      width = p.width;
      rows = p.height;
      // rows is what the pixel buffer holds, height is the shape to show it in. This art is shown
      // at 4:3 whatever its stored rows, so a width of 1024 gives a height of 768.
      height = width * 3 / 4;
    } else if (source.compare(0, 4, "\x02" "bx:") == 0) {
      if (!LoadXprArtPicture(source, &pixels, &width, &rows)) continue;
      height = rows;
    } else if (source.compare(0, 9, "\x02" "saldris:") == 0) {
      if (!LoadBffArtPicture(source, &pixels, &width, &rows)) continue;
      height = width * 3 / 4;
    } else {
      // A source without one of the marks above is a plain file path. A file that can't be decoded
      // is reported and the next source gets its turn.
      DecodedPicture picture;
      std::string why;
      if (!DecodePictureFile(source, &picture, &why)) {
        WriteStandardError("Lanthorn: backdrop: " + source + " is skipped: " + why + ".\n");
        continue;
      }
      pixels = picture.pixels;
      width = picture.width;
      rows = picture.rows;
      height = rows;
    }
    job->pixels = pixels;
    job->width = width;
    job->rows = rows;
    job->height = height;
    job->loaded = static_cast<int>(index);
  }
  job->brightness = job->pixels ? PictureBrightness(job->pixels, job->width, job->rows) : 0.0f;
  // The release store pairs with the acquire load in PollBackdropLoader, which makes the fields
  // above visible there. The job must not be touched after it, because the poller may delete it at
  // once.
  job->done.store(1, std::memory_order_release);
  return 0;
}

// Refills the list for one kind of page. The new generation number makes the result of a job still
// running for the old sources be thrown away, and shown = -1 makes the next load begin at index 0.
// The current texture stays up until a new one replaces it, unless no source is left.
void BuildBackdropSources(PictureList& list, int kind, const std::string& launcherFolder, const std::string& text) {
  list.sources.clear();
  ++list.generation;
  list.kind = kind;
  list.loadNow = true;
  list.shown = -1;
  // Remembered so that UpdateBackdrop can tell when the art listing finished after this build, and
  // build again.
  list.artReady = ArtLoaderDone();
  std::vector<std::string>& s = list.sources;
  if (g_show == 0 || g_show == 1) {
    switch (kind) {
      case 0:
        if (!list.artReady) break;
        // These references point into a list the loader has already shuffled, so they aren't
        // shuffled again.
        if (g_artListFromPc) {
          AddArtReferences(s);
        } else {
          AddSplitGamePictures(s, text);
          // The loader's pictures serve here only when the two archives gave none.
          if (s.empty()) AddArtReferences(s);
          Shuffle(s, 0);
        }
        break;
      case 1:
        ListBffArtPictures(text, s);
        Shuffle(s, 0);
        break;
      case 2:
        ListXprArtPictures(text, s);
        Shuffle(s, 0);
        break;
      case 4:
        ListPictureFiles(launcherFolder + "\\OLVORN-Xbox\\art", s, 300);
        AddSplitGamePictures(s, text);
        if (list.artReady && g_artListFromPc) AddArtReferences(s);
        Shuffle(s, 0);
        break;
      case 5:
        AddSplitGamePictures(s, text);
        Shuffle(s, 0);
        break;
      default:
        break;
    }
  }
  // Added after the shuffles, so the user's own pictures follow the game art, newest first.
  if (g_show == 0 || g_show == 2) ListPictureFiles(launcherFolder + "\\QuennetFix\\backgrounds", s, 100);
  if (s.empty()) ReleaseBackdrop(list);
}

// Keeps one job at a time. The job gets its own copy of the sources, so the list can be rebuilt
// while the thread reads them.
void StartBackdropLoader(PictureList& list) {
  if (list.sources.empty() || list.job) return;
  PictureJob* job = new PictureJob();
  job->sources = list.sources;
  job->generation = list.generation;
  // The source after the one on show: -1 gives 0, and after the last of four, (3 + 1) % 4 is 0
  // again. The check for empty sources above keeps the divisor from being zero.
  job->start = (list.shown + 1) % static_cast<int>(list.sources.size());
  SDL_Thread* t = SDL_CreateThread(PictureThread, "bg", job);
  if (!t) {
    // list.job stays null here, so the next update can try again.
    delete job;
    return;
  }
  SDL_DetachThread(t);
  list.job = job;
}

// Takes a finished job off the list, turns its pixels into textures and frees it. It returns at
// once while the job is still running.
void PollBackdropLoader(PictureList& list, SDL_Renderer* renderer) {
  PictureJob* job = list.job;
  if (!job || job->done.load(std::memory_order_acquire) == 0) return;
  list.job = nullptr;
  // A job from before the last rebuild is dropped, since its index and picture belong to a source
  // list that is gone.
  if (job->generation == list.generation) {
    if (job->pixels) {
      SDL_Texture* texture = renderer ? TextureFromRgba(renderer, job->pixels, job->width, job->rows) : nullptr;
      if (texture) {
        DestroyPicture(list.previous);
        // The old picture moves to previous for the cross-fade, after the one before it has been
        // destroyed. Resetting current below leaves the textures with a single owner.
        list.previous = list.current;
        list.current = BackdropPicture();
        list.current.texture = texture;
        list.current.width = job->width;
        list.current.height = job->height;
        list.current.brightness = job->brightness;
        std::vector<unsigned char> thumb = BuildThumbnail(job->pixels, job->width, job->rows, job->height);
        list.current.blurTexture = TextureFromRgba(renderer, thumb.data(), 32, ThumbnailRows(job->width, job->height));
        list.changedAt = Now();
      }
      // Moves on even if no texture could be made, so the next load starts with the following
      // source.
      list.shown = job->loaded;
    } else {
      // The job has been through the whole list without a usable picture. Emptying it stops
      // further jobs until the next rebuild.
      list.sources.clear();
    }
  }
  std::free(job->pixels);
  delete job;
}

void ReleaseBackdrop(PictureList& list) {
  DestroyPicture(list.current);
  DestroyPicture(list.previous);
}

// Order matters: the rebuild comes before the poll, so that a job for the old sources is seen as
// outdated, and the poll before the start, so that a finished job makes room for the next.
void UpdateBackdrop(LauncherState& state, SDL_Renderer* renderer) {
  PictureList& list = state.backdrop;
  if (SDL_GetAtomicInt(&g_artState) == 0) {
    std::vector<std::string> locations;
    // PC locations go in before Xbox ones, and ArtLoaderThread stops at the first that has
    // pictures.
    for (GameKind k : {kKindQuennetPc, kKindQuennetXbox}) {
      for (const GameEntry& g : state.games) {
        if (g.kind == k) locations.push_back(g.location);
      }
    }
    StartArtLoader(locations);
  }
  const std::string key = XboxGameLocationsKey(state);
  int kind = 0;
  std::string text = key;
  const GameEntry* selected = SelectedGame(state);
  if (state.showFront) {
    std::vector<int> games = GamesForTile(state, FrontTile);
    if (games.empty()) {
      kind = 3;
      text.clear();
    } else if (FrontTile == 3) {
      kind = 4;
    } else if (FrontTile == 2) {
      kind = 0;
    } else {
      kind = FrontTile == 1 ? 1 : 2;
      text = state.games[games[0]].location;
    }
  } else if (selected) {
    if (selected->kind == kKindSaldrisXbox) {
      kind = 1;
      text = selected->location;
    } else if (selected->kind == kKindBelmarkXbox) {
      kind = 2;
      text = selected->location;
    } else {
      kind = selected->kind == kKindOlvornXbox ? 4 : 0;
    }
  }
  bool rebuild = false;
  const bool artLate = ArtLoaderDone() && !list.artReady;
  // When the key holds a location, pages other than kind 3 share one mixed list, kind 5. Moving
  // between games then keeps the same pictures running, and only a changed key or a return from
  // kind 3 rebuilds it.
  if (key != "\n") {
    if (kind == 3) {
      rebuild = list.kind != 3;
    } else {
      rebuild = !(list.kind == 5 && list.sourceKey == key);
      kind = 5;
      text = key;
    }
  } else if (list.kind != kind) {
    rebuild = true;
  } else if (kind == 0) {
    rebuild = artLate || text != list.sourceKey;
  } else if (kind == 1 || kind == 2) {
    rebuild = text != list.sourceKey;
  } else if (kind == 4) {
    rebuild = text != list.sourceKey || artLate;
  }
  if (rebuild) {
    BuildBackdropSources(list, kind, LauncherFolder(), text);
    list.sourceKey = text;
  }
  PollBackdropLoader(list, renderer);
  // Loads when nothing is on screen, right after a rebuild, or after ten seconds on one picture if
  // there is another to change to.
  if (!list.job && !list.sources.empty() &&
      (!list.current.texture || list.loadNow || (list.sources.size() >= 2 && Now() - list.changedAt > 10.0))) {
    StartBackdropLoader(list);
    // Cleared only once a job really exists, so a failed thread start doesn't lose the request.
    if (list.job) list.loadNow = false;
  }
}

// --- Drawing ------------------------------------------------------------------------------------

float HillProfile(float u, float k) {
  // The waves add up to a value between -0.9 and 1.5. It depends on nothing but u and k, so the
  // hills stand still from frame to frame.
  return 0.5f * std::sin(k + 0.0071f * u) + 0.28f * std::sin(0.0173f * u + 2.1f * k) +
         0.12f * std::sin(0.041f * u + 3.7f * k) + 0.6f * std::fabs(std::sin(0.0023f * u + 0.7f * k));
}

void DrawFallbackScene(ImDrawList* dl, float W, float H) {
  const float s = DrawScale();
  dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(W, 0.62f * H), IM_COL32(12, 28, 19, 255), IM_COL32(12, 28, 19, 255),
                              IM_COL32(40, 72, 50, 255), IM_COL32(40, 72, 50, 255));
  dl->AddRectFilled(ImVec2(0, 0.62f * H), ImVec2(W, H), IM_COL32(6, 13, 9, 255));
  const ImVec2 glow(0.74f * W, 0.2f * H);
  // Ten faint discs with radii from 166 down to 40 units overlap, so the glow builds up towards
  // the centre.
  for (int n = 10; n >= 1; --n) dl->AddCircleFilled(glow, (14 * n + 26) * s, IM_COL32(200, 220, 190, 5));
  dl->AddCircleFilled(glow, 26 * s, IM_COL32(214, 226, 204, 190));
  struct Layer {
    float base, amplitude, k;
    ImU32 colour;
  };
  // Listed from far to near: later layers sit lower, are darker and are painted over the earlier
  // ones.
  const Layer layers[] = {{0.40f, 0.16f, 1.3f, IM_COL32(30, 50, 37, 255)},
                          {0.50f, 0.13f, 4.1f, IM_COL32(21, 38, 27, 255)},
                          {0.62f, 0.10f, 7.7f, IM_COL32(13, 27, 18, 255)},
                          {0.74f, 0.07f, 2.9f, IM_COL32(6, 15, 10, 255)}};
  for (const Layer& l : layers) {
    // Dividing x by the scale keeps the same hills at any interface size. A profile of 1 in the
    // first layer puts the ridge at (0.40 - 0.16) H = 0.24 H.
    auto ridge = [&](float x) { return (l.base - HillProfile(x / s, l.k) * l.amplitude) * H; };
    if (W > 0) {
      for (float x = 0; x < W; x += 6 * s) {
        // The extra pixel of width overlaps the next strip, so no seam shows between them.
        dl->AddQuadFilled(ImVec2(x, ridge(x)), ImVec2(x + 6 * s + 1, ridge(x + 6 * s)), ImVec2(x + 6 * s + 1, H),
                          ImVec2(x, H), l.colour);
      }
    }
    // Only the two nearest layers, with bases 0.62 and 0.74, get a row of triangles. Their heights
    // run from 10 to 28 units, derived from x so that they don't flicker.
    if (l.base > 0.55f && W > 0) {
      for (float x = 0; x < W; x += 7 * s) {
        float z = std::fabs(std::sin(12.9898f * x / s + 78.233f * l.k));
        float y0 = ridge(x) + 2 * s;
        float t = 18 * s * z + 10 * s;
        float w = 0.32f * t;
        dl->AddTriangleFilled(ImVec2(x - w, y0), ImVec2(x, y0 - t), ImVec2(x + w, y0), l.colour);
      }
    }
    dl->AddRectFilledMultiColor(ImVec2(0, l.base * H - 0.06f * H), ImVec2(W, l.base * H + 0.02f * H),
                                IM_COL32(140, 170, 145, 0), IM_COL32(140, 170, 145, 0), IM_COL32(140, 170, 145, 20),
                                IM_COL32(140, 170, 145, 20));
  }
}

void DrawCoverImage(ImDrawList* dl, ImTextureID texture, float A, float W, float H, ImU32 colour) {
  const float T = W / H;
  ImVec2 uv0(0, 0), uv1(1, 1);
  if (A > T) {
    float r = T / A;
    uv0.x = (1 - r) * 0.5f;
    uv1.x = 1 - (1 - r) * 0.5f;
  } else {
    float r = A / T;
    // Takes 35 % of the cut from the top and the rest from the bottom: for A = 1 and T = 2, v runs
    // from 0.175 to 0.675.
    uv0.y = (1 - r) * 0.35f;
    uv1.y = uv0.y + r;
  }
  dl->AddImage(ImTextureRef(texture), ImVec2(0, 0), ImVec2(W, H), uv0, uv1, colour);
}

// Writes the vertices by hand because AddImage has one colour for the whole quad. The alphas go
// clockwise from the top left corner.
void AddFadedImageQuad(ImDrawList* dl, ImTextureID texture, float l, float t, float r, float b, float u0, float v0,
                       float u1, float v1, const int alphas[4]) {
  dl->PushTexture(ImTextureRef(texture));
  dl->PrimReserve(6, 4);
  // Read after PushTexture and PrimReserve, as either may start a new vertex offset and reset the
  // index.
  const ImDrawIdx i = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
  const ImDrawIdx idx[6] = {i, static_cast<ImDrawIdx>(i + 1), static_cast<ImDrawIdx>(i + 2),
                            i, static_cast<ImDrawIdx>(i + 2), static_cast<ImDrawIdx>(i + 3)};
  for (ImDrawIdx v : idx) *dl->_IdxWritePtr++ = v;
  const ImVec2 pos[4] = {ImVec2(l, t), ImVec2(r, t), ImVec2(r, b), ImVec2(l, b)};
  const ImVec2 uv[4] = {ImVec2(u0, v0), ImVec2(u1, v0), ImVec2(u1, v1), ImVec2(u0, v1)};
  for (int k = 0; k < 4; ++k) {
    dl->_VtxWritePtr->pos = pos[k];
    dl->_VtxWritePtr->uv = uv[k];
    dl->_VtxWritePtr->col = IM_COL32(255, 255, 255, alphas[k]);
    ++dl->_VtxWritePtr;
  }
  dl->_VtxCurrentIdx += 4;
  dl->PopTexture();
}

void DrawBackdropPicture(ImDrawList* dl, const BackdropPicture& p, float W, float H, float o) {
  if (!p.texture || o <= 0 || p.width <= 0 || p.height <= 0) return;
  const int alpha = static_cast<int>(o * 255);
  const float w = static_cast<float>(p.width), h = static_cast<float>(p.height);
  // Enlarging up to 1.3 times just fills the window. Beyond that the sharp picture is only fitted
  // inside, over its blurred copy: 640 x 480 in 1280 x 720 would need a factor of 2, so it is
  // drawn at 960 x 720 with 160 free on both sides.
  if (std::max(W / w, H / h) <= 1.3f || !p.blurTexture) {
    DrawCoverImage(dl, Id(p.texture), w / h, W, H, IM_COL32(255, 255, 255, alpha));
    return;
  }
  DrawCoverImage(dl, Id(p.blurTexture), w / h, W, H, IM_COL32(150, 150, 150, alpha));
  const float f = std::min(W / w, H / h);
  const float dw = w * f, dh = h * f;
  const float x0 = (W - dw) * 0.5f, y0 = (H - dh) * 0.4f, x1 = x0 + dw, y1 = y0 + dh;
  const ImTextureID t = Id(p.texture);
  // The outer 14 % fade into the blurred copy along the edges that don't meet the window's: top
  // and bottom at full width, otherwise left and right.
  if (dw >= W - 1) {
    const float g = dh * 0.14f;
    const int top[4] = {0, 0, alpha, alpha}, all[4] = {alpha, alpha, alpha, alpha}, bottom[4] = {alpha, alpha, 0, 0};
    AddFadedImageQuad(dl, t, x0, y0, x1, y0 + g, 0, 0, 1, 0.14f, top);
    AddFadedImageQuad(dl, t, x0, y0 + g, x1, y1 - g, 0, 0.14f, 1, 0.86f, all);
    AddFadedImageQuad(dl, t, x0, y1 - g, x1, y1, 0, 0.86f, 1, 1, bottom);
  } else {
    const float g = dw * 0.14f;
    const int left[4] = {0, alpha, alpha, 0}, all[4] = {alpha, alpha, alpha, alpha}, right[4] = {alpha, 0, 0, alpha};
    AddFadedImageQuad(dl, t, x0, y0, x0 + g, y1, 0, 0, 0.14f, 1, left);
    AddFadedImageQuad(dl, t, x0 + g, y0, x1 - g, y1, 0.14f, 0, 0.86f, 1, all);
    AddFadedImageQuad(dl, t, x1 - g, y0, x1, y1, 0.86f, 0, 1, 1, right);
  }
}

void DrawBackdrop(ImDrawList* dl, float W, float H, const PictureList& list) {
  const float s = DrawScale();
  if (!list.current.texture) {
    DrawFallbackScene(dl, W, H);
    dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(W, H), IM_COL32(3, 9, 5, 50), IM_COL32(3, 9, 5, 50),
                                IM_COL32(3, 9, 5, 130), IM_COL32(3, 9, 5, 130));
    DrawOrnateFrame(dl, W, H);
    return;
  }
  float t = static_cast<float>((Now() - list.changedAt) / 1.5);
  dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(6, 13, 9, 255));
  // During the 1.5 second fade the previous picture stays opaque and the new one rises over it, so
  // the dark base doesn't shine through halfway.
  if (t < 1) {
    if (list.previous.texture) {
      DrawBackdropPicture(dl, list.previous, W, H, 1);
    } else {
      DrawFallbackScene(dl, W, H);
    }
    DrawBackdropPicture(dl, list.current, W, H, std::max(t, 0.0f));
  } else {
    t = 1;
    DrawBackdropPicture(dl, list.current, W, H, 1);
  }
  t = std::max(t, 0.0f);
  float previousDim = (list.previous.texture && t < 1) ? Dimming(list.previous) : 0.0f;
  // The dimming fades along with the pictures: from 42 to 130, halfway gives 86.
  float dim = (1 - t) * previousDim + t * Dimming(list.current);
  // Truncated to an integer; the thousandth keeps 30 x 1.4 from becoming 41 through rounding.
  if (dim > 0) dl->AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(3, 9, 5, static_cast<int>(dim + 0.001f)));
  const float top = 150 * s, bottom = 110 * s;
  dl->AddRectFilledMultiColor(ImVec2(0, 0), ImVec2(W, top), IM_COL32(3, 9, 5, 135), IM_COL32(3, 9, 5, 135),
                              IM_COL32(3, 9, 5, 35), IM_COL32(3, 9, 5, 35));
  // A window too low for both bands has no middle part; the bands then overlap.
  if (H - bottom > top) dl->AddRectFilled(ImVec2(0, top), ImVec2(W, H - bottom), IM_COL32(3, 9, 5, 35));
  dl->AddRectFilledMultiColor(ImVec2(0, H - bottom), ImVec2(W, H), IM_COL32(3, 9, 5, 35), IM_COL32(3, 9, 5, 35),
                              IM_COL32(3, 9, 5, 135), IM_COL32(3, 9, 5, 135));
  DrawOrnateFrame(dl, W, H);
}
