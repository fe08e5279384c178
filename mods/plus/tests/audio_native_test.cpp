// The audio diagnostics' rules: the budget, repeated commands, voice states, group lines.
#include <gtest/gtest.h>

#include "audio_rules.h"

// Feeds made-up commands, addresses and voice readings to the audio log's rules and checks what
// they let through. The budget and the last command carry state from one call to the next, so the
// order of the checks within a test matters.
TEST(Audio, BudgetOfALevel) {
  AudioBudget b;
  bool limit = false;
  for (int i = 1; i < kAudioLines; ++i) {
    ASSERT_TRUE(b.Take(&limit));
    ASSERT_FALSE(limit);
  }
  EXPECT_TRUE(b.Take(&limit));  // the 3000th, then the limit line
  EXPECT_TRUE(limit);
  EXPECT_FALSE(b.Take(&limit));
  EXPECT_FALSE(limit);
  // True after a level that ran out of lines; the second call, after a single line, gives false.
  EXPECT_TRUE(b.NewLevel());
  EXPECT_TRUE(b.Take(&limit));
  EXPECT_FALSE(b.NewLevel());
}

TEST(Audio, CommandsRepeatedByTheLevelScript) {
  AudioCommand last;
  AudioCommand one{1, 3, 0, 1.0f, 2.0f, 0.5f};
  EXPECT_TRUE(AudioCommandLogged(&last, one, true));
  EXPECT_FALSE(AudioCommandLogged(&last, one, true));  // the same command 1 again
  AudioCommand louder = one;
  louder.c = 0.9f;
  EXPECT_TRUE(AudioCommandLogged(&last, louder, true));
  EXPECT_FALSE(AudioCommandLogged(&last, AudioCommand{9, 3, 0, 1.0f, 2.0f, 0.5f}, false));  // 9 not from the script
  AudioCommand other{4, 1, 2, 0, 0, 0};
  EXPECT_TRUE(AudioCommandLogged(&last, other, false));
  EXPECT_FALSE(AudioCommandLogged(&last, other, false));
  EXPECT_TRUE(AudioFromLevelScript(0x45DB30));
  EXPECT_TRUE(AudioFromLevelScript(0x45DFFF));
  EXPECT_FALSE(AudioFromLevelScript(0x45E000));
}

TEST(Audio, VoicesGroupsAndStreams) {
  EXPECT_STREQ(AudioVoiceState(false, 1, 0, 0, true), "no buffer");
  EXPECT_STREQ(AudioVoiceState(true, 0, 5, 5, true), "stopped");
  // -1 has each bit set, so a bit test alone would call this voice playing.
  EXPECT_STREQ(AudioVoiceState(true, -1, 5, 5, true), "stopped");  // a failing GetStatus
  EXPECT_STREQ(AudioVoiceState(true, 1, 5, 5, true), "PLAYING BUT STILL");
  EXPECT_STREQ(AudioVoiceState(true, 5, 6, 5, true), "playing");
  // With the last flag false, equal positions don't make a voice still.
  EXPECT_STREQ(AudioVoiceState(true, 1, 5, 5, false), "playing");
  float values[16] = {}, targets[16] = {};
  values[1] = 0.5f;
  targets[1] = 1.0f;
  std::string text = AudioGroupsText(values, targets);
  // Group 1 has an arrow because its 0.50 differs from its target; group 0 equals its target and
  // has none.
  EXPECT_EQ(text.substr(0, 22), " 0:0.00 1:0.50-> 2:0.0");
  EXPECT_EQ(AudioStreamsHash(nullptr, 0), 0x811C9DC5u);
  uint32_t streams[2] = {0x1000, 0x2000};
  EXPECT_NE(AudioStreamsHash(streams, 2), AudioStreamsHash(streams, 1));
}
