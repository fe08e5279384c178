// The journey window's pages drawn by the journey itself: deeds and titles, quests, the map,
// virtues and the minstrel. Each draws inside the window's tab region, on the UI thread.
#pragma once

struct LauncherState;

// The blank units the journey window leaves under every page, inside the page's region.
constexpr float kJourneyPageGap = 6;

void DrawTitlesTab(LauncherState& state);
void DrawQuestsTab(LauncherState& state);
void DrawJourneyMap(LauncherState& state);
void DrawVirtuesTab(LauncherState& state);
void DrawMinstrelTab(LauncherState& state);
