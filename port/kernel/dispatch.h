#pragma once
// The dispatch table: guest code address -> host function. Built from the recompiled code's
// function list (within X86CodeBase..X86CodeEnd); the kernel adds its export stubs and the game
// integrations their bound routines.
#include <cstdint>
#include <string>

#include "kernel/recompiled.h"

namespace dispatch {

// Builds the table from X86FuncMappings. False with a reason when the build has no recompiled
// code or the list is unusable.
bool Build(std::string* why);
// Whether this build holds recompiled code for the game at all.
bool HasRecompiledCode();
// Number of guest functions in the table.
size_t Count();
// The host function of a guest address; null outside the table or where none exists.
X86Function Find(uint32_t address);
// Puts a host routine at a guest address (replacing what was there).
void Bind(uint32_t address, X86Function host);

}  // namespace dispatch
