/*
 * Builds the texts and addresses of problem and version reports, rates a PC from facts handed in,
 * and takes personal names out of text. Nothing here asks the system or opens a file: callers
 * gather the facts, and these functions turn them into strings or a rating. The new-bug page is
 * built whole and measured after encoding, then rebuilt with less in it while it is too long.
 * Scrubbing rests on one case-blind replace, run once for each form a name can take.
 */
#include "ports/report_text.h"

#include <cstdio>
#include <utility>

#include "common/game_entry.h"
#include "shell/version.h"

const char* const IssuePage = "https://github.com/lanthorn-ports/lanthorn/issues";

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Bytes are read as unsigned so that those above 127 give a table index of 0 to 15 in both
  // halves. A UTF-8 "é" is the bytes C3 A9 and comes out as "%C3%A9".
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string BugReportAddress(const std::string& title, const std::string& body) {
  return std::string(IssuePage) + "/new?labels=bug&title=" + UrlEncode(title) + "&body=" + UrlEncode(body);
}

std::string BugTemplateAddress(const std::string& title) {
  return std::string(IssuePage) + "/new?template=bug_report.md&title=" + UrlEncode(title);
}

std::string NewBugPage(const std::string& title, const std::string& game, const std::string& versions,
                       std::vector<std::string> pcLines, const std::string& zipName) {
  std::string shownVersions = versions;
  // The lambda reads pcLines and shownVersions by reference, so each call builds the address from
  // what the loops below have left of them.
  auto page = [&] {
    std::string pc;
    for (const std::string& line : pcLines) pc += line;
    std::string body = "**Which game**\n" + game + "\n\n**Lanthorn version**\n" + shownVersions +
                       "\n\n**What happened**\n<!-- What you saw, and what you did just before. Screenshots help. "
                       "-->\n\n\n**Your PC**\n" +
                       pc + "\n**The log**\n<!-- Drag \"" + zipName +
                       "\" from the folder Lanthorn just opened into this box. It has the logs and settings, with "
                       "your Windows user name, profile path and computer name taken out; crash dumps are included "
                       "unchanged. -->\n";
    return BugReportAddress(title, body);
  };
  std::string address = page();
  // The length has to be taken from the encoded address, since a line break or a blank in the body
  // takes three characters there. pcLines is a copy, so the caller's list stays whole.
  while (address.size() > kLongestAddress && !pcLines.empty()) {
    pcLines.pop_back();
    address = page();
  }
  while (address.size() > kLongestAddress && !shownVersions.empty()) {
    // Cuts eight bytes a time, for example 20, 12, 4, then 0. The test keeps the unsigned
    // subtraction from wrapping when eight or fewer are left.
    shownVersions.resize(shownVersions.size() > 8 ? shownVersions.size() - 8 : 0);
    address = page();
  }
  return address;
}

std::string VersionReportAddress(const std::string& title, const std::string& body) {
  return std::string(IssuePage) + "/new?labels=version&title=" + UrlEncode(title) + "&body=" + UrlEncode(body);
}

std::string VersionReportTitle(bool works, const std::string& gameTitle, const GameEntry& entry,
                               const std::string& sha1) {
  // Twelve digits keep the title short; the body carries the whole hash.
  return std::string(works ? "Version works: " : "Version doesn't work: ") + gameTitle + " - " + RegionName(entry) +
         " copy " + sha1.substr(0, 12);
}

std::string VersionReportBody(bool works, const std::string& gameTitle, const GameEntry& entry,
                              const std::string& sha1) {
  char titleId[16];
  std::snprintf(titleId, sizeof(titleId), "%08X", static_cast<unsigned>(entry.titleId));
  std::string body = works ? "This version runs for me" : "This version doesn't run for me";
  body += std::string(" in Lanthorn ") + kLauncherVersion + ".\n\nGame: " + gameTitle + "\nRegion: " +
          RegionName(entry) + "\nTitle ID: " + titleId + "\nTitle: " + entry.title +
          "\nCopy: " + (entry.isDiscImage ? "disc image" : "extracted files") + "\ndefault.xbe SHA-1: " + sha1;
  body += works ? "\n\nWhere it came from (region, disc revision, Platinum Hits...), and anything that didn't work:\n"
                : "\n\nWhat happened (didn't start, crashed, a level that broke...). Please drag the game's log in "
                  "too (the Report a problem button on the game's page collects it):\n";
  return body;
}

