#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "model/chosen_parameters.h"
#include "model/random_source.h"
#include "model/run.h"
#include "recording_host.h"

namespace tesmara {
namespace {

using testing::RecordingHost;

constexpr double Scale = 0x1p-32;
// More than three full twists: the first, and later ones that start from twisted words.
constexpr int DrawsChecked = 3 * 624 + 100;

// Seeds at the edges of the range, std::mt19937's default, and a spread of others.
std::vector<std::uint32_t> SeedsToCheck() {
  std::vector<std::uint32_t> seeds{0U, 1U, 2U, 5489U, 0x7fffffffU, 0x80000000U, 0xffffffffU};
  std::uint32_t s = 12345U;
  for (int i = 0; i < 150; ++i) seeds.push_back(s = s * 2654435761U + 0x9e3779b9U);
  return seeds;
}

// Every draw from here on must be the reference's next output times 2^-32.
void ExpectSameDraws(MersenneSource& source, std::mt19937& reference, std::uint32_t seed,
                     int draws = DrawsChecked) {
  for (int i = 0; i < draws; ++i) {
    const double expected = static_cast<double>(reference()) * Scale;
    ASSERT_EQ(source.NextReal(), expected) << "seed " << seed << ", draw " << i;
  }
}

TEST(MersenneSource, GivesStdMt19937sOutputsOverSeveralTwistsForManySeeds) {
  MersenneSource source;
  for (const std::uint32_t seed : SeedsToCheck()) {
    source.Seed(seed);
    std::mt19937 reference(seed);
    ExpectSameDraws(source, reference, seed);
    ASSERT_EQ(source.Draws(), static_cast<std::uint64_t>(DrawsChecked));
  }
  MersenneSource unseeded;
  std::mt19937 defaultEngine;
  ExpectSameDraws(unseeded, defaultEngine, 5489U);
}

TEST(MersenneSource, ReseedingMidSequenceStartsAfresh) {
  // Stop at a word boundary and just past it, then start again from the seed.
  for (const int taken : {623, 624, 625, 1000}) {
    MersenneSource source(99U);
    for (int i = 0; i < taken; ++i) source.NextReal();
    ASSERT_EQ(source.Draws(), static_cast<std::uint64_t>(taken));
    source.Seed(99U);
    EXPECT_EQ(source.Draws(), 0U);
    std::mt19937 reference(99U);
    ExpectSameDraws(source, reference, 99U, 1300);
  }
}

// Draws taken a batch at a time are the next draws in order, across refills and
// twists, and the count of draws taken goes on from them.
TEST(MersenneSource, DrawsTakenTogetherAreTheNextDrawsInOrder) {
  MersenneSource source(7U);
  std::mt19937 reference(7U);
  std::uint64_t taken = 0;
  for (const int count : {1, 20, 127, 128, 129, 0, 300, 624, 1000, 5}) {
    std::vector<double> draws;
    source.ForDraws(count, [&](int j, double draw) {
      ASSERT_EQ(j, static_cast<int>(draws.size()) + 1);
      draws.push_back(draw);
    });
    ASSERT_EQ(draws.size(), static_cast<std::size_t>(count));
    for (const double draw : draws) ASSERT_EQ(draw, static_cast<double>(reference()) * Scale);
    taken += static_cast<std::uint64_t>(count) + 1;
    ASSERT_EQ(source.NextReal(), static_cast<double>(reference()) * Scale) << "after " << count;
    ASSERT_EQ(source.Draws(), taken);
  }
}

TEST(MersenneSource, IntegerDrawIsTheRealDrawTimesNRoundedDown) {
  MersenneSource source(12345U);
  std::mt19937 reference(12345U);
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(source.NextInt(20), static_cast<std::int32_t>(reference() * Scale * 20.0));
  }
}

TEST(MersenneSource, PreparedSeedsStartWhereTheirOwnSeedingWould) {
  const std::vector<std::uint32_t> seeds = SeedsToCheck();
  // Whole groups, short groups, and a group with a seed twice.
  const std::vector<std::vector<std::uint32_t>> groups{
      {seeds[0], seeds[1], seeds[2], seeds[3]},
      {seeds[4], seeds[5], seeds[6], seeds[7], seeds[8]},  // the fifth is not prepared
      {seeds[9]},
      {seeds[10], seeds[11], seeds[12]},
      {seeds[13], seeds[13], seeds[14]},
  };
  MersenneSource source;
  for (const auto& group : groups) {
    source.PrepareSeeds(group);
    // Each seed of the group, in any order and more than once, as the conditions of a
    // batch reuse a run's seed; and a seed from outside the group in between.
    for (int pass = 0; pass < 2; ++pass) {
      for (const std::uint32_t seed : std::vector(group.rbegin(), group.rend())) {
        source.Seed(seed);
        std::mt19937 reference(seed);
        ExpectSameDraws(source, reference, seed, 1300);
      }
      source.Seed(424242U);
      std::mt19937 outsider(424242U);
      ExpectSameDraws(source, outsider, 424242U, 700);
    }
  }
}

// The next group is prepared while a prepared seed's draws are under way: those draws go on
// as they were, before and after the seed's own first twist; then every seed, of the new
// group, of both, or of the old one only, starts where its own seeding would.
TEST(MersenneSource, PreparingTheNextGroupKeepsTheDrawsUnderWay) {
  const std::vector<std::uint32_t> seeds = SeedsToCheck();
  const std::vector<std::uint32_t> first{seeds[20], seeds[21], seeds[22], seeds[23]};
  const std::vector<std::uint32_t> second{seeds[24], seeds[21], seeds[25]};
  for (const int taken : {1, 300, 623, 624, 700}) {
    MersenneSource source;
    source.PrepareSeeds(first);
    source.Seed(seeds[22]);
    std::mt19937 reference(seeds[22]);
    ExpectSameDraws(source, reference, seeds[22], taken);
    source.PrepareSeeds(second);
    ExpectSameDraws(source, reference, seeds[22], 1300);
    for (const std::uint32_t seed : {seeds[21], seeds[24], seeds[25], seeds[22], seeds[23]}) {
      source.Seed(seed);
      std::mt19937 again(seed);
      ExpectSameDraws(source, again, seed, 700);
    }
  }
}

// The same generator written plainly with std::mt19937, to run the model against.
class StdMersenneSource final : public RandomSource {
 protected:
  void Reseed(std::uint32_t seed) override { Engine.seed(seed); }
  std::size_t Generate(std::span<double> out) override {
    out[0] = static_cast<double>(Engine()) * Scale;
    return 1;
  }

