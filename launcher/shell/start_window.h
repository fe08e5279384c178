// The launcher's window opens before SDL starts: SDL's start enumerates the graphics adapters,
// which takes a second or more on some systems, and meanwhile the window already stands where it
// will stay and shows the backdrop's colours. It is a window of SDL's own class with the styles
// SDL gives its windows, handed to SDL once SDL is up (SDL_PROP_WINDOW_CREATE_WIN32_HWND_POINTER),
// so that from then on SDL runs it as one of its own. Main thread only.
#pragma once

#include <windows.h>

// The primary display as SDL reports it once started: its content scale (0 when unknown), its
// desktop mode's size (0 when unknown), its whole area and its work area, in pixels.
struct StartDisplay {
  float contentScale = 0.0f;
  int desktopWidth = 0;
  int desktopHeight = 0;
  RECT bounds = {};
  RECT usable = {};
};

// Declares the process aware of each monitor's DPI, as SDL does at its start; before any window.
void DeclareDpiAware();

StartDisplay ReadPrimaryDisplay();

struct StartWindowPlan {
  int width = 880;  // the client area
  int height = 640;
  bool maximized = false;
  bool borderless = false;
};

// Registers SDL's window class (SDL_RegisterApp, so SDL's hints for the class apply) and shows the
// window centred on the display as SDL places a new window, painted. nullptr when it could not
// be made (the launcher then lets SDL make its window).
HWND OpenStartWindow(const StartWindowPlan& plan, const StartDisplay& display);

// Gives the window back to SDL's window procedure; call just before SDL_CreateWindowWithProperties.
void ReleaseStartWindow(HWND window);

// Destroys a window SDL did not make (SDL leaves it standing) and the class registration.
void CloseStartWindow(HWND window);
