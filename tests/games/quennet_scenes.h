#pragma once
// Scene files for the hero swap's tests and benchmark, made with the tests' own writer: a level
// holding her (and his figure, to be passed over), his hero file, the character select and the
// HUD. `scale` multiplies the vertices and the picture sizes for files of a realistic size.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quennet/tests/scx_writer.h"

namespace quennet_scenes {

using scxtest::Get32;
using scxtest::Put32;
using Bytes = std::vector<uint8_t>;

// A scene file of resources (name, data): a first resource the rebuild keeps as it is, then the
// given ones, each in raw chunks that never cross a 64 KiB block.
inline Bytes Scene(const std::vector<std::pair<const char*, Bytes>>& resources, size_t room = 0) {
  scxtest::SceneWriter w;
  w.Header("head", 4);
  w.Raw(scxtest::Text("head"));
  for (const auto& [name, data] : resources) {
    w.RoomFor(64);
    w.Header(name, uint32_t(data.size()));
    for (size_t at = 0; at < data.size(); at += 8000) {
      const Bytes part(data.begin() + ptrdiff_t(at), data.begin() + ptrdiff_t(std::min(data.size(), at + 8000)));
      w.RoomFor(64 + part.size() + 4);
      w.Raw(part);
    }
    for (size_t left = room; left > 0;) {  // spare chunks the in-place writers may fill
      const size_t n = std::min<size_t>(left, 8000);
      w.RoomFor(64 + n);
      w.Raw(Bytes(n, 0));
      left -= n;
    }
  }
  return w.file;
}

// A mesh of parts (name, vertices); a vertex is a position and two bone bytes. The parts start
// at block offset 672 and each is a 32-byte head followed by its vertices.
struct Vertex {
  float x, y, z;
  uint8_t bone0, bone1;
};
struct Part {
  std::string name;
  std::vector<Vertex> vertices;
};
inline Bytes Mesh(const char* marker, uint32_t rig_key, const std::vector<Part>& parts) {
  Bytes m(1456, 0);
  scxtest::PutText(m, 0, "OBX ");
  Put32(m, 128, rig_key);
  scxtest::PutText(m, 656, "ELDA");
  scxtest::PutText(m, 784, "PCsk");
  std::memcpy(&m[796], marker, std::strlen(marker));
  Put32(m, 808, uint32_t(parts.size()));
  for (size_t k = 0; k < parts.size(); ++k) {
    const uint32_t h = uint32_t(m.size() - 784);
    Put32(m, 812 + 4 * uint32_t(k), h);
    std::memcpy(&m[940 + 16 * k], parts[k].name.data(), parts[k].name.size());
    m.resize(m.size() + 32 + 20 * parts[k].vertices.size(), 0);
    Put32(m, 784 + h + 16, uint32_t(parts[k].vertices.size()));
    Put32(m, 784 + h + 20, h + 32);
    Put32(m, 784 + h + 24, 20);
    for (size_t v = 0; v < parts[k].vertices.size(); ++v) {
      const Vertex& x = parts[k].vertices[v];
      const size_t at = 784 + h + 32 + 20 * v;
      std::memcpy(&m[at], &x, 12);
      m[at + 16] = x.bone0, m[at + 17] = x.bone1;
    }
  }
  Put32(m, 792, uint32_t(m.size() - 784));
  Put32(m, 660, uint32_t(m.size() - 664));
  return m;
}
// A skeleton of bones (key, index) with its key at +8.
inline Bytes Rig(uint32_t key, const std::vector<std::pair<uint64_t, uint32_t>>& bones) {
  Bytes r(32 + 20 * bones.size(), 0);
  Put32(r, 8, key);
  for (size_t i = 0; i < bones.size(); ++i) scxtest::PutBone(r, 32 + 20 * i, bones[i].first, bones[i].second);
  return r;
}
// A texture pack of DXT1 pictures (name, size) of noise, which packs badly.
inline Bytes Pack(const std::vector<std::pair<std::string, uint16_t>>& pictures) {
  std::vector<scxtest::Picture> list;
  Bytes area;
  uint32_t noise = 12345;
  for (const auto& [name, size] : pictures) {
    scxtest::Picture p;
    p.name = name, p.width = p.height = size, p.format = 12;
    const uint32_t bytes = std::max<uint32_t>(16, uint32_t(size / 4) * (size / 4) * 8);
    p.levels = {{uint32_t(area.size()), bytes}};
    for (uint32_t b = 0; b < bytes; b += 8) {
      for (int k = 0; k < 8; ++k) {
        noise = noise * 1103515245 + 12345;
        area.push_back(uint8_t(noise >> 16));
      }
    }
    area.resize((area.size() + 127) / 128 * 128, 0);
    list.push_back(p);
  }
  return scxtest::WritePack(list, area);
}
// Event data: "audio: play" events of type 4 with the given first two arguments, and one other.
inline Bytes Events(const std::vector<std::pair<uint32_t, uint32_t>>& plays) {
  const uint32_t n = uint32_t(plays.size() + 1);
  Bytes d(32 + 16 * n, 0);
  Put32(d, 24, n);
  auto text = [&](const char* s) {
    const uint32_t at = uint32_t(d.size());
    d.insert(d.end(), s, s + std::strlen(s) + 1);
    return at;
  };
  const uint32_t play = text("audio: play"), other = text("audio: stop");
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t args = uint32_t(d.size());
    d.resize(d.size() + 8, 0);
    if (k < plays.size()) Put32(d, args, plays[k].first), Put32(d, args + 4, plays[k].second);
    else Put32(d, args + 4, 2);
    Put32(d, 32 + 16 * k + 4, k < plays.size() ? play : other);
    Put32(d, 32 + 16 * k + 8, 4);
    Put32(d, 32 + 16 * k + 12, args);
  }
  return d;
}

