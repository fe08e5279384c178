// What the presence client puts on Discord's pipe: JSON strings that stay valid whatever the
// text holds and however short the buffer, frames within 1024 bytes, and the two payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "discord.h"
#include "gameplay.h"
#include "settings.h"

namespace {

// A JSON string token, checked as a parser would: quotes, escapes, no raw control characters,
// UTF-8 sequences whole.
bool ValidJsonString(const std::string& s) {
  // The size test comes first because a lone quote is both front and back and would otherwise
  // pass.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c < 0x20) return false;
    if (c == '\\') {
      // The escaped character must stand before the closing quote, so a text ending in a
      // backslash, which would escape that quote, fails.
      if (i + 2 >= s.size()) return false;
      char e = s[++i];
      if (e == 'u') {
        // Here i is at the 'u'. The bound keeps i + 4 inside the string; if that is the closing
        // quote, the hex check below refuses it.
        if (i + 4 >= s.size()) return false;
        for (int k = 1; k <= 4; ++k)
          if (!std::isxdigit(static_cast<unsigned char>(s[i + k]))) return false;
        i += 4;
      } else if (!std::strchr("\"\\/bfnrt", e)) {
        return false;
      }
    } else if (c >= 0x80) {
      // Sequence length from the lead byte. A stray continuation byte (0x80 to 0xBF) and the
      // overlong leads 0xC0 and 0xC1 give 0 and fail.
      size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      // The whole sequence has to end before the closing quote, so a character cut by the buffer's
      // end is caught here.
      if (!n || i + n >= s.size()) return false;
      for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
      // The loop's own ++i takes the last byte of the sequence.
      i += n - 1;
    }
  }
  return true;
}

std::string Quote(const std::string& text, size_t size) {
  // Filled with a non-zero byte, so that a terminator DiscordQuote didn't write can't be mistaken
  // for one.
  std::string out(size, '\x7F');
  // n counts both quotes but not the terminator. The text goes in as a C string and so ends at its
  // first zero byte, which is why the byte loop below starts at 1.
  size_t n = DiscordQuote(out.data(), size, text.c_str());
  EXPECT_LT(n, size);
  EXPECT_EQ(out[n], '\0');
  EXPECT_EQ(std::strlen(out.c_str()), n);
  return out.substr(0, n);
}

}  // namespace

// The size includes both quotes and the terminator. "ab\x01" needs 1 + 2 + 6 + 1 + 1 = 11, so at
// 10 the escape is dropped whole. 200 backslashes in 48 bytes give 22 pairs: 44 + 2 + 1 = 47, and
// another pair would need 49.
TEST(Presence, QuotedTextIsAlwaysValidJson) {
  struct Case {
    std::string text;
    size_t size;
    std::string quoted;
  } cases[] = {
      {"Hadric's Hold", 96, "\"Hadric's Hold\""},
      {"The \"Iron\" Gate", 96, "\"The \\\"Iron\\\" Gate\""},
      {"back\\slash", 96, "\"back\\\\slash\""},
      {"tab\there\nline\x01\x1F\x7F", 96, "\"tab\\u0009here\\u000aline\\u0001\\u001f\\u007f\""},
      {"caf\xC3\xA9", 96, "\"caf\xC3\xA9\""},
      {"bad \xE9 byte", 96, "\"bad \\ufffd byte\""},
      {"", 48, "\"\""},
      // Cut only between whole pieces: never half an escape or half a character.
      {"abc\"def", 7, "\"abc\""},
      {"abc\"def", 8, "\"abc\\\"\""},
      {"ab\x01", 8, "\"ab\""},
      {"ab\x01", 10, "\"ab\""},
      {"ab\x01", 11, "\"ab\\u0001\""},
      {"a\xE2\x82\xAC", 5, "\"a\""},
      {"a\xE2\x82\xAC", 7, "\"a\xE2\x82\xAC\""},
      {std::string(200, '\\'), 48, "\"" + std::string(44, '\\') + "\""},
  };
  for (const Case& c : cases) {
    std::string q = Quote(c.text, c.size);
    EXPECT_EQ(q, c.quoted) << c.text;
    EXPECT_TRUE(ValidJsonString(q)) << q;
  }
  // Every byte value, alone and in long runs, at every buffer size.
  for (int b = 1; b < 256; ++b) {
    // 3 is the room for two quotes and a terminator. Pieces of 1, 2 and 6 characters first fit at
    // 4, 5 and 9, so these sizes cross each of those edges.
    for (size_t size : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 48u}) {
      std::string q = Quote(std::string(30, static_cast<char>(b)), size);
      EXPECT_TRUE(ValidJsonString(q)) << b << " in " << size << ": " << q;
    }
  }
}

