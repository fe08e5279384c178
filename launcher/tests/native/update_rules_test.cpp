// The self-update's rules on texts: which release is newer, the tag of the release page's answer,
// the digest of a digest file or a release page, the zip's top folder, the entry names that may
// be written and the user's own files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/update_rules.h"

TEST(UpdateRules, NewerVersion) {
  const struct {
    const char *latest, *running, *newer;
  } cases[] = {
      {"v1.9.0", "1.8.2", "1.9.0"},   {"1.8.2", "1.8.2", ""},       {"1.8", "1.8.2", ""},
      {"1.8.2", "1.8", "1.8.2"},      {"2", "1.8.2", "2"},          {"1.8.2.0.1", "1.8.2.0", ""},
      {"V1.10", "v1.9.9", "1.10"},    {"1.8.1", "1.8.2", ""},       {"beta", "1.8.2", ""},
      {"v", "1.8.2", ""},             {"1.9.0", "dev", ""},         {"", "1.8.2", ""},
      {"1.8.2.1", "1.8.2", "1.8.2.1"}, {"1.8.3-rc1", "1.8.2", "1.8.3-rc1"}, {"0.2.0", "0.1.0", "0.2.0"},
      {"99999999999999999999", "1", "99999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(NewerVersion(c.latest, c.running), c.newer) << c.latest << " vs " << c.running;
}

TEST(UpdateRules, TagFromLocation) {
  const std::string forty(40, '7');
  const struct {
    std::string location, tag;
  } cases[] = {
      {"https://github.com/o/r/releases/tag/v1.9.0", "v1.9.0"},
      {"https://github.com/o/r/releases/tag/v1.9.0/assets?x=1", "v1.9.0"},
      {"/o/r/releases/tag/v2?tab=readme", "v2"},
      {"https://github.com/o/r/releases/tag/" + forty, forty.substr(0, 32)},
      {"https://github.com/o/r/releases/tag/v1.\x80\xff", "v1.??"},
      {"https://github.com/o/r/releases", ""},
      {"", ""},
      {"https://github.com/o/r/releases/tag/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TagFromLocation(c.location), c.tag) << c.location;
}

TEST(UpdateRules, Digests) {
  const std::string hex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789abcdef";
  const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const struct {
    std::string file, digest;
  } files[] = {
      {hex, lower},
      {hex + "  Lanthorn-1.9.0.zip\n", lower},
      {hex.substr(0, 63) + "\n", ""},
      {hex + "a\n", ""},
      {"g" + hex.substr(1), ""},
      {"", ""},
  };
  for (const auto& c : files) EXPECT_EQ(DigestFromFile(c.file), c.digest) << c.file;
  const std::string pad(392, '.');
  const struct {
    std::string page, digest;
  } pages[] = {
      {"<p>SHA-256: <code>" + hex + "</code></p>", lower},
      {"<p>SHA-256:</p>" + std::string(300, ' ') + hex + "\n", lower},
      {"<p>SHA-256:" + pad + hex + "</p>", ""},                    // starts 400 characters after it
      {"<p>SHA-256:" + pad.substr(1) + hex + "</p>", lower},       // starts 399 characters after it
      {"SHA-256: a" + hex + "</p>", ""},                           // part of a longer run
      {"SHA-256: " + hex + "0 and then " + lower, lower},          // the long run passed over, the next whole one taken
      {"SHA-256: " + hex + "x", ""},                               // not a word of its own
      {"SHA-256: x" + hex + " SHA-256 " + lower, lower},           // the next occurrence
      {"sha-256: " + hex, ""},
      {"SHA-2567 " + hex, ""},                                     // the marker inside another word
      {"XSHA-256 " + hex, ""},
      {"SHA-256sum " + hex + " SHA-256: " + lower, lower},
      {hex, ""},
  };
  for (const auto& c : pages) EXPECT_EQ(DigestFromPage(c.page), c.digest) << c.page;
}

TEST(UpdateRules, TopFolderAndNames) {
  EXPECT_EQ(SharedTopFolder({"Lanthorn-1.9.0/Lanthorn.exe", "Lanthorn-1.9.0/lang/de.txt"}), "Lanthorn-1.9.0/");
  EXPECT_EQ(SharedTopFolder({"Lanthorn.exe", "Lanthorn-1.9.0/lang/de.txt"}), "");
  EXPECT_EQ(SharedTopFolder({"a/x", "b/x"}), "");
  EXPECT_EQ(SharedTopFolder({"a/x", "x"}), "");
  EXPECT_EQ(SharedTopFolder({}), "");
  for (const char* bad : {"", "../x", "/x", "\\x", "C:x", "a/../b", "a/b:c"}) EXPECT_FALSE(UpdateEntryNameSafe(bad)) << bad;
  for (const char* good : {"x", "a/b.dll", "lang\\de.txt", ".x"}) EXPECT_TRUE(UpdateEntryNameSafe(good)) << good;
}

TEST(UpdateRules, UsersOwnFiles) {
  for (const char* mine : {"Lanthorn.ini", "lanthorn.INI", "QuennetFix\\launcher.ini", "Quennet-PC\\pcfix\\QuennetFix\\launcher.ini",
                           "lang\\fr.txt", "lang/de.txt", "covers\\a.png", "covers\\x\\y", "Logs\\launcher.log",
                           "Reports\\r.zip", "Screenshots\\s.png", "OlvornPort\\saves\\slot1", "p\\saves\\a\\b"})
    EXPECT_TRUE(IsUsersOwnFile(mine)) << mine;
  for (const char* shipped : {"Lanthorn.exe", "SDL3.dll", "lang\\readme.md", "lang\\sub\\x.txt", "licences\\a.txt",
                              "OlvornPort\\OlvornPort.exe", "saves\\x", "XQuennetFix\\launcher.ini"})
    EXPECT_FALSE(IsUsersOwnFile(shipped)) << shipped;
}
