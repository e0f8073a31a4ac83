#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "experiment/batch.h"
#include "output/output.h"
#include "cli/progress_bar.h"
#include "experiment/run_record.h"
#include "experiment/running_stats.h"
#include "experiment/student_t.h"
#include "cli_harness.h"

namespace tesmara::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::string CsvHeader =
    "dist,rate,persons,periods,meet_extreme,meet_other,forget,recall_extreme,recall_other,period,"
    "group,runs,with_data,no_data_share,M_mean,M_sd,M_ci95,Pd_mean,Pd_sd,Pd_ci95,"
    "Var_mean,Var_sd,Var_ci95,M_true,Pd_true,Var_true";
constexpr std::size_t Columns = 26;
constexpr std::size_t Lead = 7;  // the parameters beyond dist and rate come before period

TEST(BatchSeeds, FollowSplitMix64FromTheGivenState) {
  // The first outputs of SplitMix64 from state 0 are 0xe220a8397b1dcdaf and 0x6e789e6aa1b965f4.
  EXPECT_EQ(BatchRunSeed(0, 0), 0x7b1dcdafU);
  EXPECT_EQ(BatchRunSeed(0, 1), 0xa1b965f4U);
  // Output i + 1 from state s is output i from state s + gamma.
  EXPECT_EQ(BatchRunSeed(0x9e3779b97f4a7c15ULL, 0), BatchRunSeed(0, 1));
}

// Run i of a batch is `run --seed` with its seed: the batch's means over runs
// 0..2 are the means of the three runs replayed one by one, and the difference
// rows are the means of ingroup minus outgroup over the runs where both have data.
TEST(BatchCommand, ItsRunsAreTheRunsOfTheirSeeds) {
  const std::uint64_t base = 2024;
  const Outcome batch = Call({"batch", "--runs", "3", "--seed", std::to_string(base), "--dist",
                              "skew", "--rate", "20", "--format", "json"});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const Json records = Json::parse(batch.Out)["records"];
  ASSERT_EQ(records.size(), 15U);

  std::vector<RunRecord> runs;
  for (std::uint64_t i = 0; i < 3; ++i) {
    const Outcome run = Call({"run", "--seed", std::to_string(BatchRunSeed(base, i)), "--dist",
                              "skew", "--rate", "20", "--format", "json"});
    ASSERT_EQ(run.Status, 0);
    runs.push_back(RecordRun(ChoicesCondition({1, 2}), BatchRunSeed(base, i), false));
  }
  // M and Var are the table's first and third statistics.
  const auto m = [](const PeriodRecord& period, int g) { return period.Stats[0][g]; };
  const auto var = [](const PeriodRecord& period, int g) { return period.Stats[2][g]; };
  ASSERT_EQ(StatisticTable[0].Name, "M");
  ASSERT_EQ(StatisticTable[2].Name, "Var");
  for (const Json& record : records) {
    const int p = record["period"];
    const std::string group = record["group"];
    std::vector<double> ms;
    std::vector<double> vars;
    for (const RunRecord& run : runs) {
      const PeriodRecord& period = run.Periods[static_cast<std::size_t>(p - 1)];
      if (group == "difference") {
        if (period.NoData[1] || period.NoData[2]) continue;
        ms.push_back(m(period, 1) - m(period, 2));
        vars.push_back(var(period, 1) - var(period, 2));
        continue;
      }
      const int g = group == "ingroup" ? 1 : 2;
      if (period.NoData[g]) continue;
      ms.push_back(m(period, g));
      vars.push_back(var(period, g));
    }
    EXPECT_EQ(record["with_data"].get<std::size_t>(), ms.size()) << p << group;
    if (ms.empty()) continue;
    const auto mean = [](const std::vector<double>& xs) {
      double sum = 0;
      for (const double x : xs) sum += x;
      return sum / static_cast<double>(xs.size());
    };
    EXPECT_NEAR(record["M_mean"].get<double>(), mean(ms), 1e-12) << p << group;
    EXPECT_NEAR(record["Var_mean"].get<double>(), mean(vars), 1e-12) << p << group;
    EXPECT_EQ(record["M_true"].is_null(), group == "difference");
  }
}