PcRating RatePcFacts(const PcFacts& facts) {
  PcRating rating;
  for (const AdapterFacts& adapter : facts.adapters) {
    if (adapter.software) continue;
    // The larger of the two figures counts, so an adapter whose budget couldn't be asked (0) is
    // still judged by its dedicated memory.
    uint64_t bytes = adapter.budgetBytes > adapter.dedicatedBytes ? adapter.budgetBytes : adapter.dedicatedBytes;
    uint64_t mib64 = bytes / 1048576;
    // Clamped before narrowing, because a plain cast would keep just the low 32 bits and could
    // turn a huge value into a small one.
    uint32_t mib = mib64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(mib64);
    // The empty name stands for "none chosen yet" and lets the first adapter in even with 0 MiB.
    // The strict comparison then keeps the earlier of two equals.
    if (rating.adapterName.empty() || mib > rating.videoMemoryMiB) {
      rating.adapterName = adapter.name.substr(0, 127);
      rating.videoMemoryMiB = mib;
      rating.vendorId = adapter.vendorId;
    }
  }
  // An empty adapter list counts as integrated and ends in tier 0. Without DXGI the flag stays
  // false and the memory 0, which gives tier 1 below.
  if (facts.haveDxgi) {
    // Up to 511 MiB any adapter counts as integrated; from 512 to 2047 MiB only one of vendor
    // 0x8086 does.
    if (rating.adapterName.empty() || rating.videoMemoryMiB <= 511)
      rating.integrated = true;
    else
      rating.integrated = rating.vendorId == 0x8086 && rating.videoMemoryMiB <= 2047;
  }
  if (facts.haveScreen) {
    rating.screenWidth = facts.screenWidth;
    rating.screenHeight = facts.screenHeight;
    // A rate of 0 or 1 is not taken over, so the default of 60 stays.
    if (facts.refresh > 1) rating.refresh = facts.refresh;
  }
  rating.processors = facts.processors;
  // Integrated graphics decide the tier alone. Otherwise memory and processors add up: 8192 MiB
  // with 8 processors gives 1 + 0 + 1 = 2, 12288 MiB with 8 gives 3, and 12288 MiB with 2 gives 2.
  if (rating.integrated)
    rating.tier = 0;
  else if (rating.videoMemoryMiB < 3500)
    rating.tier = 1;
  else
    rating.tier = 1 + (rating.videoMemoryMiB >= 9000 ? 1 : 0) + (rating.processors > 3 ? 1 : 0);
  return rating;
}

const char* PcTierName(int32_t tier) {
  static const char* const kNames[] = {"light (built-in graphics or a handheld)", "mid-range", "strong",
                                       "very strong"};
  if (tier < 0) tier = 0;
  if (tier > 3) tier = 3;
  return kNames[tier];
}

std::string WindowsLine(const std::string& productName, const std::string& displayVersion, unsigned long major,
                        unsigned long minor, unsigned long build, const std::string& wineVersion) {
  std::string product = productName;
  // "Windows 10 Pro" with build 22631 becomes "Windows 11 Pro", and with build 19045 it stays. A
  // name shorter than ten characters simply compares as different.
  if (build > 21999 && product.compare(0, 10, "Windows 10") == 0) product = "Windows 11" + product.substr(10);
  std::string name = product.empty() ? "Windows" : product;
  if (!displayVersion.empty()) name += " " + displayVersion;
  char version[64];
  std::snprintf(version, sizeof(version), "%lu.%lu.%lu", major, minor, build);
  std::string line = "Windows: " + name + " (" + version + ")";
  if (!wineVersion.empty()) line += ", Wine " + wineVersion;
  return line + "\r\n";
}

std::string VulkanLine(int state, const std::string& deviceName, bool software) {
  switch (state) {
    case 1: return "Vulkan: " + deviceName + (software ? " (software)" : "") + "\r\n";
    case 2: return "Vulkan: too old for DXVK (" + deviceName + ")\r\n";
    case 3: return "Vulkan: none\r\n";
    default: return "Vulkan: still checking\r\n";
  }
}

std::string GameLine(const GameEntry& entry) {
  std::string line = std::string("Game: ") + GameKindTitle(entry.kind) +
                     (entry.isDiscImage ? ", disc image" : ", folder");
  if (entry.titleId != 0) line += std::string(", ") + RegionName(entry) + " copy";
  return line + " - " + entry.location + "\r\n";
}

