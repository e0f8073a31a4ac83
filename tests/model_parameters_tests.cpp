// The model with parameters other than the window's: every expectation here is
// worked out by hand from scripted draws, not taken from the model's own code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "model/chosen_parameters.h"
#include "model/model_parameters.h"
#include "model/number_text.h"
#include "model/run.h"
#include "recording_host.h"
#include "scripted_source.h"

namespace tesmara {
namespace {

using testing::RecordingHost;
using testing::ScriptedSource;

double Above(double x) {
  return std::nextafter(x, 2.0);
}
double Below(double x) {
  return std::nextafter(x, -1.0);
}

TEST(OutgroupSize, PersonsTimesRateOverAHundredRoundedHalfToEven) {
  const struct {
    int persons;
    double rate;
    int size;
  } cases[] = {
      {20, 5, 1},          {20, 10, 2},       {20, 20, 4},     {20, 40, 8},  {100, 2.5, 2},
      {100, 3.5, 4},       {10, 15, 2},       {10, 25, 2},     {3, 50, 2},   {7, 50, 4},
      {1000, 0.15, 2},     {1000, 0.25, 2},   {1000, 0.35, 4}, {2, 24.9, 0}, {2, 25.1, 1},
      {1000, 99.95, 1000}, {1000, 99.9, 999}, {20, 2.5, 0},    {20, 7.5, 2}, {1000, 0.001, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OutgroupSize(c.persons, c.rate), c.size) << c.persons << " persons, " << c.rate;
  }
}

#if defined(__SIZEOF_INT128__)
// The size worked out with 128-bit integers, as this machine's compiler has them: the
// persons times the rate's shortest digits, divided by its power of ten, half to even.
int OutgroupSizeByWideIntegers(int persons, double ratePercent) {
  __extension__ using Exact = unsigned __int128;
  const std::string text = ScientificRealText(ratePercent);
  Exact digits = 0;
  int fractionDigits = 0;
  std::size_t at = 0;
  for (bool inFraction = false; at < text.size() && text[at] != 'e'; ++at) {
    if (text[at] == '.') {
      inFraction = true;
      continue;
    }
    digits = digits * 10 + static_cast<unsigned>(text[at] - '0');
    fractionDigits += inFraction ? 1 : 0;
  }
  const int exponent = at < text.size() ? std::stoi(text.substr(at + 1)) : 0;
  Exact numerator = static_cast<Exact>(persons) * digits;
  int shift = fractionDigits + 2 - exponent;
  for (; shift < 0; ++shift) numerator *= 10;
  if (shift > 38) return 0;
  Exact divisor = 1;
  for (int i = 0; i < shift; ++i) divisor *= 10;
  Exact whole = numerator / divisor;
  const Exact twiceRest = 2 * (numerator % divisor);
  if (twiceRest > divisor || (twiceRest == divisor && whole % 2 == 1)) ++whole;
  return whole > static_cast<Exact>(persons) ? persons + 1 : static_cast<int>(whole);
}

// The model counts in 32-bit pieces, which every machine has: over rates of two decimals
// and their neighbouring doubles (seventeen digits), for persons from the smallest to the
// largest population, it gives what 128-bit integers give.
TEST(OutgroupSize, CountedInPiecesAsWithWideIntegers) {
  for (const int persons : {1, 2, 3, 7, 20, 64, 65, 99, 100, 130, 999, 1000}) {
    for (int hundredths = 1; hundredths <= 10000; ++hundredths) {
      const double rate =
          std::strtod((std::to_string(hundredths / 100) + "." +
                       std::to_string(hundredths % 100 / 10) + std::to_string(hundredths % 10))
                          .c_str(),
                      nullptr);
      for (const double r : {rate, Above(rate), Below(rate), rate * 1e-20, rate * 1e3}) {
        ASSERT_EQ(OutgroupSize(persons, r), OutgroupSizeByWideIntegers(persons, r))
            << persons << " persons, " << r;
      }
    }
  }
}
#endif

// The order of every option list and output column. (That the table's defaults are the
// window's model is checked where the table's values are read.)
TEST(ParameterTable, ListsTheParametersInOrder) {
  const char* names[] = {"dist",       "rate",   "persons",        "periods",     "meet_extreme",
                         "meet_other", "forget", "recall_extreme", "recall_other"};
  ASSERT_EQ(std::size(names), ParameterCount);
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    EXPECT_EQ(ParameterTable[i].Name, names[i]);
    EXPECT_EQ(static_cast<std::size_t>(ParameterTable[i].Id), i);
  }
  // A run given no parameters is the window's model as the window opens.
  EXPECT_EQ(ChosenParameters({}), ModelParameters{});
}

// A run over a scripted source with given parameters.
struct ParameterRun {
  explicit ParameterRun(const ModelParameters& parameters) { Run.UseParameters(parameters); }
  RecordingHost Host;
  ScriptedSource Source;
  ModelRun Run{Host, Source, NoPause};
};

ModelParameters Probabilities(double meetExtreme, double meetOther, double forget,
                              double recallExtreme, double recallOther) {
  ModelParameters p;
  p.MeetExtreme = meetExtreme;
  p.MeetOther = meetOther;
  p.Forget = forget;
  p.RecallExtreme = recallExtreme;
  p.RecallOther = recallOther;
  return p;
}

// One person of value `value` (its draw comes from a distribution that holds only
// that value), met, forgotten and recalled by the given draws.
TEST(Parameters, EachProbabilityIsTheThresholdOfItsStep) {
  const ModelParameters p = Probabilities(0.6, 0.2, 0.3, 0.7, 0.4);
  const struct {
    const char* what;
    int value;
    double meet;
    double forget;  // only drawn when met
    double recall;  // only drawn when kept
    bool inMemory;
    bool recalled;
  } cases[] = {
      {"meet_extreme: at the threshold", 1, 0.6, 0.9, 0.0, true, true},
      {"meet_extreme: above", 7, Above(0.6), 0, 0, false, false},
      {"meet_other: at the threshold", 4, 0.2, 0.9, 0.0, true, true},
      {"meet_other: above", 4, Above(0.2), 0, 0, false, false},
      {"forget: at the threshold", 4, 0.0, 0.3, 0, false, false},
      {"forget: above", 4, 0.0, Above(0.3), 0.0, true, true},
      {"recall_extreme: at the threshold", 7, 0.0, 0.9, 0.7, true, false},
      {"recall_extreme: below", 7, 0.0, 0.9, Below(0.7), true, true},
      {"recall_other: at the threshold", 3, 0.0, 0.9, 0.4, true, false},
      {"recall_other: below", 3, 0.0, 0.9, Below(0.4), true, true},
  };
  for (const auto& c : cases) {
    ModelParameters one = p;
    one.Persons = 2;
    one.Periods = 1;
    one.Rate = 50;  // one of the two persons is the outgroup
    one.Dist.Fill(0.0);
    one.Dist[c.value] = 1.0;
    ParameterRun r(one);
    r.Source.Append({0.75});          // outgroup: person 2
    r.Source.Append({0.5, 0.5});      // both persons take the value
    r.Source.Append({c.meet, 0.99});  // person 2 is not met
    const bool met = c.meet <= (c.value == 1 || c.value == 7 ? 0.6 : 0.2);
    if (met) r.Source.Append({c.forget});
    if (c.inMemory) r.Source.Append({c.recall});
    r.Run.RunSimulation();
    const TRunState& s = r.Run.State();
    EXPECT_EQ(r.Source.Remaining(), 0u) << c.what;
    EXPECT_EQ(s.MemCount, c.inMemory ? 1 : 0) << c.what;
    EXPECT_EQ(s.NoData[Ingroup][1], !c.recalled) << c.what;
    EXPECT_EQ(s.StatM[Ingroup][1], c.recalled ? c.value : 0.0) << c.what;
    EXPECT_TRUE(s.NoData[Outgroup][1]) << c.what;
  }
}

TEST(Parameters, GivenSharesDecideTheValueSearch) {
  const struct {
    ValueShares shares;
    double draw;
    int value;
  } cases[] = {
      // A share of 0 at value 1 still takes a draw of exactly 0: the sum 0 is not below it.
      {{{0, 0, 1, 0, 0, 0, 0}}, 0.0, 1},
      {{{0, 0, 1, 0, 0, 0, 0}}, 0x1p-32, 3},
      {{{0, 0, 1, 0, 0, 0, 0}}, 1.0 - 0x1p-32, 3},
      {{{0.5, 0, 0, 0, 0, 0, 0.5}}, 0.5, 1},
      {{{0.5, 0, 0, 0, 0, 0, 0.5}}, Above(0.5), 7},
      // Shares that sum to just below 1: a draw above the last running sum takes 7.
      {{{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.4 - 1e-9}}, 1.0 - 0x1p-32, 7},
  };
  for (const auto& c : cases) {
    ModelParameters p;
    p.Dist = c.shares;
    p.Persons = 2;
    p.Rate = 50;
    ParameterRun r(p);
    r.Run.InitRun();
    r.Run.NextPeriod();
    r.Source.Append({0.0, c.draw, c.draw});
    r.Run.MakePopulation();
    EXPECT_EQ(r.Run.State().People[2].Value, c.value) << "draw " << c.draw;
  }
}

// Three persons over two periods, with a distribution of only the extremes and
// every probability changed; each draw and each statistic worked out by hand.
TEST(Parameters, AWholeRunWorkedOutByHand) {
  ModelParameters p = Probabilities(0.6, 0.2, 0.3, 0.7, 0.4);
  p.Persons = 3;
  p.Periods = 2;
  p.Rate = 34;  // 3 x 34 / 100 = 1.02: one outgroup member
  p.Dist = {{0.5, 0, 0, 0, 0, 0, 0.5}};
  ParameterRun r(p);
  r.Source.Append({
      // Period 1. Outgroup: 0.5 x 3 = 1.5, person 2. Values 1, 1, 7 (0.5 takes 1).
      0.5,
      0.2,
      0.5,
      0.9,
      // Met: person 1 on the threshold 0.6, person 2 not, person 3.
      0.6,
      0.61,
      0.1,
      // Forgotten: person 1 on the threshold 0.3; person 3 kept.
      0.3,
      0.31,
      // Memory (in, 7); recalled below 0.7.
      0.69,
      // Period 2. Outgroup: person 1. Values 1, 7, 1.
      0.0,
      0.5,
      0.75,
      0.1,
      // Everyone met and kept.
      0.0,
      0.0,
      0.0,
      0.9,
      0.9,
      0.9,
      // Memory (in, 7), (out, 1), (in, 7), (in, 1): the first missed on the threshold.
      0.7,
      0.0,
      0.5,
      0.5,
  });
  r.Run.RunSimulation();
  const TRunState& s = r.Run.State();
  EXPECT_EQ(r.Source.Remaining(), 0u);
  EXPECT_EQ(r.Source.Draws(), 24u);
  EXPECT_EQ(s.OutSize, 1);
  EXPECT_EQ(s.MemCount, 4);
  EXPECT_EQ(s.Period, 2);
  EXPECT_EQ(r.Host.PeriodTexts, (std::vector<std::string>{"1", "2"}));

  const struct {
    int group;
    int period;
    bool noData;
    double m, pd, var;
  } expected[] = {
      {Ingroup, 1, false, 7, 0, 0},
      {Outgroup, 1, true, 0, 1, 0},
      {Ingroup, 2, false, 4, 0.5, 9},
      {Outgroup, 2, false, 1, 0, 0},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(s.NoData[e.group][e.period], e.noData) << e.group << "/" << e.period;
    EXPECT_EQ(s.StatM[e.group][e.period], e.m) << e.group << "/" << e.period;
    EXPECT_EQ(s.StatPd[e.group][e.period], e.pd) << e.group << "/" << e.period;
    EXPECT_EQ(s.StatVar[e.group][e.period], e.var) << e.group << "/" << e.period;
  }
  const TPerson memory[] = {
      {Ingroup, 7, 1.0}, {Outgroup, 1, 1.0}, {Ingroup, 7, 1.0}, {Ingroup, 1, 1.0}};
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.Memory[k], memory[k - 1]) << "entry " << k;
}

// The record is sized when the parameters are set; runs of the same condition
// never allocate again.
TEST(Parameters, TheRecordIsSizedOnceForItsCondition) {
  ModelParameters p;
  p.Persons = 1000;
  p.Periods = 3;
  p.Rate = 99.9;
  RecordingHost host;
  MersenneSource source;
  ModelRun run(host, source, NoPause);
  run.UseParameters(p);
  const TRunState& s = run.State();
  EXPECT_EQ(s.People.Size(), 1000);
  EXPECT_EQ(s.Memory.Size(), 3000);
  EXPECT_EQ(s.StatM.Periods(), 3);
  const TPerson* memory = s.Memory.begin();
  const TPerson* people = s.People.begin();
  for (std::uint32_t seed = 1; seed <= 3; ++seed) {
    run.UseSeed(seed);
    run.RunSimulation();
    EXPECT_EQ(s.OutSize, 999);
    EXPECT_LE(s.MemCount, 3000);
  }
  EXPECT_EQ(s.Memory.begin(), memory);
  EXPECT_EQ(s.People.begin(), people);
}

}  // namespace
}  // namespace tesmara
