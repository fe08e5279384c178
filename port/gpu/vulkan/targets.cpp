// Render targets of guest surfaces (one host image per surface, found by its guest address, drawn
// at the render scale), what the game's CPU writes into them, and the operations on targets
// alone: clears (masked ones drawn), copies (by blit, or in guest memory) and read-backs into
// guest memory in the surface's own format.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "kernel/guest_view.h"
#include "gpu/vulkan/vulkan.h"
#include "kernel/memory.h"

namespace gpu {

using logx::Level;
using namespace gpu::vk;

namespace {

// The console caps a clear and a copy at this many rectangles; more are not read.
constexpr uint32_t kMaxRects = 4096;

// The vertex ids make one oversized triangle without a vertex buffer: id 0 gives (-1,-1), id 1
// gives (3,-1) and id 2 gives (-1,3). It covers the whole viewport, so the scissor alone decides
// which pixels are cleared.
const char* kClearHlsl = R"(
[[vk::push_constant]] cbuffer P { float4 col; };
float4 vs(uint id : SV_VertexID) : SV_Position {
  float2 p = float2((id << 1) & 2, id & 2);
  return float4(p * 2 - 1, 0, 1);
}
float4 ps() : SV_Target { return col; }
)";

// Splits a packed ARGB word into floats in R, G, B, A order. 0x80FF0000 becomes {1, 0, 0, 0.502}.
void ColourOf(uint32_t argb, float out[4]) {
  out[0] = float((argb >> 16) & 0xFF) / 255.0f;
  out[1] = float((argb >> 8) & 0xFF) / 255.0f;
  out[2] = float(argb & 0xFF) / 255.0f;
  out[3] = float(argb >> 24) / 255.0f;
}

}  // namespace

// Surfaces within 0.01 of 4:3 are stretched across when wide targets are on. For a 640x480 guest
// and a 16:9 frame the stretch is 1.778 / 1.333 = 1.333, while 720x480 (1.5) stays at 1. The
// stretch does not fall below 1, and a guest height of zero is tested before the division.
void VkBackend::PickScale() {
  render_scale = app::RenderScale(guest_height);
  wide_stretch = 1.0f;
  if (g_wide_targets.load() && guest_height != 0 &&
      std::fabs(float(guest_width) / float(guest_height) - 4.0f / 3.0f) <= 0.01f)
    wide_stretch = std::max(1.0f, app::FrameAspect() / (4.0f / 3.0f));
}

// Picks the scale again and, if either factor moved, drops all targets, since their image sizes
// were worked out from the old factors. After a true result any Target pointer held by the caller
// is dangling, and EnsureTarget makes the targets again on demand.
bool VkBackend::ScaleChanged() {
  const float scale = render_scale, stretch = wide_stretch;
  PickScale();
  if (scale == render_scale && stretch == wide_stretch) return false;
  // Vulkan forbids destroying an image that pending commands still use, so the recorded work is
  // submitted and the device goes idle before the loop below.
  Submit(true);
  if (device) vkDeviceWaitIdle(device);
  for (auto& [k, t] : targets) DestroyTarget(t);
  targets.clear();
  logx::Write(Level::Info, "vulkan: render scale %.3f (%.2f across): targets made again", render_scale,
              render_scale * wide_stretch);
  return true;
}

