// Texts of the ports manager's messages to the project: the issue tracker's addresses with their
// percent-encoded values, the version report's title and body, and the PC's rating from what its
// adapters, screen and processors are (portable, tested natively).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GameEntry;

// The project's issue list on GitHub; the new-issue pages are made from it.
extern const char* const IssuePage;

// Letters, digits and -._~ stay; every other byte is "%XX" in upper-case hexadecimal. The text is
// taken as bytes, with no conversion of its character set.
std::string UrlEncode(const std::string& text);

// The new bug report, the bug-report template (when no report zip was written) and the version
// report, each with the title and body encoded.
std::string BugReportAddress(const std::string& title, const std::string& body);
std::string BugTemplateAddress(const std::string& title);
std::string VersionReportAddress(const std::string& title, const std::string& body);

// The longest address opened in the browser. Some shells hand the address to the browser in a
// command line of 1,024 characters and cut what is longer, so the new bug report stays below it.
constexpr size_t kLongestAddress = 900;

// The problem report's new-bug page: the game, the versions, the PC's lines ("- Windows: ...\n",
// already scrubbed) and the zip's file name. PC lines are dropped from the end, then the versions
// text is shortened, until the address is at most kLongestAddress long; all of them are in the
// zip's "About this PC.txt" anyway.
std::string NewBugPage(const std::string& title, const std::string& game, const std::string& versions,
                       std::vector<std::string> pcLines, const std::string& zipName);

// The version report of a copy whose default.xbe has the SHA-1 `sha1` (40 hex digits).
std::string VersionReportTitle(bool works, const std::string& gameTitle, const GameEntry& entry,
                               const std::string& sha1);
std::string VersionReportBody(bool works, const std::string& gameTitle, const GameEntry& entry,
                              const std::string& sha1);

// One graphics adapter as DXGI describes it.
struct AdapterFacts {
  std::string name;             // UTF-8
  uint32_t vendorId = 0;
  bool software = false;        // DXGI_ADAPTER_FLAG_SOFTWARE
  uint64_t dedicatedBytes = 0;  // dedicated video memory
  uint64_t budgetBytes = 0;     // local budget of node 0; 0 when it couldn't be asked
};

// What the rating is made from. Without DXGI there is no adapter list at all, which is apart
// from a list with no adapter in it.
struct PcFacts {
  bool haveDxgi = false;
  std::vector<AdapterFacts> adapters;
  bool haveScreen = false;
  int32_t screenWidth = 0, screenHeight = 0, refresh = 0;
  int32_t processors = 1;
};

struct PcRating {
  std::string adapterName;  // at most 127 bytes
  uint32_t vendorId = 0;
  uint32_t videoMemoryMiB = 0;
  bool integrated = false;
  int32_t screenWidth = 0;
  int32_t screenHeight = 0;
  int32_t refresh = 60;
  int32_t processors = 1;
  int32_t tier = 1;  // 0 light, 1 mid-range, 2 strong, 3 very strong
};

// The rating of those facts: the adapter with the most memory (the first of equals), software
// adapters skipped.
PcRating RatePcFacts(const PcFacts& facts);
// The tier's English name, the tier clamped to 0 ... 3.
const char* PcTierName(int32_t tier);

// The first line of "About this PC.txt": "Windows: <name> (<major>.<minor>.<build>)", then
// ", Wine <version>" when `wineVersion` is not empty; a Windows 10 product name above build
// 21,999 is Windows 11's.
std::string WindowsLine(const std::string& productName, const std::string& displayVersion, unsigned long major,
                        unsigned long minor, unsigned long build, const std::string& wineVersion);
// The Vulkan line from the graphics probe's state (0 not finished, 1 usable, 2 too old, 3 none).
std::string VulkanLine(int state, const std::string& deviceName, bool software);
// The line of one games-list entry.
std::string GameLine(const GameEntry& entry);

// Replaces every occurrence of `pattern`, compared without regard to ASCII case, found left to
// right without overlapping; an empty pattern changes nothing.
void ReplaceAllNoCase(std::string& text, const std::string& pattern, const std::string& replacement);

// Who the texts of a report must not name.
struct UserNames {
  std::string profile;       // USERPROFILE
  std::string shortProfile;  // its 8.3 short form, when it differs
  std::string user;          // USERNAME
  std::string computer;      // COMPUTERNAME
};
// The text with the profile path (long and short form, with \ or /) written "%USERPROFILE%",
// the user name after \Users\, /Users/, /home/ and \home\ written "%USERNAME%", and the computer
// name written "%COMPUTERNAME%".
std::string ScrubUserNameOf(const std::string& text, const UserNames& names);

// A text file above 25,165,824 bytes is stored as its first 6,291,456 and last 18,874,368 bytes.
constexpr uint64_t kReportTextLimit = 25165824;
constexpr uint64_t kReportTextHead = 6291456;
constexpr uint64_t kReportTextTail = 18874368;
constexpr uint64_t kReportDumpLimit = 100663296;
// The line between them naming how many bytes were left out.
std::string LeftOutMarker(uint64_t fileSize);
// "Lanthorn report YYYY-MM-DD hhmmss.zip", then " (2)", " (3)"... before ".zip" for `number`
// above 1.
std::string ReportZipName(int year, int month, int day, int hour, int minute, int second, int number);
