#include "text/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Text, Utf16ToUtf8JoinsPairsAndReplacesLoneSurrogates) {
  const uint16_t pair[] = {0xD83D, 0xDE00, 'a'};
  EXPECT_EQ(text::Utf8(pair, 3), "\xF0\x9F\x98\x80" "a");
  const uint16_t lone[] = {0xDC00, 'b', 0xD800};
  EXPECT_EQ(text::Utf8(lone, 3), "\xEF\xBF\xBD" "b" "\xEF\xBF\xBD");
  const char16_t mixed[] = u"Zo\u00EB \u20AC";
  EXPECT_EQ(text::Utf8(std::u16string_view(mixed)), "Zo\xC3\xAB \xE2\x82\xAC");
  // Code points held whole (a 32-bit wchar_t).
  const uint32_t whole[] = {0x1F600, 0x110000};
  EXPECT_EQ(text::Utf8(whole, 2), "\xF0\x9F\x98\x80" "\xEF\xBF\xBD");
}

TEST(Text, Utf8ToWideRoundTripsAndReplacesWhatIsNoUtf8) {
  std::string all = "a\xC3\xAB\xE2\x82\xAC\xF0\x9F\x98\x80";
  EXPECT_EQ(text::Utf8(text::Wide(all)), all);
  EXPECT_EQ(text::Wide("").size(), 0u);
  struct Case {
    const char* bytes;
    const char* utf8_after;  // the wide result written back as UTF-8
  } cases[] = {
      {"\x80z", "\xEF\xBF\xBDz"},                          // a stray continuation byte
      {"\xC3", "\xEF\xBF\xBD"},                            // cut short at the end
      {"\xE2\x82z", "\xEF\xBF\xBD\xEF\xBF\xBDz"},          // cut short before another character
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},            // an overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xFF", "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::Utf8(text::Wide(c.bytes)), c.utf8_after) << c.bytes;
}

TEST(Text, GuestNamesAreOneBytePerCharacter) {
  std::string guest = "Save \xE9t\xE9";  // the console's bytes
  std::wstring host = text::HostName(guest);
  EXPECT_EQ(host, L"Save \u00E9t\u00E9");
  EXPECT_EQ(text::GuestName(host), guest);
  EXPECT_EQ(text::GuestName(L"a\u20ACb"), "a?b");
}

TEST(Text, AsciiCase) {
  EXPECT_EQ(text::Lower(std::string("\\Device\\CdRom0 \xC9")), "\\device\\cdrom0 \xC9");
  EXPECT_EQ(text::Lower(u'Q'), u'q');
  EXPECT_EQ(text::Upper('q'), 'Q');
  EXPECT_TRUE(text::SameLetters("Default.XBE", "default.xbe"));
  EXPECT_FALSE(text::SameLetters("default.xbe", "default.xb"));
  EXPECT_FALSE(text::SameLetters("\xC9", "\xE9"));  // only A..Z fold
}

}  // namespace