TEST(Presence, FramesAndPayloads) {
  uint8_t frame[kDiscordFrameMax];
  size_t length = 0;
  ASSERT_TRUE(DiscordFrame(1, "{}", frame, &length));
  // The header is two little-endian 32-bit numbers, the opcode (1) and the text's length (2). The
  // text follows without a terminator, 10 bytes in all.
  const uint8_t head[10] = {1, 0, 0, 0, 2, 0, 0, 0, '{', '}'};
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(std::memcmp(frame, head, 10), 0);
  // 1016 characters and the 8-byte header fill the 1024 bytes exactly; one more has to be refused,
  // not cut.
  std::string most(1016, 'x'), more(1017, 'x');
  EXPECT_TRUE(DiscordFrame(0, most.c_str(), frame, &length));
  EXPECT_EQ(length, 1024u);
  EXPECT_FALSE(DiscordFrame(0, more.c_str(), frame, &length));

  char payload[kDiscordFrameMax], shown[160];
  ASSERT_GT(DiscordHandshake(payload, sizeof payload, "123"), 0u);
  EXPECT_STREQ(payload, "{\"v\":1,\"client_id\":\"123\"}");
  // An empty level name gives "In the menus" and leaves out the state, although a character name
  // is passed.
  ASSERT_GT(DiscordActivity(payload, sizeof payload, 42, "", "Vaskel", 1700000000, 1, shown, sizeof shown), 0u);
  EXPECT_STREQ(payload, "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":42,\"activity\":{\"details\":\"In the menus\","
                        "\"timestamps\":{\"start\":1700000000}}},\"nonce\":\"1\"}");
  EXPECT_STREQ(shown, "\"In the menus\"");
  // With a level, the name goes into the state. The payload escapes the level's quotes, while the
  // text in shown keeps them as they are.
  ASSERT_GT(DiscordActivity(payload, sizeof payload, 42, "A \"secret\" level", "Vaskel", 5, 7, shown, sizeof shown), 0u);
  EXPECT_STREQ(payload, "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":42,\"activity\":{\"details\":\"A \\\"secret\\\" level\","
                        "\"state\":\"As Vaskel\",\"timestamps\":{\"start\":5}}},\"nonce\":\"7\"}");
  EXPECT_STREQ(shown, "\"A \"secret\" level\" / As Vaskel");
}

TEST(Gameplay, ScaleAndRewards) {
  // A fraction never scales a hit down to nothing here: 4 at 10% is 0.4 and gives 1. The last row
  // would overflow 32 bits and stays at the largest int.
  struct Scale {
    int damage, percent, scaled;
  } scales[] = {{1, 50, 1}, {3, 50, 2}, {4, 10, 1}, {100, 10, 10}, {5, 110, 6}, {100, 500, 500}, {1, 10, 1},
                {2147483647, 500, 2147483647}};
  for (const Scale& s : scales) EXPECT_EQ(GameplayScale(s.damage, s.percent), s.scaled) << s.damage << " " << s.percent;

  // The first number scales enemyDamage, the second damageTaken. "300,25" on 200 and 200 gives 200
  // x 25% = 50 taken and 200 x 300% = 600, held to 500, for the enemy. The numbers have limits
  // too: "1000,1" acts as 300 and 25. Text that isn't two numbers changes nothing.
  struct Reward {
    const char* text;
    int taken, enemy;  // the settings before
    int takenAfter, enemyAfter;
  } rewards[] = {
      {"300,25", 200, 200, 50, 500},   {"100,100", 70, 80, 70, 80},   {"1000,1", 100, 100, 25, 300},
      {"50,200", 10, 10, 20, 10},      {"300", 100, 100, 100, 100},   {"a,b", 100, 100, 100, 100},
      {"100,100x", 60, 60, 60, 60},    {nullptr, 100, 100, 100, 100},
  };
  for (const Reward& r : rewards) {
    Settings s;
    s.damageTaken = r.taken;
    s.enemyDamage = r.enemy;
    GameplayApplyVirtues(r.text, &s);
    // A null text is replaced in the message, since it can't be streamed as a C string.
    EXPECT_EQ(s.damageTaken, r.takenAfter) << (r.text ? r.text : "(none)");
    EXPECT_EQ(s.enemyDamage, r.enemyAfter) << (r.text ? r.text : "(none)");
  }
}
