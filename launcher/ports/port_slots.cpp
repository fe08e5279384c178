// The port table, the live port and the record's port slots.
#include "ports/ports.h"

#include <utility>

#include "shell/state.h"

namespace {
// The live port's index, the same as LauncherState::portIndex, for the path helpers.
int g_selectedPort = 0;
}  // namespace

const PortInfo kPorts[kPortCount] = {
    {kKindSaldrisXbox, "SALDRIS-Xbox", "SaldrisPort", "SaldrisPort.exe", "SaldrisPort", "saldris.log", "Saldris",
     "as it looked on the Xbox in 2003: 4:3, 30 fps, no anti-aliasing, filtering or sharpening."},
    {kKindBelmarkXbox, "Belmark-Xbox", nullptr, "BelmarkPort.exe", "BelmarkPort", "belmarkx.log", "Belmark",
     "as it looked on the Xbox in 2002: 4:3, 30 fps, no anti-aliasing, filtering or sharpening."},
    {kKindQuennetXbox, "Quennet-Xbox", "QuennetPort", "QuennetPort.exe", "QuennetPort", "quennetx.log", "Quennet",
     "as it looked on the Xbox in 2003: 4:3, 30 fps, no anti-aliasing, filtering or sharpening."},
    {kKindOlvornXbox, "OLVORN-Xbox", nullptr, "OlvornPort.exe", "OlvornPort", "olvorn.log", "Olvorn",
     "as it looked on the Xbox in 2004: 4:3, 30 fps, no anti-aliasing, filtering or sharpening."},
};

const PortInfo& SelectedPort() { return kPorts[g_selectedPort]; }

bool IsPortKind(GameKind kind) { return kind >= kKindQuennetXbox && kind <= kKindOlvornXbox; }

int PortIndexForKind(GameKind kind) {
  switch (kind) {
    case kKindSaldrisXbox: return 0;
    case kKindBelmarkXbox: return 1;
    case kKindQuennetXbox: return 2;
    case kKindOlvornXbox: return 3;
    default: return 0;
  }
}

void SelectPortTab(LauncherState& state, int index) {
  if (index == state.portIndex || index < 0 || index >= kPortCount) return;
  auto swapWith = [&state](int slot) {
    std::swap(state.port, state.parkedPorts[slot]);
    std::swap(state.portOpened, state.parkedOpened[slot]);
    std::swap(state.portLines, state.parkedLines[slot]);
    std::swap(state.portLinesLoaded, state.parkedLinesLoaded[slot]);
  };
  swapWith(state.portIndex);
  swapWith(index);
  state.portIndex = index;
  g_selectedPort = index;
}
