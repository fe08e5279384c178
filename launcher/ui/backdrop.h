// The backdrop behind the pages: its picture sources, the decoding jobs on worker threads, the
// textures on screen with their cross-fade, the user's choice of what to show, and its drawing.
#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "imgui.h"

struct LauncherState;

// A picture on screen.
struct BackdropPicture {
  SDL_Texture* texture = nullptr;
  SDL_Texture* blurTexture = nullptr;  // 32 columns of colour averages
  int width = 0;
  int height = 0;  // the height it is shown at
  float brightness = 0;
};

// One decoding task: written only by its worker until `done` is set.
struct PictureJob {
  std::vector<std::string> sources;
  int generation = 0;
  int start = 0;
  int loaded = -1;
  unsigned char* pixels = nullptr;  // RGBA, malloc'ed; the receiver frees it
  int width = 0;
  int rows = 0;
  int height = 0;
  float brightness = 0;
  SDL_AtomicInt done{};
};

// The backdrop's record in the launcher's state.
struct PictureList {
  std::vector<std::string> sources;
  int shown = -1;
  BackdropPicture current;
  BackdropPicture previous;
  double changedAt = 0;
  PictureJob* job = nullptr;
  int kind = -1;
  bool artReady = false;
  int generation = 0;
  std::string sourceKey;
  bool loadNow = false;
};

// 0 game art and my pictures, 1 game art, 2 my pictures, 3 none.
int BackdropShowSetting();
void SaveBackdropShowSetting(int choice);

// Appends the folder's newest PNG and JPEG files (at most `maximum`).
void ListPictureFiles(const std::string& folder, std::vector<std::string>& list, int maximum);
void StartArtLoader(const std::vector<std::string>& locations);
bool ArtLoaderDone();
// The body of a decoding thread; returns 0.
int RunPictureJob(PictureJob* job);
void BuildBackdropSources(PictureList& list, int kind, const std::string& launcherFolder, const std::string& text);
void StartBackdropLoader(PictureList& list);
void PollBackdropLoader(PictureList& list, SDL_Renderer* renderer);
void UpdateBackdrop(LauncherState& state, SDL_Renderer* renderer);
// Destroys the textures of both pictures.
void ReleaseBackdrop(PictureList& list);

// Drawing (background draw list, window size).
void DrawBackdrop(ImDrawList* drawList, float width, float height, const PictureList& list);
void DrawBackdropPicture(ImDrawList* drawList, const BackdropPicture& picture, float width, float height,
                         float opacity);
void DrawCoverImage(ImDrawList* drawList, ImTextureID texture, float aspect, float width, float height, ImU32 colour);
void AddFadedImageQuad(ImDrawList* drawList, ImTextureID texture, float left, float top, float right, float bottom,
                       float u0, float v0, float u1, float v1, const int alphas[4]);
void DrawFallbackScene(ImDrawList* drawList, float width, float height);
float HillProfile(float u, float k);
