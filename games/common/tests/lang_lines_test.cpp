// The translation files' line reader, the join of a batch of subtitles, and the environment's
// cheat list.
#include "common/lang_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/cheat_list.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Runs text through the translation line reader, the joining of subtitle texts and the cheat list,
// comparing each result with tables or fixed names. Read gathers what ReadLines hands to its
// callback into a vector of pairs, so order and repeated keys show up in the comparison. The cases
// share no state and can run in any order.
Entries Read(const std::string& text) {
  Entries out;
  games::lang::ReadLines(text, [&](const std::string& key, std::string value) { out.emplace_back(key, value); });
  return out;
}

TEST(LangLines, EachLineWithAKeyAndATabIsAnEntry) {
  struct Case {
    const char* what;
    std::string text;
    Entries entries;
  };
  // The byte-order mark stands in a literal of its own where an a or c follows: both are hex
  // digits, and the \xBF escape would swallow them.
  const Case cases[] = {
      {"two lines", "a\tb\nc\td", {{"a", "b"}, {"c", "d"}}},
      {"CR LF and no line feed at the end", "a\tb\r\nc\td", {{"a", "b"}, {"c", "d"}}},
      {"a byte-order mark on the first line",
       "\xEF\xBB\xBF"
       "a\tb",
       {{"a", "b"}}},
      {"a byte-order mark on a later line",
       "a\tb\n\xEF\xBB\xBF"
       "c\td",
       {{"a", "b"}, {"c", "d"}}},
      {"a comment after a byte-order mark", "\xEF\xBB\xBF# x\ty\n", {}},
      {"empty lines, no tab, the tab first", "\n\r\nno tab\n\tvalue\n", {}},
      {"backslash n in a value", "a\tone\\ntwo\\", {{"a", "one\ntwo\\"}}},
      {"a second tab stays in the value", "a\tb\tc", {{"a", "b\tc"}}},
      {"a key alone before its tab", "a\t", {{"a", ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.entries) << c.what;
}

TEST(LangLines, ABatchIsJoinedInOrderWithEachTextOnce) {
  struct Case {
    std::vector<std::string> texts;
    const char* line;
  };
  // Empty texts must add no separator either, so an empty text before "Two" gives "Two" alone. The
  // repeated "One" is dropped though "Two" stands between.
  const Case cases[] = {
      {{}, ""},
      {{"", ""}, ""},
      {{"One"}, "One"},
      {{"One", "Two", "One", "", "Three"}, "One  \xC2\xB7  Two  \xC2\xB7  Three"},
      {{"", "Two"}, "Two"},
  };
  for (const Case& c : cases) EXPECT_EQ(games::lang::JoinBatch(c.texts), c.line);
}

// Of takes the list itself, while the constructor takes the name of an environment variable. The
// last check needs that variable to be unset. Part of an item, another case and the empty name
// must all fail to match.
TEST(CheatList, NamesAreWholeItemsInTheirCase) {
  const games::CheatList list = games::CheatList::Of("Invulnerable,PerfectMode");
  EXPECT_TRUE(list.Has("Invulnerable"));
  EXPECT_TRUE(list.Has("PerfectMode"));
  for (const char* name : {"invulnerable", "Perfect", "Mode", ""}) EXPECT_FALSE(list.Has(name)) << name;
  EXPECT_FALSE(games::CheatList::Of("InvulnerableX").Has("Invulnerable"));
  EXPECT_FALSE(games::CheatList("LANTHORN_TEST_NO_SUCH_VARIABLE").Has("Invulnerable"));
}

}  // namespace
