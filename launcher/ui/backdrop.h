// The backdrop behind the pages: its picture sources, the decoding jobs on worker threads, the
// textures on screen with their cross-fade, the user's choice of what to show, and its drawing.
#pragma once

#include <SDL3/SDL.h>

#include <string>
#include <vector>

#include "imgui.h"
#include "ui/picture_list.h"

struct LauncherState;

// 0 game art and my pictures, 1 game art, 2 my pictures, 3 none.
int BackdropShowSetting();  // reads it from QuennetFix\launcher.ini
int CurrentBackdropShow();  // as read or saved last
void SaveBackdropShowSetting(int choice);

// Appends the folder's newest PNG and JPEG files (at most `maximum`).
void ListPictureFiles(const std::string& folder, std::vector<std::string>& list, int maximum);
void StartArtLoader(const std::vector<std::string>& locations);
bool ArtLoaderDone();
// Once it is done: whether it decoded at least one picture.
bool ArtLoaderHasPictures();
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
