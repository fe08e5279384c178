// What the HUD shows of a versus game, kept apart from the drawing: the banner with its request
// and end, the score header, the clock and round texts, the feed of knock-down lines, the labels
// under the players' boxes, and the few decisions the drawing takes from them (the banner's
// scale, the live feed lines, the caption of a label, the kills word, the boss ring's texts).
// Times are the tick count's milliseconds; a stored tick of 0 means none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kHudBannerMax = 95;
constexpr size_t kHudRowMax = 47;
constexpr int kHudScoreRows = 10;
constexpr uint32_t kHudBannerRequestMs = 60000;
constexpr uint32_t kHudFeedMs = 3000;

struct HudBannerShown {
  bool draw = false;
  bool logged = false;     // the request turned into a banner in this frame
  uint32_t delay = 0;      // ms between the request and that frame
};

class VersusHudState {
 public:
  struct Row {
    char text[kHudRowMax + 1];
    int colour;
  };
  struct FeedSlot {
    char text[kHudRowMax + 1];
    int colour;
    uint32_t end;
  };
  struct Label {
    char text[kHudRowMax + 1];
    bool keepKills;
    int colour;
  };

  void ShowBanner(const char* text, uint32_t ms, bool badge, uint32_t now);
  // A pending request (dropped first when older than 60,000 ms) or a banner before its end.
  bool BannerActive(uint32_t now);
  // The overlay's banner step: a pending request starts its banner now (or is dropped when too
  // old); then whether the banner is on the screen.
  HudBannerShown BannerFrame(uint32_t now);
  const char* BannerText() const { return banner_; }
  uint32_t BannerMs() const { return bannerMs_; }
  bool BannerBadge() const { return badge_; }

  void SetScoreRows(int n, const std::string* texts, const int* colours);
  int ScoreRowCount() const { return rowCount_; }
  const Row& ScoreRow(int i) const { return rows_[i]; }
  void SetClockText(const char* text);
  void SetRoundText(const char* text);
  const char* ClockText() const { return clock_; }
  const char* RoundText() const { return round_; }

  void PushFeedLine(const char* text, int colour, uint32_t now);
  void ClearFeed();
  // Empties the slots whose time has passed and gives the live ones, newest first, at most two
  // (a third live line is kept, not shown); returns their count.
  int LiveFeed(uint32_t now, int out[2]);
  const FeedSlot& Feed(int slot) const { return feed_[slot]; }

  void SetBoxLabel(int player, const char* text, bool keepKills, int colour);
  const Label& BoxLabel(int player) const { return labels_[player]; }

 private:
  char banner_[kHudBannerMax + 1] = {};
  uint32_t bannerMs_ = 0, askedAt_ = 0, bannerEnd_ = 0;
  bool pending_ = false, badge_ = false;
  Row rows_[kHudScoreRows] = {};
  int rowCount_ = 0;
  char clock_[16] = {}, round_[32] = {};
  FeedSlot feed_[3] = {};
  Label labels_[4] = {};
};

// The banner's text size: both scales 1.6 times the factor, and its left edge for a width
// (measured at scale 1) so that it stands in the middle. A text wider than 0.86 of the screen is
// shrunk to fit, never below 0.45 of its size.
struct HudBannerPlace {
  float factor, scale, x, y, width;
};
HudBannerPlace HudBannerLayout(float width);

// The label slot of a box array's label elements: player 1's array shows player 4's label while
// player 4's box is drawn on it, player 2's array player 3's.
int HudLabelSlot(bool playerOneArray, bool extraBoxOnIt);

// The caption text of a label: "@" + label, with keep-kills ", " and the kills word after it.
std::string HudLabelCaption(const char* label, bool keepKills, const char* killsWord);

// The kills word from the caption's own text: "kills" without a readable text; the text after
// an "@"; otherwise the game's text for that key (lookup); "kills" when that is empty. At most 47
// characters.
std::string HudKillsWord(const char* captionText, std::string (*lookup)(const char* key));

// The two texts equal, letter case ignored.
bool HudSameLetters(const char* a, const char* b);
// A text of the boss's ring: "underring", "thealth" or "mouth", letter case ignored.
bool HudBossRingText(const char* text);

// The boss ring search result: -1 not found yet, 0 texts only, n > 0 the elements recorded.
// An attempt that did not find it counts; after the 30th the texts rule alone is used.
struct HudRingSearch {
  int result = -1;
  int attempts = 0;
  uint32_t lastSearch = 0;
  // Whether a search is due now (screen 0 and more than 1000 ms since the last).
  bool Due(int screen, uint32_t now) const;
  void Searched(int found, uint32_t now);
};

// The centre and width of the score header and feed for the HUD layout.
struct HudOverlayPlace {
  float x, maxWidth;
};
HudOverlayPlace HudOverlayLayout(bool reducedRow, float hudX, bool thirdPresent, bool fourthPresent);

// The place of player i's (0..3) out mark in the shifted layout.
void HudOutMarkPlace(int player, float hudX, float hudY, float* x, float* y);
