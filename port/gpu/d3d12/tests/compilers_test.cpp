// Which HLSL texts each compiler takes: the system's d3dcompiler_47.dll (under Wine, Wine's own)
// and the test compiler, both loaded by path into a program that imports neither.

#include <windows.h>
#include <d3dcompiler.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include "gpu/d3d12/dxbc.h"
#include "gpu/d3d12/pass_hlsl.h"
#include "test_pass.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Which texts each compiler takes: the system's (Wine's builtin) and the test compiler, both
// loaded by path. The test compiler must take every one; the list of texts Wine's rejects is
// printed for the record. Every container either makes is whole by the shader cache's check, and
// no longer once any one byte after its checksum is changed.
TEST(D3D12Backend, CompilersTakeTheRenderersTexts) {
  using Fn = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*, const char*,
                              const char*, UINT, UINT, ID3DBlob**, ID3DBlob**);
  wchar_t sys[MAX_PATH];
  GetSystemDirectoryW(sys, MAX_PATH);
  fs::path sys_dll = fs::path(sys) / "d3dcompiler_47.dll";
  HMODULE mine = LoadLibraryW(TEST_COMPILER_DLL);
  HMODULE system = LoadLibraryW(sys_dll.c_str());
  ASSERT_TRUE(mine) << "the test compiler is missing";
  ASSERT_NE(mine, system);

  struct Text {
    const char* name;
    std::string source;
    const char* entry;
    const char* profile;
  } texts[] = {
      {"frac", "float4 main(float4 p:SV_Position):SV_Target{return frac(p);}", "main", "ps_5_0"},
      {"fwidth", "float4 main(float4 p:SV_Position):SV_Target{return fwidth(p.x);}", "main", "ps_5_0"},
      {"ddx/ddy", "float4 main(float4 p:SV_Position):SV_Target{return ddx(p)+ddy(p);}", "main", "ps_5_0"},
      {"SampleCmp",
       "Texture2D t:register(t0);SamplerComparisonState s:register(s0);"
       "float4 main(float4 p:SV_Position):SV_Target{return t.SampleCmp(s,p.xy,0.5);}",
       "main", "ps_5_0"},
      {"GetDimensions",
       "Texture2D t:register(t0);float4 main(float4 p:SV_Position):SV_Target{uint w,h;t.GetDimensions(w,h);"
       "return float4(w,h,0,1);}",
       "main", "ps_5_0"},
      {"[loop]", "float4 main(float4 p:SV_Position):SV_Target{float a=0;[loop] for(int i=0;i<(int)p.x;i++) a+=1;"
                 "return a;}",
       "main", "ps_5_0"},
      {"test pass (vs)", kPass, "vs", "vs_5_0"},
      {"test pass (ps)", kPass, "psmain", "ps_5_0"},
      {"picture blit (vs)", gpu::kBlitHlsl, "vs", "vs_5_0"},
      {"picture blit (ps)", gpu::kBlitHlsl, "psmain", "ps_5_0"},
      {"motion view (ps)", gpu::kMotionShowHlsl, "psmain", "ps_5_0"},
  };
  std::string rejected;
  for (HMODULE m : {mine, system}) {
    ASSERT_TRUE(m);
    auto compile = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, "D3DCompile")));
    ASSERT_TRUE(compile);
    for (auto& t : texts) {
      Microsoft::WRL::ComPtr<ID3DBlob> code, errors;
      HRESULT hr = compile(t.source.data(), t.source.size(), nullptr, nullptr, nullptr, t.entry, t.profile, 0, 0,
                           &code, &errors);
      if (m == mine) {
        EXPECT_HRESULT_SUCCEEDED(hr) << t.name;
        if (SUCCEEDED(hr)) {
          EXPECT_EQ(std::memcmp(code->GetBufferPointer(), "DXBC", 4), 0) << t.name;
        }
      } else if (FAILED(hr)) {
        rejected += std::string(rejected.empty() ? "" : ", ") + t.name;
      }
      if (SUCCEEDED(hr) && code) {
        const char* which = m == mine ? " (test compiler)" : " (system's)";
        std::string bytes(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
        EXPECT_TRUE(gpu::DxbcIntact(bytes.data(), bytes.size())) << t.name << which;
        for (size_t at = 20; at < bytes.size(); at += 7) {
          std::string damaged = bytes;
          damaged[at] = static_cast<char>(damaged[at] ^ 0x10);
          if (gpu::DxbcIntact(damaged.data(), damaged.size())) {
            ADD_FAILURE() << t.name << which << ": a change at byte " << at << " passes";
            break;
          }
        }
      }
    }
  }
  std::printf("Wine's own d3dcompiler_47 rejects: %s\n", rejected.empty() ? "none" : rejected.c_str());
}

}  // namespace
