#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/shaders.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

#include "app/app.h"
#include "app/files.h"

namespace gpu {

using logx::Level;

uint64_t ShaderHash(const std::string& source, const char* entry, const char* profile) {
  uint64_t h = Hash(profile, std::strlen(profile), kHashSeed);
  h = Hash(entry, std::strlen(entry), h);
  return Hash(source.data(), source.size(), h);
}

std::filesystem::path CachedShaderPath(uint64_t key) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llX.dxbc",
                static_cast<unsigned long long>(Hash(kCacheSalt, sizeof kCacheSalt, key)));
  return app::ShaderCacheDir() / name;
}

bool LooksLikeDxbc(const void* data, uint64_t size) {
  if (size < 32) return false;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (std::memcmp(p, "DXBC", 4) != 0) return false;
  uint32_t total = uint32_t(p[24]) | uint32_t(p[25]) << 8 | uint32_t(p[26]) << 16 | uint32_t(p[27]) << 24;
  return total == size;
}

ComPtr<ID3D10Blob> ReadCachedShader(uint64_t key) {
  std::ifstream in(CachedShaderPath(key), std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::streamoff size = in.tellg();
  if (size <= 0) return {};
  ComPtr<ID3D10Blob> blob;
  if (FAILED(D3DCreateBlob(static_cast<SIZE_T>(size), &blob)) || !blob) return {};
  in.seekg(0);
  if (!in.read(static_cast<char*>(blob->GetBufferPointer()), size)) return {};
  // A cut-short or foreign file would only fail later, when a pipeline is made from it, and
  // then in every run: it counts as missing, so the shader is compiled and the file rewritten.
  if (!LooksLikeDxbc(blob->GetBufferPointer(), static_cast<uint64_t>(size))) return {};
  return blob;
}

void WriteCachedShader(uint64_t key, const void* data, uint64_t size) {
  static std::atomic<uint32_t> counter{0};
  std::filesystem::path path = CachedShaderPath(key);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::filesystem::path tmp = path;
  tmp += ".tmp" + std::to_string(GetCurrentThreadId()) + "_" + std::to_string(counter.fetch_add(1));
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (out) out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
      out.close();
      std::filesystem::remove(tmp, ec);
      return;
    }
  }
  if (!MoveFileExW(tmp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) std::filesystem::remove(tmp, ec);
}

namespace {

struct RecordState {
  std::mutex mutex;
  std::filesystem::path path;
  std::set<uint64_t> keys;
  FILE* file = nullptr;
  bool off = false;
};

RecordState* Recording() {
  static RecordState* state = [] () -> RecordState* {
    const char* value = std::getenv("XBE_SHADER_RECORD");
    if (!value || !*value) return nullptr;
    auto* s = new RecordState;  // kept until the process ends
    s->path = std::filesystem::u8path(value);
    return s;
  }();
  return state;
}

}  // namespace

void RecordShader(const std::string& source, const char* entry, const char* profile, uint64_t key) {
  RecordState* s = Recording();
  if (!s) return;
  std::lock_guard<std::mutex> lock(s->mutex);
  if (s->off) return;
  if (!s->file) {
    std::error_code ec;
    bool exists = std::filesystem::exists(s->path, ec);
    uintmax_t size = exists ? std::filesystem::file_size(s->path, ec) : 0;
    if (exists && size > 0 && !IsSeedFile(s->path)) {
      // Never overwrite a file that is not a record file: the name may be a typo.
      logx::Write(Level::Info, "d3d12: XBE_SHADER_RECORD names %s, which is not a shader record file: not recording",
                  app::PathText(s->path).c_str());
      s->off = true;
      return;
    }
    s->keys.clear();
    for (const SeedShader& r : ReadShaderSeed(s->path)) {
      s->keys.insert(ShaderHash(r.source, r.entry.c_str(), r.profile.c_str()));
    }
    bool append = !s->keys.empty();
    s->file = _wfopen(s->path.c_str(), append ? L"ab" : L"wb");
    if (!s->file) return;
    if (!append) {
      const unsigned char magic[4] = {'A', 'S', 'S', '1'};
      std::fwrite(magic, 1, 4, s->file);
    }
  }
  if (s->keys.insert(key).second) {
    WriteSeedRecord(s->file, entry, profile, source);
    std::fflush(s->file);
  }
}

ID3D10Blob* D3D12Backend::Compile(const std::string& source, const char* entry, const char* profile, uint64_t& key) {
  key = ShaderHash(source, entry, profile);
  auto it = shader_blobs.find(key);
  if (it != shader_blobs.end()) return it->second.Get();
  RecordShader(source, entry, profile, key);
  if (ComPtr<ID3D10Blob> cached = ReadCachedShader(key)) {
    ID3D10Blob* b = cached.Get();
    shader_blobs[key] = std::move(cached);
    return b;
  }
  ++g_perf.shaders;
  auto t0 = std::chrono::steady_clock::now();
  ComPtr<ID3D10Blob> code, errors;
  HRESULT hr = D3DCompile(source.data(), source.size(), nullptr, nullptr, nullptr, entry, profile, 0, 0, &code, &errors);
  ID3D10Blob* result = nullptr;
  if (SUCCEEDED(hr) && code) {
    WriteCachedShader(key, code->GetBufferPointer(), code->GetBufferSize());
    result = code.Get();
    shader_blobs[key] = code;
  } else {
    // The error text is the blob's bytes, which need not end in a zero.
    std::string text = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()),
                                            strnlen(static_cast<const char*>(errors->GetBufferPointer()),
                                                    errors->GetBufferSize()))
                              : std::string("?");
    logx::Write(Level::Error, "d3d12: %s compile failed: %s", profile, text.c_str());
    // The whole text for the first few failures only, so a compiler that rejects many texts
    // does not flood the log.
    static std::atomic<unsigned> dumped{0};
    if (dumped.fetch_add(1) < 8) logx::Write(Level::Error, "%s", source.c_str());
    shader_blobs[key] = nullptr;
  }
  g_perf.compile_ms += MsSince(t0);
  return result;
}

}  // namespace gpu
