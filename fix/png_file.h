// PNG files written from memory, as a whole or not at all (through a temporary file beside it).
#pragma once

#include <string>

// components: 3 (RGB) or 4 (RGBA); stride in bytes between rows, top row first.
bool PngWriteFile(const std::wstring& path, int width, int height, int components, const void* pixels, int stride);
