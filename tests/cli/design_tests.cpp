/*
 * Checks parameter designs from the parsing of a range to the analysis of a batch's outputs.
 * Parsed ranges form a space, sampling turns the space into points, batch runs the points, and
 * merge or analyze reads what it wrote. The parsers and samplers are called directly and refuse by
 * throwing BadSetting; the commands go through Call, which hands back a status, an output and an
 * error text. Expected values mostly come from a second route, such as SciPy, analytic indices, or
 * the same batch asked for differently. Tests that need files take a fresh ScratchDir, and their
 * steps run in order, since a later command reads what an earlier one left there.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "experiment/design_file.h"
#include "experiment/design_sample.h"
#include "experiment/parameter_space.h"
#include "experiment/shard.h"
#include "experiment/sobol_sequence.h"
#include "model/number_text.h"

namespace tesmara {
namespace {

using cli::testing::Call;
using cli::testing::ReadFile;
using cli::testing::ScratchDir;

// Lets a list of values be compared, and printed on failure, as plain strings. An empty list gives
// an empty list, which is what the interval cases expect of their choices.
std::vector<std::string> Texts(const std::vector<ParameterValue>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const ParameterValue& value : values) texts.push_back(value.Text);
  return texts;
}

TEST(ParameterSpace, ReadsIntervalsAndChoicesAsTheCommandLineReadsValues) {
  using V = std::vector<std::string>;
  // Levels counts the distinct values a range can take, with 0 for an interval of real numbers.
  // The whole numbers of persons=10:20 count both bounds, 20 - 10 + 1 = 11. A bound's text is the
  // number written anew, so 1e-1 comes back as 0.1. Two colons make a stepped range, which is a
  // list of choices and no interval: 1, 5, 9.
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
  // The fields of both forms are compared in each case, so a list of choices must also leave its
  // bounds empty and an interval must leave its choices empty.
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
  // Message holds only the start of the refusal; what is accepted may follow it in full. In an
  // interval the offending bound is quoted alone when it is wrong by itself, as '1.5' is, and the
  // pair is quoted when the two are wrong together, as '0.3:0.1' is.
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
    // Only BadSetting is caught here. Another exception type would leave the loop and fail the
    // test, so the kind of refusal is checked as well as its words.
    try {
      (void)ParseNamedRange(c.Text, "--param");
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const BadSetting& refused) {
      // A refusal shorter than the expected start is cut to its own length and so compares
      // unequal, without an error from substr.
      EXPECT_EQ(std::string(refused.what()).substr(0, c.Message.size()), c.Message) << c.Text;
    }
  }
  // A repeat can be seen only over the whole list, so ParseSpace has to find it. The two mentions
  // of forget are apart and of different forms, an interval and a list, and still count as the
  // same parameter.
  try {
    (void)ParseSpace({"forget=0:1", "rate=5:10", "forget=0.1,0.2"}, "--param");
    ADD_FAILURE() << "a parameter given twice was accepted";
  } catch (const BadSetting& refused) {
    // Compared whole, unlike the cases above, so a change to the closing words in brackets fails
    // here.
    EXPECT_STREQ(refused.what(),
                 "--param forget: the parameter is given twice (accepted: each parameter once)");
  }
}

// ValueAt maps a coordinate from 0 to 1 onto a range, GridValue maps a level's index onto it, and
// UnitOf goes back from a value to its coordinate. The samplers' results rest on these mappings,
// so their edges are pinned here.
TEST(ParameterSpace, SpreadsTheUnitIntervalEvenlyOverValuesAndLevels) {
  const ParameterRange forget = ParseNamedRange("forget=0.1:0.5", "--param");
  // At 0 and 1 the bounds themselves come back, with no trace of rounding in their text.
  EXPECT_EQ(ValueAt(forget, 0.0).Text, "0.1");
  EXPECT_EQ(ValueAt(forget, 1.0).Text, "0.5");
  // Between the bounds, the double itself, written so that it reads back as the same.
  EXPECT_EQ(ValueAt(forget, 0.5).Number, 0.1 + 0.5 * (0.5 - 0.1));
  // The long text is the exact result of the arithmetic: 0.5 - 0.1 is 0.4, half of it is 0.2, and
  // 0.1 + 0.2 in doubles is 0.30000000000000004. Rounding it to 0.3 would give a run another
  // number than the one sampled.
  EXPECT_EQ(ValueAt(forget, 0.5).Text, "0.30000000000000004");
  // Every whole number of the interval gets an equal share of it, the last one too.
  const ParameterRange persons = ParseNamedRange("persons=10:12", "--param");
  // Three whole numbers share the interval, so the index is the whole part of 3u: 0.33 gives 0.99
  // and so 10, 0.34 gives 1.02 and so 11, 0.67 gives 2.01 and so 12. At u = 1 the product is 3,
  // one past the last index, and it has to be held to 12.
  const std::vector<std::pair<double, std::string>> wholes = {
      {0.0, "10"}, {0.33, "10"}, {0.34, "11"}, {0.66, "11"}, {0.67, "12"}, {1.0, "12"}};
  for (const auto& [u, text] : wholes) {
    EXPECT_EQ(ValueAt(persons, u).Text, text) << u;
    // Text and Number are two forms of one value and must agree, since some callers read the one
    // and some the other.
    EXPECT_EQ(ValueAt(persons, u).Number, std::stod(text)) << u;
  }
  // Choices divide the interval as whole numbers do: 3 x 0.2 = 0.6 picks the first, 3 x 0.5 = 1.5
  // the second and 3 x 0.99 = 2.97 the third.
  const ParameterRange dist = ParseNamedRange("dist=all", "--param");
  EXPECT_EQ(ValueAt(dist, 0.2).Text, "bell");
  EXPECT_EQ(ValueAt(dist, 0.5).Text, "skew");
  EXPECT_EQ(ValueAt(dist, 0.99).Text, "bimodal");
  // A chosen distribution brings its shares with it, not just its name.
  EXPECT_EQ(ValueAt(dist, 0.5).Shares[1], 0.25);
  // A grid's levels run from LOW to HIGH; of fewer values, each level takes the nearest.
  EXPECT_EQ(GridValue(forget, 0, 5).Text, "0.1");
  // Five levels lie a quarter of the width apart, so level 1 is 0.1 + 0.4 / 4 = 0.2.
  EXPECT_EQ(GridValue(forget, 1, 5).Text, "0.2");
  EXPECT_EQ(GridValue(forget, 4, 5).Text, "0.5");
  // Four levels over 10 to 12 fall at 10, 10.67, 11.33 and 12. The two in the middle both round to
  // 11, so a grid finer than the range repeats values.
  EXPECT_EQ(GridValue(persons, 1, 4).Text, "11");
  EXPECT_EQ(GridValue(persons, 2, 4).Text, "11");
  EXPECT_EQ(GridValue(dist, 3, 4).Text, "bimodal");
  // And back: where a value lies, or nothing outside.
  EXPECT_DOUBLE_EQ(*UnitOf(forget, GridValue(forget, 1, 5)), 0.25);
  // UnitOf places values as a grid does, from 0 for the first to 1 for the last, so 11 lies at (11
  // - 10) / (12 - 10) = 0.5. It undoes ValueAt only up to the value: 0.34 and 0.66 both give 11,
  // whose place is 0.5.
  EXPECT_EQ(UnitOf(persons, ValueAt(persons, 0.5)), 0.5);
  EXPECT_EQ(UnitOf(dist, ValueAt(dist, 1.0)), 1.0);
  // A value can lie outside in three ways: above a real interval, above the whole numbers, or, for
  // a distribution, as shares written out that are none of the choices listed.
  EXPECT_FALSE(UnitOf(forget, ParameterValue{"0.6", 0.6, {}}));
  EXPECT_FALSE(UnitOf(persons, ParameterValue{"13", 13, {}}));
  EXPECT_FALSE(UnitOf(dist, ParameterValue{"0.1/0.2/0.2/0.1/0.1/0.1/0.2", 0, {}}));
}

TEST(ParameterSpace, KeepsTheOrderGivenAndFindsEachParameter) {
  // The order given is the order of the coordinates: index k of a sampled point belongs to
  // Ranges()[k], so reordering here would change which parameter a column holds.
  const ParameterSpace space = ParseSpace({"rate=5:20", "dist=bell,skew"}, "--param");
  ASSERT_EQ(space.Size(), 2U);
  EXPECT_EQ(space.Ranges()[0].Id, ParameterId::Rate);
  EXPECT_EQ(space.Ranges()[1].Id, ParameterId::Dist);
  // The addresses are compared, not the contents. Find points into the space's own ranges, so its
  // result must not outlive the space; a parameter that does not vary gives nullptr.
  EXPECT_EQ(space.Find(ParameterId::Dist), &space.Ranges()[1]);
  EXPECT_EQ(space.Find(ParameterId::Forget), nullptr);
}

// The unscrambled sequence gives the standard points: SciPy's (scipy.stats.qmc.Sobol with
// scramble=False, from the same published direction numbers), every coordinate bit for bit.
TEST(SobolSequence, GivesTheStandardPointsOfEveryDimension) {
  // The largest dimension is 64, and that number is written out again in the vectors below and in
  // the Python command. Raising the limit means changing them together.
  const SobolSequence sequence(SobolSequence::MaxDimensions());
  // The first points by hand: 0, then the halves, then quarters in the sequence's order.
  EXPECT_EQ(sequence.Point(0), std::vector<double>(64, 0.0));
  // The point numbered 1 is one half in all dimensions; dimensions begin to differ only from the
  // point numbered 2, whose first six coordinates are checked next.
  EXPECT_EQ(sequence.Point(1), std::vector<double>(64, 0.5));
  const std::vector<double> third = sequence.Point(2);
  EXPECT_EQ((std::vector<double>(third.begin(), third.begin() + 6)),
            (std::vector<double>{0.75, 0.25, 0.25, 0.25, 0.75, 0.75}));
  const ScratchDir scratch;
  const auto points = scratch.Path / "points.txt";
  {
    // The inner block closes the file before Python opens it. Without it the last rows could still
    // be in the stream's buffer, and numpy would read fewer points.
    std::ofstream out(points);
    // 4096 is 2 to the 12th, a length at which a Sobol sequence is balanced and for which SciPy
    // gives no warning. The count must equal the one in the Python command.
    for (std::uint64_t n = 0; n < 4096; ++n) {
      // The comparison in Python is exact, so RealText has to write a number that reads back as
      // the same double.
      for (const double x : sequence.Point(n)) out << RealText(x) << ' ';
      out << '\n';
    }
  }
  // Status 3 is kept for points that differ. A missing module or interpreter ends with another
  // nonzero status and leaves its reason in err.txt, which the failure message below prints.
  const std::string check =
      "/usr/bin/python3 -c \"import sys, numpy; from scipy.stats import qmc; "
      "ours = numpy.loadtxt(sys.argv[1]); theirs = qmc.Sobol(64, scramble=False).random(4096); "
      "sys.exit(0 if (ours == theirs).all() else 3)\" " +
      points.string() + " 2>" + (scratch.Path / "err.txt").string();
  // std::system gives a wait status, not an exit code: -1 means no child could be started, and
  // WEXITSTATUS has meaning only once that is ruled out.
  const int status = std::system(check.c_str());
  ASSERT_NE(status, -1);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "python3-scipy (scripts/install-deps test) disagrees or "
                                       "is missing: "
                                    << cli::testing::ReadFile(scratch.Path / "err.txt");
}

TEST(SobolSequence, ScrambledKeepsTheBalanceAndDependsOnTheSeed) {
  // Four dimensions and 16 points are enough here, because the first 2^k points already fill 2^k
  // equal slices of a coordinate once each.
  const SobolSequence sequence(4);
  // Each of 16 equal slices of each coordinate holds exactly one of 16 points, scrambled too.
  for (const std::uint64_t seed : {1ULL, 2ULL}) {
    for (std::size_t d = 0; d < 4; ++d) {
      std::set<int> slices;
      for (std::uint64_t n = 0; n < 16; ++n) {
        // Multiplying by 16 and dropping the fraction names the slice: 0.53 x 16 = 8.48 lies in
        // slice 8. Sixteen points with sixteen distinct slices leave no slice empty and none used
        // twice.
        slices.insert(static_cast<int>(sequence.ScrambledPoint(n, seed)[d] * 16));
      }
      EXPECT_EQ(slices.size(), 16U) << "seed " << seed << " dimension " << d;
    }
  }
  // The scramble is a function of the index and the seed alone, so asking twice gives the same
  // point. Another seed gives another, and even point 0, the origin when unscrambled, is moved.
  EXPECT_EQ(sequence.ScrambledPoint(5, 1), sequence.ScrambledPoint(5, 1));
  EXPECT_NE(sequence.ScrambledPoint(5, 1), sequence.ScrambledPoint(5, 2));
  EXPECT_NE(sequence.ScrambledPoint(0, 1), sequence.Point(0));
}

// The option's name matters only to the wording of a refusal, so the sampling tests below leave it
// to this helper.
ParameterSpace Space(const std::vector<std::string>& ranges) {
  return ParseSpace(ranges, "--param");
}

// The three parameters cover the kinds a coordinate can be: a real interval, whole numbers and
// choices. With d = 3 the methods' group sizes are 2d + 2 = 8 rows for second-order Saltelli and d
// + 1 = 4 for Morris.
TEST(DesignSample, LaysOutEachMethodsPoints) {
  const ParameterSpace space = Space({"forget=0:1", "persons=10:13", "dist=bell,skew"});
  // A Latin hypercube: in each coordinate, one point in each of the N strata.
  SampleOptions lhs{DesignMethod::Lhs, 8, 5};
  const Design cube = SampleDesign(space, lhs);
  ASSERT_EQ(cube.Points.size(), 8U);
  std::set<int> strata;
  // forget runs from 0 to 1, so its value is its own coordinate, and the whole part of 8 times it
  // is the stratum. Eight distinct strata for eight points mean one point in each.
  for (const auto& point : cube.Points) strata.insert(static_cast<int>(point[0].Number * 8));
  EXPECT_EQ(strata.size(), 8U);
  std::multiset<std::string> persons;
  // Four whole numbers over eight strata cover two strata each, so each must come up exactly
  // twice. A multiset keeps the repeats that a set would drop.
  for (const auto& point : cube.Points) persons.insert(point[1].Text);
  for (const char* whole : {"10", "11", "12", "13"}) EXPECT_EQ(persons.count(whole), 2U) << whole;
  EXPECT_EQ(DesignCsv(SampleDesign(space, lhs)), DesignCsv(cube));  // seeded: the same again
  // Saltelli's groups: A, then A with one coordinate of B each, then B.
  SampleOptions sobol{DesignMethod::Sobol, 4};
  // The second order adds the rows of B with one coordinate of A, which takes a group from d + 2 =
  // 5 rows to 2d + 2 = 8.
  sobol.SecondOrder = true;
  const Design saltelli = SampleDesign(space, sobol);
  ASSERT_EQ(saltelli.Points.size(), 4U * 8);
  const auto& group = saltelli.Points;
  // Row 24 is A of the last group and row 31, seven further on, is its B. The mixed rows lie
  // between: 25 to 27 are A with one coordinate from B, and 28 to 30 are B with one from A.
  const std::size_t a = std::size_t{8} * 3;  // the fourth group
  const std::size_t b = a + 7;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t k = 0; k < 3; ++k) {
      // With i = 1, row 26 must take coordinate 1 from row 31 and the other two from row 24. The
      // next check is its mirror image in row 29. Texts are compared so that the choices count as
      // well as the numbers.
      EXPECT_EQ(group[a + 1 + i][k].Text, group[k == i ? b : a][k].Text) << "A_B " << i;
      EXPECT_EQ(group[a + 4 + i][k].Text, group[k == i ? a : b][k].Text) << "B_A " << i;
    }
  }
  // Morris: trajectories of d + 1 points, each step moving one parameter by half the grid.
  SampleOptions morris{DesignMethod::Morris, 6, 3};
  const Design steps = SampleDesign(space, morris);
  ASSERT_EQ(steps.Points.size(), 6U * 4);
  // Trajectory t fills rows 4t to 4t + 3, and the three steps are the differences between
  // neighbouring rows inside it. Rows of two trajectories are never compared, as no step joins
  // them.
  for (std::size_t t = 0; t < 6; ++t) {
    std::set<std::size_t> moved;
    for (std::size_t k = 1; k < 4; ++k) {
      for (std::size_t i = 0; i < 3; ++i) {
        const auto& before = steps.Points[t * 4 + k - 1][i];
        const auto& after = steps.Points[t * 4 + k][i];
        // A moved parameter always shows in its text here: the four levels fall on the four whole
        // numbers of persons one by one, and two by two on the choices of dist, so a step of two
        // levels cannot land on the same value.
        if (before.Text == after.Text) continue;
        moved.insert(i);
        if (i == 0) {
          // Four levels lie at 0, 1/3, 2/3 and 1, and half the grid is two levels, hence 2/3. The
          // step may go up or down, so its size alone is compared, and only for forget, whose
          // range has unit width.
          EXPECT_DOUBLE_EQ(std::fabs(after.Number - before.Number), 2.0 / 3);
        }
      }
    }
    // Three steps must between them move all three parameters, or one would have no effect
    // measured on this trajectory.
    EXPECT_EQ(moved.size(), 3U) << "trajectory " << t;
  }
  // A grid: every level of every parameter, the last varying fastest.
  SampleOptions grid{DesignMethod::Grid};
  // Levels applies to the interval; dist keeps its two choices. The design has 3 x 2 = 6 points,
  // and n plays no part.
  grid.Levels = 3;
  const Design product = SampleDesign(Space({"forget=0:1", "dist=bell,skew"}), grid);
  EXPECT_EQ(DesignCsv(product),
            "forget,dist\n0,bell\n0,skew\n0.5,bell\n0.5,skew\n1,bell\n1,skew\n");
}

TEST(DesignSample, RefusesDesignsTooLargeOrMalformed) {
  const ParameterSpace space = Space({"forget=0:1", "rate=5:10"});
  // The fields of SampleOptions are given by position: method, n, seed, two flags, levels,
  // candidates. The Sobol case is the first n past the limit for two parameters: 250,001 x (2 + 2)
  // = 1,000,004, while 250,000 would give the accepted 1,000,000 exactly. The last case asks to
  // keep 5 trajectories out of 3 candidates.
  const struct {
    SampleOptions Options;
    std::string Message;
  } cases[] = {
      {{DesignMethod::Lhs, 0}, "-n must be 1 or more"},
      {{DesignMethod::Sobol, 250'001}, "the design has 1000004 points (accepted: at most 1000000)"},
      {{DesignMethod::Morris, 5, 0, false, false, 3}, "--levels 3: morris takes an even number"},
      {{DesignMethod::Morris, 5, 0, false, false, 4, 3}, "--candidates 3: choosing N spread-out"},
  };
  for (const auto& c : cases) {
    try {
      (void)SampleDesign(space, c.Options);
      ADD_FAILURE() << c.Message;
    } catch (const BadSetting& refused) {
      // The start of the text is enough to tell the refusals apart; what is accepted may follow.
      EXPECT_EQ(std::string(refused.what()).substr(0, c.Message.size()), c.Message);
    }
  }
}

// Campolongo's choice keeps trajectories that lie farther apart than the first ones drawn.
TEST(DesignSample, SpreadOutTrajectoriesLieFartherApart) {
  // All three ranges run from 0 to 1, so distances between values are distances in the unit cube
  // and no parameter outweighs another.
  const ParameterSpace space = Space({"forget=0:1", "meet_other=0:1", "recall_other=0:1"});
  // Sums the Euclidean distances between the points of different trajectories. Four trajectories
  // make 6 pairs, and the 4 x 4 points of a pair make 16 distances, so 96 terms enter either sum
  // and the two can be compared directly.
  const auto spread = [&](std::uint64_t candidates) {
    SampleOptions options{DesignMethod::Morris, 4, 11, false, false, 4, candidates};
    const Design design = SampleDesign(space, options);
    double sum = 0.0;
    for (std::size_t s = 0; s < 4; ++s) {
      // Starting at s + 1 takes each pair once and leaves out a trajectory's distance to itself.
      for (std::size_t t = s + 1; t < 4; ++t) {
        for (std::size_t i = 0; i < 4; ++i) {
          for (std::size_t j = 0; j < 4; ++j) {
            double squares = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
              const double gap =
                  design.Points[s * 4 + i][k].Number - design.Points[t * 4 + j][k].Number;
              squares += gap * gap;
            }
            sum += std::sqrt(squares);
          }
        }
      }
    }
    return sum;
  };
  // The seed is the same in both calls, so only the choice among 100 candidates sets the designs
  // apart; 0 candidates keeps the trajectories as first drawn.
  EXPECT_GT(spread(100), spread(0));
}

// A design written by sample, the outputs of a known function at its points, and the
// indices analyze finds from them.
class KnownFunction : public ::testing::Test {
 protected:
  // Runs sample and reads its file back, so the outputs are computed at the points as written,
  // which are those analyze will read. It must come before Analyzed, which takes the same
  // design.csv. The status is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  Design Sampled(const std::vector<std::string>& words) {
    std::vector<std::string> args{"sample", "--output", (Scratch.Path / "design.csv").string()};
    args.insert(args.end(), words.begin(), words.end());
    const auto sampled = Call(args);
    EXPECT_EQ(sampled.Status, 0) << sampled.Err;
    return ReadDesignFile(Scratch.Path / "design.csv");
  }

  // Expects one output per design point, in the design's order, and a design.csv left by Sampled.
  // Further words, such as the method, go after the fixed ones.
  nlohmann::json Analyzed(const std::vector<double>& y, const std::vector<std::string>& words) {
    {
      // The block closes y.csv before analyze reads it.
      std::ofstream out(Scratch.Path / "y.csv");
      out << "point,y\n";
      // Points are numbered from 0, as the batch's own point column numbers them, and RealText
      // keeps the outputs from being rounded on the way.
      for (std::size_t p = 0; p < y.size(); ++p) out << p << ',' << RealText(y[p]) << '\n';
    }
    std::vector<std::string> args{"analyze",
                                  "--design",
                                  (Scratch.Path / "design.csv").string(),
                                  "--outputs",
                                  (Scratch.Path / "y.csv").string(),
                                  "--column",
                                  "y",
                                  "--format",
                                  "json"};
    args.insert(args.end(), words.begin(), words.end());
    const auto analyzed = Call(args);
    EXPECT_EQ(analyzed.Status, 0) << analyzed.Err;
    // One column was asked for, so the list of outputs has one entry.
    return nlohmann::json::parse(analyzed.Out).at("outputs").at(0);
  }

  // Compares estimates with analytic values, which must be in the order of the --param words. Each
  // estimate is allowed its own bootstrap half-width as its error.
  static void ExpectWithin(const nlohmann::json& indices, const std::string& index,
                           const std::vector<double>& analytic) {
    // Stops this helper before indices[i] could run past either list.
    ASSERT_EQ(indices.size(), analytic.size());
    for (std::size_t i = 0; i < analytic.size(); ++i) {
      const double value = indices[i].at(index).get<double>();
      const double conf = indices[i].at(index + "_conf").get<double>();
      EXPECT_LE(std::fabs(value - analytic[i]), conf)
          << index << " of " << indices[i].at("parameter") << ": " << value << " +- " << conf
          << ", analytic " << analytic[i];
      // Without this bound a very wide interval would let a poor estimate pass the check above.
      EXPECT_LT(conf, 0.05) << index << " of " << indices[i].at("parameter");
    }
  }

  // GoogleTest builds the fixture anew for each test, so the design.csv of one function is not
  // seen by another.
  ScratchDir Scratch;
};

TEST_F(KnownFunction, SobolIndicesOfIshigamisFunction) {
  // The order of the parameters fixes x(0), x(1) and x(2) below. Their own meaning does not
  // matter: they are borrowed for their ranges from 0 to 1.
  const Design design = Sampled({"--method", "sobol", "-n", "16384", "--param", "meet_extreme=0:1",
                                 "--param", "meet_other=0:1", "--param", "forget=0:1"});
  std::vector<double> y;
  for (const auto& point : design.Points) {
    // Stretches a coordinate from 0 to 1 over -pi to pi, the domain of the function: 0 gives -pi,
    // 0.5 gives 0 and 1 gives pi.
    const auto x = [&](std::size_t i) {
      return -std::numbers::pi + 2 * std::numbers::pi * point[i].Number;
    };
    y.push_back(std::sin(x(0)) + 7 * std::pow(std::sin(x(1)), 2) +
                0.1 * std::pow(x(2), 4) * std::sin(x(0)));
  }
  const nlohmann::json indices =
      Analyzed(y, {"--method", "sobol", "--bootstrap", "300"})["indices"];
  // The third input acts only through its product with the sine of the first, so alone it explains
  // nothing and its S1 is 0, while its ST is 0.2437. The same share separates the first input's
  // two values, 0.3139 + 0.2437 = 0.5576 up to rounding. The second input takes part in no
  // interaction, so its S1 and ST agree.
  ExpectWithin(indices, "S1", {0.3139, 0.4424, 0.0});
  ExpectWithin(indices, "ST", {0.5576, 0.4424, 0.2437});
}

TEST_F(KnownFunction, SobolIndicesOfSobolsGFunctionWithTheSecondOrder) {
  // A small entry makes its input important: 0 gives a partial variance of 1/3, and 99 gives
  // 1/30000, next to nothing. The five entries belong to the five --param words in order.
  const std::vector<double> a{0, 1, 4.5, 9, 99};
  // The second order needs 2 x 5 + 2 = 12 rows for each n, so 16384 gives 196,608 points, within
  // the limit of a million.
  const Design design =
      Sampled({"--method", "sobol", "-n", "16384", "--second-order", "--scramble", "--seed", "3",
               "--param", "meet_extreme=0:1", "--param", "meet_other=0:1", "--param", "forget=0:1",
               "--param", "recall_extreme=0:1", "--param", "recall_other=0:1"});
  std::vector<double> y;
  for (const auto& point : design.Points) {
    double g = 1.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Over 0 to 1 the term |4x - 2| averages 1, so each factor averages 1 whatever its entry,
      // and the analytic formulas below rest on that.
      g *= (std::fabs(4 * point[i].Number - 2) + a[i]) / (1 + a[i]);
    }
    y.push_back(g);
  }
  // V_i = 1 / (3 (1 + a_i)^2); V = prod(1 + V_i) - 1; ST_i = V_i prod_(j != i)(1 + V_j) / V.
  std::vector<double> v;
  // Starts at 1 as an empty product and ends near 1.4653 for these five entries, so the variance
  // is near 0.4653.
  double product = 1.0;
  for (const double ai : a) {
    v.push_back(1.0 / (3 * (1 + ai) * (1 + ai)));
    product *= 1 + v.back();
  }
  const double variance = product - 1;
  std::vector<double> first;
  std::vector<double> total;
  for (const double vi : v) {
    first.push_back(vi / variance);
    // Dividing by 1 + vi takes the input's own factor out of the product, leaving the others'. For
    // the first input this is 1/3 x 1.4653 / (4/3) / 0.4653, about 0.787, against a first-order
    // index of about 0.716.
    total.push_back(vi * product / (1 + vi) / variance);
  }
  const nlohmann::json output =
      Analyzed(y, {"--method", "sobol", "--second-order", "--bootstrap", "300"});
  ExpectWithin(output["indices"], "S1", first);
  ExpectWithin(output["indices"], "ST", total);
  // S2 of the first pair: V_12 / V.
  const nlohmann::json& pair = output["second_order"][0];
  // The names are checked first, so that the number below is known to be that of the first two
  // parameters given.
  EXPECT_EQ(pair["parameter"], "meet_extreme");
  EXPECT_EQ(pair["other"], "meet_other");
  // The shared variance of two inputs is the product of their own, 1/3 x 1/12 = 1/36, which over
  // 0.4653 is about 0.060.
  EXPECT_LE(std::fabs(pair["S2"].get<double>() - v[0] * v[1] / variance),
            pair["S2_conf"].get<double>());
}

TEST_F(KnownFunction, MorrisRanksTheParametersByTheirEffect) {
  // sample and analyze are given the same ranges, so they are written once and added to both
  // commands. persons=2:9 has eight whole numbers, one for each of the eight levels.
  const std::vector<std::string> space{"--param", "meet_extreme=0:1", "--param", "meet_other=0:1",
                                       "--param", "forget=0:1",       "--param", "persons=2:9"};
  // Keeps 30 trajectories out of 60 candidates. With four parameters that makes 30 x 5 = 150
  // points.
  std::vector<std::string> sample{"--method", "morris",   "-n", "30",           "--seed",
                                  "4",        "--levels", "8",  "--candidates", "60"};
  sample.insert(sample.end(), space.begin(), space.end());
  const Design design = Sampled(sample);
  std::vector<double> y;
  for (const auto& point : design.Points) {
    // Only the first three coordinates are read; the fourth is persons.
    const double x1 = point[0].Number;
    const double x2 = point[1].Number;
    const double x3 = point[2].Number;
    // persons plays no part: its mu* is 0.
    y.push_back(8 * x1 + 4 * x2 * x2 - 2 * x3 + x2 * x3);
  }
  std::vector<std::string> analyze{"--method", "morris", "--bootstrap", "200"};
  analyze.insert(analyze.end(), space.begin(), space.end());
  const nlohmann::json indices = Analyzed(y, analyze)["indices"];
  std::vector<double> muStar;
  for (const auto& entry : indices) muStar.push_back(entry["mu_star"].get<double>());
  ASSERT_EQ(muStar.size(), 4U);
  // The ranking holds for whichever trajectories are drawn. With eight levels a step is 4/7, so
  // x2's effect, 4 times the sum of its two values plus x3, lies between 16/7 and 47/7. That is
  // below x1's 8 and above x3's, whose size |x2 - 2| is at most 2.
  EXPECT_GT(muStar[0], muStar[1]);
  EXPECT_GT(muStar[1], muStar[2]);
  EXPECT_GT(muStar[2], muStar[3]);
  // Exactly 0, with no tolerance: a step in persons leaves the other inputs as they were, so both
  // outputs are the same double.
  EXPECT_EQ(muStar[3], 0.0);
  EXPECT_DOUBLE_EQ(indices[0]["mu"].get<double>(), 8.0);  // linear: every effect is 8
  // The effects of x1 are quotients of rounded differences, so their spread is allowed a trace of
  // rounding.
  EXPECT_NEAR(indices[0]["sigma"].get<double>(), 0.0, 1e-12);
}

// Replaces the file if it is there. The stream is a temporary and closes at the end of the
// statement, so a command called next reads the whole text. Binary mode keeps CRLF and a
// byte-order mark as given.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each line of a CSV without its first field.
std::string WithoutFirstColumn(const std::string& csv) {
  // Cuts at the first comma, so "3,bell,0.1" becomes "bell,0.1"; this suits point numbers, which
  // hold no comma. The header loses its first name in the same way, which lets the result be
  // compared with a whole file.
  std::string out;
  for (const std::string& line : cli::testing::Lines(csv))
    out += line.substr(line.find(',') + 1) + '\n';
  return out;
}

TEST(BatchDesign, PointsOfAGridGiveTheGridsRowsRowForRow) {
  const ScratchDir scratch;
  const std::string design = (scratch.Path / "grid.csv").string();
  // In the order of the parameter table, as batch crosses its lists.
  ASSERT_EQ(Call({"sample", "--method", "grid", "--param", "dist=bell,skew", "--param",
                  "forget=0.1,0.3", "--output", design})
                .Status,
            0);
  // The design is the only source of dist and forget here, while the call after it gives them as
  // lists. Runs and seed must be the same in both for the bytes to agree.
  const auto ofDesign =
      Call({"batch", "--design", design, "--runs", "700", "--seed", "9", "--format", "csv"});
  const auto ofGrid = Call({"batch", "--dist", "bell,skew", "--forget", "0.1,0.3", "--runs", "700",
                            "--seed", "9", "--format", "csv"});
  ASSERT_EQ(ofDesign.Status, 0) << ofDesign.Err;
  ASSERT_EQ(ofGrid.Status, 0) << ofGrid.Err;
  // The whole text is compared, so order, header and number format must agree as well as the
  // values.
  EXPECT_EQ(WithoutFirstColumn(ofDesign.Out), ofGrid.Out);
  const cli::testing::CsvTable table(ofDesign.Out);
  EXPECT_EQ(table.Header.front(), "point");
  // Four points, five periods and three groups make 60 rows, 15 to a point, so row / 15 is the
  // point's number: rows 15 to 29 belong to point 1.
  ASSERT_EQ(table.Size(), 4U * 5 * 3);
  for (std::size_t row = 0; row < table.Size(); ++row) {
    EXPECT_EQ(table[row]["point"], std::to_string(row / 15)) << row;
  }
  // A point alone gives the rows of a batch of its values alone.
  const auto alone = Call({"batch", "--dist", "skew", "--forget", "0.3", "--runs", "700", "--seed",
                           "9", "--format", "csv"});
  const std::vector<std::string> lines = cli::testing::Lines(WithoutFirstColumn(ofDesign.Out));
  std::string last = lines.front() + '\n';
  for (std::size_t i = 1 + 45; i < lines.size(); ++i) last += lines[i] + '\n';
  EXPECT_EQ(last, alone.Out);
}

// The per-run rows of a design begin with its point, in every form of the file, and are
// otherwise the grid's rows; a resumed or sharded batch keeps the column.
TEST(BatchDesign, PerRunRowsNameTheirPoint) {
  const ScratchDir scratch;
  const std::string design = (scratch.Path / "grid.csv").string();
  // Two points of one value: only the column tells their rows apart.
  WriteText(design, "forget\n0.3\n0.1\n0.3\n");
  // The lists of batch accept a repeated value, though a range to sample from refuses one, so the
  // same three cells can be had without a design.
  const auto grid = Call({"batch", "--forget", "0.3,0.1,0.3", "--runs", "30", "--seed", "9",
                          "--per-run", (scratch.Path / "grid.csv.rows").string()});
  ASSERT_EQ(grid.Status, 0) << grid.Err;
  const std::string gridRows = ReadFile(scratch.Path / "grid.csv.rows");
  // The ending of the file's name decides whether the rows are compressed.
  for (const std::string file : {"rows.csv", "rows.csv.gz"}) {
    const std::string path = (scratch.Path / file).string();
    // The design runs on three threads while the grid's command names no number, so the comparison
    // also covers the order in which rows are written.
    const auto ran = Call({"batch", "--design", design, "--runs", "30", "--seed", "9", "--per-run",
                           path, "--threads", "3"});
    ASSERT_EQ(ran.Status, 0) << ran.Err;
    const std::string rows =
        file.ends_with(".gz") ? cli::testing::Gunzip(ReadFile(path)) : ReadFile(path);
    EXPECT_EQ(WithoutFirstColumn(rows), gridRows) << file;
    const cli::testing::CsvTable table(rows);
    ASSERT_EQ(table.Header.front(), "point") << file;
    // Three points, 30 runs, five periods and the two groups give 900 rows; per-run rows have no
    // difference group. A point thus has 300 rows, the divisor used below.
    ASSERT_EQ(table.Size(), 3U * 30 * 5 * 2) << file;
    for (std::size_t row = 0; row < table.Size(); ++row) {
      ASSERT_EQ(table[row]["point"], std::to_string(row / 300)) << file << " row " << row;
    }
  }
  const std::string whole = ReadFile(scratch.Path / "rows.csv");
  const std::string folder = (scratch.Path / "kept").string();
  // The first pass fills the folder and the second finds its units there, so the second shows that
  // the rows, point column included, can be had again from a finished checkpoint.
  for (int time = 0; time < 2; ++time) {
    const std::string path = (scratch.Path / "kept.csv").string();
    ASSERT_EQ(Call({"batch", "--design", design, "--runs", "30", "--seed", "9", "--per-run", path,
                    "--checkpoint", folder})
                  .Status,
              0);
    EXPECT_EQ(ReadFile(path), whole) << "time " << time;
  }
  // Joining the shards' rows in order must give the whole file byte for byte, so the header may
  // stand only in the first shard's.
  std::string shards;
  for (const std::string shard : {"1/2", "2/2"}) {
    const std::string path = (scratch.Path / ("shard" + shard.substr(0, 1) + ".csv")).string();
    ASSERT_EQ(Call({"batch", "--design", design, "--runs", "30", "--seed", "9", "--per-run", path,
                    "--shard", shard, "--output", path + ".json"})
                  .Status,
              0);
    shards += ReadFile(path);
  }
  EXPECT_EQ(shards, whole);
}

TEST(BatchDesign, KeepsItsBytesOverThreadsShardsAndCheckpoints) {
  const ScratchDir scratch;
  const std::string design = (scratch.Path / "lhs.csv").string();
  ASSERT_EQ(Call({"sample", "--method", "lhs", "-n", "5", "--seed", "2", "--param", "forget=0:0.5",
                  "--param", "persons=10:30", "--output", design})
                .Status,
            0);
  for (const std::string format : {"csv", "json", "text"}) {
    // The number of threads is kept last so that args.back() can change it while the rest stays as
    // it was.
    std::vector<std::string> args{"batch",  "--design", design,     "--runs", "600",
                                  "--seed", "4",        "--format", format,   "--threads"};
    args.push_back("1");
    const auto one = Call(args);
    args.back() = "4";
    const auto four = Call(args);
    ASSERT_EQ(one.Status, 0) << one.Err;
    // A batch's output passes through Unmade before it is compared. The output of merge further
    // down is compared as it stands.
    EXPECT_EQ(cli::testing::Unmade(one.Out), cli::testing::Unmade(four.Out)) << format;
    EXPECT_NE(one.Out.find("point"), std::string::npos) << format;
  }
  const auto whole =
      Call({"batch", "--design", design, "--runs", "600", "--seed", "4", "--format", "json"});
  // The parts are appended in shard order, so merge.back() is the third, which is altered below.
  std::vector<std::string> merge{"merge", "--format", "json"};
  for (const std::string shard : {"1/3", "2/3", "3/3"}) {
    const std::string part = (scratch.Path / ("part" + shard.substr(0, 1) + ".json")).string();
    const auto ran = Call({"batch", "--design", design, "--runs", "600", "--seed", "4", "--shard",
                           shard, "--output", part});
    ASSERT_EQ(ran.Status, 0) << ran.Err;
    merge.push_back(part);
  }
  const auto merged = Call(merge);
  ASSERT_EQ(merged.Status, 0) << merged.Err;
  EXPECT_EQ(merged.Out, cli::testing::Unmade(whole.Out));
  // A part whose own point is not the design's, its checksum made right: the digest finds it.
  std::string forged = ReadFile(merge.back());
  // Looks for a point whose first value is bell, the distribution used when the design does not
  // vary it. The new word is as long as the old, so only the value changes.
  const std::string bell = "\"values\":[\"bell\"";
  const std::size_t values = forged.find(bell);
  // Ends the test if the part is not written in this form; replace would throw on a position of
  // npos.
  ASSERT_NE(values, std::string::npos);
  forged.replace(values, bell.size(), "\"values\":[\"skew\"");
  WriteText(merge.back(), ResealPart(forged));
  // The same command runs again on the altered third part, with the first two untouched. The
  // checksum no longer stands in the way, so the refusal has to come from comparing points.
  const auto refused = Call(merge);
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("the parts' points are not those of the design they name"),
            std::string::npos)
      << refused.Err;
  const std::string folder = (scratch.Path / "kept").string();
  // The first pass runs and keeps the units, the second takes them from the folder, and both must
  // give the bytes of the batch without a checkpoint.
  for (int time = 0; time < 2; ++time) {
    const auto kept = Call({"batch", "--design", design, "--runs", "600", "--seed", "4", "--format",
                            "json", "--checkpoint", folder});
    ASSERT_EQ(kept.Status, 0) << kept.Err;
    EXPECT_EQ(cli::testing::Unmade(kept.Out), cli::testing::Unmade(whole.Out)) << "time " << time;
  }
}

// A design of 10,000 points kept unit by unit: each unit carries its own point and a digest of
// the design, not the design, and the folder is still checked whole: resumed, merged from its
// units, or refused for another design.
TEST(BatchDesign, ALargeDesignIsKeptUnitByUnitEachWithItsOwnPoint) {
#ifdef __SANITIZE_ADDRESS__
  // Must be even, like the other size, since half the units are counted as finished before the
  // resume.
  constexpr int Points = 2'000;  // each of its thousands of small files is slow to read there
#else
  // The largest size the rows below allow: the number becomes four decimals, and 10000 would give
  // 0.10000, the value of point 1000 again.
  constexpr int Points = 10'000;
#endif
  // Ten thousand units each written through to the disk would take a minute there.
  const ScratchDir scratch(std::filesystem::is_directory("/dev/shm")
                               ? std::filesystem::path("/dev/shm")
                               : std::filesystem::temp_directory_path());
  std::string points = "forget,meet_other\n";
  for (int i = 0; i < Points; ++i) {
    char row[32];
    // The longest row, such as "0.9999,0.5" with its newline, takes 11 characters and the closing
    // zero a twelfth, well within the buffer.
    std::snprintf(row, sizeof row, "0.%04d,%s\n", i, i % 2 == 0 ? "0.3" : "0.5");
    points += row;
  }
  const std::string design = (scratch.Path / "design.csv").string();
  WriteText(design, points);
  const std::string folder = (scratch.Path / "kept").string();
  // One run of five persons over one period keeps a unit's work tiny, so the time goes into
  // handling the units. A single rate leaves one unit for each point.
  const std::vector<std::string> batch = {"batch",  "--design",  design,      "--runs", "1",
                                          "--seed", "3",         "--persons", "5",      "--rate",
                                          "20",     "--periods", "1"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = batch;
    args.insert(args.end(), more.begin(), more.end());
    return Call(args);
  };
  const auto whole = with({"--format", "csv"});
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  // Runs only the first half of the units into the folder, so that the whole batch can be asked
  // for next and find the job half done.
  ASSERT_EQ(with({"--shard", "1/2", "--checkpoint", folder}).Status, 0);
  const std::uintmax_t unitBytes =
      std::filesystem::file_size(scratch.Path / "kept" / "unit-1.json");
  // The design's text has 11 bytes a row, 110,000 for ten thousand points and 22,000 even for two
  // thousand, so a unit that carried it could not stay under this limit.
  EXPECT_LT(unitBytes, 2000U) << "a unit holds its own point, not the design's";
  const auto resumed = with({"--format", "csv", "--checkpoint", folder});
  ASSERT_EQ(resumed.Status, 0) << resumed.Err;
  EXPECT_EQ(resumed.Out, whole.Out);
  // The count in the error text shows that the first half was taken over; equal output alone would
  // also come from running everything again.
  EXPECT_NE(resumed.Err.find(std::to_string(Points / 2) + " of " + std::to_string(Points) +
                             " units finished before"),
            std::string::npos)
      << resumed.Err;
  std::vector<std::string> merge = {"merge", "--format", "csv"};
  // Units are numbered from 1 and handed over from last to first, so merge has to put them in
  // order itself.
  for (int unit = Points; unit >= 1; --unit) {
    merge.push_back((scratch.Path / "kept" / ("unit-" + std::to_string(unit) + ".json")).string());
  }
  const auto merged = Call(merge);
  ASSERT_EQ(merged.Status, 0) << merged.Err;
  EXPECT_EQ(merged.Out, whole.Out);
  // One value of one point otherwise: another design, whose batch the folder refuses.
  WriteText(design, points.replace(points.find("0.0007,"), 7, "0.0707,"));
  // Only point 7 differs, with 0.0707 in place of 0.0007. The file's length and the number of
  // points are as before, so the refusal must come from the values.
  const auto other = with({"--format", "csv", "--checkpoint", folder});
  EXPECT_EQ(other.Status, 2);
  EXPECT_NE(other.Err.find("belongs to another experiment (its design's points are others"),
            std::string::npos)
      << other.Err;
}

TEST(BatchDesign, ChecksEachValueAndPointNamingItsLine) {
  const ScratchDir scratch;
  const auto path = scratch.Path / "design.csv";
  const std::string name = path.string();
  const struct {
    std::string Text;
    std::vector<std::string> More;
    std::string Message;
  } cases[] = {
      {"forget,rate\n0.1,10\n1.5,10\n", {}, name + ":3: forget '1.5': out of range"},
      {"forget,rate\n0.1,10\n\n0.2,x\n", {}, name + ":4: rate 'x': not a number"},
      {"forget,speed\n0.1,1\n", {}, name + ":1: 'speed' is no parameter"},
      {"forget,forget\n0.1,0.2\n", {}, name + ":1: 'forget' is named twice"},
      {"forget,rate\n0.1\n", {}, name + ":2: 1 values, the header names 2"},
      {"forget\n0.1:0.3:0.1\n", {}, name + ":2: forget '0.1:0.3:0.1': a point holds one value"},
      {"forget\n", {}, name + ": no points below the header"},
      {"", {}, name + ": no header of parameter names"},
      {"rate\n10\n2\n", {}, name + ":3: the point 1 (rate 2, persons 20) gives an outgroup of 0"},
      {"forget\n0.1\n", {"--forget", "0.2"}, "--design " + name + " varies forget, which --forget"},
      {"forget\n0.1\n", {"--rate", "5,10"}, "rate: 2 values beside the design " + name},
      {"forget\n\"0.1\n", {}, name + ":2: a quoted field is not closed"},
      {"forget\n\"0.1\"5\n", {}, name + ":2: a quoted field has text after its closing quote"},
  };
  for (const auto& c : cases) {
    WriteText(path, c.Text);
    std::vector<std::string> args{"batch", "--design", name, "--runs", "2", "--seed", "1"};
    args.insert(args.end(), c.More.begin(), c.More.end());
    const auto refused = Call(args);
    EXPECT_EQ(refused.Status, 2) << c.Text;
    // Searched for anywhere in the error text, since the command puts its own words in front.
    EXPECT_NE(refused.Err.find(c.Message), std::string::npos) << refused.Err;
  }
  // Quoted fields, CRLF and a byte-order mark, as a spreadsheet saves them; an impossible
  // point left out keeps the others' numbers.
  WriteText(path, "\xEF\xBB\xBF\"rate\",dist\r\n2,bell\r\n\"10\",skew\r\n");
  // rate 2 with the default number of persons is the impossible point refused above; the option
  // turns that refusal into a notice and the batch goes on.
  const auto skipped = Call({"batch", "--design", name, "--runs", "2", "--seed", "1",
                             "--skip-impossible", "--format", "csv"});
  ASSERT_EQ(skipped.Status, 0) << skipped.Err;
  const cli::testing::CsvTable table(skipped.Out);
  // One point is left, with five periods and three groups. It is still called 1, so its rows can
  // be matched to the design file.
  ASSERT_EQ(table.Size(), 15U);
  EXPECT_EQ(table[0]["point"], "1");
  EXPECT_EQ(table[0]["dist"], "skew");
  EXPECT_NE(skipped.Err.find("skipped the impossible point 0 (" + name + ":2: rate 2"),
            std::string::npos)
      << skipped.Err;
  // Its shards merge to the batch's summary, the point left out listed as the batch lists it.
  const std::vector<std::string> batch{"batch", "--design", name, "--runs",
                                       "2",     "--seed",   "1",  "--skip-impossible"};
  // JSON is used here because it lists the points left out, which the comparison is to cover.
  std::vector<std::string> merge{"merge", "--format", "json"};
  for (const std::string shard : {"1/2", "2/2"}) {
    std::vector<std::string> args = batch;
    const std::string part = (scratch.Path / ("part" + shard.substr(0, 1) + ".json")).string();
    args.insert(args.end(), {"--shard", shard, "--output", part});
    ASSERT_EQ(Call(args).Status, 0);
    merge.push_back(part);
  }
  std::vector<std::string> json = batch;
  json.insert(json.end(), {"--format", "json"});
  const auto merged = Call(merge);
  ASSERT_EQ(merged.Status, 0) << merged.Err;
  EXPECT_EQ(merged.Out, cli::testing::Unmade(Call(json).Out));
  // Equal texts could both lack the list, so its presence is checked by itself.
  EXPECT_NE(merged.Out.find("\"skipped\""), std::string::npos);
}

}  // namespace
}  // namespace tesmara

namespace tesmara {
namespace {

// The study file holds runs, seed, fixed parameters and the design, and batch and analyze build
// the points from it anew. Each result is compared with the one had from the design file written
// by sample.
TEST(DesignStudy, OneExperimentFileSamplesRunsAndAnalysesTheDesign) {
  const ScratchDir scratch;
  const std::string study = (scratch.Path / "study.toml").string();
  WriteText(scratch.Path / "study.toml",
            "runs = 40\nseed = 3\n[parameters]\npersons = 10\n[design]\nmethod = \"sobol\"\n"
            "n = 8\n[design.parameters]\nforget = \"0:0.5\"\nrate = \"20:50\"\n");
  const std::string design = (scratch.Path / "design.csv").string();
  ASSERT_EQ(Call({"sample", "--experiment", study, "--output", design}).Status, 0);
  const auto ofFile = Call({"batch", "--experiment", study, "--format", "csv"});
  // A design file holds points only, so persons, runs and seed have to be repeated on the command
  // line as the study gives them.
  const auto ofDesign = Call({"batch", "--design", design, "--persons", "10", "--runs", "40",
                              "--seed", "3", "--format", "csv"});
  ASSERT_EQ(ofFile.Status, 0) << ofFile.Err;
  ASSERT_EQ(ofDesign.Status, 0) << ofDesign.Err;
  EXPECT_EQ(ofFile.Out, ofDesign.Out);
  const std::string summary = (scratch.Path / "summary.csv").string();
  // analyze takes the outputs from a summary file, so the batch's text is saved first.
  WriteText(summary, ofFile.Out);
  const auto analyzedOfFile =
      Call({"analyze", "--experiment", study, "--summary", summary, "--stat", "Pd", "--group",
            "difference", "--period", "5", "--format", "csv"});
  // The method has to be named here, as the design file does not carry it; the study does.
  const auto analyzed =
      Call({"analyze", "--design", design, "--method", "sobol", "--summary", summary, "--stat",
            "Pd", "--group", "difference", "--period", "5", "--format", "csv"});
  ASSERT_EQ(analyzed.Status, 0) << analyzed.Err;
  EXPECT_EQ(analyzedOfFile.Out, analyzed.Out);
  // A header, then S1 and ST for each of the two parameters.
  EXPECT_EQ(cli::testing::Lines(analyzed.Out).size(), 1U + 2 * 2);
  // Every output at once, in long form: each statistic, group and period.
  const auto all =
      Call({"analyze", "--experiment", study, "--summary", summary, "--format", "csv"});
  ASSERT_EQ(all.Status, 0) << all.Err;
  // Three statistics, three groups and five periods make 45 outputs, each with two parameters and
  // two indices: 180 rows and the header.
  EXPECT_EQ(cli::testing::Lines(all.Out).size(), 1U + 3 * 3 * 5 * 2 * 2);
}

TEST(DesignStudy, RefusesADesignTableNamingTheLine) {
  const ScratchDir scratch;
  const auto path = scratch.Path / "study.toml";
  const std::string name = path.string();
  // A missing key is reported at the [design] line, there being no line of its own, while a wrong
  // or unknown one is reported where it stands. The seed = 1 at the top does not serve the design:
  // lhs still asks for a seed in its own table.
  const struct {
    std::string Table;
    std::string Message;
  } cases[] = {
      {"[design]\nn = 4\n[design.parameters]\nforget = \"0:1\"\n",
       name + ":3: design: needs method"},
      {"[design]\nmethod = \"halton\"\n", name + ":4: method: must be \"lhs\""},
      {"[design]\nmethod = \"lhs\"\nn = 4\n[design.parameters]\nforget = \"0:1\"\n",
       name + ":3: design: needs seed"},
      {"[design]\nmethod = \"sobol\"\nn = 4\n", name + ":3: design: needs [design.parameters]"},
      {"[design]\nmethod = \"sobol\"\nn = 4\n[design.parameters]\nforget = \"0:2\"\n",
       name + ":7: forget '2': out of range"},
      {"[design]\nmethod = \"sobol\"\nn = 4\nspeed = 1\n", name + ":6: speed: unknown key"},
      {"[parameters]\nforget = 0.2\n[design]\nmethod = \"sobol\"\nn = 4\n[design.parameters]\n"
       "forget = \"0:1\"\n",
       "the [design] of " + name + " varies forget, which " + name + ":4 gives too"},
  };
  for (const auto& c : cases) {
    WriteText(path, "runs = 2\nseed = 1\n" + c.Table);  // the table from line 3
    const std::string& message = c.Message;
    const auto refused = Call({"batch", "--experiment", name});
    // batch is enough to reach these refusals, as it reads the design from the study before it
    // runs.
    EXPECT_EQ(refused.Status, 2) << c.Table;
    EXPECT_NE(refused.Err.find(message), std::string::npos)
        << refused.Err << "\nwanted " << message;
  }
}

}  // namespace
}  // namespace tesmara

namespace tesmara {
namespace {

TEST(EffectSizes, StandardizeTheDifferenceGroupsGapWhenAskedFor) {
  // --format and its value must stay the last two words, because the shards below are made by
  // cutting them off.
  const std::vector<std::string> base{"batch",  "--runs", "300",      "--seed", "5",
                                      "--rate", "10,40",  "--format", "csv"};
  const auto plain = Call(base);
  std::vector<std::string> asked = base;
  asked.push_back("--effect-sizes");
  const auto with = Call(asked);
  ASSERT_EQ(with.Status, 0) << with.Err;
  // The columns appear only when asked for, so a summary without the option keeps its old header.
  EXPECT_EQ(plain.Out.find("_dz"), std::string::npos);
  const cli::testing::CsvTable table(with.Out);
  ASSERT_EQ(table.Size(), 2U * 5 * 3);
  for (std::size_t r = 0; r < table.Size(); ++r) {
    const auto row = table[r];
    for (const std::string stat : {"M", "Pd", "Var"}) {
      if (row["group"] != "difference") {
        // The standardized gap belongs to the difference rows; for the two groups themselves the
        // field is there but empty.
        EXPECT_EQ(row[stat + "_dz"], "") << r;
        continue;
      }
      const double mean = std::stod(row[stat + "_mean"]);
      const double sd = std::stod(row[stat + "_sd"]);
      const double dz = std::stod(row[stat + "_dz"]);
      EXPECT_DOUBLE_EQ(dz, mean / sd) << r;
      // The half-width over the 95% interval of the mean's: t x sqrt(1/n + dz^2 / 2n) against
      // t x sd / sqrt(n), in units of the sd.
      const double ratio =
          std::stod(row[stat + "_dz_ci95"]) / (std::stod(row[stat + "_ci95"]) / sd);
      // Dividing the two half-widths cancels both t and n and leaves sqrt(1 + dz^2 / 2), so
      // neither is needed here. A dz of 0.8 gives sqrt(1.32), about 1.149. The tolerance is for
      // the rounding in the divisions.
      EXPECT_NEAR(ratio, std::sqrt(1 + dz * dz / 2), 1e-9) << r;
    }
  }
  // merge writes them as batch does.
  const ScratchDir scratch;
  std::vector<std::string> merge{"merge", "--format", "csv", "--effect-sizes"};
  for (const std::string shard : {"1/2", "2/2"}) {
    const std::string part = (scratch.Path / ("part" + shard.substr(0, 1) + ".json")).string();
    // Drops --format csv, which is given to merge instead. The shards are not told of effect sizes
    // either: merge works them out from parts made without the option.
    std::vector<std::string> args(base.begin(), base.end() - 2);
    args.insert(args.end(), {"--shard", shard, "--output", part});
    ASSERT_EQ(Call(args).Status, 0);
    merge.push_back(part);
  }
  EXPECT_EQ(Call(merge).Out, with.Out);
  // Only some of the parts' statistics, as a batch of those alone writes them.
  merge.insert(merge.begin() + 1, {"--stats", "Var,Pd"});
  // The parts were made without a choice of statistics, so merge does the choosing. Both commands
  // name Var before Pd, and their columns must come out alike.
  asked.insert(asked.end(), {"--stats", "Var,Pd"});
  EXPECT_EQ(Call(merge).Out, Call(asked).Out);
}

// The shares of runs whose ingroup's value is above the outgroup's and equal to it, counted
// again from the per-run rows over the runs with data in both groups. An outgroup of one
// person often has no data, and small groups often have equal values.
TEST(EffectSizes, ShareTheRunsAboveAndTiedOfThoseWithDataInBoth) {
  const ScratchDir scratch;
  const std::string perRun = (scratch.Path / "rows.csv").string();
  // The list ends with --format left open, so that csv and json can each complete the same batch.
  const std::vector<std::string> base{
      "batch", "--runs",    "300", "--seed",         "5",       "--rate", "10,40", "--persons",
      "10",    "--periods", "3",   "--effect-sizes", "--format"};
  std::vector<std::string> args = base;
  args.insert(args.end(), {"csv", "--per-run", perRun});
  const auto with = Call(args);
  ASSERT_EQ(with.Status, 0) << with.Err;
  const std::vector<std::string> stats{"M", "Pd", "Var"};
  // Of each rate, period and statistic: runs with data in both groups, above, tied.
  std::map<std::string, std::array<std::uint64_t, 3>> counted;
  const cli::testing::CsvTable rows(ReadFile(perRun));
  // A run's rows for one period come as a pair, ingroup then outgroup, which the first check in
  // the loop confirms. The condition on r + 1 keeps the second row of the pair inside the table.
  for (std::size_t r = 0; r + 1 < rows.Size(); r += 2) {
    const auto in = rows[r];
    const auto out = rows[r + 1];
    ASSERT_EQ(in["group"] + out["group"], "ingroupoutgroup") << r;
    // One group without data leaves nothing to compare, so the run enters neither the shares nor
    // their divisor.
    if (in["no_data"] == "1" || out["no_data"] == "1") continue;
    for (const std::string& stat : stats) {
      // The first use of a key starts its three counts at zero. The key, such as "10 2 Pd", is put
      // together in the same way when the summary's rows are looked up.
      auto& count = counted[in["rate"] + ' ' + in["period"] + ' ' + stat];
      const double ingroup = std::stod(in[stat]);
      const double outgroup = std::stod(out[stat]);
      count[0] += 1;
      // An equal pair adds to the ties and not to the runs above. With gaps of 1, 0 and -1 the
      // counts are 3 runs, 1 above and 1 tied, giving shares of 1/3 each.
      count[1] += ingroup > outgroup ? 1 : 0;
      count[2] += ingroup == outgroup ? 1 : 0;
    }
  }
  const cli::testing::CsvTable table(with.Out);
  bool someTied = false;
  bool someWithout = false;
  for (std::size_t r = 0; r < table.Size(); ++r) {
    const auto row = table[r];
    for (const std::string& stat : stats) {
      if (row["group"] != "difference") {
        // Two texts joined are empty only if both are, so one check covers the two columns.
        EXPECT_EQ(row[stat + "_above_share"] + row[stat + "_tie_share"], "") << r;
        continue;
      }
      const auto& count = counted[row["rate"] + ' ' + row["period"] + ' ' + stat];
      // with_data of a difference row counts the runs with data in both groups, which makes it the
      // divisor of the shares.
      ASSERT_EQ(row["with_data"], std::to_string(count[0])) << r;
      const auto n = static_cast<double>(count[0]);
      // Compared exactly: both sides divide the same whole numbers, so the text must read back as
      // the same double.
      EXPECT_EQ(std::stod(row[stat + "_above_share"]), static_cast<double>(count[1]) / n) << r;
      EXPECT_EQ(std::stod(row[stat + "_tie_share"]), static_cast<double>(count[2]) / n) << r;
      someTied = someTied || count[2] > 0;
      someWithout = someWithout || count[0] < 300;
    }
  }
  // The counts would agree just as well if ties and empty groups never came up, so the data must
  // be seen to hold both.
  EXPECT_TRUE(someTied && someWithout) << "the fixture shows neither ties nor runs without data";
  // JSON says the same, null where no run had data in both groups.
  args = base;
  args.push_back("json");
  const auto json = nlohmann::json::parse(Call(args).Out);
  // Records and CSV rows follow the same order, three to a period, so index 2 is the difference
  // row of the first rate and period in both.
  const auto& record = json["records"][2];
  ASSERT_EQ(record["group"], "difference");
  EXPECT_EQ(record["Pd_above_share"].get<double>(), std::stod(table[2]["Pd_above_share"]));
  // Record 0 belongs to one of the two groups, which has no share, and JSON writes that as null
  // where CSV leaves the field empty.
  EXPECT_TRUE(json["records"][0]["Pd_tie_share"].is_null());
  const auto none = Call({"batch", "--runs", "1", "--seed", "1", "--rate", "10", "--persons", "10",
                          "--periods", "1", "--effect-sizes", "--format", "csv"});
  const cli::testing::CsvTable alone(none.Out);
  // The case depends on seed 1 giving a single run in which a group has no data. Should the draws
  // change, this stops the test before the empty fields are judged, and another seed has to be
  // found.
  ASSERT_EQ(alone[2]["with_data"], "0") << none.Out;
  // With no run to divide by, the shares and the standardized gap are left empty and not written
  // as 0 or nan.
  EXPECT_EQ(alone[2]["M_above_share"] + alone[2]["M_tie_share"] + alone[2]["M_dz"], "");
}

}  // namespace
}  // namespace tesmara
