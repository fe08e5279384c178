// The frame loop's capture hooks and the button names of the hints, over SDL's events.
#include <SDL3/SDL.h>
#include <imgui.h>

#include "fix/bindings.h"
#include "fix/pages.h"
#include "fix/pages/binding_rules.h"
#include "shell/launcher_main.h"
#include "shell/state.h"

static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_0 == 39 && SDL_SCANCODE_ESCAPE == kScancodeEscape &&
                  SDL_SCANCODE_F11 == 68 && SDL_SCANCODE_KP_0 == 98 && SDL_SCANCODE_RALT == 230);  // key names go by USB usage number

int ButtonNameStyle(const LauncherState& state) { return ButtonNameStyleOf(state.fix.buttonNames, state.padType); }

const char* FullscreenChordText(int style) {
  return style == kStylePlayStation ? "L2 + R2: fullscreen"
         : style == kStyleNintendo  ? "ZL + ZR: fullscreen"
                                    : "LT + RT: fullscreen";
}

bool CaptureKeyBinding(LauncherState& state, const SDL_Event& event) {
  KeyCaptureEvent kind = KeyCaptureEvent::Other;
  int value = 0;
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
      kind = event.gbutton.button == SDL_GAMEPAD_BUTTON_EAST ? KeyCaptureEvent::PadEast : KeyCaptureEvent::PadOther;
      break;
    case SDL_EVENT_KEY_DOWN:
      kind = KeyCaptureEvent::KeyDown, value = static_cast<int>(event.key.scancode);
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
      kind = KeyCaptureEvent::MouseDown, value = event.button.button;
      break;
    default:
      break;
  }
  return StepKeyCapture(state, kind, value, InterfaceTimeOfEvent(event.common.timestamp));
}

void CaptureGamepadBinding(LauncherState& state, const SDL_Event& event) {
  PadCaptureEvent kind = PadCaptureEvent::Other;
  int value = 0;
  if (event.type == SDL_EVENT_GAMEPAD_AXIS_MOTION) {
    if (event.gaxis.axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER) kind = PadCaptureEvent::LeftTrigger;
    if (event.gaxis.axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER) kind = PadCaptureEvent::RightTrigger;
    value = event.gaxis.value;
  } else if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
    kind = PadCaptureEvent::Button;
    switch (event.gbutton.button) {
      case SDL_GAMEPAD_BUTTON_SOUTH: value = 0; break;
      case SDL_GAMEPAD_BUTTON_EAST: value = 1; break;
      case SDL_GAMEPAD_BUTTON_WEST: value = 2; break;
      case SDL_GAMEPAD_BUTTON_NORTH: value = 3; break;
      case SDL_GAMEPAD_BUTTON_LEFT_SHOULDER: value = 4; break;
      case SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER: value = 5; break;
      case SDL_GAMEPAD_BUTTON_LEFT_STICK: value = 8; break;
      case SDL_GAMEPAD_BUTTON_RIGHT_STICK: value = 9; break;
      case SDL_GAMEPAD_BUTTON_BACK:
      case SDL_GAMEPAD_BUTTON_START: kind = PadCaptureEvent::End; break;
      default: kind = PadCaptureEvent::Other; break;
    }
  } else if (event.type == SDL_EVENT_KEY_DOWN && event.key.scancode == SDL_SCANCODE_ESCAPE) {
    kind = PadCaptureEvent::End;
  }
  StepPadCapture(state, kind, value, InterfaceTimeOfEvent(event.common.timestamp));
}
