// Fuzz target: a shader seed file (shaders.seed, or the record file XBE_SHADER_RECORD names) as it
// may lie on the disk, damaged or from someone else. Reading never fails and keeps only whole
// records; writing those records again gives the file's bytes up to its last whole record.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gpu/d3d12/shader_seed.h"

namespace {

std::filesystem::path Temp(const char* name) {
  const char* shm = "/dev/shm";
  std::filesystem::path base = std::filesystem::is_directory(shm) ? std::filesystem::path(shm)
                                                                    : std::filesystem::temp_directory_path();
  return base / (std::string(name) + "-" + std::to_string(getpid()));
}

std::string ReadAll(const std::filesystem::path& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, f)) > 0) out.append(piece, got);
    std::fclose(f);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path in = Temp("seed-in"), out = Temp("seed-out");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  std::vector<gpu::SeedShader> shaders = gpu::ReadShaderSeed(in);
  const bool seed = gpu::IsSeedFile(in);
  if (!seed && !shaders.empty()) std::abort();

  FILE* f = std::fopen(out.c_str(), "wb");
  if (!f) return 0;
  const uint32_t magic = gpu::kSeedMagic;
  std::fwrite(&magic, 1, 4, f);
  for (const gpu::SeedShader& s : shaders)
    if (!gpu::WriteSeedRecord(f, s.entry, s.profile, s.source)) std::abort();
  std::fclose(f);
  const std::string written = ReadAll(out);
  if (seed && std::string(reinterpret_cast<const char*>(data), written.size()) != written) std::abort();
  std::vector<gpu::SeedShader> again = gpu::ReadShaderSeed(out);
  if (again.size() != shaders.size()) std::abort();
  for (size_t k = 0; k < again.size(); ++k)
    if (again[k].entry != shaders[k].entry || again[k].profile != shaders[k].profile ||
        again[k].source != shaders[k].source)
      std::abort();
  return 0;
}