// Finds or makes the target of a surface. The result points into the targets map and lasts until
// that entry is replaced or erased; null means the surface has no header, the device is lost, or
// something could not be made. A new target starts cleared, not filled from guest memory.
VkBackend::Target* VkBackend::EnsureTarget(const Surface& surface, bool depth) {
  if (!surface.header || lost) return nullptr;
  uint32_t gw = 0, gh = 0;
  SurfaceSize(surface, gw, gh);
  const uint64_t key = TargetKey(surface, depth);
  auto it = targets.find(key);
  if (it != targets.end()) {
    if (it->second.guest_width == gw && it->second.guest_height == gh) return &it->second;
    // The surface now has another size under the same key. Commands already recorded may name the
    // old image, so they are submitted before it is destroyed.
    Submit(true);
    DestroyTarget(it->second);
    targets.erase(it);
  }
  const uint32_t address = mem::VirtualFromPhysical(surface.data);
  SurfacePlane plane;
  const char* why = nullptr;
  if (!SurfacePlaneOf(surface, address, plane, why)) {
    LOG_LIMITED(8, Level::Error, "vulkan: the %s surface at %08X (%ux%u, format %02X) %s; not drawn",
                depth ? "depth" : "colour", address, gw, gh, FormatCode(surface.format), why);
    return nullptr;
  }
  Target t;
  t.depth = depth;
  t.guest_width = gw;
  t.guest_height = gh;
  // With a render scale of 2 and a stretch of 1.333, a 640x480 surface gets an image of 1707x960.
  // The lower bound of 1 keeps tiny surfaces valid at small scales, because Vulkan has no images
  // of zero size.
  t.width = uint32_t(std::max(1L, std::lroundf(float(gw) * render_scale * wide_stretch)));
  t.height = uint32_t(std::max(1L, std::lroundf(float(gh) * render_scale)));
  t.address = address;
  t.format = plane.d.format;
  // A pitch of 0 marks a surface that is not linear.
  t.pitch = plane.linear ? plane.d.pitch : 0;
  t.size = uint32_t(plane.Extent());
  // The epoch is read before the signature. A write that moves the epoch while the signature is
  // being computed is then still newer than the stored epoch, and the next CpuWrote looks again.
  t.epoch = DirtyEpoch(address);
  t.signature = MemorySignature(address, t.size);

  // Colour images are B8G8R8A8 whatever the guest format is; the conversion happens when memory is
  // taken in or written back. The transfer usages serve the clears, blits and buffer copies in
  // both directions.
  const VkImageCreateInfo ci = Image2D(
      depth ? depth_format : VK_FORMAT_B8G8R8A8_UNORM, t.width, t.height, 1,
      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
          (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
  VkResult r = vkCreateImage(device, &ci, nullptr, &t.image);
  if (r != VK_SUCCESS) {
    LOG_LIMITED(4, Level::Detail, "vulkan: a %ux%u target could not be made (%s)", gw, gh, ResultName(r));
    return nullptr;
  }
  // From here each step runs only if the one before succeeded, and a single test below handles the
  // failure. DestroyTarget skips null handles, so it can release a half-made target.
  r = ImageMemory(t.image, t.memory);
  VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  v.image = t.image;
  v.viewType = VK_IMAGE_VIEW_TYPE_2D;
  v.format = ci.format;
  v.subresourceRange = {depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT)
                              : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT),
                        0, 1, 0, 1};
  if (r == VK_SUCCESS) r = vkCreateImageView(device, &v, nullptr, &t.view);
  // A view read by a shader may name just one of depth and stencil, so depth gets a second view
  // beside the one that carries both aspects.
  if (r == VK_SUCCESS && depth) {
    v.subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    r = vkCreateImageView(device, &v, nullptr, &t.depth_view);
  }
  if (r != VK_SUCCESS) {
    LOG_LIMITED(4, Level::Detail, "vulkan: a %ux%u target's memory could not be set up (%s)", gw, gh, ResultName(r));
    DestroyTarget(t);
    return nullptr;
  }
  VkCommandBuffer cmd = Cmd();
  if (!cmd) {
    DestroyTarget(t);
    return nullptr;
  }
  // Image clears are not allowed inside a rendering scope, so an open one is closed first.
  EndRendering();
  ToLayout(t.image, depth, t.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  if (depth) {
    const VkClearDepthStencilValue dv{1.0f, 0};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &dv, 1, &range);
  } else {
    const VkClearColorValue cv{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cmd, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &cv, 1, &range);
  }
  LOG_LIMITED(16, Level::Detail, "vulkan: %s target %08X %ux%u, drawn at %ux%u", depth ? "depth" : "colour", address,
              gw, gh, t.width, t.height);
  // The entry goes into the map only once everything has been made, so a failure above leaves no
  // partial target to be found.
  return &targets.insert_or_assign(key, std::move(t)).first->second;
}

