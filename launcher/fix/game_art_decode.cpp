// The games' own pictures over a byte source.
#include "fix/game_art_decode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>


namespace {

constexpr uint32_t kBffMagic = 352888;
// 64 MiB. It limits both one chunk's unpacked size and the whole buffer that the chunks of a pack
// are joined in.
constexpr uint64_t kSceneBufferCap = 67108864;  // texture-pack bytes kept at once, in all
constexpr size_t kWindow = 1u << 20;

// Builds the word from single bytes, lowest first, so `p` needs no alignment: 78 56 34 12 gives
// 0x12345678. The casts keep the top byte's shift out of signed arithmetic.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Gives null for zero bytes and for sizes that size_t can't hold. The pixels handed out by the
// decoders come from here, so their receiver releases them with free.
unsigned char* Allocate(uint64_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
  return static_cast<unsigned char*>(std::malloc(static_cast<size_t>(bytes)));
}

// Bytes of a long range of the source through a window of 1 MiB.
class Window {
 public:
  // Nothing is read until the first request. The source is held by reference and must outlive the
  // window.
  Window(const xbe::Source& file, uint64_t at, uint64_t length) : file_(file), at_(at), length_(length) {}
  uint64_t Length() const { return length_; }
  // `n` bytes from i (within Length()); false when the source can't be read.
  bool Bytes(uint64_t i, size_t n, uint8_t* out) {
    // Only a range wholly inside the window is copied from it. Any other goes straight to the
    // source and leaves the window in place, so the Byte calls around it keep their buffer.
    if (i >= start_ && i + n <= start_ + bytes_.size()) {
      std::memcpy(out, bytes_.data() + (i - start_), n);
      return true;
    }
    return file_.Read(at_ + i, out, n);
  }
  // The byte at i (below Length()); false when the source can't be read.
  bool Byte(uint64_t i, uint8_t* out) {
    if (i < start_ || i >= start_ + bytes_.size()) {
      // The window moves to begin at i, so a forward scan costs one read per MiB. Near the end it
      // shrinks to the bytes left; i must be below length_, or that subtraction wraps.
      start_ = i;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kWindow, length_ - i));
      bytes_.resize(n);
      if (!file_.Read(at_ + i, bytes_.data(), n)) {
        // An emptied window matches no index, so a later call reads again instead of returning
        // bytes from the failed read.
        bytes_.clear();
        return false;
      }
    }
    *out = bytes_[static_cast<size_t>(i - start_)];
    return true;
  }

 private:
  const xbe::Source& file_;
  uint64_t at_, length_;
  uint64_t start_ = 0;
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::vector<BffArtEntry> BffArtEntries() {
  std::vector<BffArtEntry> list;
  const char* stills[4] = {"UI\\stills1.BFF", "UI\\stills2.BFF", "UI\\stills3.BFF", "UI\\stills4.BFF"};
  // Each stills file has ten slots 1150976 bytes apart, beginning at 3968: k = 2 gives 2305920.
  // The fourth slot of stills2.BFF is left out, so the stills give 39 entries.
  for (int f = 0; f < 4; ++f)
    for (uint64_t k = 0; k < 10; ++k)
      if (!(f == 1 && k == 3)) list.push_back({stills[f], 3968 + k * 1150976});
  list.push_back({"UI\\mainmenu.BFF", 3968});
  list.push_back({"UI\\mainmenu.BFF", 1511296});
  list.push_back({"UI\\options.BFF", 3968});
  return list;
}

std::vector<std::string> XprArtFiles() {
  std::vector<std::string> files;
  for (const char* hero : kXprHeroNames) files.push_back(std::string("XboxMedia\\load_screens\\") + hero + "_load.xpr");
  files.push_back("XboxMedia\\menus\\load_game_menu\\load_menu_background.xpr");
  return files;
}

// Byte 2, the tag, the decimal offset and the path, parted by colons. The path comes last because
// it may hold a colon itself, as in "C:\\". Windows file names can't contain byte 2, so a
// reference can't be taken for a plain path.
std::string EmbeddedPictureRef(const char* tag, uint64_t offset, const std::string& path) {
  return std::string("\x02") + tag + ":" + std::to_string(offset) + ":" + path;
}

