// What a draw's four texture stages show: a render target the game drew into (or a copy of the
// draw's own), or a guest texture decoded into a cached host image, kept while its bytes do not
// change and replaced by a texture-pack picture or a game's picture hook when one applies.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/app.h"
#include "text/text.h"
#include "kernel/guest_view.h"
#include "gpu/texture_cache.h"
#include "gpu/vulkan/vulkan.h"

namespace gpu {

using logx::Level;
using namespace gpu::vk;

namespace {

// Fills in the view, layout and sizes that a draw's stage samples. BindTexture first looks for a
// render target at the texture's address and otherwise asks GuestTexture, which keeps decoded
// images in guest_textures and checks their bytes again as frames pass. Changed bytes go through
// UploadTexture, which records the copies and then lets TexturePack choose a replacement picture.
// Replacements are shared through pack_textures, except those made for linear textures, which
// belong to the single cache entry. TrimTextures drops entries by the frame stamp GuestTexture
// leaves on them.
uint8_t DepthCompare(uint32_t code) { return code == fmt::D16 || code == fmt::LinD16 ? 2 : 1; }

}  // namespace

// Both outputs are cleared first, so an early return leaves no view from the stage's previous use.
// A stage without a header, or with one that cannot be described, ends that way.
void VkBackend::BindTexture(const State& state, int stage, Target* colour, Target* depth, StageBind& bind,
                            TexInfo& info) {
  bind = StageBind{};
  info = TexInfo{};
  const uint32_t header = state.textures[stage];
  TextureDesc desc;
  if (!header || !Describe(header, desc)) return;
  const FormatInfo& format = Format(desc.format);
  info.kind = TextureKind(desc);
  info.linear = desc.linear;
  bind.guest_width = desc.width;
  bind.guest_height = desc.height;

  Target* target = nullptr;
  // The key is the address shifted left by one with the depth flag in the low bit: colour at
  // 0x80010000 gives 0x100020000. TargetKey makes the same value.
  auto it = targets.find(uint64_t(desc.data) << 1 | (format.depth ? 1u : 0u));
  // An address match is not enough: a texture of another size, a cube, a volume or a compressed
  // format at that place is decoded from guest memory instead.
  if (it != targets.end() && it->second.guest_width == desc.width && it->second.guest_height == desc.height &&
      !desc.cube && desc.depth == 1 && !format.compressed)
    target = &it->second;

  if (!target) {
    // A depth texture that no target holds still needs its comparison kind, though its values come
    // from guest memory.
    if (format.depth) info.depth = DepthCompare(desc.format);
    bind.view = GuestTexture(state, stage, desc, format, bind);
    bind.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    return;
  }
  if (target == depth) return;  // the draw's own depth: the stage sees an empty texture
  info.kind = 1;
  bind.is_target = true;
  // The size given is the guest's, not target->width, which is the size of the host image.
  bind.image_width = desc.width;
  bind.image_height = desc.height;
  if (target->depth) {
    info.depth = DepthCompare(desc.format);
    ToLayout(target->image, true, target->layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    bind.view = target->depth_view;
    bind.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    return;
  }
  // Bytes the CPU wrote into the target's memory are newer than the image, so they must be
  // uploaded before the stage samples it.
  if (CpuWrote(*target)) UploadTarget(*target);
  if (target != colour) {
    ToLayout(target->image, false, target->layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    bind.view = target->view;
    bind.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    return;
  }
  // The draw samples the target it draws into: from a copy made just before it.
  Image& copy = target->copy;
  // The copy image is made on first need and kept with the target for later draws. If it cannot be
  // made, the view stays null although is_target is already set.
  if (!copy.image) {
    const VkImageCreateInfo ci = Image2D(VK_FORMAT_B8G8R8A8_UNORM, target->width, target->height, 1,
                                         VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    if (!MakeImage(copy, ci, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT)) return;
  }
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return;
  // Vulkan does not allow image copies inside a rendering scope, so the current one is closed
  // before the copy is recorded.
  EndRendering();
  ToLayout(target->image, false, target->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  ToLayout(copy.image, false, copy.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkImageCopy region{};
  region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.extent = {target->width, target->height, 1};
  vkCmdCopyImage(cmd, target->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, copy.image,
                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  // Only the copy is made ready for sampling. The target is left as a transfer source and has to
  // return to an attachment layout before the draw renders into it.
  ToLayout(copy.image, false, copy.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  bind.view = copy.view;
  bind.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

// Returns the view to sample, or null when the image cannot be made or the bytes are not in
// memory. An entry is found by key, then checked for shape, then for contents, from the cheapest
// test to the dearest.
VkImageView VkBackend::GuestTexture(const State& state, int stage, const TextureDesc& desc, const FormatInfo& format,
                                    StageBind& bind) {
  StagePalette palette;
  if (!ReadStagePalette(state.palettes[stage], desc, palette)) {
    LOG_LIMITED(8, Level::Error, "vulkan: the palette of texture %08X is not in memory; shown without it", desc.data);
    palette = StagePalette{};
  }
  const uint64_t key = TextureCacheKey(desc, palette);
  // The lookup creates an empty entry when the key is new, which is why the image handle is tested
  // next and a failed creation erases the entry again.
  Tex& tex = guest_textures[key];
  bool fresh = false;
  if (tex.image.image && SameTextureShape(tex.desc, desc)) {
    // A texture already checked in this frame with the same palette skips the hashing. The stamp
    // is the frame count plus one, so in frame 0 a zero stamp is not mistaken for a check already
    // made.
    if (tex.stamp == present_count + 1 && tex.palette == palette.hash) goto bound;
  } else {
    if (tex.image.image) {
      // Commands already recorded may still read these images, so both go to Retire before the
      // reset loses their handles.
      Retire(tex.image);
      Retire(tex.own_pack);
      tex = Tex{};
    }
    const HostShape shape = HostShapeOf(desc, format);
    VkImageCreateInfo ci = Image2D(HostFormat(format.host_class), shape.width, shape.height, shape.levels,
                                   VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
    // Vulkan needs this flag and six layers before a cube view can be made of an image.
    ci.flags = desc.cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
    ci.imageType = shape.depth >= 2 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    ci.extent.depth = shape.depth;
    ci.arrayLayers = desc.cube ? 6 : 1;
    const VkImageViewType view = desc.cube ? VK_IMAGE_VIEW_TYPE_CUBE
                                 : shape.depth >= 2 ? VK_IMAGE_VIEW_TYPE_3D
                                                    : VK_IMAGE_VIEW_TYPE_2D;
    if (!MakeImage(tex.image, ci, view, VK_IMAGE_ASPECT_COLOR_BIT)) {
      LOG_LIMITED(8, Level::Detail, "vulkan: a %ux%u texture (format %X) could not be made", desc.width, desc.height,
                  desc.format);
      // From here on tex refers to an erased entry and must not be touched.
      guest_textures.erase(key);
      return VK_NULL_HANDLE;
    }
    tex.desc = desc;
    tex.levels = shape.levels;
    tex.width = shape.width;
    tex.height = shape.height;
    fresh = true;
  }
  {
    // The braces around this part let the goto above jump to bound: C++ forbids jumping into the
    // scope of an initialised variable such as contents.
    tex.stamp = present_count + 1;
    tex.palette = palette.hash;
    uint64_t contents = 0;
    if (!TextureChangeHash(desc, contents)) {
      LOG_LIMITED(8, Level::Error, "vulkan: texture %08X (%ux%u) lies in memory that is not in use; not shown",
                  desc.data, desc.width, desc.height);
      tex.content = 0;
      return VK_NULL_HANDLE;
    }
    // A change in any one of the three parts changes the combined value. fresh forces the upload
    // for a new image, whatever its content field holds.
    const uint64_t combined = palette.hash ^ DirtyEpoch(desc.data) ^ contents;
    if (fresh || combined != tex.content) UploadTexture(tex, desc, format, palette, combined, fresh);
  }
bound:
  // The size reported is that of the picture really bound, while guest_width and guest_height keep
  // the size the game asked for.
  if (tex.replacement) {
    bind.image_width = tex.replacement_width;
    bind.image_height = tex.replacement_height;
    return tex.replacement;
  }
  bind.image_width = tex.width;
  bind.image_height = tex.height;
  return tex.image.view;
}

// Rewrites every face and level of an existing image in place. The combined value is stored only
// at the end, so an upload that stops half way is not recorded as done.
void VkBackend::UploadTexture(Tex& tex, const TextureDesc& desc, const FormatInfo& format, const StagePalette& palette,
                              uint64_t combined, bool) {
  // The old replacement belonged to the old bytes. It is cleared first, so the guest image is
  // shown unless TexturePack finds a picture for the new ones.
  tex.replacement = VK_NULL_HANDLE;
  tex.pack_hash = 0;
  const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, tex.image.levels, 0, tex.image.layers};
  Barrier(tex.image.image, all, tex.image.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  const app::Settings& settings = app::Get();
  const bool packs_on = PacksApply(desc, format, CurrentPackSources(!packs.empty(), settings.textures.dump));
  const bool keep_dump = packs_on && !desc.linear && settings.textures.dump;
  const pack::Format pack_format = PackFormatOf(format);
  const HostShape shape{tex.width, tex.height, std::max(desc.depth, 1u), tex.levels};
  const uint32_t faces = desc.cube ? 6 : 1;
  std::vector<uint8_t> decoded, dump_copy;
  const uint8_t* guest = guest::At(desc.data);
  for (uint32_t face = 0; face < faces; ++face) {
    for (uint32_t level = 0; level < tex.levels; ++level) {
      uint32_t pitch = 0;
      DecodeLevel(desc, level, face, guest, palette.Entries(), decoded, pitch);
      // Only the first level of the first face is kept for a dump. Its rows are packed without the
      // decoder's pitch and at the guest's width, which can be smaller than the host image's
      // rounded width.
      if (keep_dump && level == 0 && face == 0) {
        const uint32_t row = pack::RowBytes(pack_format, desc.width), rows = pack::Rows(pack_format, desc.height);
        dump_copy.assign(size_t(row) * rows, 0);
        for (uint32_t y = 0; y < rows; ++y)
          if (uint64_t(pitch) * y + row <= decoded.size())
            std::memcpy(dump_copy.data() + size_t(row) * y, decoded.data() + size_t(pitch) * y, row);
      }
      const HostLevel l = HostLevelOf(shape, format, level);
      uint64_t offset = 0;
      uint8_t* at = nullptr;
      if (!Upload(l.bytes, 16, true, offset, at)) {
        LOG_LIMITED(4, Level::Detail, "vulkan: a texture level of %llu bytes did not fit the upload ring",
                    static_cast<unsigned long long>(l.bytes));
        // The levels not reached keep what they had, but the image must still return to the
        // sampling layout, because GuestTexture hands out its view either way.
        Barrier(tex.image.image, all, tex.image.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        tex.content = 0;
        return;
      }
      // The slices of a volume follow each other in the buffer, so all of them are copied as one
      // run of rows.
      const uint32_t rows = l.depth * l.rows;
      // The decoded pitch and the host's row can differ. With a row of 24 bytes and a pitch of 16,
      // 16 bytes are copied and the last 8 cleared, so no old upload data shows.
      const size_t take = std::min<size_t>(l.row_bytes, pitch);
      for (uint32_t y = 0; y < rows; ++y) {
        uint8_t* dst = at + size_t(l.row_bytes) * y;
        const size_t from = size_t(pitch) * y;
        // A zero pitch or a row past the end of the decoded data gives a cleared row instead of a
        // read outside the vector.
        if (pitch && from + take <= decoded.size()) {
          std::memcpy(dst, decoded.data() + from, take);
          if (take < l.row_bytes) std::memset(dst + take, 0, l.row_bytes - take);
        } else {
          std::memset(dst, 0, l.row_bytes);
        }
      }
      VkCommandBuffer cmd = Cmd();
      if (!cmd) return;
      EndRendering();
      // bufferRowLength and bufferImageHeight stay zero, which tells Vulkan that the rows are
      // tightly packed; the loop above must therefore write exactly row_bytes for each row.
      VkBufferImageCopy c{};
      c.bufferOffset = offset;
      c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, face, 1};
      c.imageExtent = {l.width, l.height, l.depth};
      vkCmdCopyBufferToImage(cmd, Current().upload_buffer, tex.image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
    }
  }
  Barrier(tex.image.image, all, tex.image.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  if (packs_on) TexturePack(tex, desc, format, palette, dump_copy, keep_dump && !dump_copy.empty());
  tex.content = combined;
}

// Tries the sources in a fixed order: a file from the packs, the contents hook, the hook by hash,
// then upscaling. Pictures made earlier are reused before any is read or built again. When nothing
// applies, replacement stays null and the guest image is shown.
void VkBackend::TexturePack(Tex& tex, const TextureDesc& desc, const FormatInfo& format, const StagePalette& palette,
                            const std::vector<uint8_t>& dump_copy, bool have_dump) {
  uint64_t hash = 0;
  if (!PackHash(desc, palette, hash)) return;
  tex.pack_hash = hash;
  const pack::Format pack_format = PackFormatOf(format);
  // Each hash is tried once per run, since it enters the set before the file is written. A file
  // already there is left alone.
  if (have_dump && dumped.insert(hash).second) {
    const std::filesystem::path file = app::TextureDir() / "dump" / pack::PngName(desc.width, desc.height, hash);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
      std::vector<uint8_t> rgba;
      if (pack::ToRgba(pack_format, desc.width, desc.height, dump_copy, rgba))
        pack::WritePngLater(file, desc.width, desc.height, std::move(rgba));
      else
        LOG_LIMITED(4, Level::Detail, "texture pack: %s is in a format a PNG does not take",
                    text::Utf8(file.filename().wstring()).c_str());
    }
  }
  const std::optional<std::filesystem::path> path = packs.Find(hash);
  // Without a file or a hook there can be no picture, so no empty entry is put into the shared
  // cache.
  if (!path && !pack::g_builtin && !pack::g_builtin_contents && !pack::g_upscale) return;
  if (!path && desc.linear && tex.own_pack.image && tex.own_pack_hash == hash) {
    tex.replacement = tex.own_pack.view;
    tex.replacement_width = tex.own_pack_width;
    tex.replacement_height = tex.own_pack_height;
    return;
  }
  auto found = pack_textures.find(hash);
  // An entry without a view records an earlier attempt that gave no picture; returning here keeps
  // it from being repeated at each upload.
  if (found != pack_textures.end()) {
    if (found->second.image.view) {
      tex.replacement = found->second.image.view;
      tex.replacement_width = found->second.width;
      tex.replacement_height = found->second.height;
    }
    return;
  }
  // The entry is made before the attempt, so a file that cannot be read is remembered as empty.
  PackTex& entry = pack_textures[hash];
  if (path && !pack::InsideFolder(*path, packs.folder())) {
    LOG_LIMITED(4, Level::Warning, "texture pack: %s lies outside the texture folder; not read",
                text::Utf8(path->wstring()).c_str());
  } else if (path) {
    std::string ext = text::Utf8(path->extension().wstring());
    // The extension is compared in lower case. The parameter is unsigned because tolower is
    // undefined for negative char values other than EOF.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    pack::Image picture;
    // Any extension other than .png is read as DDS.
    const bool read = ext == ".png" ? pack::ReadPng(*path, picture) : pack::ReadDds(*path, picture);
    if (read && CreatePackTexture(picture, text::Utf8(path->filename().wstring()), entry.image)) {
      entry.width = picture.width;
      entry.height = picture.height;
    } else {
      logx::Write(Level::Warning, "texture pack: %s is not a PNG or DDS file the renderer takes",
                  text::Utf8(path->wstring()).c_str());
    }
  } else {
    pack::Image picture;
    bool have = false;
    if (pack::g_builtin_contents) {
      pack::Contents c;
      c.format = desc.format;
      c.width = desc.width;
      c.height = desc.height;
      c.levels = desc.levels;
      c.bytes = guest::At(desc.data);
      c.size = TotalSize(desc);
      c.palette = palette.Entries();
      have = pack::g_builtin_contents(c, picture);
    }
    if (!have && pack::g_builtin) have = pack::g_builtin(hash, desc.width, desc.height, picture);
    // Linear textures are left out of upscaling, and the hook is asked for each hash before any
    // pixel is decoded.
    if (!have && !desc.linear && pack::g_upscale && pack::g_upscale(hash)) {
      std::vector<uint8_t> level0, rgba, big;
      uint32_t pitch = 0;
      DecodeLevel(desc, 0, 0, guest::At(desc.data), palette.Entries(), level0, pitch);
      if (pack::ToRgba(pack_format, desc.width, desc.height, level0, rgba)) {
        pack::Upscale(rgba, desc.width, desc.height, 4, big);
        // A hook that returned false may have written part of the picture, so it is reset before
        // the upscaled one is filled in.
        picture = pack::Image{};
        picture.width = desc.width * 4;
        picture.height = desc.height * 4;
        picture.format = pack::kRgba8;
        picture.levels.push_back(std::move(big));
        pack::MakeLevels(picture);
        have = true;
        logx::Write(Level::Info, "texture: %ux%u picture %016llx redrawn at 4x", desc.width, desc.height,
                    static_cast<unsigned long long>(hash));
      }
    }
    if (have && desc.linear) {
      // A linear texture's picture belongs to its own cache entry, where the next contents replace
      // it. Erasing the shared entry invalidates the reference entry, so this branch returns
      // without using it again.
      pack_textures.erase(hash);
      Retire(tex.own_pack);
      if (CreatePackTexture(picture, pack::PngName(desc.width, desc.height, hash), tex.own_pack)) {
        tex.own_pack_width = picture.width;
        tex.own_pack_height = picture.height;
        tex.own_pack_hash = hash;
        tex.replacement = tex.own_pack.view;
        tex.replacement_width = picture.width;
        tex.replacement_height = picture.height;
      }
      return;
    }
    if (have) {
      if (CreatePackTexture(picture, pack::PngName(desc.width, desc.height, hash), entry.image)) {
        entry.width = picture.width;
        entry.height = picture.height;
      }
    } else if (desc.linear) {
      // Linear textures leave no empty entry, or each new set of bytes would add one. For the
      // others the empty entry stays and means that there is no picture.
      pack_textures.erase(hash);
      return;
    }
  }
  if (entry.image.view) {
    tex.replacement = entry.image.view;
    tex.replacement_width = entry.width;
    tex.replacement_height = entry.height;
  }
}

// Makes an image with all the picture's levels. out is written only on success; every failure
// leaves it as it was.
bool VkBackend::CreatePackTexture(const pack::Image& picture, const std::string& name, Image& out) {
  const VkFormat format = PackImageFormat(picture.format);
  if (format == VK_FORMAT_UNDEFINED || picture.levels.empty() || !picture.width || !picture.height) return false;
  const bool block = picture.format != pack::kRgba8 && picture.format != pack::kBgra8;
  // Block-compressed pictures must measure whole blocks at the top level; 10 by 8 is refused, 12
  // by 8 is taken.
  if (block && (picture.width % 4 || picture.height % 4)) return false;
  Image image;
  const VkImageCreateInfo ci = Image2D(format, picture.width, picture.height, uint32_t(picture.levels.size()),
                                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT);
  if (!MakeImage(image, ci, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT)) {
    LOG_LIMITED(4, Level::Detail, "texture pack: %s (%ux%u) could not be made", name.c_str(), picture.width,
                picture.height);
    return false;
  }
  const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, image.levels, 0, 1};
  Barrier(image.image, all, image.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  for (uint32_t i = 0; i < picture.levels.size(); ++i) {
    // Each level halves the size, rounding down but not below 1: 20 by 12 gives 10 by 6, 5 by 3, 2
    // by 1 and 1 by 1.
    const uint32_t w = std::max(picture.width >> i, 1u), h = std::max(picture.height >> i, 1u);
    const size_t bytes = size_t(pack::RowBytes(picture.format, w)) * pack::Rows(picture.format, h);
    uint64_t offset = 0;
    uint8_t* at = nullptr;
    // The length is tested first, so a level shorter than its size demands is never read past its
    // end and takes no upload space.
    if (picture.levels[i].size() < bytes || !Upload(bytes, 16, true, offset, at)) {
      LOG_LIMITED(4, Level::Detail, "texture pack: %s level %u (%llu bytes) did not fit the upload ring",
                  name.c_str(), i, static_cast<unsigned long long>(bytes));
      // Copies of earlier levels may already be recorded for this image, so it is retired like one
      // that was in use.
      Retire(image);
      return false;
    }
    std::memcpy(at, picture.levels[i].data(), bytes);
    VkCommandBuffer cmd = Cmd();
    if (!cmd) {
      Retire(image);
      return false;
    }
    EndRendering();
    VkBufferImageCopy c{};
    c.bufferOffset = offset;
    c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
    c.imageExtent = {w, h, 1};
    vkCmdCopyBufferToImage(cmd, Current().upload_buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &c);
  }
  Barrier(image.image, all, image.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  // Ownership of the handles passes to the caller's image here, once every level is recorded and
  // the layout allows sampling.
  out = image;
  LOG_LIMITED(16, Level::Detail, "texture pack: %s, %ux%u, %u levels", name.c_str(), picture.width, picture.height,
              uint32_t(picture.levels.size()));
  return true;
}

// Goes through the cache only when TextureTrimDue says so. Shared pictures in pack_textures are
// not touched, since other textures may show them.
void VkBackend::TrimTextures() {
  if (!TextureTrimDue(present_count, guest_textures.size())) return;
  size_t dropped = 0;
  for (auto it = guest_textures.begin(); it != guest_textures.end();) {
    Tex& tex = it->second;
    // Stamps are stored one too high, so subtracting one gives the frame of last use. Every entry
    // that stays in the map was stamped by GuestTexture, so this cannot wrap below zero.
    if (TextureTrimmed(tex.stamp - 1, present_count)) {
      Retire(tex.image);
      Retire(tex.own_pack);
      // erase returns the next entry, so the iterator is advanced only in the other branch; tex is
      // no longer valid after this.
      it = guest_textures.erase(it);
      ++dropped;
    } else {
      ++it;
    }
  }
  if (dropped)
    LOG_LIMITED(4, Level::Detail, "vulkan: %zu textures not drawn for %llu frames let go (%zu kept)", dropped,
                static_cast<unsigned long long>(kTrimAge), guest_textures.size());
}

}  // namespace gpu
