#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "model/chosen_parameters.h"
#include "model/population.h"
#include "model/run.h"
#include "model/share_memo.h"
#include "model/share_stats.h"
#include "recording_host.h"
#include "scripted_source.h"

namespace tesmara {
namespace {

using testing::RecordingHost;
using testing::ScriptedSource;

// One step of 2^-32 below 1, used as the highest draw: times 20 and rounded down it gives 19, so
// it reaches person 20 and never 21.
constexpr double LargestDraw = 1.0 - 0x1p-32;
// The very next double up, so a test can tell a threshold that includes its own value from one
// that does not. The target 2.0 only gives the direction and must lie above every threshold used.
double Above(double x) {
  return std::nextafter(x, 2.0);
}
double Below(double x) {
  return std::nextafter(x, -1.0);
}

// A run over a scripted source and a recording host, with no pause.
struct ScriptedRun {
  // The order of these members matters: Run is built from Host and Source, and State is bound to
  // Run's own record, so each must be declared after what it uses. Writing through State therefore
  // changes what the next step sees.
  RecordingHost Host;
  ScriptedSource Source;
  ModelRun Run{Host, Source, NoPause};
  TRunState& State = Run.State();

  // The window's model with these choices, from the next run on.
  void Choose(Choices chosen) { Run.UseParameters(ChosenParameters(chosen)); }
  // A fresh record as InitRun leaves it with these choices, at period 1.
  void Start(Choices chosen = {}) {
    // The parameters must be given before InitRun, which prepares the record for them. InitRun
    // leaves Period at 0, but the statistics are indexed by period from 1, so a step called
    // without NextPeriod needs the period set by hand.
    Choose(chosen);
    Run.InitRun();
    State.Period = 1;
  }
  // Fills persons from 1 in the order listed, each with weight 1.0.
  void SetPeople(std::initializer_list<std::pair<int, int>> groupValue) {
    int j = 1;
    for (auto [group, value] : groupValue) {
      State.People[j++] = {static_cast<std::uint8_t>(group), static_cast<std::uint8_t>(value), 1.0};
    }
    // Everyone not listed becomes an ingroup member of value 4, so no person is left over from an
    // earlier population and all of them meet by the lower, non-extreme threshold.
    for (; j <= PersonsPerPeriod; ++j) State.People[j] = {Ingroup, 4, 1.0};
  }
  // Replaces memory with these entries. MemCount is raised before each write, since entries count
  // from 1, and ends as both the number of entries and the index of the last.
  void SetMemory(std::initializer_list<std::pair<int, int>> groupValue) {
    State.MemCount = 0;
    for (auto [group, value] : groupValue) {
      State.Memory[++State.MemCount] = {static_cast<std::uint8_t>(group),
                                        static_cast<std::uint8_t>(value), 1.0};
    }
  }
  // Like SetMemory, but each entry brings its own weight.
  void SetWeightedMemory(std::initializer_list<TPerson> entries) {
    State.MemCount = 0;
    for (const TPerson& entry : entries) State.Memory[++State.MemCount] = entry;
  }
};

TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  // A step finer than a double's, which only the extended fraction still sees.
  const Extended fine = Extended(0x1p-56);
  // Near 22.5 neighbouring doubles lie 2^-48 apart, so a step of 2^-56 would vanish in a double
  // and leave an exact tie. That would turn 23.5 - fine into 24 and 22.5 + fine into 22, where 23
  // is expected for both.
  const struct {
    Extended x;
    std::int32_t rounded;
  } cases[] = {{22.5, 22},        {37.5, 38},        {52.5, 52},         {112.5, 112},
               {0.5, 0},          {1.5, 2},          {2.4999, 2},        {2.5001, 3},
               {-0.5, 0},         {-1.5, -2},        {-2.5, -2},         {-3.5, -4},
               {-2.7, -3},        {-0.2, 0},         {180.0, 180},       {22.5 - fine, 22},
               {23.5 - fine, 23}, {22.5 + fine, 23}, {-22.5 - fine, -23}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.x), c.rounded) << static_cast<double>(c.x);
  // 300 x 0.075 lies just below 22.5 once 0.075 is a double.
  EXPECT_EQ(RoundHalfEven(Extended(300) * PopDist[2][3]), 22);
}

