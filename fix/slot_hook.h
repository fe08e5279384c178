// Interface-table hooks shared by the Direct3D 8 and Direct3D 9 sides.
#pragma once

// Replaces slot `slot` of an interface table; the real function is kept in `*real`. Nonzero on
// success (also when the slot already holds the hook).
int GraphicsHookSlot(void** table, int slot, void* hook, void** real);
