// Shader generation: the keys that name a draw's shaders, the HLSL texts made from them (the
// console's register combiners and texture-stage modes, its vertex programs, and the Direct3D 8
// fixed-function pipeline), the per-draw constant block those texts read, and SPIR-V compilation
// for the Vulkan renderer.
//
// Every text is Shader Model 5 HLSL (vs_5_0 / ps_5_0) with the entry point "main". Vertex inputs
// use the semantic ATTR<n> for console vertex attribute n. Resources: cbuffer VC (b0, 192 float4
// vertex constants), cbuffer DC (b1, DrawConstants), cbuffer MV (b2, previous-frame constants,
// motion variants only), textures t0-t3 and samplers s0-s3 for the four stages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/state.h"

namespace gpu {

struct Assembled;

// gpu::TexInfo (gpu/state.h): the per-stage texture facts that the pixel key is built from.
enum : uint8_t {
  kTexDownscale = 0x04,  // a render target read smaller than drawn: box filter over spread
  kTexSharpen = 0x08,    // sharpen by spread.z
  kTexSmooth = 0x10,     // a point-sampled picture shown enlarged: smooth texel edges
  kTexAlphaOnly = 0x20,  // an alpha-only format: smoothing changes only alpha
  kTexExtension = 0x40,  // set by a renderer extension (see ShaderHooks::stage_sample)
};

// ---------------------------------------------------------------------------------------------
// The 340-byte description of a draw's pixel shader. Either the console's register-combiner
// program (flags & kPkCombiners) or the Direct3D fixed-function texture stages; the fields of the
// other form stay zero, so equal draws give byte-equal keys.
struct PixelKey {
  uint32_t flags = 0;     // kPk* bits
  uint32_t fog = 0;       // kFog* mode of the fog factor
  // Register combiners, as the console's GPU registers hold them.
  uint32_t control = 0;   // combiner count (bits 0-7), mux on MSB (bit 8), unique C0 (12), C1 (16)
  uint32_t rgb_in[8] = {};
  uint32_t alpha_in[8] = {};
  uint32_t rgb_out[8] = {};
  uint32_t alpha_out[8] = {};
  uint32_t final_abcd = 0;
  uint32_t final_efg = 0;
  uint32_t texture_modes = 0;  // 5 bits per stage (kMode*)
  uint32_t dot_mapping = 0;    // 3 bits per stage 1-3 at bits 0, 4, 8
  uint32_t input_texture = 0;  // stage 2's source at bit 16, stage 3's at bits 20-21
  uint32_t compare_mode = 0;   // 4 bits per stage: S, T, R, Q; set = kill when >= 0
  // Per stage, both forms.
  uint32_t stage[4] = {};      // kSt* bits
  uint32_t color_key[4] = {};  // colour-key colour (ARGB) for kStKeyMask modes
  // Fixed-function texture stages (Direct3D texture-stage states).
  uint32_t color_op[4] = {};
  uint32_t color_args[4] = {};  // arg0 | arg1 << 8 | arg2 << 16 (D3DTA values)
  uint32_t alpha_op[4] = {};
  uint32_t alpha_args[4] = {};
  uint32_t result_arg[4] = {};  // D3DTA_CURRENT or D3DTA_TEMP
  TexInfo tex[4] = {};
  uint32_t reserved[11] = {};
  uint32_t quad = 0;  // set by the renderer after MakePixelKey: screen-quad correction
};
static_assert(sizeof(PixelKey) == 340);

enum : uint32_t {
  kPkCombiners = 1u << 0,     // a pixel shader (register-combiner program) is bound
  kPkDefaultFinal = 1u << 1,  // its final combiner words are zero: output r0, with fog and specular
  kPkFlat = 1u << 2,          // flat shading: colours are not interpolated
  kPkTwoSided = 1u << 3,      // back faces take the back colours
  kPkAlphaTest = 1u << 4,     // alpha test on (function and reference come from DC.misc)
};

enum : uint32_t {  // PixelKey::fog
  kFogOff = 0,
  kFogFactor = 1,  // the vertex side gives the factor
  kFogExp = 2,     // per pixel from the vertex side's distance
  kFogExp2 = 3,
  kFogLinear = 4,
};

enum : uint32_t {  // PixelKey::stage
  kStSignA = 1u << 0,  // channels read as signed (two's complement) values
  kStSignR = 1u << 1,
  kStSignG = 1u << 2,
  kStSignB = 1u << 3,
  kStAlphaKill = 1u << 4,   // kill where the texel's alpha is 0
  kStKeyShift = 5,          // 2 bits: colour key 0 off, 1 alpha to 0, 2 all to 0, 3 kill
  kStKeyMask = 3u << 5,
  kStProjected = 1u << 7,   // fixed function: divide by the coordinate kStCount - 1
  kStCountShift = 8,        // 3 bits: coordinates the fixed-function transform gives (0 = all)
  kStCountMask = 7u << 8,
};

enum : uint32_t {  // texture-stage modes of the console's texture shader
  kModeNone = 0x00,
  kModeProject2D = 0x01,
  kModeProject3D = 0x02,
  kModeCube = 0x03,
  kModePassThru = 0x04,
  kModeClipPlane = 0x05,
  kModeBumpEnv = 0x06,
  kModeBumpEnvLum = 0x07,
  kModeBrdf = 0x08,
  kModeDotST = 0x09,
  kModeDotZW = 0x0A,
  kModeDotReflectDiffuse = 0x0B,
  kModeDotReflectSpecular = 0x0C,
  kModeDotSTR3D = 0x0D,
  kModeDotSTRCube = 0x0E,
  kModeDependentAR = 0x0F,
  kModeDependentGB = 0x10,
  kModeDotProduct = 0x11,
  kModeDotReflectSpecularConst = 0x12,
};

// Register-combiner register numbers (4 bits of each input and output byte).
enum : uint32_t {
  kRegZero = 0, kRegC0 = 1, kRegC1 = 2, kRegFog = 3, kRegV0 = 4, kRegV1 = 5,
  kRegT0 = 8, kRegT1 = 9, kRegT2 = 10, kRegT3 = 11, kRegR0 = 12, kRegR1 = 13,
  kRegV1R0Sum = 14, kRegEFProd = 15,
};

// The console's Direct3D texture operations (D3DTSS_COLOROP / ALPHAOP values).
enum : uint32_t {
  kTopDisable = 1, kTopSelectArg1 = 2, kTopSelectArg2 = 3, kTopModulate = 4, kTopModulate2x = 5,
  kTopModulate4x = 6, kTopAdd = 7, kTopAddSigned = 8, kTopAddSigned2x = 9, kTopSubtract = 10,
  kTopAddSmooth = 11, kTopBlendDiffuseAlpha = 12, kTopBlendCurrentAlpha = 13,
  kTopBlendTextureAlpha = 14, kTopBlendFactorAlpha = 15, kTopBlendTextureAlphaPM = 16,
  kTopPremodulate = 17, kTopModulateAlphaAddColor = 18, kTopModulateColorAddAlpha = 19,
  kTopModulateInvAlphaAddColor = 20, kTopModulateInvColorAddAlpha = 21, kTopDotProduct3 = 22,
  kTopMultiplyAdd = 23, kTopLerp = 24, kTopBumpEnvMap = 25, kTopBumpEnvMapLuminance = 26,
};
enum : uint32_t {  // texture-stage arguments (D3DTA)
  kTaDiffuse = 0, kTaCurrent = 1, kTaTexture = 2, kTaTFactor = 3, kTaSpecular = 4, kTaTemp = 5,
  kTaSelectMask = 0x0F, kTaComplement = 0x10, kTaAlphaReplicate = 0x20,
};

// ---------------------------------------------------------------------------------------------
// Fixed-function vertex processing key (24 bytes; zero for a vertex-program draw).
struct FixedKey {
  uint8_t light[8] = {};   // per light: 0 off, 1 point, 2 spot, 3 directional
  uint8_t texgen[4] = {};  // per output stage: bits 0-1 source coordinate set, bits 2-3 its
                           // component count - 1, bits 4-6 generation (kGen*)
  uint8_t textrans[4] = {};  // per stage: bits 0-2 transform count (0 none), bit 3 projected
  uint8_t lighting = 0;    // kFx* bits
  uint8_t sources = 0;     // material sources, 2 bits each (0 material, 1 diffuse, 2 specular):
                           // diffuse bits 0-1, specular 2-3, ambient 4-5, emissive 6-7
  uint8_t fog = 0;         // bits 0-1 vertex fog (0 none, 1 exp, 2 exp2, 3 linear), bit 2 range
                           // fog, bits 4-6 the pixel side's PixelKey::fog mode
  uint8_t inputs = 0;      // kIn* bits
  uint8_t reserved[4] = {};
};
static_assert(sizeof(FixedKey) == 24);

enum : uint8_t {
  kFxLighting = 1u << 0, kFxSpecular = 1u << 1, kFxLocalViewer = 1u << 2,
  kFxNormalize = 1u << 3, kFxColorVertex = 1u << 4, kFxPretransformed = 1u << 5,
};
enum : uint8_t {
  kGenPassThru = 0, kGenNormal = 1, kGenPosition = 2, kGenReflection = 3, kGenSphere = 4,
};
enum : uint8_t {
  kInNormal = 1u << 0, kInDiffuse = 1u << 1, kInSpecular = 1u << 2,
};

// Console vertex attribute slots.
enum : unsigned {
  kAttrPosition = 0, kAttrWeight = 1, kAttrNormal = 2, kAttrDiffuse = 3, kAttrSpecular = 4,
  kAttrFog = 5, kAttrPointSize = 6, kAttrBackDiffuse = 7, kAttrBackSpecular = 8, kAttrTex0 = 9,
};

// What the vertex text reads of the assembled vertices.
struct VertexInputs {
  uint16_t mask = 0;   // bit i: attribute i present
  uint32_t types = 0;  // 2 bits per attribute: 0 float (also normalised), 1 signed int, 2 unsigned
};

// ---------------------------------------------------------------------------------------------
// The shader choice of a draw.
struct ShaderChoice {
  bool program = false;          // the game's vertex program is used
  bool quad = false;             // a likely screen quad: count <= 6 and depth test off
  bool fixed_transform = false;  // no program and the vertices are not pre-transformed
  FixedKey fixed;                // zero for a program draw
  bool orbit = false;            // the orbit camera is on: the vertex text carries it
  uint64_t reserved = 0;
};

enum MotionKind : uint32_t {
  kMotionNone = 0,
  kMotionProgram = 1,
  kMotionFixed = 2,
  kMotionScreen = 3,
};

// ---------------------------------------------------------------------------------------------
// The DC block (HLSL cbuffer DC, register b1), 2,128 bytes. Matrices are stored by rows (_11 to
// _44) for row vectors, as Direct3D keeps them.
struct DrawConstants {
  float surf[4];      // guest target width, height, 1 / depth scale, alpha to coverage
  float fogp[4];      // linear fog: factor = x + y * distance; z density
  float fogcolor[4];
  float misc[4];      // alpha reference (0..255), alpha function index, shadow function index,
                      // specular enable
  float pc[18][4];    // combiner factors: [0-7] C0 per stage, [8-15] C1, [16-17] final C0, C1
  float tfactor[4];
  float texsize[4][4];  // xy guest texture size, zw half-texel offset of a render target
  float bumpmat[4][4];  // m00, m01, m10, m11
  float bumplum[4][4];  // luminance scale, offset
  float wvp[16];
  float ext[4];
  float spread[4][4];
  float wv[16];
  float wvn[16];
  float tm[4][16];
  float mat[5][4];    // diffuse, ambient, specular, emissive, (power, 0, 0, 0)
  float amb[4];
  float widen[4];
  float orbit[2][4];
  float lt[56][4];    // per light 7: diffuse, specular, ambient, position (w range),
                      // direction, attenuation (a0, a1, a2, falloff), spot (cos theta/2,
                      // cos phi/2, 1 / (cos theta/2 - cos phi/2), 0)
};
static_assert(sizeof(DrawConstants) == 2128);

// ---------------------------------------------------------------------------------------------
// Hooks by which a renderer extension adds its own shader text (installed through
// gpu::SetExtension; null = the built-in texts only).
struct ShaderHooks {
  // HLSL placed before the pixel shader's entry point (helper functions).
  std::string (*pixel_prelude)(const PixelKey& key) = nullptr;
  // The sample of a stage whose TexInfo flags carry kTexExtension: an HLSL float4 expression
  // given the stage, the texture and sampler names and the coordinate expression; empty keeps
  // the built-in sample.
  std::string (*stage_sample)(const PixelKey& key, int stage, const std::string& uv) = nullptr;
  // Last changes of a finished text.
  void (*vertex_text)(std::string& text) = nullptr;
  void (*pixel_text)(std::string& text) = nullptr;
};
extern const ShaderHooks* g_shader_hooks;  // set by gpu::SetExtension (gpu/backend.h)

// ---------------------------------------------------------------------------------------------
// Texts from keys (no draw state needed).
std::string PixelHlsl(const PixelKey& key);
// A vertex program (the console's microcode: four words per instruction) as a vertex text; with
// `orbit` it carries the orbit camera (DC.orbit).
std::string ProgramHlsl(const uint32_t* words, size_t instructions, const VertexInputs& inputs, bool orbit = false);
// Fixed-function transform and lighting (or pre-transformed vertices) as a vertex text.
std::string FixedHlsl(const FixedKey& key, const VertexInputs& inputs, bool orbit = false);

std::string QuadHlsl(const std::string& vertex_text);
std::string MotionHlsl(const std::string& vertex_text, MotionKind kind);
std::string MotionPixelHlsl(const std::string& pixel_text);

// The input type class of a DXGI vertex format: 0 float, 1 signed int, 2 unsigned int.
unsigned InputType(unsigned dxgi_format);

// ---------------------------------------------------------------------------------------------
// From the draw state.
void EnsureProgramHash(const State& state);
ShaderChoice ClassifyShaders(const State& state, const Assembled& assembled, unsigned count);
uint64_t VertexKey(const State& state, const Assembled& assembled, const ShaderChoice& choice);
std::string VertexHlsl(const State& state, const Assembled& assembled, const ShaderChoice& choice);
PixelKey MakePixelKey(const State& state, const TexInfo info[4]);

struct GuestExtent {
  unsigned width = 640;
  unsigned height = 480;
};
// The draw constants every draw has, whatever the renderer: the surface and depth scale, fog
// colour and terms, alpha test and shadow functions, specular, the combiner's constants, the
// program widening, the orbit camera and each stage's bump terms (`dc` is cleared first).
void FillDrawConstants(const State& state, GuestExtent extent, bool program, DrawConstants& dc);
void FillFogConstants(const State& state, DrawConstants& dc);
void FillCombinerConstants(const State& state, DrawConstants& dc);
void FillTransformConstants(const State& state, GuestExtent extent, DrawConstants& dc,
                            float place_scale, float place_offset);
void FillLightConstants(const State& state, const FixedKey& key, DrawConstants& dc);

// ---------------------------------------------------------------------------------------------
namespace spirv {
enum Stage : int { kVertex = 0, kPixel = 1 };
// HLSL to SPIR-V for Vulkan 1.2 through glslang: cbuffers b<n> at binding n, textures t<n> at
// binding 8 + n, samplers s<n> at 16 + n, all in set 0. False with the compiler's text on
// failure.
bool Compile(const std::string& hlsl, const char* entry, Stage stage, std::vector<uint32_t>& words,
             std::string& error);
}  // namespace spirv

}  // namespace gpu
