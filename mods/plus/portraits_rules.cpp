// Hero and foe portraits: fingerprint, decoders, crop and scale, picture files.
#include "portraits_rules.h"

#include <cmath>
#include <cstring>

// Each name is also the stem of the picture's file. The numbers are results of PortraitFingerprint
// over size, format and stored texture bytes, so a change to that function makes every row stop
// matching.
const PortraitRow kPortraitTable[kPortraitCount] = {
    {"Hero0", 0xFB6A42CD90280D33ull},         {"Hero1", 0x0A545EED222F4BD4ull},
    {"Hero2", 0xE17361E3B8EB9771ull},         {"Hero3", 0xFFB1B47145C1B30Aull},
    {"Hero4", 0xF1CDC4C0001A67A7ull},         {"Hero5", 0x9E47C2A7226B7FBCull},
    {"Hero6", 0x874ED86C5488792Cull},         {"Hero7", 0x943FC595EADAEC4Eull},
    {"Hero8", 0x7FC49B94EACB1AF6ull},         {"FoeOrcs", 0x923BCE4680AD83EEull},
    {"FoeSkarns", 0x10D59A06A8754637ull},     {"FoeSkarnKin", 0xFAFFA2BC35291BCFull},
    {"FoeBerserkers", 0xAF58F15D340F2E5Dull}, {"FoeDead", 0x2C8EF389616B33ECull},
    {"FoeDawnmen", 0x28A65F506405E1FBull},    {"FoeSpiders", 0x4213BDD9E3210A3Full},
    {"FoeTrolls", 0xEFF4CBBE8CBA23F4ull},     {"FoeSkulk", 0xED502AD599764B1Bull},
    {"FoeDreadwings", 0xD43B60BEE3D8CEC6ull}, {"FoeHollowKing", 0x9F6C13290B1856B2ull},
    {"FoeMouth", 0x25C0A087DD768E84ull},
};

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint64_t Le64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// No bounds check: the caller must keep x below width and y below the height `out` was sized for.
void Put(std::vector<uint8_t>& out, uint32_t width, uint32_t x, uint32_t y, const uint8_t rgba[4]) {
  std::memcpy(&out[(static_cast<size_t>(y) * width + x) * 4], rgba, 4);
}

// Scales each channel to the full range, so 31 becomes 255 and 16 becomes 131. The result is in R,
// G, B, A order.
void Expand565(uint16_t v, uint8_t out[4]) {
  out[0] = static_cast<uint8_t>((v >> 11) * 255 / 31);
  out[1] = static_cast<uint8_t>(((v >> 5) & 63) * 255 / 63);
  out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
  out[3] = 255;
}

