/*
 * Opens the HLSL compiler library at run time and passes compile and blob calls on to it. The
 * first call that needs the compiler opens it through a function-local static, and later calls
 * share that result, whether it succeeded or failed. The result holds either both entry points or
 * neither, so a failed load turns into E_FAIL in the calls and a readable reason in Load. Turning
 * an error blob into one line of text needs no loaded compiler.
 */
#include "gpu/d3d12/compiler.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/files.h"

namespace gpu::hlsl {

namespace {

// A null compile pointer marks a failed load, with the reason in error. The name may be set even
// then, so that messages can say which library was tried.
struct Compiler {
  pD3DCompile compile = nullptr;
  HRESULT(WINAPI* create_blob)(SIZE_T, ID3DBlob**) = nullptr;
  std::string name;
  std::string error;
};

template <typename T>
T Entry(HMODULE dll, const char* name) {
  return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

Compiler Open() {
  Compiler c;
  std::filesystem::path path;
  // A variable that is set but empty counts as unset.
  if (const wchar_t* named = _wgetenv(L"XBE_TEST_HLSL_COMPILER"); named && *named) {
    path = named;
    // LOAD_WITH_ALTERED_SEARCH_PATH is defined only for absolute paths, so a relative one is
    // refused here.
    if (!path.is_absolute()) {
      c.name = app::PathText(path);
      c.error = "XBE_TEST_HLSL_COMPILER names " + c.name + ", which is not a full path";
      return c;
    }
  } else {
    wchar_t folder[MAX_PATH];
    UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    // GetSystemDirectoryW returns 0 on failure and the size it needs when the buffer is too small,
    // so a result of MAX_PATH or more means that the folder was not written.
    if (n == 0 || n >= MAX_PATH) {
      c.error = "the system folder is not known (error " + std::to_string(GetLastError()) + ")";
      return c;
    }
    path = std::filesystem::path(std::wstring(folder, n)) / L"d3dcompiler_47.dll";
  }
  c.name = app::PathText(path);
  // Its own dependencies come from its folder and the system's, never the program's.
  HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!dll) {
    c.error = "the HLSL compiler " + c.name + " could not be loaded (error " + std::to_string(GetLastError()) + ")";
    return c;
  }
  // The library is not freed after this, which keeps the two pointers valid for the life of the
  // process.
  c.compile = Entry<pD3DCompile>(dll, "D3DCompile");
  c.create_blob = Entry<HRESULT(WINAPI*)(SIZE_T, ID3DBlob**)>(dll, "D3DCreateBlob");
  if (!c.compile || !c.create_blob) {
    c.compile = nullptr;
    c.create_blob = nullptr;
    c.error = "the HLSL compiler " + c.name + " lacks D3DCompile or D3DCreateBlob";
  }
  return c;
}

const Compiler& Get() {
  // Initialised once even when threads race to it; a failure is kept as well, so there is no
  // second attempt.
  static const Compiler compiler = Open();
  return compiler;
}

}  // namespace

bool Load(std::string* error) {
  const Compiler& c = Get();
  // On success this empties the caller's string.
  if (error) *error = c.error;
  return c.compile != nullptr;
}

const std::string& Name() { return Get().name; }

HRESULT Compile(const void* data, SIZE_T size, const char* entry, const char* profile, ID3DBlob** code,
                ID3DBlob** errors) {
  const Compiler& c = Get();
  if (!c.compile) return E_FAIL;
  // No macros and no include handler are passed, so a shader given here must be self-contained.
  return c.compile(data, size, nullptr, nullptr, nullptr, entry, profile, 0, 0, code, errors);
}

HRESULT CreateBlob(SIZE_T size, ID3DBlob** blob) {
  const Compiler& c = Get();
  if (!c.create_blob) return E_FAIL;
  return c.create_blob(size, blob);
}

std::string ErrorText(ID3DBlob* errors) {
  if (!errors || !errors->GetBufferPointer()) return "?";
  const char* p = static_cast<const char*>(errors->GetBufferPointer());
  std::string text(p, strnlen(p, errors->GetBufferSize()));
  std::string line;
  for (char ch : text) {
    if (ch == '\r') continue;
    if (ch == '\n') {
      // Line ends become separators, and blank lines add none because the text then already ends
      // in a space. "a\r\n\r\nb\n" grows to "a; b; " and is trimmed to "a; b" below.
      if (!line.empty() && line.back() != ' ') line += "; ";
      continue;
    }
    line += ch;
  }
  while (!line.empty() && (line.back() == ' ' || line.back() == ';')) line.pop_back();
  return line.empty() ? "?" : line;
}

}  // namespace gpu::hlsl

// Dear ImGui's Direct3D 12 backend compiles its two shaders with D3DCompile; it is built to call
// this one, so that the program imports no compiler.
extern "C" HRESULT WINAPI PortD3DCompile(const void* data, SIZE_T size, const char* file,
                                         const D3D_SHADER_MACRO* defines, ID3DInclude* include, const char* entry,
                                         const char* profile, UINT flags1, UINT flags2, ID3DBlob** code,
                                         ID3DBlob** errors) {
  const gpu::hlsl::Compiler& c = gpu::hlsl::Get();
  if (!c.compile) return E_FAIL;
  return c.compile(data, size, file, defines, include, entry, profile, flags1, flags2, code, errors);
}
