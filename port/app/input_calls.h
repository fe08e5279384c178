#pragma once
// What the shell calls of the input component: the controller ports (input::Init, input::Raw,
// input::Pad) and the keyboard and mouse as a pad (keys::Latch, keys::Mouse, keys::Swallow).
#include "input/keys.h"
#include "input/pad.h"
