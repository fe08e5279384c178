#pragma once
// Shader keys and the shader cache folder: one file per compiled shader, named by a hash of the
// shader key and the cache version tag, written under a temporary name and then moved.

#include <cstdint>
#include <filesystem>
#include <string>

#include "gpu/d3d12/dx.h"
#include "gpu/d3d12/shader_seed.h"
#include "gpu/hash.h"

namespace gpu {

uint64_t ShaderHash(const std::string& source, const char* entry, const char* profile);
std::filesystem::path CachedShaderPath(uint64_t key);
ComPtr<ID3D10Blob> ReadCachedShader(uint64_t key);
void WriteCachedShader(uint64_t key, const void* data, uint64_t size);
// Appends the shader to the record file XBE_SHADER_RECORD names, once per shader.
void RecordShader(const std::string& source, const char* entry, const char* profile, uint64_t key);
// The compiler's code for the text, or empty with its message in `error`.
ComPtr<ID3D10Blob> CompileHlsl(const std::string& source, const char* entry, const char* profile, std::string& error);
// The shader pair of a lit, fogged, textured fixed-function draw, as the generators make it: the
// texts every game's first frames need, which the start-up check gives the compiler.
void RepresentativeHlsl(std::string& vertex, std::string& pixel);
// Failed compiles written to the log; the rest are counted in one line.
constexpr unsigned kCompileFailureLines = 32;

}  // namespace gpu