TEST(BatchCommand, OutputIsTheSameForAnyNumberOfThreads) {
  // 1300 runs make three chunks of unequal size.
  for (const std::string format : {"csv", "json", "text"}) {
    const std::vector<std::string> base = {"batch", "--runs", "1300", "--seed",   "77",  "--dist",
                                           "all",   "--rate", "10",   "--format", format};
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--threads", "1"});
    const Outcome one = Call(args);
    args.back() = "2";
    const Outcome two = Call(args);
    args.back() = "5";
    const Outcome five = Call(args);
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(one.Out, two.Out) << format;
    EXPECT_EQ(one.Out, five.Out) << format;
  }
}

TEST(BatchCommand, CsvHasOneRowPerConditionPeriodAndGroupInOrder) {
  const Outcome batch = Call({"batch", "--runs", "40", "--seed", "3", "--dist", "all", "--rate",
                              "all", "--format", "csv"});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const auto lines = Lines(batch.Out);
  ASSERT_EQ(lines.size(), 1U + 3 * 4 * 5 * 3);
  EXPECT_EQ(lines[0], CsvHeader);
  std::size_t row = 1;
  for (const std::string dist : {"bell", "skew", "bimodal"}) {
    for (const std::string rate : {"5", "10", "20", "40"}) {
      for (int p = 1; p <= 5; ++p) {
        for (const std::string group : {"ingroup", "outgroup", "difference"}) {
          const auto fields = Fields(lines[row++]);
          ASSERT_EQ(fields.size(), Columns) << lines[row - 1];
          EXPECT_EQ(fields[0], dist);
          EXPECT_EQ(fields[1], rate);
          EXPECT_EQ(fields[2], "20");
          EXPECT_EQ(fields[8], "0.75");
          EXPECT_EQ(fields[Lead + 2], std::to_string(p));
          EXPECT_EQ(fields[Lead + 3], group);
          EXPECT_EQ(fields[Lead + 4], "40");
          const double withData = std::stod(fields[Lead + 5]);
          EXPECT_DOUBLE_EQ(std::stod(fields[Lead + 6]), (40 - withData) / 40);
        }
      }
    }
  }
  // The population's own statistics of the bell: M 4, Pd 0.805, Var 2.1 (first data row).
  const auto bell = Fields(lines[1]);
  EXPECT_DOUBLE_EQ(std::stod(bell[Lead + 16]), 4.0);
  EXPECT_DOUBLE_EQ(std::stod(bell[Lead + 17]), 0.805);
  EXPECT_DOUBLE_EQ(std::stod(bell[Lead + 18]), 2.1);
}

