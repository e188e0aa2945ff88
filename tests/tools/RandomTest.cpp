#include "tools/Random.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace quelda::tools {
namespace {

// Restores the shared seed so tests do not disturb each other's sequences.
class RandomTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = RandomSeed(); }
  void TearDown() override { SetRandomSeed(saved_); }
  std::uint32_t saved_ = 0;
};

TEST_F(RandomTest, SequenceFromSeedZero) {
  SetRandomSeed(0);
  const std::uint32_t expected[] = {0, 8, 220, 51, 69, 171};
  for (std::uint32_t e : expected) EXPECT_EQ(Random(256), e);
}

TEST_F(RandomTest, ResultIsHighHalfOfRangeTimesSeed) {
  SetRandomSeed(0x12345678u);
  EXPECT_EQ(Random(1000), 794u);
  EXPECT_EQ(RandomSeed(), 3411775577u);
  EXPECT_EQ(Random(1000), 476u);
  EXPECT_EQ(RandomSeed(), 2046801342u);
  // Range 1 always gives 0, the largest range gives the seed itself.
  EXPECT_EQ(Random(1), 0u);
  const std::uint32_t before = RandomSeed();
  EXPECT_EQ(Random(0xFFFFFFFFu), ScaleRandom(NextRandomSeed(before), 0xFFFFFFFFu));
  EXPECT_EQ(NextRandomSeed(0xFFFFFFFFu), 0xFFFFFFFFu * 134775813u + 1u);
}

// The seed is 0 when the process starts; checked in a fresh process.
TEST_F(RandomTest, SeedIsZeroAtStart) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(RandomSeed() == 0 ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(RandomTest, RandomizeReseedsFromTheClock) {
  SetRandomSeed(0);
  Randomize();
  const std::uint32_t first = RandomSeed();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Randomize();
  EXPECT_NE(RandomSeed(), first);
}

}  // namespace
}  // namespace quelda::tools
