// Whether a file is a code mod before any of its code runs: a 32-bit Windows DLL for x86 whose
// export table names ModInit. Reads only the file's bytes (headers, section table, export
// names), each range checked against the file's size. Plain C++, tested and fuzzed on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ModFileVerdict { CodeMod, NotADll, NoModInit };

ModFileVerdict CodeModFileVerdict(const uint8_t* file, size_t size);

// The reason in words, for the log ("not a 32-bit Windows DLL", "it has no ModInit export").
const char* ModFileVerdictText(ModFileVerdict verdict);
