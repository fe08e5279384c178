#pragma once
// The three ways the test port draws that the render-thread test and benchmark compare: on the
// game's thread, on the render thread, and on it with its prep thread.
namespace port_run {

struct ThreadMode {
  const wchar_t* name;           // of the run folder
  const wchar_t* render_thread;  // XBE_RENDER_THREAD
  const wchar_t* prep_thread;    // XBE_PREP_THREAD (null: unset)
  const char* text;
};
inline constexpr ThreadMode kThreadModes[] = {{L"thread_off", L"0", nullptr, "render thread off"},
                                              {L"thread_on", L"1", L"0", "render thread on"},
                                              {L"thread_prep", L"1", L"1", "render and prep threads"}};
inline constexpr size_t kThreadModeCount = sizeof kThreadModes / sizeof kThreadModes[0];

}  // namespace port_run
