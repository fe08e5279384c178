#include "gpu/shader/tests/vk_run.h"

#include <vulkan/vulkan.h>

#include <cstring>
#include <deque>

#include "gpu/shader/hlsl_text.h"

namespace gpu::test {

namespace {
constexpr uint32_t kSize = 4;
constexpr int kVertexTargets = 8;
}  // namespace

struct VkRun::Impl {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkDescriptorPool dpool = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE, compare = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties mem{};

  struct Buffer {
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void* map = nullptr;
    VkDeviceSize size = 0;
  };
  struct Image {
    VkImage img = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
  };
  std::deque<Buffer> buffers;  // deques: references stay valid as they grow
  std::deque<Image> images;
  std::vector<VkShaderModule> modules;
  std::vector<VkPipeline> pipelines;

  uint32_t MemType(uint32_t bits, VkMemoryPropertyFlags want) {
    for (uint32_t i = 0; i < mem.memoryTypeCount; ++i)
      if ((bits & (1u << i)) && (mem.memoryTypes[i].propertyFlags & want) == want) return i;
    return 0;
  }

  Buffer& NewBuffer(VkDeviceSize size, VkBufferUsageFlags usage) {
    Buffer b;
    b.size = size;
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = usage;
    vkCreateBuffer(device, &bi, nullptr, &b.buf);
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, b.buf, &req);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = MemType(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    vkAllocateMemory(device, &ai, nullptr, &b.mem);
    vkBindBufferMemory(device, b.buf, b.mem, 0);
    vkMapMemory(device, b.mem, 0, size, 0, &b.map);
    std::memset(b.map, 0, size);
    buffers.push_back(b);
    return buffers.back();
  }