// One run: a mean but no spread; no run with data: empty cells (null in JSON).
TEST(BatchCommand, CellsAreEmptyWhereThereIsTooLittleData) {
  std::uint64_t base = 0;
  while (!RecordRun(ChoicesCondition({0, 0}), BatchRunSeed(base, 0), false).Periods[0].NoData[2])
    ++base;
  const std::vector<std::string> args = {
      "batch", "--runs", "1", "--seed", std::to_string(base), "--rate", "5", "--dist", "bell"};
  auto csvArgs = args;
  csvArgs.insert(csvArgs.end(), {"--format", "csv"});
  const auto lines = Lines(Call(csvArgs).Out);
  ASSERT_EQ(lines.size(), 16U);
  const auto ingroup = Fields(lines[1]);
  const auto outgroup = Fields(lines[2]);
  const auto difference = Fields(lines[3]);
  ASSERT_EQ(outgroup.size(), Columns);
  EXPECT_EQ(ingroup[Lead + 5], "1");
  EXPECT_FALSE(ingroup[Lead + 7].empty());
  EXPECT_TRUE(ingroup[Lead + 8].empty() && ingroup[Lead + 9].empty());
  EXPECT_EQ(outgroup[Lead + 5], "0");
  EXPECT_EQ(outgroup[Lead + 6], "1");
  for (std::size_t i = Lead + 7; i <= Lead + 15; ++i) EXPECT_TRUE(outgroup[i].empty()) << i;
  EXPECT_FALSE(outgroup[Lead + 16].empty());
  // No difference without both groups; a difference has no population value.
  EXPECT_EQ(difference[Lead + 5], "0");
  for (std::size_t i = Lead + 7; i < Columns; ++i) EXPECT_TRUE(difference[i].empty()) << i;

  auto jsonArgs = args;
  jsonArgs.insert(jsonArgs.end(), {"--format", "json"});
  const Json batch = Json::parse(Call(jsonArgs).Out);
  EXPECT_EQ(batch["seed"], base);
  EXPECT_EQ(batch["runs"], 1);
  EXPECT_EQ(batch["version"], TESMARA_VERSION);
  EXPECT_EQ(batch["parameters"]["rate"], Json::array({5}));
  EXPECT_EQ(batch["parameters"]["dist"], Json::array({"bell"}));
  EXPECT_EQ(batch["parameters"]["forget"], Json::array({0.1}));
  const Json& record = batch["records"][1];
  std::vector<std::string> keys;
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, Fields(CsvHeader));
  EXPECT_TRUE(record["M_mean"].is_null());
  EXPECT_TRUE(batch["records"][0]["M_sd"].is_null());
  EXPECT_EQ(record["dist"], "bell");
  EXPECT_EQ(record["rate"], 5);
}

// A reader that parses every JSON number as a double (R, JavaScript, pandas) keeps each seed
// exact: from 2^53 on a seed is a string; a seed from the clock stays below 2^53.
TEST(BatchCommand, JsonSeedsStayExactForEveryReader) {
  const std::uint64_t exact = std::uint64_t{1} << 53U;
  const std::pair<std::uint64_t, Json> cases[] = {
      {exact - 1, Json(exact - 1)},
      {exact, Json("9007199254740992")},
      {UINT64_MAX, Json("18446744073709551615")},
  };
  for (const auto& [seed, shown] : cases) {
    const Outcome batch =
        Call({"batch", "--runs", "1", "--seed", std::to_string(seed), "--format", "json"});
    ASSERT_EQ(batch.Status, 0) << batch.Err;
    EXPECT_EQ(Json::parse(batch.Out)["seed"], shown) << seed;
  }
  for (int i = 0; i < 3; ++i) {
    const Json clock = Json::parse(Call({"batch", "--runs", "1", "--format", "json"}).Out)["seed"];
    ASSERT_TRUE(clock.is_number_unsigned());
    EXPECT_LT(clock.get<std::uint64_t>(), exact);
  }
}

TEST(BatchCommand, OutputFileHoldsWhatStdoutWouldAndNothingElseIsLeft) {
  const ScratchDir scratch;
  const auto file = scratch.Path / "summary.csv";
  const std::vector<std::string> args = {"batch", "--runs",   "100", "--seed",
                                         "9",     "--format", "csv"};
  auto withFile = args;
  withFile.insert(withFile.end(), {"--output", file.string()});
  const Outcome written = Call(withFile);
  ASSERT_EQ(written.Status, 0) << written.Err;
  EXPECT_TRUE(written.Out.empty());
  EXPECT_EQ(ReadFile(file), Call(args).Out);
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"summary.csv"});
}

// A new output file is readable by all, as the shell would make it under umask 022.
TEST(OutputFile, ANewFileGetsTheUsualModeBits) {
  const ScratchDir scratch;
  const mode_t previous = ::umask(022);
  const Outcome written = Call(
      {"batch", "--runs", "2", "--seed", "1", "--output", (scratch.Path / "out.txt").string()});
  ::umask(previous);
  ASSERT_EQ(written.Status, 0) << written.Err;
  struct stat info {};
  ASSERT_EQ(::stat((scratch.Path / "out.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644U);
}

// A rename that fails is reported, and the unfinished file goes with it.
TEST(OutputFile, AFailedRenameLeavesNoTemporaryFile) {
  const ScratchDir scratch;
  const auto target = scratch.Path / "out.csv";
  // A directory that is not empty stands where the file should go.
  std::filesystem::create_directory(target);
  std::ofstream(target / "keep") << "kept";
  const auto problem = WriteOutputFiles({{target, "text"}});
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("out.csv"), std::string::npos) << *problem;
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"out.csv"});
  EXPECT_EQ(ReadFile(target / "keep"), "kept");
}

