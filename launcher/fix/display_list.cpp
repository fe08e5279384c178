// The display list from what Windows reports, and the refresh-rate and resolution choices of the
// fix's display settings (portable).
#include <algorithm>

#include "fix/displays.h"
#include "fix/text_helpers.h"
#include "shell/state.h"

std::vector<DisplayInfo> BuildDisplayList(const std::vector<RawDisplay>& devices) {
  std::vector<DisplayInfo> list;
  for (const RawDisplay& raw : devices) {
    DisplayInfo d;
    d.deviceName = raw.deviceName;
    d.primary = raw.primary;
    d.name = !raw.monitorDescription.empty() ? raw.monitorDescription : raw.adapterDescription;
    if (!raw.friendlyName.empty()) d.name = raw.friendlyName;
    d.width = raw.width < 1 || raw.height < 1 ? 1920 : raw.width;
    d.height = raw.width < 1 || raw.height < 1 ? 1080 : raw.height;
    d.refreshRate = raw.frequency < 2 ? 60 : raw.frequency;
    for (const RawDisplay::Mode& m : raw.modes) {
      if (m.bitsPerPixel != 32 || m.width < 800 || m.height < 600) continue;
      auto it = std::find_if(d.modes.begin(), d.modes.end(),
                             [&](const DisplayMode& x) { return x.width == m.width && x.height == m.height; });
      if (it == d.modes.end()) it = d.modes.insert(d.modes.end(), DisplayMode{m.width, m.height, {}});
      if (m.frequency >= 2 && std::find(it->refreshRates.begin(), it->refreshRates.end(), m.frequency) ==
                                  it->refreshRates.end())
        it->refreshRates.push_back(m.frequency);
    }
    for (DisplayMode& m : d.modes) SortRefreshRates(m.refreshRates);
    FilterDisplayModes(d.modes, d.width, d.height, d.refreshRate);
    SortDisplayModes(d.modes);
    list.push_back(std::move(d));
  }
  OrderDisplays(list);
  if (list.empty()) {
    DisplayInfo fallback;
    fallback.name = "Display";
    fallback.primary = true;
    fallback.modes.push_back(DisplayMode{1920, 1080, {60}});
    list.push_back(fallback);
  }
  return list;
}

int MaxRefreshRate(const DisplayInfo& display) {
  int best = display.refreshRate;
  for (const DisplayMode& m : display.modes) {
    if (!m.refreshRates.empty()) best = std::max(best, m.refreshRates.back());
  }
  return best;
}

int FittingRefreshRate(const std::vector<int>& rates, int framesPerSecond) {
  if (rates.empty()) return 0;
  if (framesPerSecond > 0) {
    for (int r : rates) {
      if (r == framesPerSecond) return r;
    }
    for (int r : rates) {
      if (r > framesPerSecond && r % framesPerSecond == 0) return r;
    }
  }
  return rates.back();
}

const DisplayInfo& ChosenFixDisplay(const LauncherState& state) {
  size_t index = std::min(static_cast<size_t>(std::max(state.fix.monitor, 0)), state.displays.size() - 1);
  return state.displays[index];
}

void EffectiveResolution(const LauncherState& state, int& width, int& height) {
  if (state.fix.width > 0 && state.fix.height > 0) {
    width = state.fix.width;
    height = state.fix.height;
    return;
  }
  const DisplayInfo& d = ChosenFixDisplay(state);
  width = d.width;
  height = d.height;
}

std::vector<int> ModeRefreshRates(const LauncherState& state) {
  const DisplayInfo& d = ChosenFixDisplay(state);
  if (state.fix.displayMode == 1) {
    int w = 0, h = 0;
    EffectiveResolution(state, w, h);
    const DisplayMode* m = d.FindMode(w, h);
    if (m && !m->refreshRates.empty()) return m->refreshRates;
  }
  return {d.refreshRate};
}

int EffectiveRefreshRate(const LauncherState& state) {
  if (state.fix.displayMode == 1) return FittingRefreshRate(ModeRefreshRates(state), state.fix.targetFps);
  return ChosenFixDisplay(state).refreshRate;
}