// Takes apart what EmbeddedPictureRef builds. The outputs are written only on success.
bool ParseEmbeddedPictureRef(const std::string& ref, const char* tag, uint64_t* offset, std::string* path) {
  const std::string prefix = std::string("\x02") + tag + ":";
  if (ref.size() < prefix.size() || ref.compare(0, prefix.size(), prefix) != 0) return false;
  uint64_t value = 0;
  size_t i = prefix.size();
  for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i) {
    const uint64_t digit = static_cast<uint64_t>(ref[i] - '0');
    // Tested before multiplying, so the value can't wrap: 1844674407370955161 may be followed by a
    // 5, the end of UINT64_MAX, but not by a 6.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // The first colon after the prefix ends the offset; later ones belong to the path.
  const size_t colon = ref.find(':', prefix.size());
  if (colon == std::string::npos) return false;
  *offset = value;
  *path = ref.substr(colon + 1);
  return true;
}

// Reads a 128-byte header and the picture data right behind it. Width and rows are set before the
// pixels are made, so they count only when the result is true.
bool DecodeBffPicture(const xbe::Source& file, uint64_t offset, unsigned char** pixels, int* width, int* rows) {
  uint8_t head[128];
  if (!file.Read(offset, head, sizeof head) || U32(head) != kBffMagic) return false;
  const uint32_t w = U32(head + 4), h = U32(head + 8), format = U32(head + 12);
  // The upper limit keeps the data within 16 MiB, and the multiple of 4 suits DXT1, whose blocks
  // are 4 x 4 pixels.
  auto side = [](uint32_t v) { return v >= 64 && v <= 2048 && v % 4 == 0; };
  if (!side(w) || !side(h) || (format != 10 && format != 17)) return false;
  // Format 10 takes four bytes a pixel and 17 half a byte: 1024 x 512 needs 2097152 or 262144
  // bytes.
  const uint64_t bytes = format == 10 ? uint64_t{w} * h * 4 : uint64_t{w} * h / 2;
  std::string data;
  try {
    data.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!file.Read(offset + 128, data.data(), data.size())) return false;
  *width = static_cast<int>(w);
  *rows = static_cast<int>(h);
  if (format == 17) return DecodeDxt1(data, static_cast<int>(w), static_cast<int>(h), pixels);
  unsigned char* out = Allocate(uint64_t{w} * h * 4);
  if (out == nullptr) return false;
  const auto* src = reinterpret_cast<const uint8_t*>(data.data());
  for (uint64_t i = 0; i < uint64_t{w} * h; ++i) {
    // The file stores blue first, so the first and third bytes change places. The fourth is
    // dropped and the picture made opaque.
    out[4 * i] = src[4 * i + 2];
    out[4 * i + 1] = src[4 * i + 1];
    out[4 * i + 2] = src[4 * i];
    out[4 * i + 3] = 255;
  }
  *pixels = out;
  return true;
}

bool DecodeXprPicture(const xbe::Source& file, uint64_t offset, unsigned char** pixels, int* width, int* rows) {
  uint8_t head[36];
  if (!file.Read(offset, head, sizeof head) || std::memcmp(head, "XPR0", 4) != 0) return false;
  const uint32_t headerSize = U32(head + 8), resource = U32(head + 12), format = (U32(head + 24) >> 8) & 0xFF;
  // Both accepted formats are decoded alike, as four bytes a pixel with blue first.
  if (headerSize < 36 || headerSize > 65536 || (resource & 0x00070000) != 0x00040000 ||
      (format != 0x12 && format != 0x1E))
    return false;
  const uint32_t sizeWord = U32(head + 28);
  // One word packs width - 1 in 12 bits, height - 1 in the next 12 and the row length in units of
  // 64 bytes, less one, in the top 8. 0x271DF27F gives 640 x 480 and factor 40, a pitch of 2560
  // bytes.
  const uint32_t w = (sizeWord & 0xFFF) + 1, h = ((sizeWord >> 12) & 0xFFF) + 1, factor = (sizeWord >> 24) + 1;
  const uint32_t pitch = factor * 64;
  // A pitch of at least w * 4 keeps each row's pixels inside that row's bytes.
  if (w < 64 || w > 2048 || h < 64 || h > 2048 || factor > 128 || pitch < w * 4) return false;
  std::string data;
  try {
    data.resize(uint64_t{pitch} * h);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!file.Read(offset + headerSize, data.data(), data.size())) return false;
  unsigned char* out = Allocate(uint64_t{w} * h * 4);
  if (out == nullptr) return false;
  for (uint32_t y = 0; y < h; ++y) {
    // Source rows are `pitch` bytes apart and output rows w * 4, so padding at a row's end is
    // skipped.
    const auto* src = reinterpret_cast<const uint8_t*>(data.data()) + uint64_t{y} * pitch;
    unsigned char* dst = out + uint64_t{y} * w * 4;
    for (uint32_t x = 0; x < w; ++x) {
      dst[4 * x] = src[4 * x + 2];
      dst[4 * x + 1] = src[4 * x + 1];
      dst[4 * x + 2] = src[4 * x];
      dst[4 * x + 3] = 255;
    }
  }
  *pixels = out;
  *width = static_cast<int>(w);
  *rows = static_cast<int>(h);
  return true;
}