// The shares of whole counts come from the double quotient below WholeShareLimit: the
// identity with the extended quotient rounded to a double, over its whole domain.
TEST(WholeShares, TheDoubleQuotientIsTheExtendedOneRounded) {
  for (int total = 1; total < WholeShareLimit; ++total) {
    for (int count = 0; count <= total; ++count) {
      const double wide = static_cast<double>(Extended(count) / Extended(total));
      const double narrow = static_cast<double>(count) / static_cast<double>(total);
      ASSERT_EQ(wide, narrow) << count << " / " << total;
    }
  }
  EXPECT_NE(static_cast<double>(Extended(115) / Extended(2051)), 115.0 / 2051.0);
}

// The memo gives what the function gives: for shares seen before without working them out
// again, for shares that differ in a last bit or fall in the same place as others anew.
TEST(ShareMemo, GivesTheFunctionsOwnResultsAndWorksOutOnlyWhatItHasNotSeen) {
  ShareMemo<double> memo;
  int worked = 0;
  const auto sum = [&worked](const ValueShares& shares) {
    ++worked;
    double total = 0;
    for (int k = 1; k <= ValueCount; ++k) total += k * shares[k];
    return total;
  };
  std::vector<ValueShares> seen;
  for (int i = 0; i < 20000; ++i) {  // more than the memo has places: some share one
    ValueShares shares{};
    shares[1 + i % ValueCount] = 1.0 / (1 + i);
    seen.push_back(shares);
  }
  ValueShares nextToFirst = seen[0];
  nextToFirst[1] = std::nextafter(nextToFirst[1], 0.0);
  seen.push_back(nextToFirst);
  for (const ValueShares& shares : seen) {
    int before = worked;
    ASSERT_EQ(memo.Get(shares, sum), sum(shares));
    EXPECT_EQ(worked, before + 2);  // not seen before: worked out by the memo and here
    before = worked;
    ASSERT_EQ(memo.Get(shares, sum), sum(shares));
    EXPECT_EQ(worked, before + 1);  // just seen: only here
  }
}

TEST(PopDist, EveryRowRunsUpToExactlyOne) {
  for (int d = 0; d < DistCount; ++d) {
    double sum = 0.0;
    for (int v = 1; v <= ValueCount; ++v) {
      // Each addition is made in extended form and then narrowed to a double, so the order and the
      // rounding of every step count. A final sum of exactly 1.0 means that any draw below 1 is
      // reached by value 7 at the latest.
      sum = static_cast<double>(Extended(sum) + PopDist[d][v]);
    }
    EXPECT_EQ(sum, 1.0) << "distribution " << d;
  }
}

TEST(SetOutRate, EachItemFixesRateAndOutgroupSize) {
  const struct {
    int item;
    double rate;
    int size;
  } cases[] = {{0, 0.05, 1},
               {1, 0.10, 2},
               {2, 0.20, 4},
               {3, 0.40, 8},
               // Indexes the window never gives are taken as the nearest item.
               {-1, 0.05, 1},
               {4, 0.40, 8},
               {1000, 0.40, 8}};
  for (const auto& c : cases) {
    ScriptedRun r;
    r.Choose({DefaultDist, c.item});
    r.Run.SetOutRate();
    EXPECT_EQ(r.Run.Parameters().Rate / 100.0, c.rate) << "item " << c.item;
    EXPECT_EQ(r.State.OutSize, c.size) << "item " << c.item;
    for (int g = 1; g <= GroupCount; ++g)
      for (int p = 1; p <= PeriodsPerRun; ++p) EXPECT_FALSE(r.State.NoData[g][p]);
  }
}

