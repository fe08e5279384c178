// Pipelines made ahead of need: the keys of every pipeline the draw path made are listed in
// pipelines.bin in the shader cache folder; at start a thread compiles the seed shaders of
// shaders.seed that the cache lacks, then makes the pipelines of pipelines.bin and of
// pipelines.seed (beside the program) and hands them to the draw path under pso_lock.
//
// The lists are "APL1", the record size 192, then 192-byte keys to the end of the file. They
// may be damaged, cut short, written by another program or huge: a list whose header is wrong
// is not used, a key that no pipeline of this renderer can have is left out, and at most
// kMaxListed keys are read from each.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <share.h>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/app.h"
#include "app/files.h"
#include "gpu/d3d12/d3d12.h"
#include "gpu/d3d12/compiler.h"
#include "gpu/d3d12/shaders.h"
#include "kernel/guest_view.h"

namespace gpu {

using logx::Level;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kListMagic = 0x314C5041;  // "APL1"
constexpr uint32_t kListHeader[2] = {kListMagic, sizeof(PsoKey)};

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
  return double(ns) / 1000000.0 / 1000.0;
}

FILE* OpenFile(const fs::path& p, const wchar_t* mode) { return _wfopen(p.wstring().c_str(), mode); }
// The list is appended to by one program at a time: another one sharing the cache folder (a
// second instance) cannot open it for writing while this one has it, so records never interleave.
FILE* OpenForWriting(const fs::path& p, const wchar_t* mode) { return _wfsopen(p.wstring().c_str(), mode, _SH_DENYWR); }

// True when the file's first 8 bytes are the list header.
bool ReadHeader(FILE* f) {
  uint32_t h[2];
  return std::fread(h, 1, sizeof h, f) == sizeof h && std::memcmp(h, kListHeader, sizeof h) == 0;
}

}  // namespace

unsigned SeedWorkers(unsigned hardware_threads) { return std::clamp(hardware_threads / 2, 1u, 4u); }

bool PlausibleKey(const PsoKey& k) {
  if (k.targets > 2 || k.depth > 1 || k.topology > 2) return false;
  if (!(k.samples == 0 || k.samples == 1 || k.samples == 2 || k.samples == 4 || k.samples == 8)) return false;
  if (k.format > DXGI_FORMAT_B4G4R4A4_UNORM || (k.targets && k.format == 0)) return false;
  for (int i = 0; i < 16; ++i) {
    if (!(k.attr_mask >> i & 1)) continue;
    const uint32_t a = k.attrs[i];
    if ((a & 0xFF) == 0 || (a & 0xFF) > DXGI_FORMAT_B4G4R4A4_UNORM || (a >> 8 & 0xFF) >= 16) return false;
  }
  return (k.attr_mask >> 16) == 0;
}

std::vector<PsoKey> ReadPipelineList(const fs::path& path, bool& usable, const char* what) {
  std::vector<PsoKey> keys;
  usable = false;
  FILE* f = OpenFile(path, L"rb");
  if (!f) return keys;
  if (!ReadHeader(f)) {
    std::fclose(f);
    std::error_code ec;
    if (fs::file_size(path, ec) > 0)
      logx::Write(Level::Warning, "d3d12: %s %s is not a pipeline list of this renderer; not used", what,
                  app::PathText(path).c_str());
    return keys;
  }
  usable = true;
  PsoKey k;
  size_t odd = 0;
  while (std::fread(&k, 1, sizeof k, f) == sizeof k) {
    if (keys.size() >= kMaxListed) {
      logx::Write(Level::Warning, "d3d12: %s %s holds more than %u pipelines; the rest are not used", what,
                  app::PathText(path).c_str(), kMaxListed);
      break;
    }
    if (PlausibleKey(k)) keys.push_back(k);
    else ++odd;
  }
  std::fclose(f);
  if (odd)
    logx::Write(Level::Warning, "d3d12: %llu records of %s %s are not pipelines of this renderer; left out", (unsigned long long)odd, what,
                app::PathText(path).c_str());
  return keys;
}

