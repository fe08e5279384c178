#pragma once
// The records and entry points of the two vendor libraries as this program calls them: NVIDIA
// Streamline 2.x (sl.interposer.dll) and the AMD FidelityFX API 1.x
// (amd_fidelityfx_loader_dx12.dll). Plain C layouts, so the tests' stand-in DLLs (C) share them.
// Only the fields the program sets are named; the rest keep the libraries' defaults.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

// --- Streamline -------------------------------------------------------------------------------

typedef struct SlGuid {
  uint32_t a;
  uint16_t b, c;
  uint8_t d[8];
} SlGuid;

typedef struct SlBase {
  struct SlBase* next;
  SlGuid type;
  size_t version;
} SlBase;

// Each record's type and version, as Streamline checks them.
static const SlGuid kSlPreferencesType = {0x1ca10965, 0xbf8e, 0x432b, {0x8d, 0xa1, 0x67, 0x16, 0xd8, 0x79, 0xfb, 0x14}};
static const SlGuid kSlAdapterInfoType = {0x0677315f, 0xa746, 0x4492, {0x9f, 0x42, 0xcb, 0x61, 0x42, 0xc9, 0xc3, 0xd4}};
static const SlGuid kSlFeatureVersionType = {0x6d5b51f0, 0x076b, 0x486d, {0x99, 0x95, 0x5a, 0x56, 0x10, 0x43, 0xf5, 0xc1}};
static const SlGuid kSlViewportType = {0x171b6435, 0x9b3c, 0x4fc8, {0x99, 0x94, 0xfb, 0xe5, 0x25, 0x69, 0xaa, 0xa4}};
static const SlGuid kSlResourceType = {0x3a9d70cf, 0x2418, 0x4b72, {0x83, 0x91, 0x13, 0xf8, 0x72, 0x1c, 0x72, 0x61}};
static const SlGuid kSlResourceTagType = {0x4c6a5aad, 0xb445, 0x496c, {0x87, 0xff, 0x1a, 0xf3, 0x84, 0x5b, 0xe6, 0x53}};
static const SlGuid kSlConstantsType = {0xdcd35ad7, 0x4e4a, 0x4bad, {0xa9, 0x0c, 0xe0, 0xc4, 0x9e, 0xb2, 0x3a, 0xfe}};
static const SlGuid kSlDlssOptionsType = {0x6ac826e4, 0x4c61, 0x4101, {0xa9, 0x2d, 0x63, 0x8d, 0x42, 0x10, 0x57, 0xb8}};
enum { kSlConstantsVersion = 2, kSlDlssOptionsVersion = 3 };

static inline SlBase SlBaseOf(SlGuid type, size_t version) {
  SlBase b = {NULL, type, version};
  return b;
}

enum {
  kSlOk = 0,
  kSlDriverOutOfDate = 2,
  kSlNotInitialised = 21,
  kSlFeatureDlss = 0,
  kSlLogInfo = 0,
  kSlLogWarning = 1,
  kSlLogError = 2,
  kSlLogLevelDefault = 1,
  kSlEngineCustom = 0,
  kSlRenderD3D12 = 1,
  kSlBufferDepth = 0,
  kSlBufferMotion = 1,
  kSlBufferInput = 3,
  kSlBufferOutput = 4,
  kSlBufferReactive = 29,
  kSlTex2d = 0,
  kSlValidUntilEvaluate = 2,
  kSlFalse = 0,
  kSlTrue = 1,
  // DLSS modes.
  kSlDlssMaxPerformance = 1,
  kSlDlssBalanced = 2,
  kSlDlssMaxQuality = 3,
  kSlDlssUltraPerformance = 4,
  kSlDlssDlaa = 6,
};

typedef void (*SlLogCallback)(uint32_t type, const char* message);

typedef struct SlPreferences {
  SlBase base;
  bool show_console;
  uint32_t log_level;
  const wchar_t** plugin_paths;
  uint32_t plugin_path_count;
  const wchar_t* logs_path;
  void* allocate;
  void* release;
  SlLogCallback log;
  uint64_t flags;
  const uint32_t* features;
  uint32_t feature_count;
  uint32_t application_id;
  uint32_t engine;
  const char* engine_version;
  const char* project_id;
  uint32_t render_api;
} SlPreferences;

typedef struct SlAdapterInfo {
  SlBase base;
  uint8_t* luid;
  uint32_t luid_size;
  void* vk_physical_device;
} SlAdapterInfo;

typedef struct SlVersion {
  uint32_t major, minor, build;
} SlVersion;