void DecodePixel(const uint8_t* p, uint32_t format, uint8_t out[4]) {
  switch (format) {
    case kFormatA8R8G8B8:
    case kFormatX8R8G8B8:
      // The bytes lie in memory as B, G, R, A, so red and blue change places.
      out[0] = p[2];
      out[1] = p[1];
      out[2] = p[0];
      out[3] = format == kFormatA8R8G8B8 ? p[3] : 255;
      return;
    case kFormatR5G6B5:
      Expand565(Le16(p), out);
      return;
    case kFormatX1R5G5B5:
    case kFormatA1R5G5B5: {
      uint16_t v = Le16(p);
      out[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
      out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
      out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
      // The top bit is the whole alpha: clear means 0, set means 255. The X format ignores it and
      // is opaque.
      out[3] = format == kFormatA1R5G5B5 && !(v & 0x8000) ? 0 : 255;
      return;
    }
    default: {  // A4R4G4B4
      uint16_t v = Le16(p);
      // Times 17 spreads four bits over eight: 15 becomes 255 and 8 becomes 136.
      out[0] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
      out[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
      out[2] = static_cast<uint8_t>((v & 15) * 17);
      out[3] = static_cast<uint8_t>((v >> 12) * 17);
      return;
    }
  }
}

// One S3TC block: `alpha` is the 8 bytes before the colour for DXT3/DXT5, else null.
void DecodeBlock(const uint8_t* colour, const uint8_t* alpha, uint32_t format, uint8_t px[16][4]) {
  uint16_t v0 = Le16(colour), v1 = Le16(colour + 2);
  uint8_t c[4][4];
  Expand565(v0, c[0]);
  Expand565(v1, c[1]);
  // In DXT1 the order of the two stored colours picks the mode: first larger gives four colours,
  // otherwise three and a transparent black. DXT3 and DXT5 have their own alpha and use four in
  // either order.
  bool four = format != kFormatDxt1 || v1 < v0;
  for (int k = 0; k < 3; ++k) {
    if (four) {
      // The in-between colours lie at one and two thirds: channels 255 and 0 give 170 and 85.
      c[2][k] = static_cast<uint8_t>((2 * c[0][k] + c[1][k]) / 3);
      c[3][k] = static_cast<uint8_t>((c[0][k] + 2 * c[1][k]) / 3);
    } else {
      c[2][k] = static_cast<uint8_t>((c[0][k] + c[1][k]) / 2);
      c[3][k] = 0;
    }
  }
  c[2][3] = 255;
  c[3][3] = four ? 255 : 0;
  // The last byte is made unsigned before its shift, since from 128 up it would reach the sign bit
  // of an int.
  uint32_t indexes = static_cast<uint32_t>(colour[4] | colour[5] << 8 | colour[6] << 16) |
                     static_cast<uint32_t>(colour[7]) << 24;
  // Two bits for each pixel, lowest first, left to right and then down.
  for (int i = 0; i < 16; ++i) std::memcpy(px[i], c[(indexes >> (2 * i)) & 3], 4);
  if (format == kFormatDxt3) {
    // Four bits for each pixel, the low half of a byte before the high half; this replaces the
    // alpha set by the colours.
    for (int i = 0; i < 16; ++i) px[i][3] = static_cast<uint8_t>(((alpha[i / 2] >> (4 * (i & 1))) & 15) * 17);
  } else if (format == kFormatDxt5) {
    int a[8];
    a[0] = alpha[0];
    a[1] = alpha[1];
    // First alpha larger: six steps between the two, so 255 and 0 give 218 for k = 2 and 36 for k
    // = 7. Otherwise there are four steps, and the last two entries are fixed at 0 and 255.
    if (a[1] < a[0]) {
      for (int k = 2; k <= 7; ++k) a[k] = ((8 - k) * a[0] + (k - 1) * a[1]) / 7;
    } else {
      for (int k = 2; k <= 5; ++k) a[k] = ((6 - k) * a[0] + (k - 1) * a[1]) / 5;
      a[6] = 0;
      a[7] = 255;
    }
    uint64_t bits = 0;
    // Gathers bytes 2 to 7 into 48 bits with byte 2 lowest; each pixel then takes three of them as
    // an index into `a`.
    for (int i = 7; i >= 2; --i) bits = bits << 8 | alpha[i];
    for (int i = 0; i < 16; ++i) px[i][3] = static_cast<uint8_t>(a[(bits >> (3 * i)) & 7]);
  }
}

}  // namespace

// The range test relies on the format numbers from A8R8G8B8 to A4R4G4B4 following one another.
bool PortraitFormatAccepted(uint32_t format) {
  return format == kFormatDxt1 || format == kFormatDxt3 || format == kFormatDxt5 ||
         (format >= kFormatA8R8G8B8 && format <= kFormatA4R4G4B4);
}

// For the block formats a row is a row of 4 by 4 blocks, with partial blocks rounded up. A 64 by
// 64 DXT1 level has 16 rows of 128 bytes, an R5G6B5 one 64 rows of 128. The outputs stay untouched
// for an unknown format.
bool PortraitLevelRows(uint32_t format, uint32_t width, uint32_t height, uint32_t* rows, uint32_t* rowBytes) {
  if (format == kFormatDxt1 || format == kFormatDxt3 || format == kFormatDxt5) {
    *rows = (height + 3) / 4;
    *rowBytes = (width + 3) / 4 * (format == kFormatDxt1 ? 8 : 16);
  } else if (format == kFormatA8R8G8B8 || format == kFormatX8R8G8B8) {
    *rows = height;
    *rowBytes = width * 4;
  } else if (format >= kFormatR5G6B5 && format <= kFormatA4R4G4B4) {
    *rows = height;
    *rowBytes = width * 2;
  } else {
    return false;
  }
  return true;
}

// Hashes the stored bytes without decoding them. Size and format go in first, so equal bytes of
// another shape or format give another number. Only rowBytes of each row are read, so the padding
// a driver adds through the pitch doesn't change the result.
uint64_t PortraitFingerprint(const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height, uint32_t format) {
  constexpr uint64_t P = 0x100000001B3ull;
  uint64_t h = 0x14650FB0739D0383ull;
  h = (h ^ width) * P;
  h = (h ^ height) * P;
  h = (h ^ format) * P;
  uint32_t rows = 0, rowBytes = 0;
  if (!PortraitLevelRows(format, width, height, &rows, &rowBytes)) return h;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* row = bits + static_cast<ptrdiff_t>(r) * pitch;
    uint32_t i = 0;
    for (; i + 8 <= rowBytes; i += 8) {
      h = (h ^ Le64(row + i)) * P;
      // Multiplication carries changes only towards the high bits; this brings them back down for
      // the next step.
      h ^= h >> 29;
    }
    for (; i < rowBytes; ++i) h = (h ^ row[i]) * P;
  }
  return h;
}