void D3D12Backend::StartWarmUp() {
  const fs::path list = app::ShaderCacheDir() / "pipelines.bin";
  bool usable = false;
  std::vector<PsoKey> listed = ReadPipelineList(list, usable, "the pipeline list");
  std::vector<PsoKey> keys;
  for (const PsoKey& k : listed) {
    if (listed_psos.insert(PsoHash(k)).second) keys.push_back(k);
  }
  const size_t from_list = keys.size();

  std::error_code ec;
  fs::create_directories(list.parent_path(), ec);
  if (usable) {
    pipeline_list = OpenForWriting(list, L"ab");
  } else {
    pipeline_list = OpenForWriting(list, L"wb");
    if (pipeline_list) {
      std::fwrite(kListHeader, 1, sizeof kListHeader, pipeline_list);
      std::fflush(pipeline_list);
    }
  }
  if (!pipeline_list)
    logx::Write(Level::Warning, "d3d12: the pipeline list %s can't be written; no warm-up next time",
                app::PathText(list).c_str());

  std::unordered_set<uint64_t> seen(listed_psos);
  bool seed_usable = false;
  for (const PsoKey& k : ReadPipelineList(app::ExeDir() / "pipelines.seed", seed_usable, "the pipeline seed")) {
    if (seen.insert(PsoHash(k)).second) keys.push_back(k);
  }
  const size_t from_seed = keys.size() - from_list;
  const fs::path seed = app::ExeDir() / "shaders.seed";
  std::vector<SeedShader> shaders = ReadShaderSeed(seed);
  if (shaders.empty() && fs::file_size(seed, ec) > 0 && !ec && !IsSeedFile(seed))
    logx::Write(Level::Warning, "d3d12: %s is not a shader seed file; not used", app::PathText(seed).c_str());
  if (keys.empty() && shaders.empty()) return;
  logx::Write(Level::Info, "d3d12: warming up %llu pipelines from earlier runs and %llu from the seed, %llu seed shaders",
              (unsigned long long)from_list, (unsigned long long)from_seed, (unsigned long long)shaders.size());
  warm_thread = std::thread([this, shaders = std::move(shaders), keys = std::move(keys)]() mutable {
    CompileSeed(std::move(shaders));
    WarmUp(std::move(keys));
  });
}

void D3D12Backend::StopWarmUp() {
  warm_stop.store(true);
  if (warm_thread.joinable()) warm_thread.join();
}

void D3D12Backend::CompileSeed(std::vector<SeedShader> shaders) {
  if (shaders.empty()) return;
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<size_t> missing;
  std::vector<uint64_t> keys(shaders.size());
  for (size_t i = 0; i < shaders.size(); ++i) {
    keys[i] = ShaderHash(shaders[i].source, shaders[i].entry.c_str(), shaders[i].profile.c_str());
    std::error_code ec;
    if (!fs::exists(CachedShaderPath(keys[i]), ec)) missing.push_back(i);
  }
  if (missing.empty()) return;
  std::atomic<size_t> next{0}, compiled{0};
  std::vector<std::thread> workers;
  const unsigned n = SeedWorkers(std::thread::hardware_concurrency());
  for (unsigned w = 0; w < n; ++w) {
    workers.emplace_back([&] {
      SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
      for (;;) {
        if (warm_stop.load()) return;
        const size_t at = next.fetch_add(1);
        if (at >= missing.size()) return;
        const SeedShader& s = shaders[missing[at]];
        ComPtr<ID3D10Blob> code, errors;
        HRESULT hr = hlsl::Compile(s.source.data(), s.source.size(), s.entry.c_str(), s.profile.c_str(), &code,
                                   &errors);
        if (SUCCEEDED(hr) && code) {
          WriteCachedShader(keys[missing[at]], code->GetBufferPointer(), code->GetBufferSize());
          compiled.fetch_add(1);
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  logx::Write(Level::Info, "d3d12: compiled %llu seed shaders in %.1f s (%llu were cached already)",
              (unsigned long long)compiled.load(), SecondsSince(t0), (unsigned long long)(shaders.size() - missing.size()));
}

void D3D12Backend::WarmUp(std::vector<PsoKey> keys) {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
  const auto t0 = std::chrono::steady_clock::now();
  std::unordered_map<uint64_t, ComPtr<ID3D10Blob>> blobs;
  auto load = [&](uint64_t key) {
    auto it = blobs.find(key);
    if (it == blobs.end()) it = blobs.emplace(key, ReadCachedShader(key)).first;
    return it->second.Get();
  };
  size_t made = 0;
  bool missing = false;
  for (const PsoKey& key : keys) {
    if (warm_stop.load()) break;
    const uint64_t h = PsoHash(key);
    {
      std::lock_guard<std::mutex> lock(pso_lock);
      if (claimed_psos.count(h)) continue;
    }
    ID3D10Blob* vs = load(key.vs);
    ID3D10Blob* ps = load(key.ps);
    if (!vs || !ps) {
      missing = true;
      continue;
    }
    D3D12_INPUT_ELEMENT_DESC elements[16];
    D3D12_GRAPHICS_PIPELINE_STATE_DESC d{};
    FillPipelineDesc(key, vs, ps, d);
    d.InputLayout = {elements, InputLayout(key, elements)};
    ComPtr<ID3D12PipelineState> pso;
    if (FAILED(device->CreateGraphicsPipelineState(&d, IID_PPV_ARGS(&pso))) || !pso) continue;
    std::lock_guard<std::mutex> lock(pso_lock);
    if (claimed_psos.insert(h).second) {
      shared_psos.emplace(h, std::move(pso));
      ++made;
    }
  }
  logx::Write(Level::Info, "d3d12: warm-up made %llu pipelines in %.1f s%s", (unsigned long long)made, SecondsSince(t0),
              missing ? " (some cached shaders were missing)" : "");
}

}  // namespace gpu
