// What the PC edition's settings tabs draw alike: the notes under a control and the sliders that
// keep a loaded value outside their range until they are moved.
#pragma once

#include <string>

#include "imgui.h"

// A note in the small font from the label column, wrapped at the page's edge (drawn as it is: the
// text hook translates it).
void DrawPageNote(const std::string& text, const ImVec4& colour);
// A note's format with no arguments, translated and printed (one percent sign for "%%").
std::string FormatNote(const char* format);
// An integer slider on `value`: the value is shown as it is and changes only when the user moves
// the slider, so that a loaded value outside the range stays until then.
bool KeptSliderInt(const char* id, int* value, int low, int high, const char* format);