 private:
  std::mt19937 Engine;
};

TEST(MersenneSource, RunsAreDrawForDrawThoseOfStdMt19937) {
  for (std::uint32_t seed = 0; seed < 240; ++seed) {
    const Choices chosen{static_cast<int>(seed % 3), static_cast<int>(seed / 3 % 4)};
    RecordingHost host;
    RecordingHost referenceHost;
    MersenneSource source;
    StdMersenneSource referenceSource;
    ModelRun run(host, source, NoPause);
    ModelRun reference(referenceHost, referenceSource, NoPause);
    run.UseParameters(ChosenParameters(chosen));
    reference.UseParameters(ChosenParameters(chosen));
    run.UseSeed(seed);
    reference.UseSeed(seed);
    run.RunSimulation();
    reference.RunSimulation();

    ASSERT_EQ(host.Steps.size(), referenceHost.Steps.size());
    for (std::size_t i = 0; i < host.Steps.size(); ++i) {
      ASSERT_EQ(host.Steps[i].Draws, referenceHost.Steps[i].Draws) << "seed " << seed;
    }
    const TRunState& s = run.State();
    const TRunState& r = reference.State();
    ASSERT_EQ(s.MemCount, r.MemCount) << "seed " << seed;
    for (int k = 1; k <= s.MemCount; ++k) ASSERT_EQ(s.Memory[k], r.Memory[k]) << "seed " << seed;
    ASSERT_EQ(s.NoData, r.NoData) << "seed " << seed;
    ASSERT_EQ(s.StatM, r.StatM) << "seed " << seed;
    ASSERT_EQ(s.StatPd, r.StatPd) << "seed " << seed;
    ASSERT_EQ(s.StatVar, r.StatVar) << "seed " << seed;
  }
}

}  // namespace
}  // namespace tesmara
