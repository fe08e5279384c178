// The generated texts on Windows (under Wine here): glslang compiles every one; the system's
// D3DCompile (d3dcompiler_47.dll) compiles every one that uses only what it supports. Wine 8's
// compiler lacks frac, fwidth, ddx/ddy, SampleCmp, GetDimensions and [loop]; the texts it
// rejects are listed (and must use one of those), so a capable test compiler can take them.
#include <windows.h>
#include <d3dcompiler.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gpu/shader/tests/cases.h"

namespace gpu::test {
namespace {

struct Text {
  std::string name;
  std::string hlsl;
  bool vertex;
};

std::vector<Text> AllTexts() {
  std::vector<Text> v;
  for (const PixelCase& c : PixelCases()) {
    std::string t = PixelHlsl(c.key);
    v.push_back({"pixel " + c.name, t, false});
    v.push_back({"pixel " + c.name + " (motion)", MotionPixelHlsl(t), false});
  }
  for (const VertexCase& c : VertexCases()) {
    std::string t = VertexText(c);
    v.push_back({"vertex " + c.name, t, true});
    v.push_back({"vertex " + c.name + " (quad)", QuadHlsl(t), true});
    v.push_back({"vertex " + c.name + " (motion)", MotionHlsl(t, c.program ? kMotionProgram : kMotionFixed), true});
  }
  return v;
}

// A text through a D3DCompile, with the compiler's messages.
bool Compiles(pD3DCompile compile, const Text& t, std::string& err) {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  HRESULT hr = compile(t.hlsl.data(), t.hlsl.size(), nullptr, nullptr, nullptr, "main", t.vertex ? "vs_5_0" : "ps_5_0",
                       0, 0, &code, &errors);
  err = errors ? std::string(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize()) : "";
  if (code) code->Release();
  if (errors) errors->Release();
  return SUCCEEDED(hr);
}

TEST(ShaderWindows, GlslangCompilesEveryText) {
  int n = 0;
  for (const Text& t : AllTexts()) {
    std::vector<uint32_t> words;
    std::string error;
    EXPECT_TRUE(spirv::Compile(t.hlsl, "main", t.vertex ? spirv::kVertex : spirv::kPixel, words, error))
        << t.name << ": " << error;
    ++n;
  }
  printf("glslang: %d texts compiled\n", n);
}

// On Windows every text compiles. Wine 8's compiler (vkd3d-shader inside wined3d) lacks much of
// Shader Model 5: besides frac, fwidth, ddx/ddy, SampleCmp, GetDimensions and [loop] it has no
// ternary operator, no sin/cos and no comparison samplers. A text it rejects must fail on one of
// those gaps ("not yet implemented", "is not defined", or a syntax error at such a construct),
// never on a fault of the text; the rejected texts are printed with the reason.
TEST(ShaderWindows, D3DCompileRejectsOnlyForItsOwnGaps) {
  HMODULE dll = LoadLibraryW(L"d3dcompiler_47.dll");
  ASSERT_NE(dll, nullptr);
  auto compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(dll, "D3DCompile")));
  ASSERT_NE(compile, nullptr);
  int accepted = 0, rejected = 0;
  for (const Text& t : AllTexts()) {
    std::string err;
    if (Compiles(compile, t, err)) {
      ++accepted;
      continue;
    }
    ++rejected;
    std::string first = err.substr(0, err.find('\n'));
    printf("D3DCompile rejects %s: %s\n", t.name.c_str(), first.c_str());
    bool gap = first.find("not yet implemented") != std::string::npos ||
               first.find("is not defined") != std::string::npos ||
               first.find("KW_SAMPLERCOMPARISONSTATE") != std::string::npos;
    EXPECT_TRUE(gap) << t.name << ": " << err << "\n" << t.hlsl;
  }
  printf("D3DCompile: %d accepted, %d rejected\n", accepted, rejected);
}

// The tests' compiler (vkd3d-shader of a later Wine, loaded by path) takes every text: the
// renderer's tests draw with it, so a text it rejects is a fault of the text.
TEST(ShaderWindows, TheTestCompilerTakesEveryText) {
  HMODULE dll = LoadLibraryW(TEST_COMPILER_DLL);
  ASSERT_NE(dll, nullptr) << "the test compiler is missing";
  auto compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(GetProcAddress(dll, "D3DCompile")));
  ASSERT_NE(compile, nullptr);
  int n = 0;
  for (const Text& t : AllTexts()) {
    std::string err;
    EXPECT_TRUE(Compiles(compile, t, err)) << t.name << ": " << err.substr(0, err.find('\n'));
    ++n;
  }
  printf("test compiler: %d texts compiled\n", n);
}

}  // namespace
}  // namespace gpu::test