bool DecodeDxt1(const std::string& blocks, int width, int height, unsigned char** pixels) {
  if (width <= 0 || height <= 0) return false;
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  // DXT1 takes 8 bytes for 16 pixels. Surplus bytes are allowed and ignored.
  if (blocks.size() < w * h / 2) return false;
  unsigned char* out = Allocate(w * h * 4);
  if (out == nullptr) return false;
  // Only whole blocks are decoded. With a width of 10, two blocks cover 8 columns and the last two
  // stay transparent black.
  std::memset(out, 0, static_cast<size_t>(w * h * 4));
  const auto* src = reinterpret_cast<const uint8_t*>(blocks.data());
  const uint64_t across = w / 4, down = h / 4;
  for (uint64_t by = 0; by < down; ++by) {
    for (uint64_t bx = 0; bx < across; ++bx, src += 8) {
      // A block is two 5:6:5 colours followed by sixteen 2-bit indexes into the four colours made
      // from them.
      const uint32_t c0 = U16(src), c1 = U16(src + 2), bits = U32(src + 4);
      uint8_t colours[4][4];
      auto expand = [](uint32_t c, uint8_t* rgb) {
        rgb[0] = static_cast<uint8_t>(((c >> 11) & 31) * 255 / 31);
        rgb[1] = static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63);
        rgb[2] = static_cast<uint8_t>((c & 31) * 255 / 31);
        rgb[3] = 255;
      };
      expand(c0, colours[0]);
      expand(c1, colours[1]);
      for (int ch = 0; ch < 3; ++ch) {
        const int a = colours[0][ch], b = colours[1][ch];
        // The order of the raw 16-bit words picks the block's mode. For channel values 255 and 0,
        // the larger word first gives 170 and 85 between them; otherwise the third colour is the
        // average, 127, and the fourth is black, kept opaque here.
        if (c0 > c1) {
          colours[2][ch] = static_cast<uint8_t>((2 * a + b) / 3);
          colours[3][ch] = static_cast<uint8_t>((a + 2 * b) / 3);
        } else {
          colours[2][ch] = static_cast<uint8_t>((a + b) / 2);
          colours[3][ch] = 0;
        }
      }
      colours[2][3] = colours[3][3] = 255;
      for (uint32_t y = 0; y < 4; ++y) {
        unsigned char* row = out + ((by * 4 + y) * w + bx * 4) * 4;
        // Indexes run from the lowest bits, row by row: x = 1, y = 2 is at bit 18.
        for (uint32_t x = 0; x < 4; ++x) std::memcpy(row + 4 * x, colours[(bits >> (2 * (4 * y + x))) & 3], 4);
      }
    }
  }
  *pixels = out;
  return true;
}

