// The journey map's parchment: its pixels from the noise, the coast and up to two pictures of the
// third game's own map art, and the renderer the map's texture is made with.
#pragma once

#include <vector>

struct SDL_Renderer;

constexpr int kJourneyMapWidth = 1024;
constexpr int kJourneyMapHeight = 512;

// One picture of the map art, RGBA rows; slot 0 or 1 picks its place on the map.
struct MapArtPicture {
  int slot = 0;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgba;
};

// The 1024 x 512 RGBA parchment, the pictures blended in their places in order.
std::vector<unsigned char> MakeJourneyMapPixels(const std::vector<MapArtPicture>& art);
void SetJourneyMapRenderer(SDL_Renderer* renderer);
