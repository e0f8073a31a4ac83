#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "model/chosen_parameters.h"
#include "model/random_source.h"
#include "model/run.h"
#include "model/twister.h"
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

// Every check of a source runs on each path the machine has, the widest (the default) and
// every narrower one forced.
template <typename Check>
void OnEveryPath(Check check) {
  for (const TwisterPath path : TwisterPaths()) {
    SCOPED_TRACE(TwisterPathName(path));
    check(path);
  }
}

TEST(MersenneSource, GivesStdMt19937sOutputsOverSeveralTwistsForManySeeds) {
  OnEveryPath([](TwisterPath path) {
    MersenneSource source;
    source.UsePath(path);
    ASSERT_EQ(source.Path(), path);
    for (const std::uint32_t seed : SeedsToCheck()) {
      source.Seed(seed);
      std::mt19937 reference(seed);
      ExpectSameDraws(source, reference, seed);
      ASSERT_EQ(source.Draws(), static_cast<std::uint64_t>(DrawsChecked));
    }
  });
  MersenneSource unseeded;
  std::mt19937 defaultEngine;
  ExpectSameDraws(unseeded, defaultEngine, 5489U);
}

// A build that lost its SIMD paths would still give the right draws, slowly: the paths that
// the build's machine always has are there, and AVX2 where the processor has it.
TEST(MersenneSource, OffersTheLanesOfItsMachine) {
  const std::vector<TwisterPath> paths = TwisterPaths();
  ASSERT_FALSE(paths.empty());
  EXPECT_EQ(paths.front(), TwisterPath::Scalar);
  EXPECT_EQ(WidestTwisterPath(), paths.back());
  EXPECT_EQ(MersenneSource().Path(), paths.back());
  const auto has = [&](TwisterPath path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
  };
#if defined(__x86_64__)
  EXPECT_TRUE(has(TwisterPath::Sse2));
  EXPECT_EQ(has(TwisterPath::Avx2), __builtin_cpu_supports("avx2") != 0);
#elif defined(__aarch64__)
  EXPECT_TRUE(has(TwisterPath::Neon));
#endif
  static_cast<void>(has);
}

// Each path's kernels against the plain ones: the seeding of a whole group, the twist done
// in pieces that start and end anywhere (across N - M and at the last word), from seeded
// words and from twisted ones, and the tempered reals of any count.
TEST(TwisterKernels, EveryPathWorksOutThePlainWords) {
  using twister::GroupSize;
  using twister::N;
  const twister::Kernels& plain = twister::KernelsOf(TwisterPath::Scalar);
  std::mt19937 pick(77U);
  OnEveryPath([&](TwisterPath path) {
    const twister::Kernels& kernels = twister::KernelsOf(path);
    ASSERT_EQ(kernels.Path, path);
    for (int round = 0; round < 20; ++round) {
      std::array<std::uint32_t, GroupSize> seeds{};
      for (std::uint32_t& seed : seeds) seed = round == 0 ? 0xffffffffU - seed : pick();
      std::vector<MersenneSource::Words> expected(GroupSize);
      std::vector<MersenneSource::Words> got(GroupSize);
      std::array<std::uint32_t*, GroupSize> expectedStates{};
      std::array<std::uint32_t*, GroupSize> gotStates{};
      for (std::size_t k = 0; k < GroupSize; ++k) {
        expectedStates[k] = expected[k].data();
        gotStates[k] = got[k].data();
      }
      plain.Seed(seeds.data(), expectedStates.data());
      kernels.Seed(seeds.data(), gotStates.data());
      ASSERT_EQ(got, expected) << "seeding, round " << round;

      // Two twists of one state, each in pieces of 1 to 70 words.
      MersenneSource::Words& words = got[static_cast<std::size_t>(round) % GroupSize];
      MersenneSource::Words& reference = expected[static_cast<std::size_t>(round) % GroupSize];
      for (int twist = 0; twist < 2; ++twist) {
        plain.Twist(reference.data(), 0, N);
        std::size_t from = 0;
        while (from < N) {
          const std::size_t to = std::min<std::size_t>(N, from + 1 + pick() % 70);
          kernels.Twist(words.data(), from, to);
          from = to;
        }
        ASSERT_EQ(words, reference) << "twist " << twist << ", round " << round;
      }
      for (std::size_t count = 0; count <= 130; count += 1 + count / 8) {
        const std::size_t at = pick() % (N - count + 1);
        std::vector<double> realsExpected(count + 1, -1.0);
        std::vector<double> realsGot(count + 1, -1.0);
        plain.Reals(words.data() + at, count, realsExpected.data());
        kernels.Reals(words.data() + at, count, realsGot.data());
        ASSERT_EQ(realsGot, realsExpected) << count << " reals from word " << at;
      }
    }
  });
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
  OnEveryPath([](TwisterPath path) {
    MersenneSource source(7U);
    source.UsePath(path);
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
  });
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
  const auto some = [&](std::size_t first, std::size_t count) {
    return std::vector<std::uint32_t>(seeds.begin() + static_cast<std::ptrdiff_t>(first),
                                      seeds.begin() + static_cast<std::ptrdiff_t>(first + count));
  };
  // Whole groups, short groups, one seed beyond a group (not prepared), and a seed twice.
  constexpr std::size_t Group = MersenneSource::GroupSize;
  const std::vector<std::vector<std::uint32_t>> groups{
      some(0, Group),
      some(20, Group + 1),
      some(40, 1),
      some(50, 3),
      {seeds[60], seeds[60], seeds[61]},
  };
  OnEveryPath([&](TwisterPath path) {
    MersenneSource source;
    source.UsePath(path);
    for (const auto& group : groups) {
      source.PrepareSeeds(group);
      // Each seed of the group, in any order and more than once, as the conditions of a
      // batch reuse a run's seed, stopping short of the first twist's end or going past it;
      // and a seed from outside the group in between.
      for (int pass = 0; pass < 2; ++pass) {
        int draws = pass == 0 ? 300 : 1300;
        for (const std::uint32_t seed : std::vector(group.rbegin(), group.rend())) {
          source.Seed(seed);
          std::mt19937 reference(seed);
          ExpectSameDraws(source, reference, seed, draws);
          draws = draws == 300 ? 700 : 300;
        }
        source.Seed(424242U);
        std::mt19937 outsider(424242U);
        ExpectSameDraws(source, outsider, 424242U, 700);
      }
    }
  });
}

// The next group is prepared while a prepared seed's draws are under way: those draws go on
// as they were, before and after the seed's own first twist; then every seed, of the new
// group, of both, or of the old one only, starts where its own seeding would.
TEST(MersenneSource, PreparingTheNextGroupKeepsTheDrawsUnderWay) {
  const std::vector<std::uint32_t> seeds = SeedsToCheck();
  const std::vector<std::uint32_t> first{seeds[20], seeds[21], seeds[22], seeds[23]};
  const std::vector<std::uint32_t> second{seeds[24], seeds[21], seeds[25]};
  OnEveryPath([&](TwisterPath path) {
    for (const int taken : {1, 300, 623, 624, 700}) {
      MersenneSource source;
      source.UsePath(path);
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
  });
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