TEST(MakePopulation, OutgroupDrawsRepeatUntilOutSizeDistinctNumbers) {
  // An integer draw over 0..19 is a real draw times 20, rounded down, plus one.
  const auto person = [](int n) { return (n - 0.5) / 20.0; };
  // person(n) aims at the middle of n's slot, away from rounding at its edges: person(2) is 0.075,
  // times 20 is 1.5, rounded down 1, plus one 2. A repeated number costs a draw but adds nobody,
  // so the third case needs six draws for four members.
  const struct {
    int item;
    std::vector<double> draws;
    std::vector<int> outgroup;
  } cases[] = {
      {0, {0.0}, {1}},
      {1, {0.5, 0.5, LargestDraw}, {11, 20}},
      {2, {person(2), person(2), 0.0, person(2), person(3), person(4)}, {1, 2, 3, 4}},
      {3,
       {person(9), person(2), person(9), person(3), person(4), person(5), person(5), person(6),
        person(7), person(8)},
       {2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    ScriptedRun r;
    r.Start({DefaultDist, c.item});
    for (double d : c.draws) r.Source.Append({d});
    // One value draw for each person follows the outgroup draws. If a repeat were counted wrongly,
    // the two kinds of draw would shift against each other and Remaining() or the outgroup would
    // show it.
    r.Source.Append(PersonsPerPeriod, 0.5);
    r.Run.MakePopulation();
    EXPECT_EQ(r.Source.Remaining(), 0u) << "item " << c.item;
    std::vector<int> outgroup;
    // Collected by person number, so the expected lists are ascending whatever order the numbers
    // were drawn in.
    for (int j = 1; j <= PersonsPerPeriod; ++j) {
      if (r.State.People[j].Group == Outgroup) outgroup.push_back(j);
      EXPECT_EQ(r.State.People[j].Weight, 1.0);
    }
    EXPECT_EQ(outgroup, c.outgroup) << "item " << c.item;
  }
}

TEST(MakePopulation, ValueSearchTakesTheValueWhereTheRunningSumReachesTheDraw) {
  // A draw equal to the running sum still takes that value. In distribution 1 the sum after value
  // 1 is 0.25, so 0.25 gives 1 and the next double up gives 2.
  const struct {
    int dist;
    double draw;
    int value;
  } cases[] = {
      {0, 0.0, 1},         {1, 0.0, 1},         {2, 0.0, 1},         {0, LargestDraw, 7},
      {1, LargestDraw, 7}, {2, LargestDraw, 7}, {1, 0.25, 1},        {1, Above(0.25), 2},
      {2, 0.25, 1},        {2, 0.75, 6},        {2, Above(0.75), 7}, {0, 0.05, 1},
      {0, Above(0.05), 2}, {0, 0.5, 4},         {1, 0.85, 4},
  };
  for (const auto& c : cases) {
    ScriptedRun r;
    r.Start({c.dist, 0});
    // With item 0 the outgroup has one member, so a single draw settles it. Everyone then gets the
    // same value draw, and looking at the last person also shows that the search starts afresh for
    // each.
    r.Source.Append({0.0});
    r.Source.Append(PersonsPerPeriod, c.draw);
    r.Run.MakePopulation();
    EXPECT_EQ(r.State.People[PersonsPerPeriod].Value, c.value)
        << "dist " << c.dist << " draw " << c.draw;
  }
}

// New parameters given between runs apply from the next run on, to the very run
// object that ran with the old ones.
TEST(InitRun, TakesTheParametersGivenBeforeIt) {
  // Declared outside the loop on purpose: both passes use the same object and the same draws, so
  // only the new distribution can turn value 2 into value 4.
  ScriptedRun r;
  const struct {
    int dist;
    int value;
  } runs[] = {{1, 2},  // skew: 0.5 lies above 0.25 and up to 0.60
              {0, 4}};
  for (const auto& c : runs) {
    r.Start({c.dist, 0});
    r.Source.Append({0.0});
    r.Source.Append(PersonsPerPeriod, 0.5);
    r.Run.MakePopulation();
    EXPECT_EQ(r.State.People[1].Value, c.value) << "dist " << c.dist;
  }
}

TEST(EncounterAndForget, DrawsOnTheThresholdMeetAndForget) {
  // A draw meets when it is at or below the threshold, which is 0.9 for the extreme values 1 and 7
  // and 0.5 for the others. Hence 0.9 meets value 1 but not value 6.
  const struct {
    int value;
    double meetDraw;
    bool met;
  } meets[] = {{4, 0.5, true},         {4, Above(0.5), false}, {2, 0.0, true},
               {6, 0.9, false},        {1, 0.9, true},         {7, 0.9, true},
               {1, Above(0.9), false}, {7, LargestDraw, false}};
  for (const auto& c : meets) {
    ScriptedRun r;
    r.Start();
    r.SetPeople({{Outgroup, c.value}});
    r.Source.Append({c.meetDraw});
    r.Source.Append(PersonsPerPeriod - 1, 0.99);  // nobody else is met
    r.Run.Encounter();
    EXPECT_EQ(r.State.Met.Contains(1), c.met) << "value " << c.value << " draw " << c.meetDraw;
    EXPECT_EQ(r.State.Met.Size(), c.met ? 1 : 0);
  }

  // The threshold 0.1 itself still forgets. Met is filled by hand, and one queued draw is enough
  // because Forget draws only for its members.
  const struct {
    double draw;
    bool kept;
  } forgets[] = {{0.1, false}, {Above(0.1), true}, {0.0, false}, {0.5, true}};
  for (const auto& c : forgets) {
    ScriptedRun r;
    r.Start();
    r.State.Met.Clear();
    r.State.Met.Include(7);
    r.Source.Append({c.draw});
    r.Run.Forget();
    EXPECT_EQ(r.State.Met.Contains(7), c.kept) << "draw " << c.draw;
    EXPECT_EQ(r.Source.Remaining(), 0u);
  }
}

TEST(EncounterAndForget, ForgetDrawsOnlyForThoseMet) {
  ScriptedRun r;
  r.Start();
  r.SetPeople({{1, 1}, {1, 4}, {2, 7}, {1, 3}});
  // Persons 1 and 3 are met (extreme values under 0.9), 2 and 4 are not; the rest neither.
  r.Source.Append({0.85, 0.6, 0.9, Above(0.5)});
  r.Source.Append(PersonsPerPeriod - 4, 0.7);
  r.Run.Encounter();
  const std::uint64_t afterEncounter = r.Source.Draws();
  // Encounter draws once for each of the 20 persons, met or not. Forget then takes its two draws
  // in ascending person order, so 0.1 goes to person 1 and 0.2 to person 3.
  EXPECT_EQ(afterEncounter, 20u);
  r.Source.Append({0.1, 0.2});  // person 1 forgotten, person 3 kept
  r.Run.Forget();
  EXPECT_EQ(r.Source.Draws() - afterEncounter, 2u);
  EXPECT_FALSE(r.State.Met.Contains(1));
  EXPECT_TRUE(r.State.Met.Contains(3));
  EXPECT_EQ(r.State.Met.Size(), 1);
}

// The walk over a set's members sees them in ascending order across the words
// that hold them, and a member removed as it is visited does not upset the walk.
TEST(PersonSet, WalksItsMembersInOrder) {
  // The numbers sit on both sides of the 64-bit word boundaries, whether bits are counted from 0
  // or 1, and 130 is the set's full size.
  const std::vector<std::vector<int>> memberships{
      {}, {1}, {63}, {64}, {1, 2, 63, 64, 65, 127, 128, 129, 130}, {130}};
  for (const std::vector<int>& members : memberships) {
    PersonSet set(130);
    for (const int n : members) set.Include(n);
    std::vector<int> seen;
    set.ForEach([&](int n) {
      seen.push_back(n);
      // Removes even members during the walk. The walk must still visit all of them, and only the
      // odd ones may remain for the second walk.
      set.ExcludeIf(n, n % 2 == 0);
    });
    EXPECT_EQ(seen, members);
    std::vector<int> odd;
    for (const int n : members) {
      if (n % 2 != 0) odd.push_back(n);
    }
    std::vector<int> left;
    set.ForEach([&](int n) { left.push_back(n); });
    EXPECT_EQ(left, odd);
  }
}

TEST(Memorize, AppendsCopiesAcrossPeriodsInPersonOrder) {
  ScriptedRun r;
  r.Start();
  r.SetPeople({{1, 1}, {2, 2}, {1, 3}});
  r.State.Met.Clear();
  // Person 3 is included before person 1, yet memory must hold person 1 first: the order comes
  // from the person numbers, not from the order of inclusion.
  r.State.Met.Include(3);
  r.State.Met.Include(1);
  r.Run.Memorize();
  ASSERT_EQ(r.State.MemCount, 2);

  // The next period overwrites People; memory keeps its own copies.
  r.SetPeople({{2, 7}, {2, 6}});
  r.State.Met.Clear();
  r.Run.Memorize();  // nobody met: nothing appended
  EXPECT_EQ(r.State.MemCount, 2);
  r.State.Met.Include(2);
  r.Run.Memorize();
  ASSERT_EQ(r.State.MemCount, 3);
  const TPerson expected[] = {{1, 1, 1.0}, {1, 3, 1.0}, {2, 6, 1.0}};
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(r.State.Memory[k], expected[k - 1]) << "entry " << k;
}

TEST(Recall, ThresholdsAreStrictAndFavourExtremes) {
  // Unlike meeting and forgetting, recall needs a draw strictly below the threshold, 0.95 for
  // extremes and 0.75 for the rest. A lone recalled entry makes its value's share 1.0, and the
  // outgroup, with no entry at all, is flagged as having no data.
  const struct {
    int value;
    double draw;
    bool recalled;
  } cases[] = {{4, 0.75, false}, {4, Below(0.75), true}, {2, 0.0, true},
               {1, 0.95, false}, {7, Below(0.95), true}, {7, 0.9, true},
               {6, 0.9, false},  {1, LargestDraw, false}};
  for (const auto& c : cases) {
    ScriptedRun r;
    r.Start();
    r.SetMemory({{Ingroup, c.value}});
    r.Source.Append({c.draw});
    r.Run.Recall();
    EXPECT_EQ(r.State.NoData[Ingroup][1], !c.recalled) << "value " << c.value << " draw " << c.draw;
    EXPECT_EQ(r.State.Perceived[Ingroup][c.value], c.recalled ? 1.0 : 0.0);
    EXPECT_TRUE(r.State.NoData[Outgroup][1]);
  }
}

// A recalled entry adds its weight: with every weight 1.0 that is a count of the
// entries recalled, and one weight other than 1.0 anywhere in memory makes every
// entry count by its weight again.
TEST(Recall, EntriesAddTheirWeights) {
  // Shares are the recalled weight of a value over the recalled weight of its group. In "halves
  // and a double" value 1 adds 0.5 + 0.25 = 0.75 and value 4 adds 2.0, the last entry being missed
  // at 0.99, so the shares are 0.75 / 2.75 = 3/11 and 2 / 2.75 = 8/11.
  const struct {
    const char* name;
    std::initializer_list<TPerson> memory;
    std::initializer_list<double> draws;
    double shareOf1;
    double shareOf4;
  } cases[] = {
      {"whole weights", {{1, 1, 1.0}, {1, 1, 1.0}, {1, 4, 1.0}}, {0.1, 0.1, 0.1}, 2.0 / 3, 1.0 / 3},
      {"a weight not recalled",
       {{1, 1, 1.0}, {1, 1, 0.5}, {1, 4, 1.0}},
       {0.1, 0.99, 0.1},
       1.0 / 2,
       1.0 / 2},
      {"halves and a double",
       {{1, 1, 0.5}, {1, 1, 0.25}, {1, 4, 2.0}, {1, 4, 1.0}},
       {0.1, 0.1, 0.1, 0.99},
       3.0 / 11,
       8.0 / 11},
      {"a weight of nothing", {{1, 1, 0.0}, {1, 4, 1.0}}, {0.1, 0.1}, 0.0, 1.0},
      {"the other group's weight",
       {{1, 1, 1.0}, {1, 4, 1.0}, {1, 4, 1.0}, {2, 4, 0.5}},
       {0.1, 0.1, 0.1, 0.1},
       1.0 / 3,
       2.0 / 3},
  };
  for (const auto& c : cases) {
    ScriptedRun r;
    r.Start();
    r.SetWeightedMemory(c.memory);
    r.Source.Append(c.draws);
    r.Run.Recall();
    EXPECT_EQ(r.Source.Remaining(), 0u) << c.name;
    EXPECT_DOUBLE_EQ(r.State.Perceived[Ingroup][1], c.shareOf1) << c.name;
    EXPECT_DOUBLE_EQ(r.State.Perceived[Ingroup][4], c.shareOf4) << c.name;
  }
}

// Recalls the given memory in full and computes the statistics.
void RecallAll(ScriptedRun& r, std::initializer_list<std::pair<int, int>> memory) {
  r.Start();
  r.SetMemory(memory);
  // Each entry takes one draw, so the count is read after memory is set. A draw of 0.0 lies below
  // both recall thresholds.
  r.Source.Append(r.State.MemCount, 0.0);
  r.Run.Recall();
  r.Run.CalcStats();
}

TEST(CalcStats, WorkedExamples) {
  {
    ScriptedRun r;
    // Shares of one half at 1 and 7 give the mean 4, a StatPd of 1 - (0.25 + 0.25) = 0.5, one less
    // the sum of the squared shares, and a variance of 0.5 x 9 + 0.5 x 9 = 9.
    RecallAll(r, {{1, 1}, {1, 7}});
    EXPECT_EQ(r.State.Perceived[1][1], 0.5);
    EXPECT_EQ(r.State.Perceived[1][7], 0.5);
    EXPECT_EQ(r.State.StatM[1][1], 4.0);
    EXPECT_EQ(r.State.StatPd[1][1], 0.5);
    EXPECT_EQ(r.State.StatVar[1][1], 9.0);
  }
  {
    ScriptedRun r;
    // Shares 1/3 and 2/3 give 1 - (1/9 + 4/9) = 4/9 and a variance of 1/3 x 4/9 + 2/3 x 1/9 = 2/9.
    // Thirds are not exact in binary, so the statistics are compared with a small tolerance.
    RecallAll(r, {{2, 1}, {2, 2}, {2, 2}});
    EXPECT_EQ(r.State.Perceived[2][1], 1.0 / 3.0);
    EXPECT_EQ(r.State.Perceived[2][2], 2.0 / 3.0);
    EXPECT_DOUBLE_EQ(r.State.StatM[2][1], 5.0 / 3.0);
    EXPECT_DOUBLE_EQ(r.State.StatPd[2][1], 4.0 / 9.0);
    EXPECT_DOUBLE_EQ(r.State.StatVar[2][1], 2.0 / 9.0);
  }
  {
    // One value only, any number of times: exactly that value, no spread.
    ScriptedRun r;
    RecallAll(r, {{1, 5}, {1, 5}, {1, 5}, {2, 2}, {2, 5}});
    EXPECT_EQ(r.State.StatM[1][1], 5.0);
    EXPECT_EQ(r.State.StatPd[1][1], 0.0);
    EXPECT_EQ(r.State.StatVar[1][1], 0.0);
    EXPECT_EQ(r.State.StatM[2][1], 3.5);
    EXPECT_EQ(r.State.StatPd[2][1], 0.5);
    EXPECT_EQ(r.State.StatVar[2][1], 2.25);
  }
}

TEST(CalcStats, AGroupWithNothingRecalledHasNoDataAndNeutralStatistics) {
  ScriptedRun r;
  RecallAll(r, {});
  EXPECT_EQ(r.Source.Draws(), 0u);
  for (int g = 1; g <= GroupCount; ++g) {
    EXPECT_TRUE(r.State.NoData[g][1]);
    for (int v = 1; v <= ValueCount; ++v) EXPECT_EQ(r.State.Perceived[g][v], 0.0);
    // The neutral values are what all-zero shares lead to: a mean of 0, one less a zero sum of
    // squares, and no variance.
    EXPECT_EQ(r.State.StatM[g][1], 0.0);
    EXPECT_EQ(r.State.StatPd[g][1], 1.0);
    EXPECT_EQ(r.State.StatVar[g][1], 0.0);
  }
}

TEST(Recall, NoDataOnceSetStaysTrueAndTouchesOnlyItsPeriod) {
  ScriptedRun r;
  r.Start();
  r.SetMemory({{Ingroup, 4}, {Outgroup, 4}});
  r.Source.Append({0.1, 0.8});  // outgroup entry missed in period 1
  r.Run.Recall();
  EXPECT_TRUE(r.State.NoData[Outgroup][1]);
  EXPECT_FALSE(r.State.NoData[Ingroup][1]);

  // Moving the period by hand recalls the same memory again. The flags are kept per period, while
  // Perceived has no period index and holds the latest recall only.
  r.State.Period = 2;
  r.Source.Append({0.1, 0.1});  // both recalled in period 2
  r.Run.Recall();
  EXPECT_TRUE(r.State.NoData[Outgroup][1]);
  EXPECT_FALSE(r.State.NoData[Outgroup][2]);
  EXPECT_EQ(r.State.Perceived[Outgroup][4], 1.0);
  for (int p = 3; p <= PeriodsPerRun; ++p) EXPECT_FALSE(r.State.NoData[Outgroup][p]);
}

// A whole run where everyone is met, kept and recalled: the draws are fully
// predictable, and memory ends holding all hundred persons in order.
TEST(RunSimulation, StepsComeInOrderWithTheirDraws) {
  ScriptedRun r;
  r.Choose({DefaultDist, 0});
  for (int p = 1; p <= PeriodsPerRun; ++p) {
    // For period p this is p + 0.5 after the multiplication by 20, rounded down p, plus one p + 1,
    // so the outgroup member moves on by one each period.
    r.Source.Append({(p + 0.5) / 20.0});     // one outgroup draw: person p + 1
    r.Source.Append(PersonsPerPeriod, 0.0);  // every value 1
    r.Source.Append(PersonsPerPeriod, 0.5);  // all met
    r.Source.Append(PersonsPerPeriod, 0.5);  // none forgotten
    // Recall goes through the whole memory, not just this period's persons, so its draws grow by
    // 20 each period.
    r.Source.Append(std::size_t{20} * static_cast<std::size_t>(p), 0.0);  // all recalled
  }
  r.Run.RunSimulation();
  EXPECT_EQ(r.Source.Remaining(), 0u);

  std::vector<RunStep> expected{RunStep::InitRun};
  for (int p = 1; p <= PeriodsPerRun; ++p) {
    expected.insert(expected.end(),
                    {RunStep::NextPeriod, RunStep::MakePopulation, RunStep::Encounter,
                     RunStep::Forget, RunStep::Memorize, RunStep::Recall, RunStep::CalcStats,
                     RunStep::ShowPeriod, RunStep::Pause});
  }
  expected.push_back(RunStep::ReportEnd);
  std::vector<RunStep> steps;
  for (const auto& s : r.Host.Steps) steps.push_back(s.Step);
  EXPECT_EQ(steps, expected);

  // Draws taken by each step of period 3.
  const std::size_t first = 1 + 2 * 9;
  const std::uint64_t perStep[] = {0, 21, 20, 20, 0, 60, 0, 0, 0};
  for (std::size_t i = 0; i < 9; ++i) {
    // The recorded draws are running totals, so a step's own share is the difference from the step
    // before.
    const std::uint64_t before = r.Host.Steps[first + i - 1].Draws;
    EXPECT_EQ(r.Host.Steps[first + i].Draws - before, perStep[i]) << "step " << i;
  }

  EXPECT_EQ(r.State.MemCount, 100);
  for (int p = 1; p <= PeriodsPerRun; ++p) {
    for (int j = 1; j <= PersonsPerPeriod; ++j) {
      const TPerson& entry = r.State.Memory[20 * (p - 1) + j];
      EXPECT_EQ(entry.Group, j == p + 1 ? Outgroup : Ingroup);
      EXPECT_EQ(entry.Value, 1);
    }
  }
  EXPECT_EQ(r.Host.PeriodTexts, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_EQ(r.Host.ChartPeriods, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.Host.MemoLines, std::vector<std::string>{EndOfJobLine});
  EXPECT_EQ(r.Host.ProcessClears, 1);
}

// Watches a seeded run step by step and checks what must hold in every period.
class InvariantHost : public RecordingHost {
 public:
  // Figures noted at one step for checks at a later one in the same period. The draw counts are
  // running totals over the whole run.
  std::uint64_t PeriodStart = 0;
  std::uint64_t AfterPopulation = 0;
  int MetAfterEncounter = 0;
  int KeptBefore = 0;

  void StepDone(RunStep step, const TRunState& s, std::uint64_t draws) override {
    switch (step) {
      case RunStep::NextPeriod:
        PeriodStart = draws;
        KeptBefore = s.MemCount;
        break;
      case RunStep::MakePopulation: {
        int outgroup = 0;
        for (int j = 1; j <= PersonsPerPeriod; ++j) {
          outgroup += s.People[j].Group == Outgroup;
          EXPECT_GE(s.People[j].Value, 1);
          EXPECT_LE(s.People[j].Value, 7);
        }
        EXPECT_EQ(outgroup, s.OutSize);
        // A lower bound only, because repeated outgroup numbers take extra draws.
        EXPECT_GE(draws - PeriodStart, s.OutSize + 20u);
        AfterPopulation = draws;
        break;
      }
      case RunStep::Encounter:
        // Must be noted here, before Forget removes members from Met, since Forget's number of
        // draws depends on how many were met.
        MetAfterEncounter = s.Met.Size();
        break;
      case RunStep::Memorize:
        // By now Met holds only those who were not forgotten, and each of them adds one entry.
        EXPECT_EQ(s.MemCount, KeptBefore + s.Met.Size());
        EXPECT_LE(s.MemCount, 20 * s.Period);
        break;
      case RunStep::CalcStats:
        // Since the population was made: 20 draws to meet, one for each person met to forget, and
        // one for each memory entry to recall.
        EXPECT_EQ(draws - AfterPopulation, 20u + MetAfterEncounter + s.MemCount);
        for (int g = 1; g <= GroupCount; ++g) {
          const int p = s.Period;
          if (s.NoData[g][p]) continue;
          double sum = 0;
          for (int v = 1; v <= ValueCount; ++v) sum += s.Perceived[g][v];
          EXPECT_NEAR(sum, 1.0, 1e-12);
          EXPECT_GE(s.StatM[g][p], 1.0);
          EXPECT_LE(s.StatM[g][p], 7.0);
          EXPECT_GE(s.StatPd[g][p], 0.0);
          // The highest StatPd comes from seven equal shares, 1 - 7 x 1/49 = 6/7; the highest
          // variance, 9, from half the weight at 1 and half at 7.
          EXPECT_LE(s.StatPd[g][p], 6.0 / 7.0 + 1e-12);
          EXPECT_GE(s.StatVar[g][p], 0.0);
          EXPECT_LE(s.StatVar[g][p], 9.0);
        }
        break;
      default:
        break;
    }
    // Passes the step on so that the base class keeps its own record of it.
    RecordingHost::StepDone(step, s, draws);
  }
};

TEST(RunSimulation, InvariantsHoldOverManySeeds) {
  for (std::uint32_t seed = 0; seed < 400; ++seed) {
    InvariantHost host;
    MersenneSource source;
    ModelRun run(host, source, NoPause);
    // As 3 and 4 share no factor, every 12 seeds in a row cover all 12 pairs of distribution and
    // rate.
    run.UseParameters(ChosenParameters({static_cast<int>(seed % 3), static_cast<int>(seed % 4)}));
    run.UseSeed(seed);
    run.RunSimulation();
    EXPECT_EQ(run.LastSeed(), seed);
    EXPECT_EQ(run.State().Period, PeriodsPerRun);
    // Stops at the first bad seed, so that one broken rule is not reported for hundreds of runs.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "first failing seed " << seed;
      break;
    }
  }
}

TEST(RunSimulation, TheSameSeedGivesTheSameRunAndASecondRunStartsClean) {
  RecordingHost host;
  MersenneSource source;
  ModelRun run(host, source, NoPause);
  run.UseSeed(20261215u);
  run.RunSimulation();
  // Must be a copy: the later runs overwrite the record that State() refers to.
  const TRunState first = run.State();

  // A different run in between leaves its traces in the record...
  run.UseSeed(11u);
  run.RunSimulation();
  bool anyNoData = false;
  for (int g = 1; g <= GroupCount; ++g)
    for (int p = 1; p <= PeriodsPerRun; ++p) anyNoData |= run.State().NoData[g][p];

  EXPECT_TRUE(anyNoData) << "the run in between must leave no-data flags to clear";

  // ...which the next run does not see.
  run.UseSeed(20261215u);
  // InitRun is called alone to look at the cleared record before any period fills it.
  // RunSimulation below begins with InitRun again, and must still replay the seed given above.
  run.InitRun();
  EXPECT_EQ(run.State().MemCount, 0);
  EXPECT_EQ(run.State().Period, 0);
  for (int g = 1; g <= GroupCount; ++g)
    for (int p = 1; p <= PeriodsPerRun; ++p) EXPECT_FALSE(run.State().NoData[g][p]);

  run.RunSimulation();
  const TRunState& again = run.State();
  EXPECT_EQ(again.MemCount, first.MemCount);
  EXPECT_EQ(again.NoData, first.NoData);
  EXPECT_EQ(again.StatM, first.StatM);
  EXPECT_EQ(again.StatPd, first.StatPd);
  EXPECT_EQ(again.StatVar, first.StatVar);
  EXPECT_EQ(again.Perceived, first.Perceived);
  for (int k = 1; k <= first.MemCount; ++k) EXPECT_EQ(again.Memory[k], first.Memory[k]);
  // One clearing for each InitRun: three from the whole runs and one from the direct call.
  EXPECT_EQ(host.ProcessClears, 4);
}

}  // namespace
}  // namespace tesmara
