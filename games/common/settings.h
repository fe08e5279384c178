#pragma once
// What the four games' records share: the graphics presets (each game gives its own frame-rate
// and 2D smoothing choices), and the choices of the settings rows that several games have.
#include <vector>

#include "app/cfg/desc.h"

namespace games {

// "Original", "Balanced", "High" and "Ultra": the framework's sharpening, render resolution,
// widescreen, texture filtering, texture sharpness and anti-aliasing, then the frame rate of 30
// in "Original" only (fps_in_original), smoothing of the 2D drawing (smooth_2d) and the original
// texture softness.
std::vector<cfg::Preset> GraphicsPresets(bool fps_in_original, bool smooth_2d);

// The choices as values and labels (functions, as the records are built by static initialisers).
// graphics.fps of the games without an unlocked rate: 30 to 240 fps.
std::vector<const char*> FrameRates();
std::vector<const char*> FrameRateLabels();
// graphics.button_pictures: which controller's buttons the game shows.
std::vector<const char*> ButtonPictures();
std::vector<const char*> ButtonPictureLabels();
// The languages of the games' own translations: "off" first, then de, fr, es, it, pt, pl, nl, sv,
// ru; the labels start with the label of "off".
std::vector<const char*> Languages();
std::vector<const char*> LanguageLabels(const char* off);

}  // namespace games