// Walks the pack's tagged chunks from byte 8 to find the header table and the data, then appends
// the known pictures. A pack lacking either adds nothing.
void ReadSceneTexturePack(const std::string& pack, std::vector<ScenePicture>& pictures) {
  const uint64_t size = pack.size();
  if (size < 16) return;
  const auto* b = reinterpret_cast<const uint8_t*>(pack.data());
  const uint8_t* headers = nullptr;
  const uint8_t* data = nullptr;
  uint64_t headerBytes = 0, dataBytes = 0;
  for (uint64_t at = 8; at + 8 <= size;) {
    const uint32_t tag = U32(b + at), n = U32(b + at + 4);
    // Compared with the bytes left rather than added to `at`. A chunk that runs past the end stops
    // the walk, but those already found are still used.
    if (n > size - 8 - at) break;
    if (tag == 0x45485854) {
      headers = b + at + 8;
      headerBytes = n;
    } else if (tag == 0x41445854) {
      data = b + at + 8;
      dataBytes = n;
    }
    at += 8 + uint64_t{n};
  }
  if (headers == nullptr || data == nullptr) return;
  for (uint64_t e = 0; e + 80 <= headerBytes; e += 80) {
    const uint8_t* entry = headers + e;
    // A name may fill all 8 bytes with no null after it.
    const std::string name(reinterpret_cast<const char*>(entry), strnlen(reinterpret_cast<const char*>(entry), 8));
    const uint64_t offset = U32(entry + 8);
    const uint32_t w = U16(entry + 56), h = U16(entry + 58), format = entry[60];
    const bool known = std::any_of(std::begin(kScenePictureNames), std::end(kScenePictureNames),
                                   [&](const char* n) { return name == n; });
    // `pictures` is shared by all the packs of a scene, so the first usable picture of a name
    // wins.
    if (!known || std::any_of(pictures.begin(), pictures.end(), [&](const ScenePicture& p) { return p.name == name; }))
      continue;
    auto side = [](uint32_t v) { return v >= 256 && v <= 2048 && v % 4 == 0; };
    const uint64_t bytes = uint64_t{w} * h / 2;
    // The offset is tested before the subtraction, which would otherwise wrap.
    if ((format != 1 && format != 12) || !side(w) || !side(h) || offset > dataBytes || dataBytes - offset < bytes)
      continue;
    pictures.push_back({name, static_cast<int>(w), static_cast<int>(h),
                        std::string(reinterpret_cast<const char*>(data + offset), static_cast<size_t>(bytes))});
  }
}

// Expands one chunk onto the end of `buffer`. The stream is a row of 16-bit codes: literal runs,
// repeats of one byte, and copies of earlier output. On false the buffer may hold part of the
// chunk, and the caller discards it.
bool UnpackSceneChunk(const xbe::Source& file, uint64_t at, uint64_t length, uint32_t unpacked, std::string& buffer) {
  if (unpacked > kSceneBufferCap || length == 1) return false;
  if (unpacked == 0) return true;
  if (buffer.size() + uint64_t{unpacked} > kSceneBufferCap) return false;
  Window stream(file, at, length);
  const uint64_t base = buffer.size();
  try {
    buffer.reserve(static_cast<size_t>(base + unpacked));
  } catch (const std::bad_alloc&) {
    return false;
  }
  uint64_t i = 0;
  // Counts this chunk's output only, so copies can't reach back into an earlier chunk's bytes.
  auto produced = [&] { return buffer.size() - base; };
  while (produced() < unpacked) {
    uint8_t hi, lo;
    if (i + 2 > length || !stream.Byte(i, &hi) || !stream.Byte(i + 1, &lo)) return false;
    // Codes have the high byte first, unlike the words that U16 and U32 read.
    const uint32_t v = static_cast<uint32_t>(hi) << 8 | lo;
    const uint32_t h = v >> 8;
    if ((h & 0x88) == 0x88 && ((v >> 12) & 7) == 0) {
      // Literal run: 0x8805 copies the next five bytes and moves on by seven.
      const uint32_t n = v & 0x7FF;
      if (i + 2 + n > length) return false;
      const size_t old = buffer.size();
      buffer.resize(old + n);
      if (n > 0 && !stream.Bytes(i + 2, n, reinterpret_cast<uint8_t*>(&buffer[old]))) return false;
      i += 2 + n;
    } else if ((h & 0x88) == 0x88) {
      // Repeat: the distance's low three bits are bits 12-14 and its high three are bits 8-10.
      // 0x9A05 takes the byte 17 back and writes it 8 times. The distance can't be 0, since bits
      // 12-14 all zero means a literal run.
      const uint64_t distance = ((v >> 12) & 7) | ((v >> 5) & 0x38), count = (v & 0xFF) + 3;
      if (distance > produced()) return false;
      const char c = buffer[buffer.size() - distance];
      buffer.append(static_cast<size_t>(count), c);
      i += 2;
    } else {
      const uint64_t d = v & 0xFFF;
      uint32_t code = (v >> 12) & 7;
      i += 2;
      // Codes 0-6 copy 3 to 9 bytes. Code 7 takes another byte from the stream, which extends the
      // length to between 10 and 265.
      if (code == 7) {
        uint8_t extra;
        if (i + 1 > length || !stream.Byte(i, &extra)) return false;
        code = extra + 7u;
        i += 1;
      }
      if (d > produced()) return false;
      const uint64_t n = code + 3u, o = buffer.size();
      // Bit 15 makes the copy run backwards. It then needs a distance of at least 3, so that its
      // first byte already exists; a forward copy needs at least 1.
      if (v & 0x8000) {
        // Backwards from O - D + 2 down to O - D - code, all inside this chunk's bytes.
        if (o - d + 2 >= o || o - d < base + code) return false;
      } else if (o - d >= o) {
        return false;
      }
      buffer.resize(static_cast<size_t>(o + n));
      // Taken after the resize, which may move the buffer.
      char* out = &buffer[0];
      if (v & 0x8000) {
        // With distance 3 and length 3, "abc" becomes "abccba".
        for (uint64_t k = 0; k < n; ++k) out[o + k] = out[o - d + 2 - k];
      } else {
        // Must go byte by byte, since source and target may overlap: distance 1 and length 5
        // repeat the last byte five times.
        for (uint64_t k = 0; k < n; ++k) out[o + k] = out[o - d + k];
      }
    }
  }
  // The last code may write past the stated size; the surplus is cut off.
  buffer.resize(static_cast<size_t>(base + unpacked));
  return true;
}

