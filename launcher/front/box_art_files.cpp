/*
 * Reads cover pictures into RGBA memory and fetches box art for the four tiles into the covers
 * folder. ReadBoxArtFile loads a file within the size limit and hands its bytes to
 * DecodeBoxArtBytes, which checks the dimensions, decodes and enlarges small pictures.
 * DownloadBoxArtInto gets each picture through the caller's fetch function and stores the bytes
 * undecoded, so they are decoded only when the file is read later.
 */
#include "front/box_art_files.h"

#include <cstdio>

#include "front/front_rules.h"
#include "ports/report_text.h"
#include "stb_image.h"

#ifdef _WIN32
#include <windows.h>
#endif

const char* const kBoxArtNames[4] = {"Varnholt, The - Belmark (USA)", "Varnholt, The - Saldris (USA)",
                                     "Varnholt, The - Quennet (USA)", "Varnholt, The - Olvorn (USA)"};

namespace {

// Part of the saved file names, so they must match the tags by which LoadCovers looks for them.
const char* const kTags[4] = {"belmark", "saldris", "quennet", "olvorn"};
#ifdef _WIN32
const char* const kSeparator = "\\";
#else
const char* const kSeparator = "/";
#endif
// A cover file larger than this is not read.
constexpr long kBoxArtMaxFileBytes = 64l << 20;

// Plain rename fails on Windows when the target exists, so a second download could not replace the
// first.
bool ReplaceWith(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing writes out what is still buffered and can fail on a full disk, so its result counts
  // too. It stands first so that the file is closed even after a short write.
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

}  // namespace

std::string BoxArtPath(int tile) {
  // The mask keeps the index within the four names: 4 gives 0, and -1 gives 3.
  return "/libretro-thumbnails/Microsoft_-_Xbox/master/Named_Boxarts/" + UrlEncode(kBoxArtNames[tile & 3]) + ".png";
}

bool DecodeBoxArtBytes(const std::string& bytes, BoxArtPicture& out) {
  out = BoxArtPicture();
  int w = 0, h = 0, channels = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const int size = static_cast<int>(bytes.size());
  // The size is checked before anything is decoded.
  if (bytes.empty() || !stbi_info_from_memory(data, size, &w, &h, &channels) || !BoxArtSizeAccepted(w, h)) return false;
  // The final 4 asks for RGBA whatever the file holds, so `channels` plays no part in the sizes
  // below.
  unsigned char* pixels = stbi_load_from_memory(data, size, &w, &h, &channels, 4);
  if (!pixels) return false;
  const int factor = BoxArtFactor(w, h);
  bool ok = true;
  // With a factor of 2, a 300 by 400 picture becomes 600 by 800, or 1920000 bytes.
  if (factor > 1) {
    ok = EnlargeBoxArt(pixels, w, h, factor, out.rgba);
    w *= factor;
    h *= factor;
  } else {
    out.rgba.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
  }
  // Freed before the result is tested, so a failed enlargement does not leak the pixels.
  stbi_image_free(pixels);
  if (!ok) return false;
  out.width = w;
  out.height = h;
  return true;
}

bool ReadBoxArtFile(const std::string& path, BoxArtPicture& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string bytes;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  // Refuses an empty file and the -1 of a failed ftell before the size is used for the buffer.
  ok = ok && size > 0 && size <= kBoxArtMaxFileBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = std::fread(&bytes[0], 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok && DecodeBoxArtBytes(bytes, out);
}

int DownloadBoxArtInto(const std::string& coversFolder, const BoxArtFetch& fetch, std::string& message) {
  int saved = 0;
  for (int tile = 0; tile < 4; ++tile) {
    std::string body;
    // A tile without a usable answer is passed over, and its earlier file stays.
    if (!fetch(BoxArtPath(tile), body) || !IsBoxArtAnswer(body)) continue;
    const std::string target = coversFolder + kSeparator + kTags[tile] + "-libretro.png";
    const std::string part = target + ".new";
    // The target is replaced only after the whole body is written and closed, so a broken write
    // cannot damage an existing cover.
    if (WriteWhole(part, body) && ReplaceWith(part, target)) {
      ++saved;
    } else {
      std::remove(part.c_str());
    }
  }
  message = BoxArtMessage(saved, 4);
  return saved;
}