inline constexpr uint32_t kHerRig = 0x5E1A0001, kHisRig = 0xDA7E0002;
inline constexpr uint64_t kHerOnly = 0x1F9F6E5383A7DULL, kHisFor = 0xCA8B339C505ULL;

// Her 22 bones: keys 0x100 + i at index i, one of them the key he lacks (index 21); his 22 bones
// carry the same keys at index 21 - i, with the bone she lacks in its place.
inline std::vector<std::pair<uint64_t, uint32_t>> HerBones() {
  std::vector<std::pair<uint64_t, uint32_t>> b;
  for (uint32_t i = 0; i < 21; ++i) b.push_back({0x100 + i, i});
  b.push_back({kHerOnly, 21});
  return b;
}
inline std::vector<std::pair<uint64_t, uint32_t>> HisBones() {
  std::vector<std::pair<uint64_t, uint32_t>> b;
  for (uint32_t i = 0; i < 21; ++i) b.push_back({0x100 + i, 21 - i});
  b.push_back({kHisFor, 0});
  return b;
}
// Her vertices: bones 0..21 and 30 (which her skeleton lacks) near (2, 2, 2).
// Each scale step adds 2,000 vertices spread over the bones.
inline void AddVertices(Part& p, int scale, float x0) {
  for (int k = 0; k < scale * 2000; ++k) {
    const uint8_t bone = uint8_t(k % 22);
    const uint8_t second = uint8_t(k % 3 ? 255 : (bone + 1) % 22);
    p.vertices.push_back({x0 + bone + float(k % 7) * 0.01f, float(k % 5) * 0.01f, 0, bone, second});
  }
}
inline Part HerBody(int scale = 0) {
  Part p{"SELA_BODY", {}};
  for (uint8_t i = 0; i < 22; ++i) p.vertices.push_back({float(i), 0, 0, i, 255});
  AddVertices(p, scale, 0);
  p.vertices.push_back({2.1f, 2, 2, 30, 3});
  return p;
}
inline Part HisBody(int scale = 0) {
  Part p{"DZQ_BODY", {}};
  for (uint8_t i = 0; i < 22; ++i) p.vertices.push_back({float(100 + i), 0, 0, i, 255});
  AddVertices(p, scale, 100);
  p.vertices.push_back({2, 2, 2, 7, 255});  // his bone 7's centre is pulled towards (2, 2, 2)
  return p;
}

// Each scale step adds a 256 x 256 picture.
inline void AddPictures(std::vector<std::pair<std::string, uint16_t>>& p, int scale) {
  for (int k = 0; k < scale; ++k) p.push_back({"big" + std::to_string(k), 256});
}
inline Bytes Level(int scale = 0) {
  std::vector<std::pair<std::string, uint16_t>> pictures = {{"selamapa", 128}, {"selamapc", 16}};
  AddPictures(pictures, scale);
  return Scene({{"scbm", Mesh("DZQ", kHisRig, {HisBody()})},
                {"scbm", Mesh("SELa", kHerRig, {HerBody(scale)})},
                {"rcb ", Rig(kHerRig, HerBones())},
                {"txfs", Pack(pictures)}});
}
inline Bytes HisPack(bool bow, int scale = 0) {
  std::vector<std::pair<std::string, uint16_t>> p = {{"dathmapa", 16}};
  if (bow) p.insert(p.end(), {{"dathmapb", 8}, {"dathmapd", 8}, {"dathmape", 8}});
  AddPictures(p, scale);
  return Pack(p);
}
inline Bytes HeroFile(const char* marker, bool bow, bool events, size_t room = 0, int scale = 0) {
  std::vector<std::pair<const char*, Bytes>> r = {
      {"rcb ", Rig(kHisRig, HisBones())},
      {"scbm", Mesh(marker, kHisRig,
                    {HisBody(scale), Part{"01RNGD000_BOW", {{900, 1, 1, 3, 255}}},
                     Part{"01RNGD000_ARRO", {{900, 2, 1, 4, 255}}}})},
      {"txfs", HisPack(bow, scale)}};
  if (events) r.push_back({"evt ", Events({{0, 2}, {1, 2}, {0, 3}})});
  return Scene(r, room);
}
inline Bytes HudFile() {
  return Scene({{"txfs", Pack({{"other", 64}})}, {"txfg", Pack({{"icon", 16}, {"dathen", 64}})}});
}


}  // namespace quennet_scenes