// Scans a range of at most 512 MiB for chunks, joins the data chunks after a texture-pack header
// in `buffer`, and reads the pack once the next header or the end is reached.
bool ReadScenePictures(const xbe::Source& file, uint64_t start, uint64_t size, std::vector<ScenePicture>& pictures) {
  if (size < 64 || size > 536870912 || start + size > file.Size()) return false;
  Window range(file, start, size);
  auto word = [&](uint64_t p, uint32_t* v) {
    uint8_t b[4];
    for (int k = 0; k < 4; ++k)
      if (!range.Byte(p + k, &b[k])) return false;
    *v = U32(b);
    return true;
  };
  bool pack = false;
  std::string buffer;
  for (uint64_t p = 0; p + 16 <= size;) {
    uint32_t magic = 0, l = 0, t = 0;
    if (!word(p, &magic)) break;
    if (magic != 0x53484F43) {
      // Anything that isn't a chunk header is stepped over four bytes at a time.
      p += 4;
      continue;
    }
    // `l` counts the whole chunk, header included. The loop guarantees only 16 bytes, so the type
    // word at 16 needs its own check.
    if (!word(p + 4, &l) || l > size - p || p + 20 > size || !word(p + 16, &t)) break;
    if (t == 0x53484452) {
      uint32_t kind = 0;
      if (p + 28 <= size && word(p + 24, &kind)) {
        // A new header ends the pack before it, which must be read before the buffer is emptied.
        if (pack) ReadSceneTexturePack(buffer, pictures);
        buffer.clear();
        buffer.shrink_to_fit();
        pack = kind == 0x74786667 || kind == 0x74786665;
      }
    } else if (pack && t == 0x53444154 && l > 64) {
      // Plain data follows a 64-byte chunk header.
      const uint64_t n = l - 64u;
      bool ok = buffer.size() + n <= kSceneBufferCap;
      if (ok) {
        const size_t old = buffer.size();
        try {
          buffer.resize(old + static_cast<size_t>(n));
          ok = file.Read(start + p + 64, &buffer[old], static_cast<size_t>(n));
        } catch (const std::bad_alloc&) {
          ok = false;
        }
      }
      // A failure gives up this pack only; the scan goes on and the next header can start another.
      if (!ok) {
        buffer.clear();
        pack = false;
      }
    } else if (pack && t == 0x52646174 && l > 68) {
      uint32_t u = 0;
      // The word at 64 is the unpacked size, and the packed stream starts at 68.
      if (!word(p + 64, &u) || !UnpackSceneChunk(file, start + p + 68, l - 68u, u, buffer)) {
        buffer.clear();
        buffer.shrink_to_fit();
        pack = false;
      }
    }
    // The minimum step of 16 keeps a chunk with length 0 from holding the loop in place.
    p += std::max<uint64_t>(l, 16);
  }
  // The last pack has no header after it to trigger its reading.
  if (pack) ReadSceneTexturePack(buffer, pictures);
  return !pictures.empty();
}