// The progress bar is for a terminal; a log or a pipe sees nothing of it.
TEST(BatchCommand, StderrStaysQuietWhenItIsNotATerminal) {
  const ScratchDir scratch;
  const Outcome outcome =
      Program("batch --runs 3000 --seed 5 --dist all --format csv", scratch.Path);
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(outcome.Err, "");
  EXPECT_EQ(Lines(outcome.Out).size(), 46U);
}

// The bar is drawn only on a terminal that understands it: not into a log, a pipe, or an
// editor's shell that sets TERM=dumb.
TEST(ProgressBar, IsWantedOnlyOnATerminalWithAUsefulTerm) {
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY);
  const int file = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(side, 0);
  const char* term = std::getenv("TERM");
  const std::string savedTerm = term != nullptr ? term : "";
  const int savedErr = ::dup(STDERR_FILENO);
  struct Case {
    bool OnTerminal;
    const char* Term;
    bool Wanted;
  };
  const Case cases[] = {{true, "xterm-256color", true},
                        {true, nullptr, false},
                        {true, "", false},
                        {true, "dumb", false},
                        {false, "xterm-256color", false}};
  for (const Case& c : cases) {
    ::dup2(c.OnTerminal ? side : file, STDERR_FILENO);
    if (c.Term != nullptr)
      ::setenv("TERM", c.Term, 1);
    else
      ::unsetenv("TERM");
    const bool wanted = ProgressBar::Wanted();
    ::dup2(savedErr, STDERR_FILENO);
    EXPECT_EQ(wanted, c.Wanted) << c.OnTerminal << ' ' << (c.Term ? c.Term : "(unset)");
  }
  if (term != nullptr)
    ::setenv("TERM", savedTerm.c_str(), 1);
  else
    ::unsetenv("TERM");
  for (const int fd : {savedErr, file, side, terminal}) ::close(fd);
}

TEST(StudentT, QuantilesMatchTheTables) {
  EXPECT_NEAR(StudentT975(1), 12.7062047, 1e-6);
  EXPECT_NEAR(StudentT975(2), 4.30265273, 1e-7);
  EXPECT_NEAR(StudentT975(3), 3.18244631, 1e-7);
  EXPECT_NEAR(StudentT975(5), 2.57058184, 1e-7);
  EXPECT_NEAR(StudentT975(10), 2.22813885, 1e-7);
  EXPECT_NEAR(StudentT975(30), 2.04227246, 1e-7);
  EXPECT_NEAR(StudentT975(200), 1.97189617, 1e-7);
  // Where the exact series hands over to the expansion, the quantile goes on falling smoothly.
  EXPECT_LT(StudentT975(201), StudentT975(200));
  EXPECT_GT(StudentT975(201), StudentT975(200) - 1e-4);
  EXPECT_NEAR(StudentT975(1'000'000), 1.9599664, 1e-6);
}

TEST(RunningStatsMerge, AgreesWithOneStream) {
  const std::vector<double> values = {3.5, 4.25, 1.0, 6.75, 2.0, 5.5, 4.0};
  RunningStats all;
  for (const double v : values) all.Add(v);
  RunningStats left;
  RunningStats right;
  for (std::size_t i = 0; i < values.size(); ++i) (i < 3 ? left : right).Add(values[i]);
  left.Merge(right);
  EXPECT_EQ(left.Count(), 7U);
  EXPECT_NEAR(left.Mean(), all.Mean(), 1e-14);
  EXPECT_NEAR(left.StdDev(), all.StdDev(), 1e-14);
  EXPECT_NEAR(all.StdDev(), 1.9571298, 1e-7);
}

}  // namespace
}  // namespace tesmara::cli::testing