typedef struct SlFeatureVersion {
  SlBase base;
  SlVersion sl;
  SlVersion ngx;
} SlFeatureVersion;

typedef struct SlViewport {
  SlBase base;
  uint32_t value;
} SlViewport;

typedef struct SlExtent {
  uint32_t top, left, width, height;
} SlExtent;

typedef struct SlResource {
  SlBase base;
  uint8_t type;
  void* native;
  void* memory;
  void* view;
  uint32_t state;
  uint32_t width, height, format, mips, layers;
  uint64_t gpu_address;
  uint32_t flags, usage, reserved;
} SlResource;

typedef struct SlResourceTag {
  SlBase base;
  SlResource* resource;
  uint32_t buffer;
  uint32_t lifecycle;
  SlExtent extent;
} SlResourceTag;

typedef struct SlConstants {
  SlBase base;
  float view_to_clip[16], clip_to_view[16], clip_to_lens_clip[16], clip_to_prev_clip[16], prev_clip_to_clip[16];
  float jitter[2], motion_scale[2], pinhole_offset[2];
  float position[3], up[3], right[3], forward[3];
  float near_plane, far_plane, fov, aspect, invalid_motion;
  uint8_t depth_inverted, camera_motion_included, motion_3d, reset, orthographic, motion_dilated, motion_jittered;
  float min_object_separation;
} SlConstants;

typedef struct SlDlssOptions {
  SlBase base;
  uint32_t mode;
  uint32_t output_width, output_height;
  float sharpness, pre_exposure, exposure_scale;
  uint8_t hdr, invert_x, invert_y;
  uint32_t presets[6];
  uint8_t auto_exposure;
  uint8_t alpha_upscaling;
} SlDlssOptions;

typedef int (*PFN_slInit)(const SlPreferences* preferences, uint64_t sdk_version);
typedef int (*PFN_slSetD3DDevice)(void* device);
typedef int (*PFN_slUpgradeInterface)(void** object);
typedef int (*PFN_slIsFeatureSupported)(uint32_t feature, const SlAdapterInfo* adapter);
typedef int (*PFN_slGetFeatureVersion)(uint32_t feature, SlFeatureVersion* version);
typedef int (*PFN_slGetFeatureFunction)(uint32_t feature, const char* name, void** function);
typedef int (*PFN_slGetNewFrameToken)(void** token, const uint32_t* frame_index);
typedef int (*PFN_slSetConstants)(const SlConstants* constants, const void* token, const SlViewport* viewport);
typedef int (*PFN_slSetTagForFrame)(const void* token, const SlViewport* viewport, const SlResourceTag* tags,
                                    uint32_t count, void* list);
typedef int (*PFN_slEvaluateFeature)(uint32_t feature, const void* token, const SlBase** inputs, uint32_t count,
                                     void* list);
typedef int (*PFN_slFreeResources)(uint32_t feature, const SlViewport* viewport);
typedef int (*PFN_slDLSSSetOptions)(const SlViewport* viewport, const SlDlssOptions* options);

// --- FidelityFX API ---------------------------------------------------------------------------

typedef struct FfxHeader {
  uint64_t type;
  struct FfxHeader* next;
} FfxHeader;

typedef void* FfxContext;

enum {
  kFfxOk = 0,
  kFfxCreateBackendDx12 = 0x00000002,
  kFfxQueryVersions = 0x00000004,
  kFfxQueryProviderVersion = 0x00000006,
  kFfxCreateUpscale = 0x00010000,
  kFfxDispatchUpscale = 0x00010001,
  kFfxQueryJitterPhases = 0x00010004,
  kFfxCreateFrameGeneration = 0x00020001,
  kFfxConfigureFrameGeneration = 0x00020002,
  kFfxDispatchFrameGenerationPrepare = 0x0002000C,
  kFfxCreateSwapChainForHwnd = 0x00030006,
  kFfxDispatchWaitForPresents = 0x00030007,
  kFfxMessageError = 0,
  kFfxMessageWarning = 1,
  // Resource states and kinds.
  kFfxStateUnorderedAccess = 1 << 1,
  kFfxStateComputeRead = 1 << 2,
  kFfxStatePixelRead = 1 << 3,
  kFfxStatePixelComputeRead = (1 << 2) | (1 << 3),
  kFfxTexture2d = 2,
  kFfxUsageRead = 0,
  kFfxUsageRenderTarget = 1 << 0,
  kFfxUsageUav = 1 << 1,
  kFfxUsageDepth = 1 << 2,
  // Upscale creation and dispatch flags.
  kFfxUpscaleHdr = 1 << 0,
  kFfxUpscaleAutoExposure = 1 << 5,
  kFfxUpscaleNonLinear = 1 << 8,
  kFfxDispatchSrgbColour = 1 << 1,
  kFfxFgHdr = 1 << 5,
  kFfxFgDebug = 0x11,
};

