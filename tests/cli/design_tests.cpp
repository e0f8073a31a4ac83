#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "experiment/parameter_space.h"

namespace tesmara {
namespace {

std::vector<std::string> Texts(const std::vector<ParameterValue>& values) {
  std::vector<std::string> texts;
  for (const ParameterValue& value : values) texts.push_back(value.Text);
  return texts;
}

TEST(ParameterSpace, ReadsIntervalsAndChoicesAsTheCommandLineReadsValues) {
  using V = std::vector<std::string>;
  const struct {
    std::string Text;
    bool Interval;
    std::string Low, High;
    V Choices;
    std::size_t Levels;
  } cases[] = {
      {"forget=0.05:0.3", true, "0.05", "0.3", {}, 0},
      {"rate=2.5:40", true, "2.5", "40", {}, 0},
      {"persons=10:20", true, "10", "20", {}, 11},
      {"meet_other=1e-1:0.9", true, "0.1", "0.9", {}, 0},
      {"dist=bell,skew", false, "", "", V{"bell", "skew"}, 2},
      {"dist=all", false, "", "", V{"bell", "skew", "bimodal"}, 3},
      {"rate=5,10,20", false, "", "", V{"5", "10", "20"}, 3},
      {"periods=1:9:4", false, "", "", V{"1", "5", "9"}, 3},  // a range of the command line
  };
  for (const auto& c : cases) {
    const ParameterRange range = ParseNamedRange(c.Text, "--param");
    EXPECT_EQ(range.Interval, c.Interval) << c.Text;
    EXPECT_EQ(range.Low.Text, c.Low) << c.Text;
    EXPECT_EQ(range.High.Text, c.High) << c.Text;
    EXPECT_EQ(Texts(range.Choices), c.Choices) << c.Text;
    EXPECT_EQ(range.Levels(), c.Levels) << c.Text;
  }
}

TEST(ParameterSpace, RefusesWhatTheCommandLineRefusesAndRangesThatDoNotVary) {
  const struct {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"rate=0:50", "--param rate '0': out of range (accepted: a number above 0"},
      {"persons=2.5:10", "--param persons '2.5': out of range (accepted: a whole number"},
      {"forget=0.1:1.5", "--param forget '1.5': out of range (accepted: a number from 0 to 1)"},
      {"forget=0.3:0.1", "--param forget '0.3:0.1': LOW must lie below HIGH"},
      {"forget=0.3:0.3", "--param forget '0.3:0.3': LOW must lie below HIGH"},
      {"forget=x:1", "--param forget 'x': not a number"},
      {"rate=all:40", "--param rate 'all:40': a bound of an interval is one number"},
      {"dist=bell:skew", "--param dist 'bell:skew': a distribution takes a list of choices"},
      {"dist=bell", "--param dist 'bell': a design varies a parameter"},
      {"dist=bell,skew,bell", "--param dist 'bell,skew,bell': the choice 'bell' is given twice"},
      {"forget=0.1,,0.2", "--param forget '0.1,,0.2': an empty value"},
      {"speed=0:1", "--param 'speed=0:1': not NAME=LOW:HIGH or NAME=v1,v2,... of a parameter"},
      {"forget", "--param 'forget': not NAME=LOW:HIGH"},
  };
  for (const auto& c : cases) {
    try {
      (void)ParseNamedRange(c.Text, "--param");
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const BadSetting& refused) {
      EXPECT_EQ(std::string(refused.what()).substr(0, c.Message.size()), c.Message) << c.Text;
    }
  }
  try {
    (void)ParseSpace({"forget=0:1", "rate=5:10", "forget=0.1,0.2"}, "--param");
    ADD_FAILURE() << "a parameter given twice was accepted";
  } catch (const BadSetting& refused) {
    EXPECT_STREQ(refused.what(),
                 "--param forget: the parameter is given twice (accepted: each parameter once)");
  }
}

TEST(ParameterSpace, SpreadsTheUnitIntervalEvenlyOverValuesAndLevels) {
  const ParameterRange forget = ParseNamedRange("forget=0.1:0.5", "--param");
  EXPECT_EQ(ValueAt(forget, 0.0).Text, "0.1");
  EXPECT_EQ(ValueAt(forget, 1.0).Text, "0.5");
  // Between the bounds, the double itself, written so that it reads back as the same.
  EXPECT_EQ(ValueAt(forget, 0.5).Number, 0.1 + 0.5 * (0.5 - 0.1));
  EXPECT_EQ(ValueAt(forget, 0.5).Text, "0.30000000000000004");
  // Every whole number of the interval gets an equal share of it, the last one too.
  const ParameterRange persons = ParseNamedRange("persons=10:12", "--param");
  const std::vector<std::pair<double, std::string>> wholes = {
      {0.0, "10"}, {0.33, "10"}, {0.34, "11"}, {0.66, "11"}, {0.67, "12"}, {1.0, "12"}};
  for (const auto& [u, text] : wholes) {
    EXPECT_EQ(ValueAt(persons, u).Text, text) << u;
    EXPECT_EQ(ValueAt(persons, u).Number, std::stod(text)) << u;
  }
  const ParameterRange dist = ParseNamedRange("dist=all", "--param");
  EXPECT_EQ(ValueAt(dist, 0.2).Text, "bell");
  EXPECT_EQ(ValueAt(dist, 0.5).Text, "skew");
  EXPECT_EQ(ValueAt(dist, 0.99).Text, "bimodal");
  EXPECT_EQ(ValueAt(dist, 0.5).Shares[1], 0.25);
  // A grid's levels run from LOW to HIGH; of fewer values, each level takes the nearest.
  EXPECT_EQ(GridValue(forget, 0, 5).Text, "0.1");
  EXPECT_EQ(GridValue(forget, 1, 5).Text, "0.2");
  EXPECT_EQ(GridValue(forget, 4, 5).Text, "0.5");
  EXPECT_EQ(GridValue(persons, 1, 4).Text, "11");
  EXPECT_EQ(GridValue(persons, 2, 4).Text, "11");
  EXPECT_EQ(GridValue(dist, 3, 4).Text, "bimodal");
  // And back: where a value lies, or nothing outside.
  EXPECT_DOUBLE_EQ(*UnitOf(forget, GridValue(forget, 1, 5)), 0.25);
  EXPECT_EQ(UnitOf(persons, ValueAt(persons, 0.5)), 0.5);
  EXPECT_EQ(UnitOf(dist, ValueAt(dist, 1.0)), 1.0);
  EXPECT_FALSE(UnitOf(forget, ParameterValue{"0.6", 0.6, {}}));
  EXPECT_FALSE(UnitOf(persons, ParameterValue{"13", 13, {}}));
  EXPECT_FALSE(UnitOf(dist, ParameterValue{"0.1/0.2/0.2/0.1/0.1/0.1/0.2", 0, {}}));
}

TEST(ParameterSpace, KeepsTheOrderGivenAndFindsEachParameter) {
  const ParameterSpace space = ParseSpace({"rate=5:20", "dist=bell,skew"}, "--param");
  ASSERT_EQ(space.Size(), 2U);
  EXPECT_EQ(space.Ranges()[0].Id, ParameterId::Rate);
  EXPECT_EQ(space.Ranges()[1].Id, ParameterId::Dist);
  EXPECT_EQ(space.Find(ParameterId::Dist), &space.Ranges()[1]);
  EXPECT_EQ(space.Find(ParameterId::Forget), nullptr);
}

}  // namespace
}  // namespace tesmara
