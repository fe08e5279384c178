// The players file's rules that need no system: which names are taken, the known-names list,
// the "key=value" blocks of whole-section reads and writes, and the statistics counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

constexpr size_t kPlayerNameMax = 12;

// A name as the name keyboard lets it be typed: 1..12 bytes of code page 1252, none of them a
// control character, 128..191 or one of [ ] = ; | " @ \, and no blank first.
bool PlayersNameAllowed(const std::string& name);
// Byte-wise with the ASCII letters folded.
bool PlayersNamesEqual(const std::string& a, const std::string& b);
// Less-than for sorting names without regard to case.
bool PlayersNameLess(const std::string& a, const std::string& b);

// `Known` split at "|": every allowed piece not yet in the list, in order.
std::vector<std::string> PlayersSplitKnown(const std::string& known);
std::string PlayersJoinKnown(const std::vector<std::string>& names);

using SectionPairs = std::vector<std::pair<std::string, std::string>>;
// A section block as GetPrivateProfileSectionA fills it (`used` bytes before the final zero):
// every entry with an "=" after its first character, split at the first "=".
SectionPairs PlayersParseSection(const char* block, size_t used);
// The block WritePrivateProfileSectionA takes: "key=value" and a zero each, and a final zero.
std::string PlayersBuildSection(const SectionPairs& pairs);

// Counts by key, ordered byte-wise; a missing key reads as 0.
using PlayerStats = std::map<std::string, int32_t>;
// Optional sign and leading digits; 0 without digits; held to the 32-bit range.
int32_t StatsParseCount(const std::string& text);
// The later of a key given twice stays.
PlayerStats StatsFromPairs(const SectionPairs& pairs);
SectionPairs StatsToPairs(const PlayerStats& stats);

int32_t StatsGet(const PlayerStats& stats, const std::string& key);
// A missing key is made at 0, then `amount` is added (held to the 32-bit range).
void StatsAdd(PlayerStats& stats, const std::string& key, int32_t amount);
// Sets the key when its count is smaller than `value`; never makes a key otherwise.
void StatsRaise(PlayerStats& stats, const std::string& key, int32_t value);
// "Best…" keep the larger, "Fastest…" the smaller of two counts above 0 (else the larger),
// every other key is summed.
void StatsMergeInto(PlayerStats& target, const PlayerStats& source);

// A fraction of the [Players] settings as typed: a decimal number within lo..hi, else `fallback`
// (also for a text of no number or one too large for a float).
float PlayersFraction(const char* text, float fallback, float lo, float hi);