typedef void (*FfxMessageCallback)(uint32_t type, const wchar_t* message);

typedef struct FfxSize {
  uint32_t width, height;
} FfxSize;

typedef struct FfxFloat2 {
  float x, y;
} FfxFloat2;

typedef struct FfxRect {
  int32_t left, top, width, height;
} FfxRect;

typedef struct FfxResourceDesc {
  uint32_t type, format, width, height, depth, mips, flags, usage;
} FfxResourceDesc;

typedef struct FfxResource {
  void* resource;
  FfxResourceDesc desc;
  uint32_t state;
} FfxResource;

typedef struct FfxCreateBackendDx12 {
  FfxHeader header;
  void* device;
} FfxCreateBackendDx12;

typedef struct FfxCreateUpscale {
  FfxHeader header;
  uint32_t flags;
  FfxSize max_render;
  FfxSize max_upscale;
  FfxMessageCallback message;
} FfxCreateUpscale;

typedef struct FfxQueryVersions {
  FfxHeader header;
  uint64_t create_type;
  void* device;
  uint64_t* count;
  uint64_t* ids;
  const char** names;
} FfxQueryVersions;

typedef struct FfxQueryProviderVersion {
  FfxHeader header;
  uint64_t id;
  const char* name;
} FfxQueryProviderVersion;

typedef struct FfxQueryJitterPhases {
  FfxHeader header;
  uint32_t render_width;
  uint32_t display_width;
  int32_t* phases;
} FfxQueryJitterPhases;

typedef struct FfxDispatchUpscale {
  FfxHeader header;
  void* list;
  FfxResource color, depth, motion, exposure, reactive, transparency, output;
  FfxFloat2 jitter, motion_scale;
  FfxSize render, upscale;
  bool sharpening;
  float sharpness;
  float frame_ms;
  float pre_exposure;
  bool reset;
  float near_plane, far_plane, fov, metres;
  uint32_t flags;
} FfxDispatchUpscale;

typedef struct FfxCreateFrameGeneration {
  FfxHeader header;
  uint32_t flags;
  FfxSize display;
  FfxSize max_render;
  uint32_t format;
} FfxCreateFrameGeneration;

typedef int32_t (*FfxFgDispatchCallback)(FfxHeader* desc, void* context);

typedef struct FfxConfigureFrameGeneration {
  FfxHeader header;
  void* swap_chain;
  void* present_callback;
  void* present_context;
  FfxFgDispatchCallback dispatch;
  void* dispatch_context;
  bool enabled;
  bool async;
  FfxResource hudless;
  uint32_t flags;
  bool only_generated;
  FfxRect rect;
  uint64_t frame;
} FfxConfigureFrameGeneration;

typedef struct FfxDispatchFgPrepare {
  FfxHeader header;
  uint64_t frame;
  uint32_t flags;
  void* list;
  FfxSize render;
  FfxFloat2 jitter, motion_scale;
  float frame_ms;
  bool reset;
  float near_plane, far_plane, fov, metres;
  FfxResource depth, motion;
  float position[3], up[3], right[3], forward[3];
} FfxDispatchFgPrepare;

typedef struct FfxCreateSwapChainForHwnd {
  FfxHeader header;
  void** chain;  // IDXGISwapChain4**
  void* window;  // HWND
  const void* desc;  // DXGI_SWAP_CHAIN_DESC1*
  const void* fullscreen;
  void* factory;  // IDXGIFactory*
  void* queue;    // ID3D12CommandQueue*
} FfxCreateSwapChainForHwnd;

typedef int32_t (*PFN_ffxCreateContext)(FfxContext* context, FfxHeader* desc, const void* allocation);
typedef int32_t (*PFN_ffxDestroyContext)(FfxContext* context, const void* allocation);
typedef int32_t (*PFN_ffxConfigure)(FfxContext* context, const FfxHeader* desc);
typedef int32_t (*PFN_ffxQuery)(FfxContext* context, FfxHeader* desc);
typedef int32_t (*PFN_ffxDispatch)(FfxContext* context, const FfxHeader* desc);

#ifdef __cplusplus
}
#endif
