/*
 * Keeps the texts of the versus HUD with the ticks that decide how long they stay, and works out
 * places and captions from plain numbers and strings. Setters copy a text in, cut to its buffer;
 * the drawing asks what is live and reads it back. A banner passes through two stages: ShowBanner
 * stores a request, and BannerFrame starts its time at the first overlay frame that takes it. The
 * layout and caption functions after the class keep no state.
 */
#include "versus_hud_rules.h"

#include <algorithm>
#include <cstring>

namespace {

// Cuts the text to size - 1 characters and ends it with a zero; a null text empties the buffer,
// which is how a field is cleared.
void Copy(char* out, size_t size, const char* text) {
  size_t n = 0;
  if (text)
    while (n + 1 < size && text[n]) {
      out[n] = text[n];
      ++n;
    }
  out[n] = 0;
}

// The signed difference keeps the order right when the tick count wraps past zero, as long as the
// two ticks are less than 2^31 ms apart.
bool Before(uint32_t now, uint32_t end) { return static_cast<int32_t>(now - end) < 0; }

}  // namespace

void VersusHudState::ShowBanner(const char* text, uint32_t ms, bool badge, uint32_t now) {
  Copy(banner_, sizeof banner_, text);
  bannerMs_ = ms == 0 ? 1 : ms;
  badge_ = badge;
  askedAt_ = now;
  pending_ = true;
  // Ends a banner already on the screen; the new one gets its end in BannerFrame, so time spent
  // before the overlay draws is not taken from its ms.
  bannerEnd_ = 0;
}

bool VersusHudState::BannerActive(uint32_t now) {
  if (pending_ && now - askedAt_ > kHudBannerRequestMs) pending_ = false;
  return pending_ || (bannerEnd_ != 0 && Before(now, bannerEnd_));
}

HudBannerShown VersusHudState::BannerFrame(uint32_t now) {
  HudBannerShown shown;
  if (pending_) {
    pending_ = false;
    if (now - askedAt_ <= kHudBannerRequestMs) {
      shown.logged = true;
      shown.delay = now - askedAt_;
      bannerEnd_ = now + bannerMs_;
      if (bannerEnd_ == 0) bannerEnd_ = 1;
    }
  }
  shown.draw = bannerEnd_ != 0 && Before(now, bannerEnd_);
  return shown;
}

void VersusHudState::SetScoreRows(int n, const std::string* texts, const int* colours) {
  rowCount_ = 0;
  int count = std::min(n, kHudScoreRows);
  for (int i = 0; i < count; ++i) {
    Copy(rows_[i].text, sizeof rows_[i].text, texts[i].c_str());
    rows_[i].colour = colours[i];
  }
  rowCount_ = count > 0 ? count : 0;
}

void VersusHudState::SetClockText(const char* text) { Copy(clock_, sizeof clock_, text); }
void VersusHudState::SetRoundText(const char* text) { Copy(round_, sizeof round_, text); }

void VersusHudState::PushFeedLine(const char* text, int colour, uint32_t now) {
  feed_[2] = feed_[1];
  feed_[1] = feed_[0];
  Copy(feed_[0].text, sizeof feed_[0].text, text);
  feed_[0].colour = colour;
  // Setting the lowest bit keeps the end from being 0, which marks an empty slot; the line lives
  // at most 1 ms longer.
  feed_[0].end = (now + kHudFeedMs) | 1;
}

void VersusHudState::ClearFeed() {
  for (FeedSlot& slot : feed_) slot.end = 0;
}

int VersusHudState::LiveFeed(uint32_t now, int out[2]) {
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    FeedSlot& slot = feed_[i];
    if (slot.end == 0 || !Before(now, slot.end)) {
      slot.end = 0;
      continue;
    }
    if (n < 2) out[n++] = i;
  }
  return n;
}

void VersusHudState::SetBoxLabel(int player, const char* text, bool keepKills, int colour) {
  if (player < 0 || player > 3) return;
  Copy(labels_[player].text, sizeof labels_[player].text, text);
  labels_[player].keepKills = keepKills;
  labels_[player].colour = colour;
}

bool HudSameLetters(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
    char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

HudBannerPlace HudBannerLayout(float width) {
  HudBannerPlace p;
  p.factor = 1.0f;
  // A width of 1.0 gives factor 0.86, scale 1.376 and left edge 0.07; a width of 2.0 stops at
  // factor 0.45 and is still 0.9 wide.
  if (width > 0.86f) p.factor = std::max(0.45f, 0.86f / width);
  p.scale = 1.6f * p.factor;
  p.width = width * p.factor;
  p.x = 0.5f - p.width / 2;
  p.y = 0.42f;
  return p;
}

int HudLabelSlot(bool playerOneArray, bool extraBoxOnIt) {
  if (playerOneArray) return extraBoxOnIt ? 3 : 0;
  return extraBoxOnIt ? 2 : 1;
}

std::string HudLabelCaption(const char* label, bool keepKills, const char* killsWord) {
  std::string text = "@";
  text += label ? label : "";
  if (keepKills) {
    text += ", ";
    text += killsWord ? killsWord : "";
  }
  if (text.size() > 111) text.resize(111);
  return text;
}

std::string HudKillsWord(const char* captionText, std::string (*lookup)(const char* key)) {
  std::string word;
  if (!captionText)
    word = "kills";
  else if (captionText[0] == '@')
    word = captionText + 1;
  else
    word = lookup ? lookup(captionText) : std::string();
  if (word.empty()) word = "kills";
  if (word.size() > kHudRowMax) word.resize(kHudRowMax);
  return word;
}

bool HudBossRingText(const char* text) {
  if (!text) return false;
  for (const char* ring : {"underring", "thealth", "mouth"})
    if (HudSameLetters(text, ring)) return true;
  return false;
}

bool HudRingSearch::Due(int screen, uint32_t now) const {
  return screen == 0 && (lastSearch == 0 || now - lastSearch > 1000);
}

void HudRingSearch::Searched(int found, uint32_t now) {
  lastSearch = now | 1;
  result = found;
  if (result == -1 && ++attempts >= 30) result = 0;
}

HudOverlayPlace HudOverlayLayout(bool reducedRow, float hudX, bool thirdPresent, bool fourthPresent) {
  if (reducedRow) return {0.5f, 0.5f};
  // The fourth player is asked first, so with both extra players present the place for four wins.
  if (fourthPresent) return {0.54f + hudX, 0.115f};
  if (thirdPresent) return {0.42f + hudX, 0.2f};
  return {0.5f, 0.5f};
}

void HudOutMarkPlace(int player, float hudX, float hudY, float* x, float* y) {
  const float xs[4] = {0.165f, 0.675f, 0.675f + hudX, 0.165f + hudX};
  *x = xs[player & 3];
  *y = player < 2 ? 0.835f : 0.835f + hudY;
}