bool PortraitDecode(const uint8_t* bits, int32_t pitch, uint32_t width, uint32_t height, uint32_t format,
                    std::vector<uint8_t>* rgba) {
  if (!PortraitFormatAccepted(format)) return false;
  rgba->assign(static_cast<size_t>(width) * height * 4, 0);
  if (format == kFormatDxt1 || format == kFormatDxt3 || format == kFormatDxt5) {
    uint32_t blockBytes = format == kFormatDxt1 ? 8 : 16;
    for (uint32_t by = 0; by < (height + 3) / 4; ++by) {
      const uint8_t* row = bits + static_cast<ptrdiff_t>(by) * pitch;
      for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx) {
        const uint8_t* block = row + bx * blockBytes;
        uint8_t px[16][4];
        // A 16-byte block holds its alpha in the first half and its colours in the second.
        if (blockBytes == 16)
          DecodeBlock(block + 8, block, format, px);
        else
          DecodeBlock(block, nullptr, format, px);
        for (uint32_t i = 0; i < 16; ++i) {
          uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
          // Blocks may reach past the edge: a picture 6 wide has two blocks across, and the last
          // two columns of the second are dropped.
          if (x < width && y < height) Put(*rgba, width, x, y, px[i]);
        }
      }
    }
    return true;
  }
  // Relies on the two 32-bit formats having the lowest numbers of the uncompressed ones.
  uint32_t size = format <= kFormatX8R8G8B8 ? 4 : 2;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * pitch;
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t px[4];
      DecodePixel(row + x * size, format, px);
      Put(*rgba, width, x, y, px);
    }
  }
  return true;
}