// Looks up a colour target without making or changing one; the second argument is ignored. A
// target of the same address but another size counts as not found, where EnsureTarget would
// replace it.
VkBackend::Target* VkBackend::FindTarget(const Surface& surface, bool) {
  if (!surface.header) return nullptr;
  auto it = targets.find(TargetKey(surface, false));
  if (it == targets.end()) return nullptr;
  uint32_t gw = 0, gh = 0;
  SurfaceSize(surface, gw, gh);
  return it->second.guest_width == gw && it->second.guest_height == gh ? &it->second : nullptr;
}

// Releases the images, views and memory, and resets the entry so that a second call finds nothing
// to free. Rendering is recognised by the address of the entry, so pass the entry itself, not a
// copy. The GPU must have finished with the image before this is called.
void VkBackend::DestroyTarget(Target& t) {
  if (rendering_colour == &t || rendering_depth == &t) EndRendering();
  if (device) {
    if (t.depth_view) vkDestroyImageView(device, t.depth_view, nullptr);
    DestroyImage(t.copy);
    if (t.view) vkDestroyImageView(device, t.view, nullptr);
    if (t.image) vkDestroyImage(device, t.image, nullptr);
    if (t.memory) vkFreeMemory(device, t.memory, nullptr);
  }
  t = Target{};
}

// Tells whether guest memory holds something newer than the target, cheapest test first: the
// epoch, then the signature, then the texels. Depth targets are not checked. The stored epoch and
// signature are renewed here, so the same write is reported once, and a caller that gets true must
// follow with UploadTarget.
bool VkBackend::CpuWrote(Target& t) {
  if (t.depth) return false;
  const uint64_t e = DirtyEpoch(t.address);
  if (t.epoch >= e) return false;
  t.epoch = e;
  const uint64_t s = MemorySignature(t.address, t.size);
  // The signature samples large surfaces; the copy of what was written back sees every texel.
  if (s == t.signature && (t.drawn || !CpuChanged(t.Layout(), t.cpu_copy))) return false;
  t.signature = s;
  return true;
}