  Image& NewImage(VkImageType type, VkImageViewType vtype, VkFormat format, uint32_t w, uint32_t h,
                  uint32_t d, uint32_t layers, VkImageUsageFlags usage, VkImageAspectFlags aspect) {
    Image im;
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = type;
    ci.format = format;
    ci.extent = {w, h, d};
    ci.mipLevels = 1;
    ci.arrayLayers = layers;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vtype == VK_IMAGE_VIEW_TYPE_CUBE) ci.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    vkCreateImage(device, &ci, nullptr, &im.img);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, im.img, &req);
    VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = MemType(req.memoryTypeBits, 0);
    vkAllocateMemory(device, &ai, nullptr, &im.mem);
    vkBindImageMemory(device, im.img, im.mem, 0);
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = im.img;
    vi.viewType = vtype;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, layers};
    vkCreateImageView(device, &vi, nullptr, &im.view);
    images.push_back(im);
    return images.back();
  }

  void Barrier(VkCommandBuffer cb, VkImage img, VkImageLayout from, VkImageLayout to,
               VkImageAspectFlags aspect, uint32_t layers) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = img;
    b.subresourceRange = {aspect, 0, 1, 0, layers};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                         0, nullptr, 0, nullptr, 1, &b);
  }

  VkShaderModule Module(const std::string& text, spirv::Stage stage, std::string& error) {
    std::vector<uint32_t> words;
    if (!spirv::Compile(text, "main", stage, words, error)) return VK_NULL_HANDLE;
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = words.size() * 4;
    ci.pCode = words.data();
    VkShaderModule m = VK_NULL_HANDLE;
    if (vkCreateShaderModule(device, &ci, nullptr, &m) != VK_SUCCESS) error = "vkCreateShaderModule failed";
    modules.push_back(m);
    return m;
  }

  void Release() {
    vkDeviceWaitIdle(device);
    for (VkPipeline p : pipelines) vkDestroyPipeline(device, p, nullptr);
    for (VkShaderModule m : modules) vkDestroyShaderModule(device, m, nullptr);
    for (Image& i : images) {
      vkDestroyImageView(device, i.view, nullptr);
      vkDestroyImage(device, i.img, nullptr);
      vkFreeMemory(device, i.mem, nullptr);
    }
    for (Buffer& b : buffers) {
      vkDestroyBuffer(device, b.buf, nullptr);
      vkFreeMemory(device, b.mem, nullptr);
    }
    pipelines.clear();
    modules.clear();
    images.clear();
    buffers.clear();
    vkResetDescriptorPool(device, dpool, 0);
  }

  // A command buffer recorded once, then run to completion and freed.
  VkCommandBuffer BeginCommands() {
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = 1;
    VkCommandBuffer cmd;
    vkAllocateCommandBuffers(device, &cai, &cmd);
    VkCommandBufferBeginInfo cbi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    vkBeginCommandBuffer(cmd, &cbi);
    return cmd;
  }

  void SubmitAndWait(VkCommandBuffer cmd) {
    vkEndCommandBuffer(cmd);
    VkSubmitInfo sub{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    sub.commandBufferCount = 1;
    sub.pCommandBuffers = &cmd;
    vkQueueSubmit(queue, 1, &sub, VK_NULL_HANDLE);
    vkQueueWaitIdle(queue);
    vkFreeCommandBuffers(device, pool, 1, &cmd);
  }

  // A sampled image of RGBA float texels or depths, filled through a staging buffer.
  Image& NewSampled(VkCommandBuffer cb, VkImageType type, VkImageViewType vtype, VkFormat format,
                    const void* data, VkDeviceSize bytes, uint32_t w, uint32_t h, uint32_t d,
                    uint32_t layers, VkImageAspectFlags aspect) {
    Image& im = NewImage(type, vtype, format, w, h, d, layers,
                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, aspect);
    Buffer& st = NewBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    std::memcpy(st.map, data, bytes);
    Barrier(cb, im.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, aspect, layers);
    VkBufferImageCopy r{};
    r.imageSubresource = {aspect, 0, 0, layers};
    r.imageExtent = {w, h, d};
    vkCmdCopyBufferToImage(cb, st.buf, im.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
    Barrier(cb, im.img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, aspect, layers);
    return im;
  }
};

VkRun::VkRun() : impl_(new Impl) {
  Impl& v = *impl_;
  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ici.pApplicationInfo = &app;
  if (vkCreateInstance(&ici, nullptr, &v.instance) != VK_SUCCESS) {
    error_ = "no Vulkan instance";
    return;
  }
  uint32_t n = 0;
  vkEnumeratePhysicalDevices(v.instance, &n, nullptr);
  std::vector<VkPhysicalDevice> devs(n);
  vkEnumeratePhysicalDevices(v.instance, &n, devs.data());
  for (VkPhysicalDevice d : devs) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(d, &p);
    if (p.apiVersion >= VK_API_VERSION_1_3) {
      v.phys = d;
      if (p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) break;
    }
  }
  if (!v.phys) {
    error_ = "no Vulkan 1.3 device";
    return;
  }
  vkGetPhysicalDeviceMemoryProperties(v.phys, &v.mem);
  uint32_t qn = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(v.phys, &qn, nullptr);
  std::vector<VkQueueFamilyProperties> qs(qn);
  vkGetPhysicalDeviceQueueFamilyProperties(v.phys, &qn, qs.data());
  for (uint32_t i = 0; i < qn; ++i)
    if (qs[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      v.family = i;
      break;
    }
  float prio = 1;
  VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qi.queueFamilyIndex = v.family;
  qi.queueCount = 1;
  qi.pQueuePriorities = &prio;
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  f13.dynamicRendering = VK_TRUE;
  VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  dci.pNext = &f13;
  dci.queueCreateInfoCount = 1;
  dci.pQueueCreateInfos = &qi;
  if (vkCreateDevice(v.phys, &dci, nullptr, &v.device) != VK_SUCCESS) {
    error_ = "no Vulkan device";
    return;
  }
  vkGetDeviceQueue(v.device, v.family, 0, &v.queue);
  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pci.queueFamilyIndex = v.family;
  vkCreateCommandPool(v.device, &pci, nullptr, &v.pool);
  // The renderer's layout: 0 VC, 1 DC, 8-11 stage images, 16-19 their samplers.
  std::vector<VkDescriptorSetLayoutBinding> b;
  for (uint32_t i = 0; i < 2; ++i)
    b.push_back({i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
  for (uint32_t i = 0; i < 4; ++i)
    b.push_back({8 + i, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
  for (uint32_t i = 0; i < 4; ++i)
    b.push_back({16 + i, VK_DESCRIPTOR_TYPE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
  VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  li.bindingCount = static_cast<uint32_t>(b.size());
  li.pBindings = b.data();
  vkCreateDescriptorSetLayout(v.device, &li, nullptr, &v.set_layout);
  VkPipelineLayoutCreateInfo pli{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  pli.setLayoutCount = 1;
  pli.pSetLayouts = &v.set_layout;
  vkCreatePipelineLayout(v.device, &pli, nullptr, &v.layout);
  VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 8},
                                   {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 16},
                                   {VK_DESCRIPTOR_TYPE_SAMPLER, 16}};
  VkDescriptorPoolCreateInfo dpi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  dpi.maxSets = 4;
  dpi.poolSizeCount = 3;
  dpi.pPoolSizes = sizes;
  vkCreateDescriptorPool(v.device, &dpi, nullptr, &v.dpool);
  VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  si.magFilter = si.minFilter = VK_FILTER_NEAREST;
  si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  si.maxLod = 0;
  vkCreateSampler(v.device, &si, nullptr, &v.sampler);
  si.compareEnable = VK_TRUE;
  si.compareOp = VK_COMPARE_OP_LESS_OR_EQUAL;
  vkCreateSampler(v.device, &si, nullptr, &v.compare);
  ok_ = true;
}

VkRun::~VkRun() {
  if (!impl_) return;
  Impl& v = *impl_;
  if (v.device) {
    v.Release();
    vkDestroySampler(v.device, v.sampler, nullptr);
    vkDestroySampler(v.device, v.compare, nullptr);
    vkDestroyDescriptorPool(v.device, v.dpool, nullptr);
    vkDestroyPipelineLayout(v.device, v.layout, nullptr);
    vkDestroyDescriptorSetLayout(v.device, v.set_layout, nullptr);
    vkDestroyCommandPool(v.device, v.pool, nullptr);
    vkDestroyDevice(v.device, nullptr);
  }
  if (v.instance) vkDestroyInstance(v.instance, nullptr);
  delete impl_;
}

namespace {

std::string F4(const ref::V4& v) {
  return "float4(" + hlsl::Float(v[0]) + ", " + hlsl::Float(v[1]) + ", " + hlsl::Float(v[2]) + ", " +
         hlsl::Float(v[3]) + ")";
}

struct Draw {
  std::vector<VkFormat> colour;  // RGBA32F targets
  bool depth = true;
  VkShaderModule vs = VK_NULL_HANDLE, fs = VK_NULL_HANDLE;
  std::vector<VkVertexInputAttributeDescription> attrs;
  uint32_t stride = 0;
  bool depth_write = false;
};

}  // namespace

// Records and runs one draw; returns false with error_ set on failure. `read` receives the
// mapped read-back of each colour target (4 x 4 RGBA32F) and of the depth target.
static bool RunDraw(VkRun::Impl& v, const Draw& d, VkBuffer vbuf, const VkRun::Impl::Buffer& vc,
                    const VkRun::Impl::Buffer& dc, const VkImageView views[4],
                    const bool compare[4], std::vector<std::vector<float>>& colours,
                    std::vector<float>& depth, std::string& error) {
  using Impl = VkRun::Impl;
  std::vector<Impl::Image*> targets;
  for (VkFormat f : d.colour)
    targets.push_back(&v.NewImage(VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, f, kSize, kSize, 1, 1,
                                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT));
  Impl::Image& ds = v.NewImage(VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT, kSize, kSize, 1, 1,
                               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                               VK_IMAGE_ASPECT_DEPTH_BIT);
  // Pipeline.
  VkPipelineShaderStageCreateInfo st[2]{};
  st[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT, d.vs, "main", nullptr};
  st[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT, d.fs, "main", nullptr};
  VkVertexInputBindingDescription bind{0, d.stride ? d.stride : 16, VK_VERTEX_INPUT_RATE_VERTEX};
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = 1;
  vi.pVertexBindingDescriptions = &bind;
  vi.vertexAttributeDescriptionCount = static_cast<uint32_t>(d.attrs.size());
  vi.pVertexAttributeDescriptions = d.attrs.data();
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkViewport vp{0, static_cast<float>(kSize), static_cast<float>(kSize), -static_cast<float>(kSize), 0, 1};
  VkRect2D sc{{0, 0}, {kSize, kSize}};
  VkPipelineViewportStateCreateInfo vs{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  vs.viewportCount = 1;
  vs.pViewports = &vp;
  vs.scissorCount = 1;
  vs.pScissors = &sc;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_CLOCKWISE;
  rs.lineWidth = 1;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineDepthStencilStateCreateInfo dss{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
  dss.depthTestEnable = VK_TRUE;
  dss.depthWriteEnable = VK_TRUE;
  dss.depthCompareOp = VK_COMPARE_OP_ALWAYS;
  std::vector<VkPipelineColorBlendAttachmentState> blends(d.colour.size());
  for (auto& b : blends) b.colorWriteMask = 15;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = static_cast<uint32_t>(blends.size());
  cb.pAttachments = blends.data();
  VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  ri.colorAttachmentCount = static_cast<uint32_t>(d.colour.size());
  ri.pColorAttachmentFormats = d.colour.data();
  ri.depthAttachmentFormat = VK_FORMAT_D32_SFLOAT;
  VkGraphicsPipelineCreateInfo gi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  gi.pNext = &ri;
  gi.stageCount = 2;
  gi.pStages = st;
  gi.pVertexInputState = &vi;
  gi.pInputAssemblyState = &ia;
  gi.pViewportState = &vs;
  gi.pRasterizationState = &rs;
  gi.pMultisampleState = &ms;
  gi.pDepthStencilState = &dss;
  gi.pColorBlendState = &cb;
  gi.layout = v.layout;
  VkPipeline pipe = VK_NULL_HANDLE;
  if (vkCreateGraphicsPipelines(v.device, VK_NULL_HANDLE, 1, &gi, nullptr, &pipe) != VK_SUCCESS) {
    error = "vkCreateGraphicsPipelines failed";
    return false;
  }
  v.pipelines.push_back(pipe);
  // Descriptor set.
  VkDescriptorSetAllocateInfo dai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  dai.descriptorPool = v.dpool;
  dai.descriptorSetCount = 1;
  dai.pSetLayouts = &v.set_layout;
  VkDescriptorSet set;
  if (vkAllocateDescriptorSets(v.device, &dai, &set) != VK_SUCCESS) {
    error = "no descriptor set";
    return false;
  }
  VkDescriptorBufferInfo bi[2] = {{vc.buf, 0, vc.size}, {dc.buf, 0, dc.size}};
  VkDescriptorImageInfo ii[4], si[4];
  VkWriteDescriptorSet w[10]{};
  for (int i = 0; i < 2; ++i) {
    w[i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, static_cast<uint32_t>(i), 0, 1,
            VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, nullptr, &bi[i], nullptr};
  }
  for (int i = 0; i < 4; ++i) {
    ii[i] = {VK_NULL_HANDLE, views[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    si[i] = {compare[i] ? v.compare : v.sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    w[2 + i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 8u + i, 0, 1,
                VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, &ii[i], nullptr, nullptr};
    w[6 + i] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET, nullptr, set, 16u + i, 0, 1,
                VK_DESCRIPTOR_TYPE_SAMPLER, &si[i], nullptr, nullptr};
  }
  vkUpdateDescriptorSets(v.device, 10, w, 0, nullptr);
  // Read-back buffers.
  std::vector<Impl::Buffer*> reads;
  for (size_t i = 0; i < targets.size(); ++i)
    reads.push_back(&v.NewBuffer(kSize * kSize * 16, VK_BUFFER_USAGE_TRANSFER_DST_BIT));
  Impl::Buffer& dread = v.NewBuffer(kSize * kSize * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
  // Record.
  VkCommandBuffer cmd = v.BeginCommands();
  for (Impl::Image* t : targets)
    v.Barrier(cmd, t->img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 1);
  v.Barrier(cmd, ds.img, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, 1);
  std::vector<VkRenderingAttachmentInfo> ca(targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    ca[i] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    ca[i].imageView = targets[i]->view;
    ca[i].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    ca[i].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    ca[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    ca[i].clearValue.color = {{-7.0f, -7.0f, -7.0f, -7.0f}};
  }
  VkRenderingAttachmentInfo da{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  da.imageView = ds.view;
  da.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
  da.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  da.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  da.clearValue.depthStencil = {0.125f, 0};
  VkRenderingInfo rinfo{VK_STRUCTURE_TYPE_RENDERING_INFO};
  rinfo.renderArea = sc;
  rinfo.layerCount = 1;
  rinfo.colorAttachmentCount = static_cast<uint32_t>(ca.size());
  rinfo.pColorAttachments = ca.data();
  rinfo.pDepthAttachment = &da;
  vkCmdBeginRendering(cmd, &rinfo);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, v.layout, 0, 1, &set, 0, nullptr);
  VkDeviceSize off = 0;
  vkCmdBindVertexBuffers(cmd, 0, 1, &vbuf, &off);
  vkCmdDraw(cmd, 3, 1, 0, 0);
  vkCmdEndRendering(cmd);
  for (size_t i = 0; i < targets.size(); ++i) {
    v.Barrier(cmd, targets[i]->img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 1);
    VkBufferImageCopy r{};
    r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    r.imageExtent = {kSize, kSize, 1};
    vkCmdCopyImageToBuffer(cmd, targets[i]->img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, reads[i]->buf, 1, &r);
  }
  v.Barrier(cmd, ds.img, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT, 1);
  VkBufferImageCopy r{};
  r.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  r.imageExtent = {kSize, kSize, 1};
  vkCmdCopyImageToBuffer(cmd, ds.img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dread.buf, 1, &r);
  v.SubmitAndWait(cmd);
  colours.clear();
  for (Impl::Buffer* b : reads) {
    const float* p = static_cast<const float*>(b->map);
    colours.emplace_back(p, p + kSize * kSize * 4);
  }
  const float* dp = static_cast<const float*>(dread.map);
  depth.assign(dp, dp + kSize * kSize);
  return true;
}

VkRun::PixelResult VkRun::Pixel(const std::string& pixel_text, const PixelKey& key,
                                const ref::PixelIn& in, const DrawConstants& dcv,
                                const ref::Texture tex[4]) {
  PixelResult res;
  Impl& v = *impl_;
  v.Release();
  // A vertex side that covers the target and hands on the given values.
  std::string vs = "// harness vertex shader\n";
  vs += hlsl::Interface(false, false);
  vs += "struct VSIn { float4 p : ATTR0; };\nVOut main(VSIn i) {\n  VOut o;\n  o.pos = i.p;\n";
  vs += "  o.d0 = " + F4(in.d0) + ";\n  o.d1 = " + F4(in.d1) + ";\n  o.b0 = " + F4(in.b0) +
        ";\n  o.b1 = " + F4(in.b1) + ";\n";
  for (int t = 0; t < 4; ++t) vs += "  o.t" + std::to_string(t) + " = " + F4(in.t[t]) + ";\n";
  vs += "  o.fq = " + F4(in.fq) + ";\n  return o;\n}\n";
  Draw d;
  d.colour = {VK_FORMAT_R32G32B32A32_SFLOAT};
  d.vs = v.Module(vs, spirv::kVertex, error_);
  if (!d.vs) return res;
  d.fs = v.Module(pixel_text, spirv::kPixel, error_);
  if (!d.fs) return res;
  d.attrs = {{0, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 0}};
  d.stride = 16;
  // Clockwise in the flipped viewport, so front facing as the console names it.
  Impl::Buffer& vb = v.NewBuffer(3 * 16, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  float tri[12] = {-1, 1, 0.5f, 1, 3, 1, 0.5f, 1, -1, -3, 0.5f, 1};
  if (!in.front) std::swap_ranges(tri + 4, tri + 8, tri + 8);
  std::memcpy(vb.map, tri, sizeof tri);
  Impl::Buffer& vc = v.NewBuffer(3072, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  Impl::Buffer& dc = v.NewBuffer(sizeof(DrawConstants), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  std::memcpy(dc.map, &dcv, sizeof dcv);
  // Stage textures.
  VkCommandBuffer cmd = v.BeginCommands();
  VkImageView views[4];
  bool compare[4];
  for (int s = 0; s < 4; ++s) {
    const TexInfo& ti = key.tex[s];
    const ref::Texture& t = tex[s];
    compare[s] = ti.depth != 0;
    const VkFormat rgba = VK_FORMAT_R32G32B32A32_SFLOAT;
    const VkImageAspectFlags colour = VK_IMAGE_ASPECT_COLOR_BIT;
    const VkDeviceSize texel_bytes = t.texels.size() * 16;
    if (ti.depth) {
      views[s] = v.NewSampled(cmd, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT, t.depths.data(),
                              t.depths.size() * 4, t.width, t.height, 1, 1, VK_IMAGE_ASPECT_DEPTH_BIT).view;
    } else if (ti.kind == 3) {
      views[s] = v.NewSampled(cmd, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_CUBE, rgba, t.texels.data(), texel_bytes,
                              t.width, t.height, 1, 6, colour).view;
    } else if (ti.kind == 2) {
      views[s] = v.NewSampled(cmd, VK_IMAGE_TYPE_3D, VK_IMAGE_VIEW_TYPE_3D, rgba, t.texels.data(), texel_bytes,
                              t.width, t.height, t.depth, 1, colour).view;
    } else {
      // Stages without a texture get an empty 2D one, as the renderer binds.
      static const ref::V4 zero[16] = {};
      const void* data = t.kind == 1 ? static_cast<const void*>(t.texels.data()) : zero;
      uint32_t w = t.kind == 1 ? t.width : 4, h = t.kind == 1 ? t.height : 4;
      views[s] = v.NewSampled(cmd, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, rgba, data,
                              static_cast<VkDeviceSize>(w) * h * 16, w, h, 1, 1, colour).view;
    }
  }
  v.SubmitAndWait(cmd);
  std::vector<std::vector<float>> colours;
  std::vector<float> depth;
  if (!RunDraw(v, d, vb.buf, vc, dc, views, compare, colours, depth, error_)) return res;
  const float* p = colours[0].data() + (1 * kSize + 1) * 4;
  res.drawn = true;
  res.killed = p[0] == -7.0f && p[1] == -7.0f && p[2] == -7.0f && p[3] == -7.0f;
  res.color = {p[0], p[1], p[2], p[3]};
  res.depth = depth[1 * kSize + 1];
  return res;
}

VkRun::VertexResult VkRun::Vertex(const std::string& vertex_text, const VertexInputs& inputs,
                                  const ref::V4 attr[3][16], const float constants[192][4],
                                  const DrawConstants& dcv) {
  VertexResult res;
  Impl& v = *impl_;
  v.Release();
  std::string fs = "// harness pixel shader\n";
  fs += hlsl::Interface(true, false);
  fs += "struct P {\n";
  for (int i = 0; i < kVertexTargets; ++i) fs += "  float4 o" + std::to_string(i) + " : SV_Target" + std::to_string(i) + ";\n";
  fs += "};\nP main(VOut i) {\n  P o;\n  o.o0 = i.t0; o.o1 = i.t1; o.o2 = i.t2; o.o3 = i.t3;\n"
        "  o.o4 = i.d0; o.o5 = i.d1; o.o6 = i.b0; o.o7 = float4(i.fq.x, i.pos.z, 0.0, 0.0);\n  return o;\n}\n";
  Draw d;
  d.colour.assign(kVertexTargets, VK_FORMAT_R32G32B32A32_SFLOAT);
  d.vs = v.Module(vertex_text, spirv::kVertex, error_);
  if (!d.vs) return res;
  d.fs = v.Module(fs, spirv::kPixel, error_);
  if (!d.fs) return res;
  // One float4 per present attribute, at location = the running count (glslang numbers the
  // inputs in declaration order).
  uint32_t loc = 0, count = 0;
  for (unsigned a = 0; a < 16; ++a)
    if (inputs.mask & (1u << a)) ++count;
  d.stride = 16 * (count ? count : 1);
  for (unsigned a = 0; a < 16; ++a)
    if (inputs.mask & (1u << a)) {
      d.attrs.push_back({loc, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16 * loc});
      ++loc;
    }
  Impl::Buffer& vb = v.NewBuffer(3 * d.stride, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  float* out = static_cast<float*>(vb.map);
  for (int vert = 0; vert < 3; ++vert) {
    uint32_t k = 0;
    for (unsigned a = 0; a < 16; ++a)
      if (inputs.mask & (1u << a)) {
        std::memcpy(out + (vert * count + k) * 4, attr[vert][a].data(), 16);
        ++k;
      }
  }
  Impl::Buffer& vc = v.NewBuffer(3072, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  std::memcpy(vc.map, constants, 3072);
  Impl::Buffer& dc = v.NewBuffer(sizeof(DrawConstants), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT);
  std::memcpy(dc.map, &dcv, sizeof dcv);
  // No textures are read; bind empty ones to fill the set.
  VkCommandBuffer cmd = v.BeginCommands();
  static const ref::V4 zero[16] = {};
  Impl::Image& im = v.NewSampled(cmd, VK_IMAGE_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R32G32B32A32_SFLOAT, zero,
                                 sizeof zero, 4, 4, 1, 1, VK_IMAGE_ASPECT_COLOR_BIT);
  v.SubmitAndWait(cmd);
  VkImageView views[4] = {im.view, im.view, im.view, im.view};
  bool compare[4] = {};
  std::vector<std::vector<float>> colours;
  std::vector<float> depth;
  if (!RunDraw(v, d, vb.buf, vc, dc, views, compare, colours, depth, error_)) return res;
  auto at = [&](int target) {
    const float* p = colours[target].data() + (1 * kSize + 1) * 4;
    return ref::V4{p[0], p[1], p[2], p[3]};
  };
  res.drawn = true;
  ref::V4 last = at(7);
  res.covered = !(last[0] == -7.0f && last[1] == -7.0f);
  for (int t = 0; t < 4; ++t) res.t[t] = at(t);
  res.d0 = at(4);
  res.d1 = at(5);
  res.b0 = at(6);
  res.fq = {last[0], 0, 0, 0};
  res.frag_z = last[1];
  return res;
}

}  // namespace gpu::test
