// Selvane in Dathen's place: her mesh bound to his rig with his bow and pictures added, the
// character select changed in place, her face on the HUD, and the provider that serves the four
// files to the guest instead of the disc's.
#include "quennet/quennet_selvane.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <thread>

#include "app/log.h"
#include "kernel/kernel.h"
#include "kernel/memory.h"
#include "quennet/quennet.h"

namespace quennet::selvane {

namespace {

using logx::Level;

uint32_t Get32(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  uint32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}
void Put32(Bytes& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
bool TextAt(const Bytes& b, size_t at, const char* text) {
  const size_t n = std::strlen(text);
  return at + n <= b.size() && std::memcmp(&b[at], text, n) == 0;
}

constexpr int kNone = -1;

// The first resource of a kind whose data passes a test, with its index and data.
struct Found {
  int index = kNone;
  Bytes data;
};
template <typename Test>
Found First(const Bytes& file, const std::vector<scx::Resource>& resources, const char* name, Test test) {
  for (size_t i = 0; i < resources.size(); ++i) {
    if (resources[i].name != name) continue;
    Found f;
    if (!scx::Data(file, resources[i], f.data) || !test(f.data)) continue;
    f.index = static_cast<int>(i);
    return f;
  }
  return {};
}

// One hero's three parts in a file, by their marker at 796 of the mesh and the texture name at 32.
struct Parts {
  Found mesh, rig, textures;
};
bool FindParts(const Bytes& file, const std::vector<scx::Resource>& resources, const char* marker,
               const char* textures, Parts& parts, std::string& message, const std::string& who,
               const std::string& where) {
  parts.mesh = First(file, resources, "scbm", [&](const Bytes& d) { return TextAt(d, 796, marker); });
  if (parts.mesh.index == kNone) return message = who + "mesh" + where, false;
  const uint32_t key = Get32(parts.mesh.data, 128);
  parts.rig = First(file, resources, "rcb ", [&](const Bytes& d) { return d.size() >= 12 && scx::Key(d) == key; });
  if (parts.rig.index == kNone) return message = who + "rig" + where, false;
  parts.textures = First(file, resources, "txfs", [&](const Bytes& d) { return TextAt(d, 32, textures); });
  if (parts.textures.index == kNone) return message = who + "textures" + where, false;
  return true;
}
bool FindHis(const Bytes& file, const std::vector<scx::Resource>& resources, const char* marker, Parts& his,
             std::string& message) {
  return FindParts(file, resources, marker, "dathmap", his, message, "Dathen's ", " not found");
}

// Bone centres: the mean position of the vertices that name each bone.
struct Centres {
  double x[256] = {}, y[256] = {}, z[256] = {};
  uint32_t count[256] = {};
  bool any = false;
};
bool MakeCentres(const Bytes& mesh, Centres& c) {
  std::vector<uint64_t> offsets;
  if (!scx::Vertices(mesh, offsets)) return false;
  for (uint64_t v : offsets) {
    float p[3];
    std::memcpy(p, &mesh[v], 12);
    for (int k = 0; k < 2; ++k) {
      const uint8_t bone = mesh[v + 16 + k];
      if (bone == 255) continue;
      c.x[bone] += p[0], c.y[bone] += p[1], c.z[bone] += p[2];
      ++c.count[bone];
      c.any = true;
    }
  }
  for (int b = 0; b < 256; ++b)
    if (c.count[b]) c.x[b] /= c.count[b], c.y[b] /= c.count[b], c.z[b] /= c.count[b];
  return c.any;
}

// Her mesh with its bone bytes through the map and his rig's key.
bool Remap(const Bytes& mesh, const std::array<int, 256>& map, uint32_t rig_key, Bytes& out, std::string& message) {
  std::vector<uint64_t> offsets;
  if (!scx::Vertices(mesh, offsets)) return message = "her mesh could not be bound", false;
  out = mesh;
  for (uint64_t v : offsets)
    for (int k = 0; k < 2; ++k) {
      uint8_t& bone = out[v + 16 + k];
      if (bone != 255) bone = static_cast<uint8_t>(map[bone] & 0xFF);
    }
  Put32(out, 128, rig_key);
  return true;
}

// Her mesh bound to his rig.
bool Bind(const Pieces& her, const Parts& his, Bytes& mesh, std::string& message) {
  std::array<int, 256> map;
  return BoneMap(her, his.rig.data, his.mesh.data, map, message) &&
         Remap(her.mesh, map, Get32(his.mesh.data, 128), mesh, message);
}

}  // namespace

bool FindPieces(const Bytes& level, Pieces& pieces, std::string& message) {
  const std::vector<scx::Resource> resources = scx::Read(level);
  Parts her;
  if (!FindParts(level, resources, "SELa", "selamap", her, message, "her ", " not found in qlm02.scx")) return false;
  pieces.mesh = std::move(her.mesh.data);
  pieces.rig = std::move(her.rig.data);
  pieces.textures = std::move(her.textures.data);
  return true;
}

bool BoneMap(const Pieces& her, const Bytes& his_rig, const Bytes& his_mesh, std::array<int, 256>& map,
             std::string& message) {
  map.fill(kNone);
  const std::vector<scx::Bone> hers = scx::Bones(her.rig), his = scx::Bones(his_rig);
  if (hers.size() < 20 || his.size() < 20) return message = "a skeleton's bones were not found", false;
  auto centres = std::make_unique<Centres[]>(2);
  Centres &mine = centres[0], &theirs = centres[1];
  if (!MakeCentres(her.mesh, mine) || !MakeCentres(his_mesh, theirs))
    return message = "a mesh's vertices were not found", false;
  auto his_index = [&](uint64_t key) {
    for (const scx::Bone& b : his)
      if (b.key == key) return b.index;
    return kNone;
  };
  auto her_key = [&](int index, uint64_t& key) {
    for (const scx::Bone& b : hers)
      if (b.index == index) return key = b.key, true;
    return false;
  };
  auto her_index = [&](uint64_t key) {
    for (const scx::Bone& b : hers)
      if (b.key == key) return b.index;
    return kNone;
  };
  // Two of her bones have no bone of their own on him: each follows a neighbour's bone.
  struct Pair {
    uint64_t hers, his;
  };
  static constexpr Pair kPairs[] = {{0x1F9F6E5383A7DULL, 0xCA8B339C505ULL}, {0xBABBA371E4FULL, 0x7DD54A0A0FULL}};
  std::vector<std::pair<int, uint64_t>> deferred;  // her bone, the key of her bone it follows
  for (int i = 0; i < 256; ++i) {
    if (!mine.count[i]) continue;
    uint64_t key = 0;
    if (her_key(i, key)) {
      const int same = his_index(key);
      if (same != kNone) {
        map[i] = same;
        continue;
      }
      for (const Pair& p : kPairs) {
        if (key != p.hers) continue;
        const int other = his_index(p.his);
        if (other != kNone)
          map[i] = other;
        else
          deferred.push_back({i, p.his});
      }
      continue;
    }
    double best = 1e30;
    for (int j = 0; j < 256; ++j) {
      if (!theirs.count[j]) continue;
      const double dx = mine.x[i] - theirs.x[j], dy = mine.y[i] - theirs.y[j], dz = mine.z[i] - theirs.z[j];
      const double d = dx * dx + dy * dy + dz * dz;
      if (d < best) best = d, map[i] = j;
    }
  }
  for (const auto& [bone, key] : deferred) {
    const int own = her_index(key);
    if (own >= 0 && own < 256) map[bone] = map[own];
  }
  for (int i = 0; i < 256; ++i)
    if (mine.count[i] && map[i] == kNone) return message = "a bone of hers has no place on his skeleton", false;
  return true;
}

bool QuietVoice(Bytes& d) {
  if (d.size() < 32) return false;
  const uint64_t n = Get32(d, 24);
  if (n == 0 || 32 + 16 * n > d.size()) return false;
  static constexpr char kPlay[] = "audio: play";  // with its NUL: 12 bytes
  bool changed = false;
  for (uint64_t k = 0; k < n; ++k) {
    const size_t e = static_cast<size_t>(32 + 16 * k);
    const uint64_t name = Get32(d, e + 4), type = Get32(d, e + 8), args = Get32(d, e + 12);
    if (type != 4 || name + sizeof kPlay > d.size() || std::memcmp(&d[name], kPlay, sizeof kPlay) != 0) continue;
    if (args + 8 > d.size() || Get32(d, args) != 0 || Get32(d, args + 4) != 2) continue;
    Put32(d, args + 4, 8);
    changed = true;
  }
  return changed;
}

Bytes AddParts(const Bytes& target, const Bytes& source, const std::vector<std::string>& names) {
  constexpr size_t kSkin = 784, kMaxParts = 32, kMinBlock = 672;
  auto valid = [&](const Bytes& m) {
    if (m.size() <= 1456 || !TextAt(m, kSkin, "PCsk") || !TextAt(m, 656, "ELDA")) return false;
    const uint64_t block = Get32(m, 792);
    return Get32(m, 808) <= kMaxParts && block >= kMinBlock && kSkin + block <= m.size();
  };
  if (!valid(target) || !valid(source)) return {};
  const uint32_t sblock = Get32(source, 792), scount = Get32(source, 808);
  Bytes out(target.begin(), target.begin() + static_cast<ptrdiff_t>(kSkin + Get32(target, 792)));
  uint32_t count = Get32(target, 808);
  for (const std::string& name : names) {
    if (name.size() > 15 || count >= kMaxParts) return {};
    char want[16] = {};
    std::memcpy(want, name.data(), name.size());
    uint32_t k = 0;
    while (k < scount && std::memcmp(&source[940 + 16 * k], want, 16) != 0) ++k;
    if (k == scount) return {};
    const uint64_t h = Get32(source, 812 + 4 * k), l = k + 1 < scount ? Get32(source, 812 + 4 * (k + 1)) : sblock;
    if (h < kMinBlock || h + 24 > sblock) return {};
    const uint64_t m = Get32(source, kSkin + h + 20);
    if (!(h < m && m <= l && l <= sblock) || (m - h) % 4 != 0) return {};
    uint64_t t = out.size() - kSkin;
    while ((t & 0xFF) != (h & 0xFF)) ++t;
    out.resize(kSkin + t, 0);
    out.insert(out.end(), source.begin() + static_cast<ptrdiff_t>(kSkin + h),
               source.begin() + static_cast<ptrdiff_t>(kSkin + l));
    for (uint64_t w = 0; w + 4 <= m - h; w += 4) {
      const uint32_t v = Get32(out, kSkin + t + w);
      if (v >= h && v <= l) Put32(out, kSkin + t + w, static_cast<uint32_t>(v + (t - h)));
    }
    Put32(out, 812 + 4 * count, static_cast<uint32_t>(t));
    std::memcpy(&out[940 + 16 * count], want, 16);
    ++count;
  }
  Put32(out, 808, count);
  Put32(out, 792, static_cast<uint32_t>(out.size() - kSkin));
  out.resize((out.size() + 8 + 1023) / 1024 * 1024, 0);
  Put32(out, 660, static_cast<uint32_t>(out.size() - 664));
  return out;
}

bool BuildHero(const Bytes& file, const Pieces& pieces, Bytes& out, std::string& message) {
  const std::vector<scx::Resource> resources = scx::Read(file);
  Parts his;
  Bytes mesh;
  if (!FindHis(file, resources, "DZQ", his, message) || !Bind(pieces, his, mesh, message)) return false;
  std::vector<std::pair<size_t, Bytes>> changed;  // index, data
  for (size_t i = 0; i < resources.size(); ++i) {
    Bytes events;
    if (resources[i].name == "evt " && scx::Data(file, resources[i], events) && QuietVoice(events))
      changed.push_back({i, std::move(events)});
  }
  Bytes textures = scx::AddTextures(pieces.textures, his.textures.data, {"dathmapb", "dathmapd", "dathmape"});
  Bytes armed = AddParts(mesh, his.mesh.data, {"01RNGD000_BOW", "01RNGD000_ARRO"});
  message.clear();
  if (textures.empty() || armed.empty()) {
    textures = pieces.textures;
    armed = mesh;
    message = "his bow could not be added";
  }
  changed.push_back({static_cast<size_t>(his.textures.index), std::move(textures)});
  changed.push_back({static_cast<size_t>(his.mesh.index), std::move(armed)});
  std::sort(changed.begin(), changed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<scx::Replacement> replacements;
  for (const auto& [index, data] : changed) replacements.push_back({index, &data});
  out = scx::Rebuild(file, resources, replacements);
  if (out.empty()) return message = "the file could not be put together", false;
  return true;
}

bool BuildMenu(Bytes& file, const Pieces& pieces, std::string& message) {
  const std::vector<scx::Resource> resources = scx::Read(file);
  Parts his;
  Bytes mesh;
  if (!FindHis(file, resources, "DZQx", his, message) || !Bind(pieces, his, mesh, message)) return false;
  const Bytes before = file;
  const std::vector<std::vector<std::string>> conversions = {{}, {"selamapc"}, {"selamapa", "selamapc"}};
  bool fits = false;
  for (const auto& names : conversions) {
    const Bytes pack = scx::FirstPictures(pieces.textures, names);
    if (!pack.empty() && scx::ReplaceInPlace(file, resources[his.textures.index], pack)) {
      fits = true;
      break;
    }
  }
  if (!fits) return message = "her textures do not fit in the menu's file", false;
  if (!scx::ReplaceInPlace(file, resources[his.mesh.index], mesh)) {
    file = before;
    return message = "her mesh does not fit in the menu's file", false;
  }
  return true;
}

namespace {

struct Image {
  int width = 0, height = 0;
  Bytes rgba;
  Image(int w, int h) : width(w), height(h), rgba(size_t(w) * h * 4, 0) {}
  uint8_t* At(int x, int y) { return &rgba[(size_t(y) * width + x) * 4]; }
  const uint8_t* At(int x, int y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// The source's pixels inside the ellipse of the box (c, d)..(e, f), opaque, at (x, y).
void Draw(Image& dst, const Image& src, int x, int y, int c, int d, int e, int f) {
  const double cx = (c + e + 1) / 2.0, cy = (d + f + 1) / 2.0, rx = (e - c + 1) / 2.0, ry = (f - d + 1) / 2.0;
  for (int i = 0; i < src.height; ++i)
    for (int j = 0; j < src.width; ++j) {
      const double u = (j + 0.5 - cx) / rx, v = (i + 0.5 - cy) / ry;
      if (u * u + v * v > 1.0 || x + j >= dst.width || y + i >= dst.height) continue;
      uint8_t* p = dst.At(x + j, y + i);
      std::memcpy(p, src.At(j, i), 3);
      p[3] = 255;
    }
}

// A box filter of the region (x0, y0)..(x1, y1) to w x h.
Image Scaled(const Image& src, int x0, int y0, int x1, int y1, int w, int h) {
  Image out(w, h);
  for (int k = 0; k < h; ++k)
    for (int i = 0; i < w; ++i) {
      const int a = x0 + i * (x1 - x0) / w, b = std::max(x0 + (i + 1) * (x1 - x0) / w, a + 1);
      const int c = y0 + k * (y1 - y0) / h, d = std::max(y0 + (k + 1) * (y1 - y0) / h, c + 1);
      uint32_t sum[4] = {};
      for (int y = c; y < d; ++y)
        for (int x = a; x < b; ++x)
          for (int ch = 0; ch < 4; ++ch) sum[ch] += src.At(x, y)[ch];
      const uint32_t n = uint32_t(b - a) * uint32_t(d - c);
      for (int ch = 0; ch < 4; ++ch) out.At(i, k)[ch] = static_cast<uint8_t>(sum[ch] / n);
    }
  return out;
}

}  // namespace

bool BuildPortrait(Bytes& file, const Pieces& pieces, std::string& message) {
  scx::Texture face;
  if (!scx::FindTexture(pieces.textures, "selamapa", face) || face.width != 128 || face.height != 128)
    return message = "her face texture not found", false;
  Image her(128, 128);
  her.rgba = scx::DecodeDxt(std::span(pieces.textures).subspan(face.offset), 128, 128, face.format);
  if (her.rgba.size() != 128 * 128 * 4) return message = "her face texture not found", false;
  Image portrait(64, 64);
  Image shade(33, 38);
  for (int y = 0; y < 38; ++y)
    for (int x = 0; x < 33; ++x) {
      uint8_t* p = shade.At(x, y);
      p[0] = 20, p[1] = 14, p[2] = 10, p[3] = 0;
    }
  Draw(portrait, shade, 0, 0, 1, 0, 31, 37);
  Draw(portrait, Scaled(her, 0, 20, 14, 60, 33, 38), 0, 0, 2, 1, 30, 36);
  Draw(portrait, Scaled(her, 14, 2, 100, 84, 22, 29), 5, 5, 0, 0, 21, 28);
  const std::vector<uint64_t> blocks = scx::EncodeDxt1(portrait.rgba, 64, 64);
  Bytes encoded(blocks.size() * 8);
  if (!blocks.empty()) std::memcpy(encoded.data(), blocks.data(), encoded.size());

  const std::vector<scx::Resource> resources = scx::Read(file);
  for (const scx::Resource& r : resources) {
    Bytes pack;
    scx::Texture his;
    if (r.name != "txfg" || !scx::Data(file, r, pack) || !scx::FindTexture(pack, "dathen", his)) continue;
    if (his.width != 64 || his.height != 64 || his.format != scx::kDxt1 || encoded.size() != 2048) break;
    if (!scx::PatchData(file, r, his.offset, encoded))
      return message = "her face does not fit in the game's file", false;
    return true;
  }
  return message = "Dathen's face not found", false;
}

// --- The shelf ---------------------------------------------------------------------------------------

void Shelf::Publish(const Files& files) {
  {
    std::lock_guard lock(lock_);
    files_ = files;
    done_ = true;
  }
  built_.notify_all();
}

bool Shelf::Done(Files& files) {
  std::lock_guard lock(lock_);
  files = files_;
  return done_;
}

File Shelf::Serve(const std::string& path, std::chrono::milliseconds bound) {
  static const std::string kHero = "\\data\\player\\char_dzq.scx", kFollower = "\\data\\player\\foll_dzq.scx",
                           kMenu = std::string("\\data\\game\\dad\\") + kMenuFile,
                           kHud = "\\data\\game\\globscen.scx";
  auto ends = [&](const std::string& end) {
    return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
  };
  File Files::*slot = ends(kHero) ? &Files::hero
                      : ends(kFollower) ? &Files::follower
                      : ends(kMenu)     ? &Files::menu
                      : ends(kHud)      ? &Files::hud
                                        : nullptr;
  if (!slot) return nullptr;
  std::unique_lock lock(lock_);
  if (!built_.wait_for(lock, bound, [&] { return done_; })) {
    lock.unlock();
    logx::Write(Level::Info, "quennet: Selvane: %s was not built in time; the disc's file is used", path.c_str());
    return nullptr;
  }
  return files_.*slot;
}

// --- The builder ---------------------------------------------------------------------------------

namespace {

constexpr int kLevelTries = 200;
constexpr auto kLevelRetry = std::chrono::milliseconds(50);

File Hero(Reader read, const Pieces& pieces, const char* name) {
  Bytes file, out;
  if (!read(std::string("d:\\Data\\Player\\") + name, file)) {
    logx::Write(Level::Info, "quennet: Selvane: Data\\Player\\%s not read", name);
    return nullptr;
  }
  std::string message;
  if (!BuildHero(file, pieces, out, message)) {
    logx::Write(Level::Info, "quennet: Selvane: %s stays Dathen's (%s)", name, message.c_str());
    return nullptr;
  }
  if (!message.empty()) logx::Write(Level::Info, "quennet: Selvane: %s: %s", name, message.c_str());
  return std::make_shared<const Bytes>(std::move(out));
}

}  // namespace

Files BuildAll(Reader read) {
  Files files;
  Bytes level;
  std::string message;
  bool have = false;
  for (int i = 0; i < kLevelTries && !have; ++i) {
    have = read("d:\\Data\\Game\\qlm\\qlm02.scx", level);
    if (!have) std::this_thread::sleep_for(kLevelRetry);
  }
  Pieces pieces;
  if (!have) {
    message = "Data\\Game\\qlm\\qlm02.scx not read";
  } else if (FindPieces(level, pieces, message)) {
    level = {};
    files.hero = Hero(read, pieces, "Char_Dzq.scx");
    files.follower = Hero(read, pieces, "Foll_Dzq.scx");
    Bytes menu;
    if (!read(std::string("d:\\Data\\Game\\Dad\\") + kMenuFile, menu)) {
      logx::Write(Level::Info, "quennet: Selvane: Data\\Game\\Dad\\%s not read", kMenuFile);
    } else if (std::string why; !BuildMenu(menu, pieces, why)) {
      logx::Write(Level::Info, "quennet: Selvane: the character select keeps Dathen's figure (%s)", why.c_str());
    } else {
      files.menu = std::make_shared<const Bytes>(std::move(menu));
    }
    Bytes hud;
    if (!read("d:\\Data\\Game\\GlobScen.scx", hud)) {
      logx::Write(Level::Info, "quennet: Selvane: Data\\Game\\GlobScen.scx not read");
    } else if (std::string why; !BuildPortrait(hud, pieces, why)) {
      logx::Write(Level::Info, "quennet: Selvane: the HUD keeps Dathen's face (%s)", why.c_str());
    } else {
      files.hud = std::make_shared<const Bytes>(std::move(hud));
    }
  }
  if (!message.empty()) {
    logx::Write(Level::Info, "quennet: Selvane: Dathen stays Dathen (%s)", message.c_str());
    return files;
  }
  auto state = [](const File& f) { return f ? "ready" : "his"; };
  logx::Write(Level::Info,
              "quennet: Selvane in Dathen's place: hero file %s, co-op file %s, character select %s, HUD face %s",
              state(files.hero), state(files.follower), state(files.menu), state(files.hud));
  return files;
}

}  // namespace quennet::selvane

namespace quennet {

namespace {

selvane::Shelf g_shelf;
constexpr auto kServeBound = std::chrono::seconds(30);

bool ReadDisc(const std::string& path, selvane::Bytes& bytes) { return kernel::ReadGameFile(path, bytes); }

void Builder() {
  selvane::Files files;
  try {
    files = selvane::BuildAll(&ReadDisc);
  } catch (const std::exception& e) {
    files = {};
    logx::Write(logx::Level::Info, "quennet: Selvane: Dathen stays Dathen (%s)", e.what());
  } catch (...) {
    files = {};
    logx::Write(logx::Level::Info, "quennet: Selvane: Dathen stays Dathen (the build failed)");
  }
  g_shelf.Publish(files);
}

}  // namespace

void InitSelvane() {
  if (!g_selvane) return;
  try {
    std::thread(Builder).detach();
  } catch (const std::exception&) {
    logx::Write(logx::Level::Info, "quennet: Selvane: Dathen stays Dathen (no thread to build her on)");
    return;
  }
  kernel::SetFileProvider([](const std::string& path) { return g_shelf.Serve(path, kServeBound); });
}

uint32_t SelvaneText(const std::string& text) {
  if (!g_selvane || text != "dathen") return 0;
  selvane::Files files;
  if (!g_shelf.Done(files) || !files.hero) return 0;
  static const uint32_t address = [] {
    const uint32_t a = mem::AllocSystem(16, 16);
    if (a) std::memcpy(kernel::g_base + a, "Selvane", 8);
    return a;
  }();
  return address;
}

}  // namespace quennet