// Replaces the whole picture of a colour target with what guest memory holds: decoded on the CPU,
// placed in the upload buffer, then copied to the image, by way of the scratch image when the
// target is scaled.
void VkBackend::UploadTarget(Target& t) {
  if (t.depth) return;
  const GuestLayout layout = t.Layout();
  const TextureDesc desc = DescOf(layout);
  if (!guest::Committed(desc.data, TotalSize(desc))) {
    LOG_LIMITED(8, Level::Error, "vulkan: the pixels of surface %08X lie in memory that is not in use; not taken in",
                t.address);
    return;
  }
  // In the surface's own format (16-bit surfaces too), as B8G8R8A8 rows.
  std::vector<uint8_t> picture;
  uint32_t pitch = 0;
  DecodeLevel(desc, 0, 0, guest::At(desc.data), nullptr, picture, pitch);
  // Rows are packed tightly at four bytes a texel: 640x480 gives rows of 2560 bytes and 1,228,800
  // bytes in all. The decoder's pitch may differ, which is why the rows are copied one by one.
  const uint64_t row = uint64_t(t.guest_width) * 4, bytes = row * t.guest_height;
  uint64_t offset = 0;
  uint8_t* at = nullptr;
  if (!Upload(bytes, 16, true, offset, at)) return;
  for (uint32_t y = 0; y < t.guest_height; ++y) {
    // A row that would run past the end of the decoded picture is filled with zeros instead of
    // being read out of bounds.
    if (uint64_t(pitch) * y + row <= picture.size())
      std::memcpy(at + row * y, picture.data() + uint64_t(pitch) * y, row);
    else
      std::memset(at + row * y, 0, row);
  }
  VkCommandBuffer cmd = Cmd();
  if (!cmd) return;
  EndRendering();
  VkBufferImageCopy copy{};
  // The row length and image height stay zero, which tells Vulkan that the rows are tightly
  // packed, as they were written above.
  copy.bufferOffset = offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {t.guest_width, t.guest_height, 1};
  const VkBuffer ring = Current().upload_buffer;
  if (t.guest_width == t.width && t.guest_height == t.height) {
    ToLayout(t.image, false, t.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cmd, ring, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  } else {
    // A buffer copy cannot scale. The picture goes to a scratch image of the guest's size, and a
    // filtered blit then stretches it to the size of the target.
    if (!EnsureScratch(t.guest_width, t.guest_height)) return;
    ToLayout(scratch.image, false, scratch.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cmd, ring, scratch.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    ToLayout(scratch.image, false, scratch.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    ToLayout(t.image, false, t.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageBlit b{};
    b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[1] = {int32_t(t.guest_width), int32_t(t.guest_height), 1};
    b.dstOffsets[1] = {int32_t(t.width), int32_t(t.height), 1};
    vkCmdBlitImage(cmd, scratch.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, t.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b, VK_FILTER_LINEAR);
  }
  LOG_LIMITED(4, Level::Detail, "vulkan: target %08X takes what the CPU wrote", t.address);
  // The target now holds the memory: later checks compare against it.
  ReadTexels(layout, t.cpu_copy);
  t.epoch = DirtyEpoch(t.address);
  t.signature = MemorySignature(t.address, t.size);
}

// Keeps one scratch image, shared by UploadTarget and Sync, and makes it again whenever the size
// asked for differs. Its contents are good only until the next user records into it.
bool VkBackend::EnsureScratch(uint32_t width, uint32_t height) {
  if (scratch.image && scratch_width == width && scratch_height == height) return true;
  Retire(scratch);
  // The size is zeroed before the attempt and set only after it succeeds, so a failed image is not
  // taken for a usable one on the next call.
  scratch_width = scratch_height = 0;
  const VkImageCreateInfo ci = Image2D(VK_FORMAT_B8G8R8A8_UNORM, width, height, 1,
                                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  if (!MakeImage(scratch, ci, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_ASPECT_COLOR_BIT)) return false;
  scratch_width = width;
  scratch_height = height;
  return true;
}

// Turns the rectangles, or the viewport when none are given, into clear rectangles in the target's
// own pixels. Empty ones are dropped because Vulkan does not accept a clear rectangle of zero
// width or height, so the list may come back empty.
std::vector<VkClearRect> VkBackend::ClearRects(const State& state, const Target& t, uint32_t count,
                                               const uint8_t* rects) const {
  std::vector<VkClearRect> out;
  auto add = [&](int x1, int y1, int x2, int y2) {
    VkRect2D r = ScaledRect(t, x1, y1, x2, y2);
    if (r.extent.width && r.extent.height) out.push_back(VkClearRect{r, 0, 1});
  };
  if (count && rects) {
    count = std::min(count, kMaxRects);
    for (uint32_t i = 0; i < count; ++i) {
      int32_t r[4];
      // Each rectangle is four 32-bit values, x1, y1, x2, y2, in 16 bytes. They are copied out
      // because the byte pointer promises no alignment.
      std::memcpy(r, rects + size_t(i) * 16, 16);
      add(r[0], r[1], r[2], r[3]);
    }
  } else {
    const Viewport& v = state.viewport;
    add(v.x, v.y, v.x + v.width, v.y + v.height);
  }
  return out;
}

// Bit 0 of the flags clears depth, bit 1 stencil, and bits 4 to 7 are the colour channels. 0xF3
// clears everything in one call, while 0x13 draws the red channel through MaskedClear and then
// clears depth and stencil alone.
void VkBackend::Clear(const State& state, unsigned count, const unsigned char* rects, unsigned flags, unsigned colour,
                      float z, unsigned stencil) {
  if (lost || !device) return;
  Target* ct = (flags & 0xF0) ? EnsureTarget(state.colour_surface, false) : nullptr;
  // The colour pointer is used after this call may have added an entry, so the targets map has to
  // keep its entries in place on insertion.
  Target* dt = (flags & 0x3) ? EnsureTarget(state.depth_surface, true) : nullptr;
  if (ct) {
    // The clear may cover only part of the surface or some of its channels, so what the CPU wrote
    // has to be in the image first or it would be lost around the cleared area.
    if (CpuWrote(*ct)) UploadTarget(*ct);
    const uint32_t mask = (flags >> 4) & 0xF;
    if (mask != 0xF) {
      MaskedClear(state, *ct, count, rects, colour, mask);
      // The colour part is done, so the code below deals with depth and stencil alone.
      ct = nullptr;
    }
  }
  if (!ct && !dt) return;
  std::vector<VkClearRect> list = ClearRects(state, ct ? *ct : *dt, count, rects);
  if (list.empty()) return;
  VkClearAttachment att[2]{};
  uint32_t n = 0;
  if (ct) {
    att[n].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    att[n].colorAttachment = 0;
    ColourOf(colour, att[n].clearValue.color.float32);
    ++n;
  }
  VkClearAttachment depth_att{};
  if (dt) {
    depth_att.aspectMask = ((flags & 1) ? VK_IMAGE_ASPECT_DEPTH_BIT : 0) | ((flags & 2) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
    // std::clamp passes a NaN through, so that case is caught first and becomes 1, the far end of
    // the range.
    depth_att.clearValue.depthStencil.depth = std::isnan(z) ? 1.0f : std::clamp(z, 0.0f, 1.0f);
    depth_att.clearValue.depthStencil.stencil = stencil & 0xFF;
  }
  auto refused = [] {
    LOG_LIMITED(1, Level::Detail, "vulkan: clears need dynamic rendering (render passes are a later step)");
  };
  // The list was scaled for the colour target and does not fit a depth target of another size. The
  // two are cleared in separate passes, colour by the list and depth over its whole area.
  if (ct && dt && (ct->width != dt->width || ct->height != dt->height)) {
    if (!BeginRendering(ct, nullptr)) return refused();
    vkCmdClearAttachments(Cmd(), n, att, uint32_t(list.size()), list.data());
    VkRect2D whole = ScaledRect(*dt, 0, 0, int(dt->guest_width), int(dt->guest_height));
    if (!whole.extent.width || !whole.extent.height) return;
    if (!BeginRendering(nullptr, dt)) return refused();
    const VkClearRect rect{whole, 0, 1};
    vkCmdClearAttachments(Cmd(), 1, &depth_att, 1, &rect);
    return;
  }
  // The array is filled without gaps: depth takes slot 1 after a colour clear and slot 0 when it
  // is alone.
  if (dt) att[n++] = depth_att;
  if (!BeginRendering(ct, dt)) return refused();
  vkCmdClearAttachments(Cmd(), n, att, uint32_t(list.size()), list.data());
}

// Attachment clears ignore the colour write mask, so a clear of some channels is drawn as a
// triangle through a pipeline that writes just those channels. The layout and the pipeline for
// each mask are made on first use and kept.
void VkBackend::MaskedClear(const State& state, Target& t, uint32_t count, const uint8_t* rects, uint32_t colour,
                            uint32_t mask) {
  if (mask == 0 || !dynamic_rendering) return;
  if (!clear_layout) {
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
    VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    pl.pushConstantRangeCount = 1;
    pl.pPushConstantRanges = &range;
    if (vkCreatePipelineLayout(device, &pl, nullptr, &clear_layout) != VK_SUCCESS) {
      clear_layout = VK_NULL_HANDLE;
      return;
    }
  }
  // A reference into the cache, so creating the pipeline fills the slot. On failure the slot is
  // set back to null, and the next clear with this mask tries again.
  VkPipeline& pipeline = clear_pipelines[mask & 0xF];
  if (!pipeline) {
    VkShaderModule vs = ShaderModule(0xC1EA5000, kClearHlsl, spirv::kVertex, "vs");
    VkShaderModule ps = ShaderModule(0xC1EA5001, kClearHlsl, spirv::kPixel, "ps");
    if (!vs || !ps) return;
    PipelineParts p(vs, "vs", ps, "ps");
    // The mask bits match Vulkan's own: 1 is red, 2 green, 4 blue and 8 alpha.
    p.blend.colorWriteMask = mask;
    const VkGraphicsPipelineCreateInfo gp =
        p.Info(clear_layout, true, VK_FORMAT_UNDEFINED, {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR});
    if (vkCreateGraphicsPipelines(device, pipeline_cache, 1, &gp, nullptr, &pipeline) != VK_SUCCESS) {
      pipeline = VK_NULL_HANDLE;
      return;
    }
  }
  const std::vector<VkClearRect> list = ClearRects(state, t, count, rects);
  if (list.empty() || !BeginRendering(&t, nullptr)) return;
  VkCommandBuffer cmd = Cmd();
  float col[4];
  ColourOf(colour, col);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  // The pipeline bound here displaces whatever the draw path had bound, so its record of the
  // current state is dropped; otherwise it could skip a bind that is needed.
  draw_cache = DrawCache{};
  vkCmdPushConstants(cmd, clear_layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16, col);
  const VkViewport view{0, 0, float(t.width), float(t.height), 0, 1};
  vkCmdSetViewport(cmd, 0, 1, &view);
  for (const VkClearRect& r : list) {
    // The triangle fills the whole target, and the scissor cuts it down to one rectangle per draw.
    vkCmdSetScissor(cmd, 0, 1, &r.rect);
    vkCmdDraw(cmd, 3, 1, 0, 0);
  }
  LOG_LIMITED(2, Level::Detail, "vulkan: a clear of colour channels %X drawn", mask);
}

// A source with drawing not yet in guest memory is blitted image to image; otherwise the copy is
// made in guest memory and the destination's target, if there is one, is loaded again. Both rects
// and points are guest addresses, with zero meaning none.
void VkBackend::Copy(const Surface& source, const Surface& destination, unsigned count, unsigned rects,
                     unsigned points) {
  if (lost || !device) return;
  count = std::min<unsigned>(count, kMaxRects);
  // The rectangles and points from guest memory; none when they are not there.
  std::vector<int32_t> rect_words, point_words;
  if (count && rects) {
    // A rectangle takes 16 bytes and a point 8, so the full 4096 need 65,536 and 32,768 bytes. If
    // either range is not wholly present the copy is dropped, not made in part.
    if (!guest::Committed(rects, uint64_t(count) * 16) || (points && !guest::Committed(points, uint64_t(count) * 8))) {
      LOG_LIMITED(8, Level::Error, "vulkan: CopyRects names rectangles that are not in memory; skipped");
      return;
    }
    rect_words.resize(size_t(count) * 4);
    std::memcpy(rect_words.data(), guest::At(rects), size_t(count) * 16);
    if (points) {
      point_words.resize(size_t(count) * 2);
      std::memcpy(point_words.data(), guest::At(points), size_t(count) * 8);
    }
  }
  Target* src = FindTarget(source);
  if (src && src->drawn && TargetKey(destination, false) == TargetKey(source, false) && !FindTarget(destination)) {
    // The destination lies at the source's address with another size: its target would take the
    // source's place (and destroy it). The source's picture goes to guest memory, and the copy is
    // made there.
    LOG_LIMITED(4, Level::Detail, "vulkan: CopyRects between two surfaces at %08X of other sizes made in memory",
                src->address);
    Sync(src->address, 0);
    src = nullptr;
  }
  if (src && src->drawn) {
    Target* dst = EnsureTarget(destination, false);
    // The blit needs its source and destination images in different layouts, so a copy within one
    // target stops here.
    if (!dst || dst == src) return;
    const std::vector<CopyRegion> regions =
        CopyRegions(rect_words.empty() ? 0 : count, rect_words.empty() ? nullptr : rect_words.data(),
                    point_words.empty() ? nullptr : point_words.data(), src->guest_width, src->guest_height,
                    dst->guest_width, dst->guest_height);
    std::vector<VkImageBlit> blits;
    for (const CopyRegion& c : regions) {
      // Each side is scaled by its own target's size. Regions that come out empty on either side
      // are left out.
      VkRect2D s = ScaledRect(*src, c.sx, c.sy, c.sx + c.width, c.sy + c.height);
      VkRect2D d = ScaledRect(*dst, c.dx, c.dy, c.dx + c.width, c.dy + c.height);
      if (!s.extent.width || !s.extent.height || !d.extent.width || !d.extent.height) continue;
      VkImageBlit b{};
      b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      b.srcOffsets[0] = {s.offset.x, s.offset.y, 0};
      b.srcOffsets[1] = {s.offset.x + int32_t(s.extent.width), s.offset.y + int32_t(s.extent.height), 1};
      b.dstOffsets[0] = {d.offset.x, d.offset.y, 0};
      b.dstOffsets[1] = {d.offset.x + int32_t(d.extent.width), d.offset.y + int32_t(d.extent.height), 1};
      blits.push_back(b);
    }
    if (blits.empty()) return;
    // The blits may cover only part of the destination, so the CPU's newer pixels are taken in
    // first and stay visible around them.
    if (CpuWrote(*dst)) UploadTarget(*dst);
    VkCommandBuffer cmd = Cmd();
    if (!cmd) return;
    ToLayout(src->image, false, src->layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    ToLayout(dst->image, false, dst->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    EndRendering();
    vkCmdBlitImage(cmd, src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   uint32_t(blits.size()), blits.data(), VK_FILTER_NEAREST);
    // The image is now ahead of guest memory; this mark is what makes a later Sync write it back.
    dst->drawn = true;
    return;
  }
  // The destination's own drawing goes to guest memory first: the copy lands on it, and the
  // target then takes the memory back.
  Target* dst = FindTarget(destination);
  if (dst && dst->drawn) Sync(dst->address, 0);
  // A source without pending drawing has its current pixels in guest memory, so the copy can be
  // made there.
  if (CopySurfaceMemory(source, destination, count, rects, points)) {
    // The memory changed beneath the target, which would otherwise go on showing the picture from
    // before the copy.
    if (dst) UploadTarget(*dst);
    return;
  }
  LOG_LIMITED(8, Level::Detail, "vulkan: CopyRects %08X to %08X skipped", source.data, destination.data);
}

// Freeing the memory also unmaps it, so the mapped pointer is cleared along with the handles. The
// size goes to zero, which makes the next EnsureReadback build a new buffer. It also cleans up
// after a partial failure there.
void VkBackend::DestroyReadback() {
  if (readback_buffer) vkDestroyBuffer(device, readback_buffer, nullptr);
  if (readback_memory) vkFreeMemory(device, readback_memory, nullptr);
  readback_buffer = VK_NULL_HANDLE;
  readback_memory = VK_NULL_HANDLE;
  readback_mapped = nullptr;
  readback_size = 0;
}

// Keeps one mapped buffer that is replaced only when more bytes are needed; smaller requests reuse
// it. The old contents are lost when it grows.
bool VkBackend::EnsureReadback(uint64_t bytes) {
  if (readback_mapped && bytes <= readback_size) return true;
  DestroyReadback();
  VkBufferCreateInfo b{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  b.size = bytes;
  b.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  b.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(device, &b, nullptr, &readback_buffer) != VK_SUCCESS) {
    readback_buffer = VK_NULL_HANDLE;
    return false;
  }
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(device, readback_buffer, &req);
  const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Cached memory is preferred because the CPU reads the whole picture from it, and uncached reads
  // are slow. Both choices are coherent, so no mapped range has to be invalidated before reading.
  int type = MemoryType(req.memoryTypeBits, visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
  if (type < 0) type = MemoryType(req.memoryTypeBits, visible);
  VkMemoryAllocateInfo a{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  a.allocationSize = req.size;
  // The bound only keeps the conversion to unsigned in range; the test of type below stops the
  // allocation when no memory type was found.
  a.memoryTypeIndex = uint32_t(std::max(type, 0));
  void* mapped = nullptr;
  if (type < 0 || vkAllocateMemory(device, &a, nullptr, &readback_memory) != VK_SUCCESS) {
    readback_memory = VK_NULL_HANDLE;
  } else if (vkBindBufferMemory(device, readback_buffer, readback_memory, 0) == VK_SUCCESS &&
             vkMapMemory(device, readback_memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS && mapped) {
    // The pointer and size are set only after the last step succeeds, so the early return at the
    // top can rely on them.
    readback_mapped = static_cast<uint8_t*>(mapped);
    readback_size = bytes;
    return true;
  }
  DestroyReadback();
  return false;
}

// Brings guest memory up to date with a drawn colour target: copied to the readback buffer at the
// guest's size, waited for, then converted to the surface's format. The second argument is
// ignored. When a step fails the target stays marked as drawn, so a later call tries again.
void VkBackend::Sync(unsigned address, unsigned) {
  if (lost || !device) return;
  // The key is built from the address alone and has to agree with what TargetKey gives for a
  // colour surface.
  auto it = targets.find(uint64_t(address) << 1);
  if (it == targets.end() || !it->second.drawn) return;
  Target& t = it->second;
  const GuestLayout layout = t.Layout();
  if (!CanWriteBack(layout)) {
    LOG_LIMITED(4, Level::Error, "vulkan: the picture of surface %08X (format %s) cannot be written back; the game "
                "reads what its memory held", address, Format(t.format).name);
    return;
  }
  // Four bytes a texel even for 16-bit surfaces, because the image is B8G8R8A8; WriteBack does the
  // conversion.
  const uint64_t bytes = uint64_t(t.guest_width) * t.guest_height * 4;
  if (!EnsureReadback(bytes)) return;
  if (!Cmd()) return;
  EndRendering();
  ToLayout(t.image, false, t.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.imageExtent = {t.guest_width, t.guest_height, 1};
  if (t.guest_width == t.width && t.guest_height == t.height) {
    vkCmdCopyImageToBuffer(Cmd(), t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_buffer, 1, &copy);
  } else {
    // The scaled picture is brought down to the guest's size by a filtered blit, since a buffer
    // copy takes texels one for one.
    if (!EnsureScratch(t.guest_width, t.guest_height)) return;
    ToLayout(scratch.image, false, scratch.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageBlit b{};
    b.srcSubresource = b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[1] = {int32_t(t.width), int32_t(t.height), 1};
    b.dstOffsets[1] = {int32_t(t.guest_width), int32_t(t.guest_height), 1};
    vkCmdBlitImage(Cmd(), t.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, scratch.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b, VK_FILTER_LINEAR);
    ToLayout(scratch.image, false, scratch.layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vkCmdCopyImageToBuffer(Cmd(), scratch.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback_buffer, 1, &copy);
  }
  // The buffer holds the picture only once the GPU has finished, so the work is submitted and
  // waited for. The device can be lost on the way, hence the test that follows.
  Submit(true);
  if (lost || !readback_mapped) return;
  // The game may have freed the surface's memory while the GPU worked: nothing is written
  // outside it.
  if (!WriteBack(layout, readback_mapped, size_t(t.guest_width) * 4, t.cpu_copy)) {
    LOG_LIMITED(8, Level::Error, "vulkan: surface %08X lies in memory that is no longer in use; not written back",
                address);
    return;
  }
  // Image and memory now agree. The epoch and signature are taken after the write, so that the
  // backend's own write is not mistaken for one by the game and loaded again.
  t.drawn = false;
  t.epoch = DirtyEpoch(t.address);
  t.signature = MemorySignature(t.address, t.size);
  LOG_LIMITED(4, Level::Detail, "vulkan: read back %08X (%ux%u)", address, t.guest_width, t.guest_height);
}

void VkBackend::SetGamma(const unsigned char*) {
  LOG_LIMITED(1, Level::Detail, "vulkan: SetGamma is not done yet");
}

}  // namespace gpu