namespace {

std::string Lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

namespace {

inline unsigned char AsciiLower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
inline unsigned char AsciiUpper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// Finds the lowered pattern in the text, compared without regard to ASCII case, from `from` on:
// Horspool's search over the lowered bytes, with no lowered copy of the text.
class NoCaseFinder {
 public:
  explicit NoCaseFinder(const std::string& pattern) : low_(Lowered(pattern)) {
    // A byte that isn't in the pattern lets the search jump the whole pattern length. The pattern
    // must not be empty: the jump would be 0, and Find reads its last byte.
    for (size_t& s : skip_) s = low_.size();
    for (size_t i = 0; i + 1 < low_.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(low_[i]);
      // The distance from the byte's last place to the pattern's end, its final byte not counted,
      // so it is at least 1. For "users" that gives u 4, s 3, e 2, r 1 and 5 for the rest. Both
      // cases are stored because Find looks up the text's byte as it stands.
      skip_[c] = low_.size() - 1 - i;
      skip_[AsciiUpper(c)] = low_.size() - 1 - i;
    }
  }
  size_t Find(const std::string& text, size_t from) const {
    const size_t n = low_.size();
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t at = from; at + n <= text.size();) {
      unsigned char last = t[at + n - 1];
      if (AsciiLower(last) == static_cast<unsigned char>(low_[n - 1])) {
        size_t i = 0;
        while (i + 1 < n && AsciiLower(t[at + i]) == static_cast<unsigned char>(low_[i])) ++i;
        if (i + 1 >= n) return at;
      }
      // The jump depends on the byte under the pattern's end alone, whether or not that byte
      // matched.
      at += skip_[last];
    }
    return std::string::npos;
  }
  size_t size() const { return low_.size(); }

 private:
  std::string low_;
  size_t skip_[256];
};

}  // namespace

void ReplaceAllNoCase(std::string& text, const std::string& pattern, const std::string& replacement) {
  if (pattern.empty() || text.size() < pattern.size()) return;
  NoCaseFinder finder(pattern);
  size_t at = finder.Find(text, 0);
  if (at == std::string::npos) return;
  // The result is built in a second string, so replaced text is never searched again and a
  // replacement that contains the pattern can't loop.
  std::string out;
  size_t from = 0;
  while (at != std::string::npos) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + finder.size();
    at = finder.Find(text, from);
  }
  out.append(text, from, std::string::npos);
  text.swap(out);
}

std::string ScrubUserNameOf(const std::string& text, const UserNames& names) {
  std::string out = text;
  // The longer form first, so that one form that begins with the other is taken whole.
  const std::string* forms[2] = {&names.profile, &names.shortProfile};
  if (forms[1]->size() > forms[0]->size()) std::swap(forms[0], forms[1]);
  for (const std::string* profile : forms) {
    // Skips an empty short form, and a bare root such as "C:\", which would otherwise be replaced
    // in every path on that drive.
    if (profile->size() <= 3) continue;
    ReplaceAllNoCase(out, *profile, "%USERPROFILE%");
    std::string slashed = *profile;
    for (char& c : slashed)
      if (c == '\\') c = '/';
    ReplaceAllNoCase(out, slashed, "%USERPROFILE%");
  }
  // The user name is replaced only after a folder prefix, since a short name could also be part of
  // ordinary words. This catches paths that the profile forms above didn't cover.
  if (!names.user.empty()) {
    ReplaceAllNoCase(out, "\\Users\\" + names.user, "\\Users\\%USERNAME%");
    ReplaceAllNoCase(out, "/Users/" + names.user, "/Users/%USERNAME%");
    ReplaceAllNoCase(out, "/home/" + names.user, "/home/%USERNAME%");
    ReplaceAllNoCase(out, "\\home\\" + names.user, "\\home\\%USERNAME%");
  }
  // A one-letter computer name is left alone, or that letter would be replaced throughout the
  // text.
  if (names.computer.size() > 1) ReplaceAllNoCase(out, names.computer, "%COMPUTERNAME%");
  return out;
}

std::string LeftOutMarker(uint64_t fileSize) {
  // Only for sizes above kReportTextLimit, as the unsigned subtraction would wrap below it. A file
  // of 25,166,824 bytes gives 1000.
  return "\r\n\r\n[... " + std::to_string(fileSize - kReportTextLimit) + " bytes of the log left out here ...]\r\n\r\n";
}

std::string ReportZipName(int year, int month, int day, int hour, int minute, int second, int number) {
  char name[96];
  // The time has no colons because Windows doesn't allow them in file names: 9, 7 and 2 become
  // "090702".
  std::snprintf(name, sizeof(name), "Lanthorn report %04d-%02d-%02d %02d%02d%02d", year, month, day, hour, minute,
                second);
  std::string text = name;
  if (number > 1) text += " (" + std::to_string(number) + ")";
  return text + ".zip";
}
