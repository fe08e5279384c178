// The backdrop's records: the pictures on screen, one decoding job and the list of sources.
#pragma once

#include <atomic>
#include <string>
#include <vector>

struct SDL_Texture;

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
  std::atomic<int> done{0};  // set by the worker once everything above is written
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

