// Pictures inside the games' own files, as the backdrop and the tiles use them.
#pragma once

#include <string>
#include <vector>

// A picture of the fourth game's front-end scene file.
struct ScenePicture {
  std::string name;
  int width = 0;
  int height = 0;
  std::string dxt1;  // the DXT1 blocks
};

// The front-end scene's pictures of a folder or disc image; false when it has none.
bool ListFrontScenePictures(const std::string& source, std::vector<ScenePicture>& pictures);
// Appends the picture references of the third and the second game's files at a location.
void ListBffArtPictures(const std::string& location, std::vector<std::string>& sources);
void ListXprArtPictures(const std::string& location, std::vector<std::string>& sources);
// Decodes one such reference into malloc'ed RGBA pixels.
bool LoadXprArtPicture(const std::string& ref, unsigned char** pixels, int* width, int* rows);
bool LoadBffArtPicture(const std::string& ref, unsigned char** pixels, int* width, int* rows);
// DXT1 blocks of a width x height picture as malloc'ed RGBA pixels.
bool DecodeDxt1(const std::string& blocks, int width, int height, unsigned char** pixels);
