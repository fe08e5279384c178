#pragma once
// The HLSL compiler: d3dcompiler_47.dll loaded at run time by its full path in the system folder,
// so that a copy beside the program (or anywhere else on the search path) is never the one used.
// The tests name their own compiler by its full path in XBE_TEST_HLSL_COMPILER; the variable is
// read only when it is set.

#include <string>

#include "gpu/d3d12/dx.h"

namespace gpu::hlsl {

// Loads the compiler (once per process). False when there is none, with the reason in `error`.
bool Load(std::string* error = nullptr);
// The compiler's path as the log writes it (empty before Load).
const std::string& Name();
// D3DCompile and D3DCreateBlob of the loaded compiler; E_FAIL without one.
HRESULT Compile(const void* data, SIZE_T size, const char* entry, const char* profile, ID3DBlob** code,
                ID3DBlob** errors);
HRESULT CreateBlob(SIZE_T size, ID3DBlob** blob);
// The text of a compiler's error blob (which need not end in a zero) on one line; "?" for none.
std::string ErrorText(ID3DBlob* errors);

}  // namespace gpu::hlsl
