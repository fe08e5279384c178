// The box art's files (portable, tested natively): reading and enlarging a cover picture, and the
// download of the four tiles' box art through a fetch function into the covers folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The box-art names of the four tiles in the thumbnails collection, and the path of one there.
extern const char* const kBoxArtNames[4];
std::string BoxArtPath(int tile);

// A cover file as RGBA (4 bytes a pixel), enlarged when it is small; false when the file is
// missing, too large or does not decode.
struct BoxArtPicture {
  std::vector<unsigned char> rgba;
  int width = 0;
  int height = 0;
};
bool ReadBoxArtFile(const std::string& path, BoxArtPicture& out);
bool DecodeBoxArtBytes(const std::string& bytes, BoxArtPicture& out);

// Fetches each tile's box art (fetch: path in the collection, body out; true only for a whole
// answer), keeps the answers that are box art as <covers>\<tag>-libretro.png, written through
// ".new". Returns how many were saved and sets the message.
using BoxArtFetch = std::function<bool(const std::string& path, std::string& body)>;
int DownloadBoxArtInto(const std::string& coversFolder, const BoxArtFetch& fetch, std::string& message);
