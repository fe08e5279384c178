// The "Recommended for this PC" control of a graphics settings page.
#pragma once

#include <string>
#include <vector>

// Draws the row's button (and Undo beside it when the caller can undo), and the popup that
// describes this PC, its rating and the caller's changes. True only in the frame the user clicks
// Apply; a click on Undo sets `undoClicked`. The control changes no setting itself.
bool DrawRecommendedSettings(const std::string& idSuffix, const std::vector<std::string>& changes,
                             bool undoAvailable, bool* undoClicked);
