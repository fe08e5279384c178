#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/shaders.h"
#include "gpu/d3d12/compiler.h"
#include "gpu/d3d12/dxbc.h"
#include "gpu/d3d12/pass_hlsl.h"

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

ComPtr<ID3D10Blob> ReadCachedShader(uint64_t key) {
  std::ifstream in(CachedShaderPath(key), std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::streamoff size = in.tellg();
  if (size <= 0) return {};
  ComPtr<ID3D10Blob> blob;
  if (FAILED(hlsl::CreateBlob(static_cast<SIZE_T>(size), &blob)) || !blob) return {};
  in.seekg(0);
  if (!in.read(static_cast<char*>(blob->GetBufferPointer()), size)) return {};
  // A cut-short, damaged or foreign file would only fail later, when a pipeline is made from it,
  // and then in every run: it counts as missing, so the shader is compiled and the file rewritten.
  if (!DxbcIntact(blob->GetBufferPointer(), static_cast<uint64_t>(size))) return {};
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

ComPtr<ID3D10Blob> CompileHlsl(const std::string& source, const char* entry, const char* profile, std::string& error) {
  ComPtr<ID3D10Blob> code, errors;
  HRESULT hr = hlsl::Compile(source.data(), source.size(), entry, profile, &code, &errors);
  if (SUCCEEDED(hr) && code) return code;
  error = hlsl::ErrorText(errors.Get());
  if (error == "?") {
    char text[32];
    std::snprintf(text, sizeof text, "error %08lX", static_cast<unsigned long>(hr));
    error = text;
  }
  return {};
}

void RepresentativeHlsl(std::string& vertex, std::string& pixel) {
  // A lit, fogged, textured fixed-function draw with a normal and a colour per vertex.
  State st;
  st.lighting = 1;
  st.specular_enable = 1;
  st.fog_enable = 1;
  st.fog_table_mode = 3;
  st.lights[0].type = 3;
  st.lights[0].enabled = 1;
  st.stages[0].color_op = kTopModulate;
  st.stages[0].color_arg1 = kTaTexture;
  st.stages[0].alpha_op = kTopSelectArg1;
  st.stages[1].color_op = kTopDisable;
  Assembled a;
  a.attr_mask = 1u << kAttrPosition | 1u << kAttrNormal | 1u << kAttrDiffuse | 1u << kAttrTex0;
  a.attrs[kAttrPosition] = DXGI_FORMAT_R32G32B32_FLOAT;
  a.attrs[kAttrNormal] = DXGI_FORMAT_R32G32B32_FLOAT;
  a.attrs[kAttrDiffuse] = DXGI_FORMAT_B8G8R8A8_UNORM;
  a.attrs[kAttrTex0] = DXGI_FORMAT_R32G32_FLOAT;
  a.prim_class = 2;
  TexInfo info[4] = {{1, 0, 0, 0}, {}, {}, {}};
  vertex = VertexHlsl(st, a, ClassifyShaders(st, a, 36));
  pixel = PixelHlsl(MakePixelKey(st, info));
}

bool D3D12Backend::CheckShaders() {
  std::string why;
  if (!hlsl::Load(&why)) {
    init_error = why;
    logx::Write(Level::Error, "d3d12: %s", why.c_str());
    return false;
  }
  struct Text {
    std::string source;
    const char* entry;
    const char* profile;
    const char* name;
    bool cached;  // a cached shader will do: it was this text's
  };
  std::string vertex, pixel;
  RepresentativeHlsl(vertex, pixel);
  std::vector<Text> texts;
  const std::pair<const char*, const char*> passes[] = {
      {kBlitHlsl, "picture"},          {kClearHlsl, "clear"},           {kMsUpHlsl, "multisample"},
      {kMsUpDepthHlsl, "multisample depth"}, {kMsDepthResolveHlsl, "depth resolve"}, {kDepthHlsl, "depth copy"},
      {kMotionShowHlsl, "motion view"}};
  for (const auto& [text, name] : passes) {
    texts.push_back({text, "vs", "vs_5_0", name, true});
    texts.push_back({text, "psmain", "ps_5_0", name, true});
  }
  // The generated pair goes to the compiler every time: a cache made by another compiler says
  // nothing of whether this one takes the texts the draws will need.
  texts.push_back({vertex, "main", "vs_5_0", "generated vertex", false});
  texts.push_back({pixel, "main", "ps_5_0", "generated pixel", false});
  for (const Text& t : texts) {
    const uint64_t key = ShaderHash(t.source, t.entry, t.profile);
    if (shader_blobs.count(key)) continue;
    if (t.cached) {
      if (ComPtr<ID3D10Blob> cached = ReadCachedShader(key)) {
        shader_blobs[key] = std::move(cached);
        continue;
      }
    }
    ++g_perf.shaders;
    std::string error;
    ComPtr<ID3D10Blob> code = CompileHlsl(t.source, t.entry, t.profile, error);
    if (!code) {
      init_error = "the HLSL compiler " + hlsl::Name() + " rejects the renderer's " + t.name + " shader (" +
                   t.profile + "): " + error;
      if (init_error.size() > 600) init_error.resize(600);
      logx::Write(Level::Error, "d3d12: %s", init_error.c_str());
      return false;
    }
    WriteCachedShader(key, code->GetBufferPointer(), code->GetBufferSize());
    shader_blobs[key] = std::move(code);
  }
  logx::Write(Level::Detail, "d3d12: HLSL compiler %s", hlsl::Name().c_str());
  return true;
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
  std::string error;
  ComPtr<ID3D10Blob> code = CompileHlsl(source, entry, profile, error);
  ID3D10Blob* result = nullptr;
  if (code) {
    WriteCachedShader(key, code->GetBufferPointer(), code->GetBufferSize());
    result = code.Get();
    shader_blobs[key] = code;
  } else {
    // Every failure is an error, but a compiler that rejects many texts must not flood the log:
    // the first ones are written, with the whole text of the first few.
    static std::atomic<unsigned> failures{0};
    const unsigned n = failures.fetch_add(1);
    if (n < kCompileFailureLines) {
      logx::Write(Level::Error, "d3d12: %s compile failed (%s): %s", profile, hlsl::Name().c_str(), error.c_str());
      if (n < 8) logx::Write(Level::Error, "%s", source.c_str());
    } else if (n == kCompileFailureLines) {
      logx::Write(Level::Error, "d3d12: more shaders failed to compile; further failures are not written");
    }
    shader_blobs[key] = nullptr;
  }
  g_perf.compile_ms += MsSince(t0);
  return result;
}

}  // namespace gpu
