// The issue tracker's addresses, the version report's texts and the PC's rating.
#include <gtest/gtest.h>

#include <string>

#include "common/game_entry.h"
#include "ports/report_text.h"

namespace {

// Pins the exact text built for issue addresses, version reports, the PC description and report
// file names, and the rating that sorts a PC into tiers. Nearly all expected texts are literals,
// so a changed space, label or line ending in a builder fails here. The address tests build on
// each other: titles and bodies pass through the encoding checked first, and the long page is
// compared with what BugReportAddress gives for the same text. The rating tests pass made-up
// adapter lists to RatePcFacts through two small helpers, so the result does not depend on the
// machine running them.
TEST(IssueAddresses, PercentEncoding) {
  struct Case {
    // These are std::string and not char pointers because one case holds a zero byte: it is built
    // with an explicit length of 2, or it would end at the zero and test nothing.
    std::string text, encoded;
  } cases[] = {
      {" ", "%20"},
      {"\n", "%0A"},
      {"&", "%26"},
      {"~-._", "~-._"},
      {"\xE9", "%E9"},
      {"", ""},
      {"Az09", "Az09"},
      {"a+b=c/d?", "a%2Bb%3Dc%2Fd%3F"},
      {std::string("\0\xFF", 2), "%00%FF"},
  };
  // Encoding goes byte by byte, so the lone byte E9 becomes %E9 and is not first turned into
  // UTF-8. A space becomes %20 and never a plus sign, and a real plus becomes %2B, so the two
  // cannot be confused.
  for (const Case& c : cases) EXPECT_EQ(UrlEncode(c.text), c.encoded) << c.text;
}

TEST(IssueAddresses, ThreeForms) {
  std::string page = IssuePage;
  // rfind with position 0 can match only at the very start, which makes it a "starts with" check;
  // the same idiom is used for the report bodies below.
  ASSERT_EQ(page.rfind("https://github.com/", 0), 0u);
  // Only the title and the body are encoded. The ampersand inside "x&y" must become %26, or the
  // body would end at "x" and "y" would be read as another parameter.
  EXPECT_EQ(BugReportAddress("a b", "x&y"), page + "/new?labels=bug&title=a%20b&body=x%26y");
  EXPECT_EQ(BugTemplateAddress("a b"), page + "/new?template=bug_report.md&title=a%20b");
  EXPECT_EQ(VersionReportAddress("t", "\n"), page + "/new?labels=version&title=t&body=%0A");
}

// The new-bug page keeps the game, the versions and the log's instructions; PC lines go from the
// end first when the address would be too long for the shell.
TEST(IssueAddresses, NewBugPageStaysShort) {
  std::string zip = "Lanthorn report 2026-12-16 132938.zip";
  std::vector<std::string> two = {"- Windows: Windows 10 (build 19045)\n", "- Controllers: none connected\n"};
  // Each PC line brings its own line break, so the page adds just one more to get the blank line
  // before the log heading.
  std::string page = NewBugPage("Saldris - Xbox: ", "Saldris - Xbox", "Lanthorn 1.8.2", two, zip);
  EXPECT_EQ(page, BugReportAddress("Saldris - Xbox: ",
                                   "**Which game**\nSaldris - Xbox\n\n**Lanthorn version**\nLanthorn 1.8.2\n\n"
                                   "**What happened**\n<!-- What you saw, and what you did just before. Screenshots "
                                   "help. -->\n\n\n**Your PC**\n- Windows: Windows 10 (build 19045)\n- Controllers: "
                                   "none connected\n\n**The log**\n<!-- Drag \"Lanthorn report 2026-12-16 "
                                   "132938.zip\" from the folder Lanthorn just opened into this box. It has the logs "
                                   "and settings, with your Windows user name, profile path and computer name taken "
                                   "out; crash dumps are included unchanged. -->\n"));
  // Forty lines of 59 characters come to over 2300 before encoding, and the version of 300
  // characters takes up still more room. The first line is made different so that the search for
  // "Graphics" below looks only at the 39 lines after it.
  std::vector<std::string> many(40, "- Graphics: A graphics adapter with a long name (8192 MiB)\n");
  many[0] = "- Windows: first\n";
  page = NewBugPage("t", "Saldris - Xbox", std::string(300, 'v'), many, zip);
  EXPECT_LE(page.size(), kLongestAddress);
  // The page is already encoded, so the searches are too: this one is the bold heading "The log",
  // and the next is the end of the zip name with its closing quote. Both come after the PC lines,
  // so cutting the finished address at its end would lose them.
  EXPECT_NE(page.find("%2A%2AThe%20log%2A%2A"), std::string::npos);
  EXPECT_NE(page.find("132938.zip%22"), std::string::npos);
  EXPECT_EQ(page.find("Graphics"), std::string::npos);
}

TEST(VersionReport, TitleAndBody) {
  GameEntry entry;
  entry.kind = kKindOlvornXbox;
  entry.location = "C:\\Games\\Olvorn";
  entry.titleId = 0x4D530012;
  entry.title = "Olvorn";
  entry.regionFlags = kRegionRestOfWorld;
  std::string sha1 = "0123456789abcdef0123456789abcdef01234567";
  // The region's wording is taken from RegionName, so this test checks where it stands in the
  // title and body and not how it is spelled.
  std::string region = RegionName(entry);
  // The title carries just the first 12 of the 40 hash digits; the body has them all.
  EXPECT_EQ(VersionReportTitle(true, "Olvorn - Xbox", entry, sha1),
            "Version works: Olvorn - Xbox - " + region + " copy 0123456789ab");
  EXPECT_EQ(VersionReportTitle(false, "Olvorn - Xbox", entry, sha1),
            "Version doesn't work: Olvorn - Xbox - " + region + " copy 0123456789ab");

  std::string works = VersionReportBody(true, "Olvorn - Xbox", entry, sha1);
  EXPECT_EQ(works.rfind("This version runs for me in Lanthorn ", 0), 0u) << works;
  // The search starts at the full stop that ends the opening sentence, because the launcher's
  // version stands before it and changes with releases.
  EXPECT_NE(works.find(".\n\nGame: Olvorn - Xbox\nRegion: " + region + "\nTitle ID: 4D530012\nTitle: Olvorn\n"
                       "Copy: extracted files\ndefault.xbe SHA-1: " + sha1 + "\n\nWhere it came from"),
            std::string::npos)
      << works;
  entry.isDiscImage = true;
  // A small number shows the padding: the title ID is always written with eight hex digits, so
  // 0xAB gives 000000AB.
  entry.titleId = 0xAB;
  std::string broken = VersionReportBody(false, "Olvorn - Xbox", entry, sha1);
  EXPECT_EQ(broken.rfind("This version doesn't run for me in Lanthorn ", 0), 0u) << broken;
  EXPECT_NE(broken.find("\nTitle ID: 000000AB\n"), std::string::npos);
  EXPECT_NE(broken.find("\nCopy: disc image\n"), std::string::npos);
  EXPECT_NE(broken.find("\n\nWhat happened (didn't start"), std::string::npos);
  EXPECT_EQ(broken.back(), '\n');
}

TEST(AboutThisPc, WindowsLine) {
  struct Case {
    const char* product;
    const char* display;
    // The build number decides between Windows 10 and 11, not the product name, which still says
    // "Windows 10" on both. The cases 21999 and 22000 sit on either side of the switch; the
    // edition, such as "Pro", is kept.
    unsigned long build;
    const char* wine;
    const char* line;
  } cases[] = {
      {"Windows 10 Pro", "23H2", 22631, "", "Windows: Windows 11 Pro 23H2 (10.0.22631)\r\n"},
      {"Windows 10 Pro", "22H2", 19045, "", "Windows: Windows 10 Pro 22H2 (10.0.19045)\r\n"},
      {"Windows 10 Home", "", 22000, "", "Windows: Windows 11 Home (10.0.22000)\r\n"},
      {"Windows 10 Home", "", 21999, "", "Windows: Windows 10 Home (10.0.21999)\r\n"},
      {"", "23H2", 22631, "", "Windows: Windows 23H2 (10.0.22631)\r\n"},
      {"", "", 19045, "8.0.2", "Windows: Windows (10.0.19045), Wine 8.0.2\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsLine(c.product, c.display, 10, 0, c.build, c.wine), c.line);
}

TEST(AboutThisPc, VulkanAndGameLines) {
  // The first argument picks the wording: 1 names the adapter, 2 is too old, 3 is none and 0 is
  // still checking. The software flag adds its note only for 1; with 2 it is set as well and
  // leaves no trace.
  EXPECT_EQ(VulkanLine(1, "GPU", false), "Vulkan: GPU\r\n");
  EXPECT_EQ(VulkanLine(1, "llvmpipe", true), "Vulkan: llvmpipe (software)\r\n");
  EXPECT_EQ(VulkanLine(2, "llvmpipe", true), "Vulkan: too old for DXVK (llvmpipe)\r\n");
  EXPECT_EQ(VulkanLine(3, "", false), "Vulkan: none\r\n");
  EXPECT_EQ(VulkanLine(0, "", false), "Vulkan: still checking\r\n");
  GameEntry entry;
  entry.kind = kKindOlvornXbox;
  entry.location = "D:\\Olvorn.iso";
  entry.isDiscImage = true;
  entry.titleId = 1;
  entry.regionFlags = kRegionNorthAmerica;
  EXPECT_EQ(GameLine(entry), std::string("Game: ") + GameKindTitle(kKindOlvornXbox) + ", disc image, " +
                                 RegionName(entry) + " copy - D:\\Olvorn.iso\r\n");
  entry.isDiscImage = false;
  // With a title ID of 0 the region part drops out, although the region flags are still set.
  // "Folder" likewise comes from the flag alone, as the path still ends in .iso.
  entry.titleId = 0;
  EXPECT_EQ(GameLine(entry), std::string("Game: ") + GameKindTitle(kKindOlvornXbox) + ", folder - D:\\Olvorn.iso\r\n");
}

TEST(ReportTexts, ScrubbingNamesOut) {
  UserNames ann{"C:\\Users\\Ann", "C:\\Users\\ANNLON~1", "Ann", "ANN-PC"};
  struct Case {
    const char* text;
    const char* scrubbed;
  } cases[] = {
      {"c:\\users\\ann\\x", "%USERPROFILE%\\x"},
      {"C:/Users/Ann/x", "%USERPROFILE%/x"},
      {"/home/ANN/x", "/home/%USERNAME%/x"},
      {"\\home\\ann\\x", "\\home\\%USERNAME%\\x"},
      {"D:\\Users\\Ann\\x", "D:\\Users\\%USERNAME%\\x"},
      {"C:\\Users\\ANNLON~1\\AppData", "%USERPROFILE%\\AppData"},
      {"c:/users/annlon~1/AppData", "%USERPROFILE%/AppData"},
      {"host ann-pc here", "host %COMPUTERNAME% here"},
      {"Annabel and Ann", "Annabel and Ann"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ScrubUserNameOf(c.text, ann), c.scrubbed) << c.text;
  // Replacing a profile path of "C:\" would alter every path on the drive. The empty short path
  // and computer name must match nothing.
  UserNames root{"C:\\", "", "Ann", ""};
  EXPECT_EQ(ScrubUserNameOf("C:\\Users\\Ann\\x C:\\y", root), "C:\\Users\\%USERNAME%\\x C:\\y")
      << "a drive root is no profile path";
}

TEST(ReportTexts, ReplacingWithoutRegardToCase) {
  struct Case {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* result;
  } cases[] = {
      {"aAaA", "aa", "b", "bb"},
      {"aaa", "aa", "b", "ba"},
      {"xABCy abc", "abc", "-", "x-y -"},
      {"abc", "", "-", "abc"},
      {"ab", "abc", "-", "ab"},
      {"\xC9\xE9", "\xE9", "e", "\xC9" "e"},
  };
  // Matches are taken from left to right without overlap, so "aaa" gives "ba". An empty pattern
  // changes nothing, and only ASCII letters ignore case: byte C9 is not taken for E9.
  for (const Case& c : cases) {
    std::string text = c.text;
    ReplaceAllNoCase(text, c.pattern, c.replacement);
    EXPECT_EQ(text, c.result) << c.text << " / " << c.pattern;
  }
}

TEST(ReportTexts, MarkerAndZipNames) {
  // The argument is the size of the whole log, and the text counts what is over the limit:
  // 25165825 is 24 MiB plus one byte, hence 1.
  EXPECT_EQ(LeftOutMarker(25165825), "\r\n\r\n[... 1 bytes of the log left out here ...]\r\n\r\n");
  // The kept head and tail must fill the limit exactly, or the marker's count would not match the
  // bytes dropped.
  EXPECT_EQ(kReportTextHead + kReportTextTail, kReportTextLimit);
  EXPECT_EQ(ReportZipName(2026, 3, 7, 9, 5, 1, 1), "Lanthorn report 2026-03-07 090501.zip");
  // The last argument is a running number for names within the same second; 1 adds nothing and 2
  // adds " (2)".
  EXPECT_EQ(ReportZipName(2026, 3, 7, 9, 5, 1, 2), "Lanthorn report 2026-03-07 090501 (2).zip");
}

constexpr uint64_t kMiB = 1048576;

// Takes sizes in MiB, as the cases state them, and stores bytes. The product is 64-bit, since 9000
// MiB does not fit in 32 bits.
AdapterFacts Adapter(const char* name, uint32_t vendor, uint64_t mib, uint64_t budgetMiB = 0,
                     bool software = false) {
  AdapterFacts a;
  a.name = name;
  a.vendorId = vendor;
  a.dedicatedBytes = mib * kMiB;
  a.budgetBytes = budgetMiB * kMiB;
  a.software = software;
  return a;
}

// Sets haveDxgi even for an empty list, because "asked and found nothing" rates as tier 0 while
// "could not ask" rates as tier 1.
PcFacts WithAdapters(std::vector<AdapterFacts> adapters, int processors) {
  PcFacts facts;
  facts.haveDxgi = true;
  facts.adapters = std::move(adapters);
  facts.processors = processors;
  return facts;
}

TEST(PcRating, TiersOverAdapterLists) {
  struct Case {
    const char* what;
    PcFacts facts;
    uint32_t mib;
    bool integrated;
    int tier;
  } cases[] = {
      {"any 511 MiB", WithAdapters({Adapter("A", 0x10DE, 511)}, 8), 511, true, 0},
      {"any 512 MiB", WithAdapters({Adapter("A", 0x10DE, 512)}, 8), 512, false, 1},
      {"Intel 2047 MiB", WithAdapters({Adapter("I", 0x8086, 2047)}, 8), 2047, true, 0},
      {"Intel 2048 MiB", WithAdapters({Adapter("I", 0x8086, 2048)}, 8), 2048, false, 1},
      {"3500 MiB, 2 processors", WithAdapters({Adapter("A", 0x1002, 3500)}, 2), 3500, false, 1},
      {"3500 MiB, 4 processors", WithAdapters({Adapter("A", 0x1002, 3500)}, 4), 3500, false, 2},
      {"3499 MiB, 16 processors", WithAdapters({Adapter("A", 0x1002, 3499)}, 16), 3499, false, 1},
      {"8999 MiB, 8 processors", WithAdapters({Adapter("A", 0x10DE, 8999)}, 8), 8999, false, 2},
      {"9000 MiB, 4 processors", WithAdapters({Adapter("A", 0x10DE, 9000)}, 4), 9000, false, 3},
      {"9000 MiB, 3 processors", WithAdapters({Adapter("A", 0x10DE, 9000)}, 3), 9000, false, 2},
      {"512 MiB, 8 GiB budget", WithAdapters({Adapter("A", 0x8086, 512, 8192)}, 4), 8192, false, 2},
      {"budget below dedicated", WithAdapters({Adapter("A", 0x10DE, 4096, 1024)}, 4), 4096, false, 2},
      {"software adapter skipped", WithAdapters({Adapter("Soft", 0x1414, 9000, 0, true)}, 8), 0, true, 0},
      {"the larger adapter", WithAdapters({Adapter("I", 0x8086, 1024), Adapter("D", 0x10DE, 6144)}, 8), 6144,
       false, 2},
      {"the first of equals", WithAdapters({Adapter("D", 0x10DE, 6144), Adapter("E", 0x8086, 6144)}, 8), 6144,
       false, 2},
      {"an empty list", WithAdapters({}, 8), 0, true, 0},
      {"no DXGI", PcFacts{}, 0, false, 1},
  };
  // The memory is the larger of the dedicated size and the budget, so 512 MiB with a budget of
  // 8192 counts as 8192. Below 512 MiB, or 2048 for Intel (0x8086), the adapter counts as
  // integrated, tier 0. In these cases 3500 MiB reaches tier 2 and 9000 tier 3, each one lower
  // with fewer than four processors.
  for (const Case& c : cases) {
    PcRating r = RatePcFacts(c.facts);
    EXPECT_EQ(r.videoMemoryMiB, c.mib) << c.what;
    EXPECT_EQ(r.integrated, c.integrated) << c.what;
    EXPECT_EQ(r.tier, c.tier) << c.what;
  }
  // Index 14 is "the first of equals"; a case added above it shifts the index. Both adapters there
  // have 6144 MiB, so only the name and vendor show which one won.
  PcRating equals = RatePcFacts(cases[14].facts);
  EXPECT_EQ(equals.adapterName, "D");
  EXPECT_EQ(equals.vendorId, 0x10DEu);
}

TEST(PcRating, ScreenAndNames) {
  PcFacts facts;
  facts.haveScreen = true;
  facts.screenWidth = 1920;
  facts.screenHeight = 1080;
  // 0 and 1 are not usable rates, so both fall back to 60, as does a PC with no screen facts at
  // all.
  for (int hz : {0, 1}) {
    facts.refresh = hz;
    EXPECT_EQ(RatePcFacts(facts).refresh, 60) << hz;
  }
  facts.refresh = 144;
  PcRating r = RatePcFacts(facts);
  EXPECT_EQ(r.refresh, 144);
  EXPECT_EQ(r.screenWidth, 1920);
  EXPECT_EQ(r.screenHeight, 1080);
  EXPECT_EQ(RatePcFacts(PcFacts{}).refresh, 60);
  // Tiers outside the range get the nearest name: -2 the lowest and 7 the highest.
  EXPECT_STREQ(PcTierName(-2), "light (built-in graphics or a handheld)");
  EXPECT_STREQ(PcTierName(1), "mid-range");
  EXPECT_STREQ(PcTierName(2), "strong");
  EXPECT_STREQ(PcTierName(7), "very strong");
}

}  // namespace