// Finds the box of pixels with alpha above 8, widens it to a centred square and samples that
// square bilinearly into kPortraitSide by kPortraitSide pixels, so the proportions are kept.
bool PortraitScale(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* bgra) {
  // The limits start inside out; maxX still at -1 after the search means that nothing was visible.
  int minX = width, maxX = -1, minY = height, maxY = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] > 8) {
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
      }
  if (maxX < 0) return false;
  int boxW = maxX - minX + 1, boxH = maxY - minY + 1;
  int side = boxW > boxH ? boxW : boxH;
  // Centres the shorter direction: a box 40 wide and 60 high has a side of 60 and starts 10 pixels
  // left of minX, possibly below 0.
  float x0 = static_cast<float>(minX) - static_cast<float>(side - boxW) / 2.0f;
  float y0 = static_cast<float>(minY) - static_cast<float>(side - boxH) / 2.0f;
  // Also the bounds check for reading `rgba`: the box lies within the picture, while the square
  // and the neighbouring samples may not.
  auto inBox = [&](int x, int y) { return x >= minX && x <= maxX && y >= minY && y <= maxY; };
  bgra->assign(static_cast<size_t>(kPortraitSide) * kPortraitSide * 4, 0);
  for (int y = 0; y < kPortraitSide; ++y) {
    for (int x = 0; x < kPortraitSide; ++x) {
      // Maps pixel centres to pixel centres; the halves cancel when `side` equals kPortraitSide,
      // and x then becomes x + x0 exactly.
      float sx = (static_cast<float>(x) + 0.5f) * static_cast<float>(side) / kPortraitSide + x0 - 0.5f;
      float sy = (static_cast<float>(y) + 0.5f) * static_cast<float>(side) / kPortraitSide + y0 - 0.5f;
      float fxf = std::floor(sx), fyf = std::floor(sy);
      int fx = static_cast<int>(fxf), fy = static_cast<int>(fyf);
      float tx = sx - fxf, ty = sy - fyf;
      const int dx[4] = {0, 1, 0, 1}, dy[4] = {0, 0, 1, 1};
      const float w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
      float s = 0, colour[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        int px = fx + dx[k], py = fy + dy[k];
        if (!inBox(px, py)) continue;
        const uint8_t* p = rgba + (static_cast<size_t>(py) * width + px) * 4;
        // Colours are weighted by alpha, so the hidden colour of a transparent pixel doesn't tint
        // the edges.
        float wa = w[k] * p[3];
        s += wa;
        for (int c = 0; c < 3; ++c) colour[c] += wa * p[c];
      }
      uint8_t* out = &(*bgra)[(static_cast<size_t>(y) * kPortraitSide + x) * 4];
      // The four weights sum to 1, so `s` is the blended alpha from 0 to 255, and dividing by it
      // undoes the weighting. For a nearly empty pixel the colour stays 0, which also avoids a
      // division by zero.
      if (s > 0.5f) {
        out[0] = static_cast<uint8_t>(colour[2] / s);
        out[1] = static_cast<uint8_t>(colour[1] / s);
        out[2] = static_cast<uint8_t>(colour[0] / s);
      }
      float a = s + 0.5f;
      out[3] = static_cast<uint8_t>(a > 255.0f ? 255.0f : a);
    }
  }
  return true;
}

std::vector<uint8_t> PortraitFile(const std::vector<uint8_t>& bgra, int width, int height) {
  std::vector<uint8_t> file(12);
  std::memcpy(file.data(), "WQN7", 4);
  for (int i = 0; i < 4; ++i) {
    // Both sizes are stored lowest byte first after the four-byte mark; 64 becomes the bytes 64,
    // 0, 0, 0.
    file[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (8 * i));
    file[8 + i] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * i));
  }
  file.insert(file.end(), bgra.begin(), bgra.end());
  return file;
}

bool PictureHeader(const uint8_t* header, size_t length, uint32_t* width, uint32_t* height) {
  if (length < 12 || std::memcmp(header, "WQN7", 4) != 0) return false;
  int32_t w = 0, h = 0;
  std::memcpy(&w, header + 4, 4);
  std::memcpy(&h, header + 8, 4);
  // Read as signed, a size with its top bit set is negative and fails the lower limit. The outputs
  // are written only after both sizes pass.
  if (w < 1 || w > kPictureMaxSide || h < 1 || h > kPictureMaxSide) return false;
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

// True only for a pointer not yet held while there is room; once full, new ones are refused too
// until Clear. The pointer serves as a key and is never followed.
bool PortraitsSeen::Take(const void* texture) {
  if (seen_.size() >= kLimit || seen_.count(texture)) return false;
  seen_.insert(texture);
  return true;
}

bool PortraitsSeen::Full() const { return seen_.size() >= kLimit; }
size_t PortraitsSeen::Size() const { return seen_.size(); }
void PortraitsSeen::Clear() { seen_.clear(); }
