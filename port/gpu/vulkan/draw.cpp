// One console draw as one Vulkan draw: vertices assembled into the frame's ring, the targets and
// stage textures bound, the two shaders generated and compiled to SPIR-V once, the constant
// blocks filled, the pipeline of the fixed-function state found or made, and the draw recorded
// into the open dynamic-rendering scope.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/app.h"
#include "kernel/guest_view.h"
#include "gpu/hash.h"
#include "gpu/vulkan/vulkan.h"

namespace gpu {

using logx::Level;
using namespace gpu::vk;

namespace {

// Vertex and pixel modules share the shader_modules map. XOR with this non-zero constant means a
// pixel key and a vertex key with the same raw hash still land on different entries.
constexpr uint64_t kPixelMixer = 0x9E3779B97F4A7C15ull;

}  // namespace

// A hit looks at the key alone and ignores text, stage and entry, so the key has to cover
// everything that shapes the shader.
VkShaderModule VkBackend::ShaderModule(uint64_t key, const std::string& text, spirv::Stage stage, const char* entry) {
  auto it = shader_modules.find(key);
  if (it != shader_modules.end()) return it->second;
  std::vector<uint32_t> words;
  std::string why;
  VkShaderModule module = VK_NULL_HANDLE;
  if (!spirv::Compile(text, entry, stage, words, why)) {
    LOG_LIMITED(8, Level::Detail, "vulkan: a %s shader did not compile: %s", stage == spirv::kPixel ? "pixel" : "vertex",
                why.c_str());
  } else {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // Vulkan wants the size in bytes while the compiler hands back 32-bit words: 100 words give a
    // codeSize of 400.
    ci.codeSize = words.size() * 4;
    ci.pCode = words.data();
    if (vkCreateShaderModule(device, &ci, nullptr, &module) != VK_SUCCESS) module = VK_NULL_HANDLE;
  }
  // A failure is stored as a null module too. The broken shader is then compiled and logged once,
  // and later draws with this key get null and are skipped.
  shader_modules[key] = module;
  return module;
}

// The sampler is looked up by the hash of its finished create info, not by the stage or texture,
// so stages whose filtering and addressing come out alike share one object.
VkSampler VkBackend::StageSampler(const State& state, int stage, const TexInfo& info, bool is_target) {
  const app::Settings& s = app::Get();
  SamplerInputs in;
  in.is_target = is_target;
  // A negative setting is clamped before the cast; -1 would otherwise turn into 4294967295.
  in.anisotropic = uint32_t(std::max(s.graphics.anisotropic_filtering, 0));
  in.lod_bias = s.graphics.lod_bias;
  in.device_anisotropy = anisotropy;
  const VkSamplerCreateInfo ci = StageSamplerInfo(state, stage, info, in);
  const uint64_t key = SamplerHash(ci);
  auto it = samplers.find(key);
  if (it != samplers.end()) return it->second;
  VkSampler sampler = VK_NULL_HANDLE;
  // Devices limit how many samplers may exist, so the map stops growing at kMaxSamplers. A full
  // map and a failed creation both fall through to the shared samplers below, and that result is
  // not stored under the key.
  if (samplers.size() < kMaxSamplers && vkCreateSampler(device, &ci, nullptr, &sampler) == VK_SUCCESS) {
    samplers[key] = sampler;
    return sampler;
  }
  LOG_LIMITED(2, Level::Detail, "vulkan: sampler limit reached, a plain sampler is used");
  return info.depth ? compare_sampler : plain_sampler;
}

// Builds the pipeline on the first use of a key and keeps it for later draws. Whatever is baked
// into the pipeline has to be in the key, or a draw would pick up another draw's state.
VkPipeline VkBackend::Pipeline(const PipeKey& key) {
  const uint64_t hash = PipeHash(key);
  auto it = pipelines.find(hash);
  if (it != pipelines.end()) return it->second;

  PipelineParts p(key.vertex_module, "main", key.pixel_module, "main");
  VkVertexInputBindingDescription bindings[16]{};
  VkVertexInputAttributeDescription attributes[16]{};
  uint32_t attribute_count = 0;
  // Binding i is stream i, the same numbering DrawGeometry uses when it binds the vertex buffers.
  for (uint32_t i = 0; i < key.streams; ++i) bindings[i] = {i, key.strides[i], VK_VERTEX_INPUT_RATE_VERTEX};
  // Locations are packed: with attributes 0 and 3 present they become locations 0 and 1, so the
  // vertex shader must number its inputs the same way. Each format word holds the format in bits
  // 0-7, the stream in bits 8-15 and the byte offset above: 0x000C0102 is format 2 from stream 1
  // at offset 12.
  for (uint32_t i = 0; i < 16; ++i) {
    if (!(key.attributes & (1u << i))) continue;
    const uint32_t w = key.formats[i];
    attributes[attribute_count] = {attribute_count, (w >> 8) & 0xFF, VertexFormat(w & 0xFF), w >> 16};
    ++attribute_count;
  }
  p.vertex.vertexBindingDescriptionCount = key.streams;
  // These arrays are locals that Vulkan reads through pointers, so they have to stay alive until
  // vkCreateGraphicsPipelines has returned.
  p.vertex.pVertexBindingDescriptions = bindings;
  p.vertex.vertexAttributeDescriptionCount = attribute_count;
  p.vertex.pVertexAttributeDescriptions = attributes;
  p.assembly.topology = key.primitive == 1
                            ? (key.strip ? VK_PRIMITIVE_TOPOLOGY_LINE_STRIP : VK_PRIMITIVE_TOPOLOGY_LINE_LIST)
                            : (key.strip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
  VkPipelineRasterizationStateCreateInfo& rs = p.raster;
  // Line fill is an optional device feature, so without wireframe support the same state is drawn
  // filled.
  rs.polygonMode = key.fill == 0x1B01 && wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  rs.cullMode = key.cull ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
  // Only back faces are ever culled, so the winding is chosen the other way round: to cull
  // clockwise triangles, counter-clockwise is named the front. This goes together with the
  // negative viewport height in Draw, which flips the winding; change one and the other has to
  // follow.
  rs.frontFace = key.cull_cw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  rs.depthBiasEnable = key.depth_bias != 0 || key.slope != 0.0f;
  rs.depthBiasConstantFactor = float(key.depth_bias);
  rs.depthBiasSlopeFactor = key.slope;
  VkPipelineDepthStencilStateCreateInfo& ds = p.depth;
  // Vulkan writes no depth while the depth test is disabled, whatever depthWriteEnable says.
  ds.depthTestEnable = key.depth_test ? VK_TRUE : VK_FALSE;
  ds.depthWriteEnable = key.depth_write ? VK_TRUE : VK_FALSE;
  ds.depthCompareOp = key.depth_test ? CompareOp(key.depth_func) : VK_COMPARE_OP_ALWAYS;
  ds.stencilTestEnable = key.stencil ? VK_TRUE : VK_FALSE;
  VkStencilOpState so{};
  so.failOp = StencilOp(key.stencil_fail);
  so.depthFailOp = StencilOp(key.stencil_zfail);
  so.passOp = StencilOp(key.stencil_pass);
  so.compareOp = CompareOp(key.stencil_func);
  so.compareMask = key.stencil_read_mask;
  so.writeMask = key.stencil_write_mask;
  // The key carries one set of stencil operations, so both faces get the same.
  ds.front = ds.back = so;
  VkPipelineColorBlendAttachmentState& ba = p.blend;
  ba.blendEnable = key.blend ? VK_TRUE : VK_FALSE;
  // One pair of factors serves colour and alpha; the second argument tells BlendFactor which of
  // the two it is translating for.
  ba.srcColorBlendFactor = BlendFactor(key.blend_src, false);
  ba.dstColorBlendFactor = BlendFactor(key.blend_dst, false);
  ba.srcAlphaBlendFactor = BlendFactor(key.blend_src, true);
  ba.dstAlphaBlendFactor = BlendFactor(key.blend_dst, true);
  ba.colorBlendOp = ba.alphaBlendOp = BlendOp(key.blend_op);
  ba.colorWriteMask = key.write_mask;
  // The attachment formats given here must match the scope that BeginRendering opens. Viewport,
  // scissor, blend constants and stencil reference stay dynamic, so a change in them needs no new
  // pipeline, but Draw has to set them in each command buffer before its first draw.
  const VkGraphicsPipelineCreateInfo gp =
      p.Info(pipeline_layout, key.colour != 0, key.depth ? depth_format : VK_FORMAT_UNDEFINED,
             {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_BLEND_CONSTANTS,
              VK_DYNAMIC_STATE_STENCIL_REFERENCE});
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult r = vkCreateGraphicsPipelines(device, pipeline_cache, 1, &gp, nullptr, &pipeline);
  if (r != VK_SUCCESS) {
    pipeline = VK_NULL_HANDLE;
    LOG_LIMITED(8, Level::Detail, "vulkan: a pipeline could not be made (%s)", ResultName(r));
  }
  // A null pipeline is remembered as well, so a key that failed is not built again on each draw.
  pipelines[hash] = pipeline;
  return pipeline;
}

// The work is ordered so that whatever may submit, upload textures or change image layouts comes
// before BeginRendering, and the geometry comes last. An early return drops this one draw and
// leaves the repeat record invalid once the full path has begun.
void VkBackend::Draw(const State& state, unsigned prim, unsigned start, unsigned count, const unsigned char* data) {
  if (lost || !device) return;
  if (!dynamic_rendering) {
    LOG_LIMITED(1, Level::Detail, "vulkan: draws need dynamic rendering (render passes are a later step)");
    return;
  }
  if (g_draw_observer) g_draw_observer(state);
  if (!Assemble(state, prim, start, count, data, assembled)) return;
  if (assembled.prim_class == 0) {
    LOG_LIMITED(1, Level::Detail, "vulkan: point draws are not done yet");
    return;
  }
  // Submits early while nothing of this draw is in the command buffer yet. Submit(true) keeps the
  // same frame slot, so the next Cmd starts its ring at 0 with an empty descriptor pool. This room
  // is needed because the constants, vertices and indices are uploaded with may_flush false. A
  // draw takes at most one descriptor set here, so one left is the point to flush.
  auto flush_ahead = [&](bool sets) {
    const Frame& f = Current();
    if (recording && (f.upload_offset > kFlushAhead || (sets && f.descriptor_sets >= kDescriptorSets - 1))) Submit(true);
  };
  flush_ahead(true);

  Target* colour = EnsureTarget(state.colour_surface, false);
  // Depth is attached only when the depth or stencil test is on; other draws run with the colour
  // target alone.
  Target* depth = state.z_enable || state.stencil_enable ? EnsureTarget(state.depth_surface, true) : nullptr;
  // A depth target of another size is dropped and the draw goes on without it. BeginRendering
  // applies the same rule, but it has to hold here already because the pipeline key and the
  // Repeats check use this pointer.
  if (colour && depth && (colour->width != depth->width || colour->height != depth->height)) depth = nullptr;
  if (!colour && !depth) return;
  // Pixels the CPU has written to the target go up first, so that this draw lands on top of them.
  if (colour && CpuWrote(*colour)) UploadTarget(*colour);

  // The draw's count decides a screen quad (count <= 6, depth test off), not its primitive type.
  const bool quad = count <= 6 && state.z_enable == 0;
  // When nothing but the geometry differs from the last draw, its bound state still stands and
  // only vertices and indices are uploaded. Otherwise the record is invalidated now and filled
  // again at the end.
  if (Repeats(quad, colour, depth)) return DrawGeometry(Cmd());
  repeat.valid = false;

  const ShaderChoice choice = ClassifyShaders(state, assembled, count);
  if (choice.program) EnsureProgramHash(state);
  const uint64_t vertex_key = VertexKey(state, assembled, choice);
  VkShaderModule vertex = VK_NULL_HANDLE;
  // The map is searched before any HLSL is generated, so the text is built only for a key seen for
  // the first time.
  if (auto it = shader_modules.find(vertex_key); it != shader_modules.end()) {
    vertex = it->second;
  } else {
    std::string text = VertexHlsl(state, assembled, choice);
    if (choice.quad) text = QuadHlsl(text);
    vertex = ShaderModule(vertex_key, text, spirv::kVertex, "main");
  }

  StageBind binds[4];
  TexInfo info[4];
  for (int s = 0; s < 4; ++s) BindTexture(state, s, colour, depth, binds[s], info[s]);
  // The ring offset is checked again after the textures are bound, at the last point where a
  // submit costs this draw nothing: its constants and descriptor set do not exist yet.
  flush_ahead(false);

  // The cheap conditions come before the callback. The output must exceed 576 lines: a guest
  // height of 480 at scale 1 stays out, at scale 2 it gives 960 and goes on.
  if (g_screen_space_test && app::Get().graphics.smooth_2d && !g_movie.load() &&
      float(guest_height) * render_scale > 576.0f && g_screen_space_test(state)) {
    for (int s = 0; s < 4; ++s) {
      // Only plain 2D colour textures qualify; unbound stages, render targets, depth textures and
      // other kinds keep their normal sampling.
      if (!binds[s].view || binds[s].is_target || info[s].kind != 1 || info[s].depth || state.stages[s].mag_filter > 1)
        continue;
      // The flags have to be set before MakePixelKey reads info, so that the pixel shader can
      // follow them. Flag 0x10 also makes the constants below carry the texel step; 0x20
      // additionally marks the two alpha-only formats.
      info[s].flags |= 0x10;
      TextureDesc d;
      if (Describe(state.textures[s], d) && (d.format == fmt::A8 || d.format == fmt::LinA8)) info[s].flags |= 0x20;
      LOG_LIMITED(1, Level::Detail, "vulkan: smooth 2D pictures on (%.0f lines)", float(guest_height) * render_scale);
    }
  }

  PixelKey pixel_key = MakePixelKey(state, info);
  // The quad flag comes from the same choice that rewrote the vertex text, so the two shaders
  // agree.
  pixel_key.quad = choice.quad ? 1 : 0;
  // The key is hashed as raw bytes, so padding with undefined content would give equal keys
  // different hashes.
  const uint64_t pixel_hash = Hash(&pixel_key, sizeof pixel_key, kHashSeed) ^ kPixelMixer;
  VkShaderModule pixel = VK_NULL_HANDLE;
  if (auto it = shader_modules.find(pixel_hash); it != shader_modules.end())
    pixel = it->second;
  else
    pixel = ShaderModule(pixel_hash, PixelHlsl(pixel_key), spirv::kPixel, "main");
  // A null module stands for a shader that failed to compile, now or in an earlier draw.
  if (!vertex || !pixel) return;

  KeyInputs in;
  in.colour = colour != nullptr;
  in.depth = depth != nullptr;
  if (depth) {
    in.depth_width = depth->width;
    in.depth_guest_width = depth->guest_width;
  }
  PipeKey key;
  uint32_t bad_format = 0;
  if (!MakePipeKey(state, assembled, in, key, bad_format)) {
    LOG_LIMITED(4, Level::Detail, "vulkan: vertex format %u has no Vulkan format yet", bad_format);
    return;
  }
  // The modules are part of the pipeline's identity and have to be in the key before Pipeline
  // hashes it.
  key.vertex_module = vertex;
  key.pixel_module = pixel;
  VkPipeline pipeline = Pipeline(key);
  if (!pipeline) return;

  // Constants.
  uint32_t gw = 640, gh = 480;
  // Without a colour target the guest size comes from the depth surface.
  SurfaceSize(colour ? state.colour_surface : state.depth_surface, gw, gh);
  static_assert(sizeof state.vs_constants == sizeof set_cache.vc);
  DrawConstants dc;
  FillDrawConstants(state, GuestExtent{gw, gh}, choice.program, dc);
  for (int s = 0; s < 4; ++s) {
    if (state.textures[s]) {
      dc.texsize[s][0] = float(binds[s].guest_width);
      dc.texsize[s][1] = float(binds[s].guest_height);
      // A render target used as a texture also gets a shift of minus half a guest texel: a width
      // of 640 gives -0.5 / 640 = -0.00078125. The max keeps a zero size from dividing by zero.
      if (binds[s].is_target) {
        dc.texsize[s][2] = -0.5f / float(std::max(binds[s].guest_width, 1u));
        dc.texsize[s][3] = -0.5f / float(std::max(binds[s].guest_height, 1u));
      }
    }
    // The spread is one texel of the host image, not of the guest texture: an image 256 wide gives
    // 1 / 256 = 0.00390625.
    if (info[s].flags & 0x10) {
      dc.spread[s][0] = 1.0f / float(std::max(binds[s].image_width, 1u));
      dc.spread[s][1] = 1.0f / float(std::max(binds[s].image_height, 1u));
    }
  }
  if (choice.fixed_transform) {
    float scale = 1.0f, offset = 0.0f;
    float x0, x1, y0, y1;
    // The callback runs only when OrthoExtent has filled the four bounds. If it declines, scale
    // and offset are put back to 1 and 0, since it may have written to them first.
    if (g_ortho_place && OrthoExtent(state, start, count, data, x0, x1, y0, y1) &&
        !g_ortho_place(state, x0, x1, y0, y1, scale, offset)) {
      scale = 1.0f;
      offset = 0.0f;
    }
    FillTransformConstants(state, GuestExtent{gw, gh}, dc, scale, offset);
    FillLightConstants(state, choice.fixed, dc);
  }
  // The constants and the descriptor set are used again only within one command buffer (a new
  // one starts with its frame's descriptor pool emptied and the cache forgotten): begin it first.
  if (!Cmd()) return;
  SetCache& sc = set_cache;
  // Each constant block goes into the ring again only when its bytes change; the set takes the
  // blocks' offsets when it is bound.
  const bool new_vc = !sc.known || std::memcmp(sc.vc.data(), state.vs_constants, sizeof state.vs_constants) != 0;
  const bool new_dc = !sc.known || std::memcmp(sc.dc.data(), &dc, sizeof dc) != 0;
  if (new_vc || new_dc) {
    // Both offsets start from the cached ones, so a block that has not changed keeps its place in
    // the ring: when only the draw constants differ, vc_offset stays and dc_offset moves.
    uint64_t vc_offset = sc.vc_offset, dc_offset = sc.dc_offset;
    uint8_t *vc = nullptr, *dcp = nullptr;
    // Neither upload may flush, because a submit would restart the ring and void the other block's
    // offset. If one does not fit, known is cleared and the next draw uploads both.
    if ((new_vc && !Upload(sizeof state.vs_constants, uniform_alignment, false, vc_offset, vc)) ||
        (new_dc && !Upload(sizeof(DrawConstants), uniform_alignment, false, dc_offset, dcp))) {
      LOG_LIMITED(2, Level::Detail, "vulkan: a draw's constants did not fit the upload ring");
      sc.known = false;
      return;
    }
    // A pointer is non-null only for a block that was just given ring space. The cached copies are
    // updated along with the ring, as the next draw compares against them.
    if (vc) std::memcpy(vc, state.vs_constants, sizeof state.vs_constants);
    if (dcp) std::memcpy(dcp, &dc, sizeof dc);
    sc.known = true;
    sc.vc_offset = vc_offset;
    sc.dc_offset = dc_offset;
    if (new_vc) std::memcpy(sc.vc.data(), state.vs_constants, sizeof state.vs_constants);
    if (new_dc) std::memcpy(sc.dc.data(), &dc, sizeof dc);
  }

  // The descriptor set: one per combination of images and samplers in the command buffer.
  SetBinds binds_now;
  for (int s = 0; s < 4; ++s) {
    // Every binding needs a valid view of the dimension the shader declares, so an empty stage
    // gets a dummy image: depth first, then kind 3 as cube, kind 2 as 3D and anything else as 2D.
    const Image* empty = info[s].depth ? &dummy_depth : info[s].kind == 3 ? &dummy_cube : info[s].kind == 2 ? &dummy_3d : &dummy_2d;
    binds_now.views[s] = binds[s].view ? binds[s].view : empty->view;
    binds_now.layouts[s] = binds[s].view ? binds[s].layout : empty->layout;
    binds_now.samplers[s] = StageSampler(state, s, info[s], binds[s].is_target);
  }
  VkDescriptorSet set = VK_NULL_HANDLE;
  // The set is sought in three steps: the one used last, the table of this command buffer, then a
  // new allocation.
  if (sc.set && sc.binds == binds_now) {
    set = sc.set;
  } else {
    const uint64_t set_key = Hash(&binds_now, sizeof binds_now, kHashSeed);
    auto found = sc.sets.find(set_key);
    // A matching hash is confirmed by comparing the binds themselves, so two combinations with the
    // same hash never share a set.
    if (found != sc.sets.end() && found->second.binds == binds_now) {
      set = found->second.set;
    } else {
      Frame& f = Current();
      VkDescriptorSetAllocateInfo da{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
      da.descriptorPool = f.descriptor_pool;
      da.descriptorSetCount = 1;
      da.pSetLayouts = &set_layout;
      if (vkAllocateDescriptorSets(device, &da, &set) != VK_SUCCESS) {
        LOG_LIMITED(2, Level::Detail, "vulkan: the frame ran out of descriptor sets (more than %u)", kDescriptorSets);
        return;
      }
      // flush_ahead reads this count to submit before the pool runs out.
      ++f.descriptor_sets;
      VkDescriptorImageInfo images[4]{}, sampler_infos[4]{};
      for (int s = 0; s < 4; ++s) {
        images[s].imageView = binds_now.views[s];
        images[s].imageLayout = binds_now.layouts[s];
        sampler_infos[s].sampler = binds_now.samplers[s];
      }
      // Both buffers are described from offset 0, and the real positions follow as dynamic offsets
      // at bind time. That is why a set can be reused when only the constants change. It names
      // this frame's ring, so it is of no use to another frame slot.
      const VkDescriptorBufferInfo buffers[2] = {{f.upload_buffer, 0, sizeof state.vs_constants},
                                                 {f.upload_buffer, 0, sizeof dc}};
      VkWriteDescriptorSet writes[10]{};
      // The ten writes cover bindings 0-1 for the constant blocks, 8-11 for the images and 16-19
      // for the samplers: i = 3 is image 1 at binding 9, i = 7 is sampler 1 at binding 17. These
      // numbers have to match set_layout and the shaders.
      for (uint32_t i = 0; i < 10; ++i) {
        VkWriteDescriptorSet& w = writes[i];
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = set;
        w.descriptorCount = 1;
        if (i < 2) {
          w.dstBinding = i;
          w.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC;
          w.pBufferInfo = &buffers[i];
        } else if (i < 6) {
          w.dstBinding = 8 + (i - 2);
          w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
          w.pImageInfo = &images[i - 2];
        } else {
          w.dstBinding = 16 + (i - 6);
          w.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
          w.pImageInfo = &sampler_infos[i - 6];
        }
      }
      vkUpdateDescriptorSets(device, 10, writes, 0, nullptr);
      sc.sets[set_key] = SetCache::Entry{binds_now, set};
    }
    sc.binds = binds_now;
    sc.set = set;
  }
  // Vulkan hands out dynamic offsets in binding order, so the vertex constants of binding 0 come
  // first.
  const uint32_t set_offsets[2] = {uint32_t(sc.vc_offset), uint32_t(sc.dc_offset)};

  // From here on nothing may record a layout change, as Barrier would close the scope that the
  // draw needs.
  if (!BeginRendering(colour, depth)) return;
  const Target* area = colour ? colour : depth;
  int rect[4];
  DrawRect(state, rect);
  const VkRect2D scissor = ScaledRect(*area, rect[0], rect[1], rect[2], rect[3]);
  // An empty scissor lets no pixel through, so the draw ends before anything is bound.
  if (!scissor.extent.width || !scissor.extent.height) return;
  VkCommandBuffer cmd = Cmd();
  DrawCache& c = draw_cache;
  // Each state command is recorded only when its value differs from the last one in this command
  // buffer. Cmd clears the cache for a new buffer, which inherits no state.
  if (!c.known || c.pipeline != pipeline) vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  if (!c.known || c.set != set || c.set_offsets[0] != set_offsets[0] || c.set_offsets[1] != set_offsets[1])
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_layout, 0, 1, &set, 2, set_offsets);
  // The viewport starts at the bottom edge with a negative height, so that clip-space y points up.
  // At a height of 480, y = 1 lands on row 0 and y = -1 on row 480.
  const VkViewport view{0, float(area->height), float(area->width), -float(area->height), 0, 1};
  if (!c.known || std::memcmp(&c.viewport, &view, sizeof view) != 0) vkCmdSetViewport(cmd, 0, 1, &view);
  if (!c.known || std::memcmp(&c.scissor, &scissor, sizeof scissor) != 0) vkCmdSetScissor(cmd, 0, 1, &scissor);
  float blend[4];
  Color(SimpleState(state, 0x34C), blend);
  if (!c.known || std::memcmp(c.blend, blend, sizeof blend) != 0) vkCmdSetBlendConstants(cmd, blend);
  // Only the low eight bits count: 0x1FF becomes 0xFF.
  const uint32_t reference = SimpleState(state, 0x368) & 0xFF;
  if (!c.known || c.stencil_reference != reference)
    vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
  // The cache is updated before DrawGeometry because these commands are in the buffer even if the
  // geometry then finds no room. Its vertex and index fields are left to DrawGeometry.
  c.known = true;
  c.pipeline = pipeline;
  c.viewport = view;
  c.scissor = scissor;
  std::memcpy(c.blend, blend, sizeof blend);
  c.stencil_reference = reference;
  c.set = set;
  c.set_offsets[0] = set_offsets[0];
  c.set_offsets[1] = set_offsets[1];
  DrawGeometry(cmd);

  Repeat& r = repeat;
  r.valid = true;
  // Taken after BeginRendering, so the number names the scope this draw was recorded in; a scope
  // closed and opened again no longer matches.
  r.scope = rendering_scopes;
  r.frame = present_count;
  r.colour = colour;
  r.depth = depth;
  r.pipeline = pipeline;
  r.set = set;
  r.set_offsets[0] = set_offsets[0];
  r.set_offsets[1] = set_offsets[1];
  r.attr_mask = assembled.attr_mask;
  r.prim_class = assembled.prim_class;
  r.strip = assembled.strip;
  r.pre_transformed = assembled.pre_transformed;
  r.quad = quad ? 1 : 0;
  r.layout = assembled.layout;
  r.stream_count = assembled.stream_count;
  std::memcpy(r.attrs, assembled.attrs, sizeof r.attrs);
  for (uint32_t i = 0; i < 16; ++i) r.strides[i] = i < assembled.stream_count ? assembled.streams[i].stride : 0;
  // A 2D placement of its own (from the draw's vertices) goes into the draw constants.
  if (choice.fixed_transform && g_ortho_place) r.valid = false;
}

// Tells whether the last draw's bindings still hold. Targets, scope, frame, bound pipeline and set
// are compared, but shader constants, textures and render state are not: for those it relies on
// g_draw_same_state, which must be false once any of them changes.
bool VkBackend::Repeats(bool quad, Target* colour, Target* depth) const {
  const Repeat& r = repeat;
  if (!r.valid || !g_draw_same_state.load(std::memory_order_relaxed) || !recording || !rendering ||
      r.scope != rendering_scopes || r.frame != present_count || rendering_colour != colour || rendering_depth != depth ||
      r.colour != colour || r.depth != depth || !draw_cache.known || draw_cache.pipeline != r.pipeline ||
      draw_cache.set != r.set || draw_cache.set_offsets[0] != r.set_offsets[0] ||
      draw_cache.set_offsets[1] != r.set_offsets[1])
    return false;
  const Assembled& a = assembled;
  // The vertex layout shapes both the shader and the pipeline, so a difference needs the full
  // path. Vertex contents and counts may differ, as long as the quad decision stays the same.
  if (a.attr_mask != r.attr_mask || a.prim_class != r.prim_class || a.strip != r.strip ||
      a.pre_transformed != r.pre_transformed || uint8_t(quad) != r.quad || a.layout != r.layout ||
      a.stream_count != r.stream_count || std::memcmp(a.attrs, r.attrs, sizeof r.attrs) != 0)
    return false;
  for (uint32_t i = 0; i < a.stream_count && i < 16; ++i)
    if (a.streams[i].stride != r.strides[i]) return false;
  return true;
}

// Copies the assembled geometry into the ring and records the draw. The pipeline, the set and the
// rendering scope must already be in place in cmd. No upload here may flush, since that would end
// the very command buffer cmd refers to.
void VkBackend::DrawGeometry(VkCommandBuffer cmd) {
  const Assembled& a = assembled;
  const VkBuffer ring = Current().upload_buffer;
  DrawCache& c = draw_cache;
  // One stream with a stride of whole words goes into the ring at a multiple of its stride: the
  // ring stays bound from offset 0 and the draw names its first vertex there.
  const uint32_t stride = a.stream_count == 1 ? a.streams[0].stride : 0;
  uint32_t first_vertex = 0;
  // With a stride of 24 and the ring at offset 100, the data goes to 120 and first_vertex is 5.
  if (stride && stride % 4 == 0) {
    const AssembledStream& s = a.streams[0];
    uint64_t at = 0;
    uint8_t* p = nullptr;
    // At least 16 bytes are reserved, so an empty stream still has a valid range behind it.
    if (!Upload(std::max<uint64_t>(s.size, 16), stride, false, at, p)) {
      LOG_LIMITED(2, Level::Detail, "vulkan: a draw's vertices did not fit the upload ring");
      return;
    }
    if (s.data && s.size) std::memcpy(p, s.data, s.size);
    first_vertex = uint32_t(at / stride);
    // The stride belongs to the pipeline and not to the buffer binding, so one bind at offset 0
    // serves single-stream draws of different strides until the multi-stream path rebinds.
    if (!c.ring_vertices) {
      const VkDeviceSize zero = 0;
      vkCmdBindVertexBuffers(cmd, 0, 1, &ring, &zero);
      c.ring_vertices = true;
    }
  } else if (a.stream_count) {
    // Several streams cannot share one first vertex, as each may have its own stride. Each gets
    // its own 16-byte aligned offset instead, and first_vertex stays 0.
    VkDeviceSize stream_offsets[16]{};
    VkBuffer stream_buffers[16];
    for (uint32_t i = 0; i < a.stream_count && i < 16; ++i) {
      const AssembledStream& s = a.streams[i];
      uint64_t at = 0;
      uint8_t* p = nullptr;
      if (!Upload(std::max<uint64_t>(s.size, 16), 16, false, at, p)) {
        LOG_LIMITED(2, Level::Detail, "vulkan: a draw's vertices did not fit the upload ring");
        return;
      }
      if (s.data && s.size) std::memcpy(p, s.data, s.size);
      stream_offsets[i] = at;
      stream_buffers[i] = ring;
    }
    vkCmdBindVertexBuffers(cmd, 0, std::min<uint32_t>(a.stream_count, 16), stream_buffers, stream_offsets);
    // Binding 0 no longer starts at offset 0, so the next single-stream draw has to bind the ring
    // again.
    c.ring_vertices = false;
  }
  if (a.index.data) {
    // The same for the indices: the ring bound once per index size, the draw's first index in it.
    const uint32_t size = a.index.is16 ? 2 : 4;
    // Widened before multiplying, so a large index count cannot overflow 32 bits.
    const uint64_t bytes = uint64_t(a.index.count) * size;
    uint64_t index_offset = 0;
    uint8_t* p = nullptr;
    // Alignment to 4 suits both index sizes and keeps the division below exact: offset 100 is
    // first index 50 with 16-bit indices and 25 with 32-bit ones.
    if (!Upload(bytes, 4, false, index_offset, p)) {
      LOG_LIMITED(2, Level::Detail, "vulkan: a draw's indices did not fit the upload ring");
      return;
    }
    std::memcpy(p, a.index.data, bytes);
    if (c.ring_index_size != size) {
      vkCmdBindIndexBuffer(cmd, ring, 0, a.index.is16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
      c.ring_index_size = size;
    }
    // The ring position is added to the base vertex, so the indices are copied unchanged: index 2
    // with base 0 and first_vertex 5 reads vertex 7.
    vkCmdDrawIndexed(cmd, a.index.count, 1, uint32_t(index_offset / size), a.index.base_vertex + int32_t(first_vertex),
                     0);
  } else {
    vkCmdDraw(cmd, a.vertex_count, 1, first_vertex, 0);
  }
  if (draws++ == 0) logx::Write(Level::Detail, "vulkan: the first draw was recorded");
}

}  // namespace gpu
