#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "cli/progress_bar.h"
#include "cli_harness.h"
#include "experiment/batch.h"
#include "experiment/quoted.h"
#include "experiment/run_record.h"
#include "experiment/running_stats.h"
#include "experiment/student_t.h"
#include "experiment/version.h"
#include "output/output.h"

extern char** environ;

namespace tesmara::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

const std::string CsvHeader = ParameterColumns() +
                              ",out_size,period,group,runs,with_data,no_data_share,M_mean,M_sd,"
                              "M_ci95,Pd_mean,Pd_sd,Pd_ci95,Var_mean,Var_sd,Var_ci95,M_true,"
                              "Pd_true,Var_true";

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
    EXPECT_EQ(Unmade(one.Out), Unmade(two.Out)) << format;
    EXPECT_EQ(Unmade(one.Out), Unmade(five.Out)) << format;
  }
}

TEST(BatchCommand, CsvHasOneRowPerConditionPeriodAndGroupInOrder) {
  const Outcome batch = Call({"batch", "--runs", "40", "--seed", "3", "--dist", "all", "--rate",
                              "all", "--format", "csv"});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  EXPECT_EQ(Lines(batch.Out).front(), CsvHeader);
  const CsvTable csv(batch.Out);
  ASSERT_EQ(csv.Size(), 3U * 4 * 5 * 3);
  std::size_t row = 0;
  for (const std::string dist : {"bell", "skew", "bimodal"}) {
    for (const std::string rate : {"5", "10", "20", "40"}) {
      for (int p = 1; p <= 5; ++p) {
        for (const std::string group : {"ingroup", "outgroup", "difference"}) {
          const CsvTable::Row cells = csv[row++];
          EXPECT_EQ(cells["dist"], dist);
          EXPECT_EQ(cells["rate"], rate);
          // What was not swept stays at its default.
          for (const ParameterInfo& parameter : ParameterTable) {
            if (parameter.Id == ParameterId::Dist || parameter.Id == ParameterId::Rate) continue;
            EXPECT_EQ(cells[std::string(parameter.Name)], parameter.Default) << parameter.Name;
          }
          EXPECT_EQ(cells["period"], std::to_string(p));
          EXPECT_EQ(cells["group"], group);
          EXPECT_EQ(cells["runs"], "40");
          const double withData = std::stod(cells["with_data"]);
          EXPECT_DOUBLE_EQ(std::stod(cells["no_data_share"]), (40 - withData) / 40);
        }
      }
    }
  }
  // The population's own statistics of the bell: M 4, Pd 0.805, Var 2.1 (first data row).
  EXPECT_DOUBLE_EQ(std::stod(csv[0]["M_true"]), 4.0);
  EXPECT_DOUBLE_EQ(std::stod(csv[0]["Pd_true"]), 0.805);
  EXPECT_DOUBLE_EQ(std::stod(csv[0]["Var_true"]), 2.1);
}

// Rates that round to one outgroup at the same persons are said once, with their size;
// where they differ nothing is said.
TEST(BatchCommand, SaysWhichRatesGiveTheSameOutgroup) {
  const Outcome same = Call({"batch", "--runs", "2", "--seed", "1", "--rate", "10,12.5,5,14",
                             "--persons", "20,40", "--format", "csv"});
  ASSERT_EQ(same.Status, 0) << same.Err;
  EXPECT_EQ(same.Err,
            "tesmara batch: rate 10 and 12.5 give the same outgroup, 2 of 20 persons: their "
            "conditions run the same model\n");
  const Outcome apart =
      Call({"batch", "--runs", "2", "--seed", "1", "--rate", "5,10,20", "--format", "csv"});
  EXPECT_EQ(apart.Err, "");
}

// A command line pastes back into a shell as the words it was.
TEST(BatchCommand, CommandLinesAreQuotedForAShell) {
  const struct {
    std::vector<std::string> Words;
    std::string Line;
  } cases[] = {
      {{"tesmara", "batch", "--rate", "5,10", "--forget", "0:0.5:0.1"},
       "tesmara batch --rate 5,10 --forget 0:0.5:0.1"},
      {{"--output", "my results.csv"}, "--output 'my results.csv'"},
      {{"--per-run", "it's.csv"}, "--per-run 'it'\\''s.csv'"},
      {{"--output", ""}, "--output ''"},
      {{"$HOME", "a*b", "x;y", "\"q\""}, "'$HOME' 'a*b' 'x;y' '\"q\"'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellLine(c.Words), c.Line);
}

// The JSON names the batch (version, seed, runs, every parameter's values) and holds one
// record per CSV row, with the CSV's columns as its keys and numbers as numbers.
TEST(BatchCommand, JsonHasTheDocumentedShape) {
  const Outcome batch = Call({"batch", "--runs", "2", "--seed", "17", "--rate", "5,20", "--dist",
                              "bell", "--format", "json"});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const Json json = Json::parse(batch.Out);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "command_line", "seed", "runs", "threads",
                                            "statistics", "parameters", "records"}));
  // The command line pastes back into a shell.
  EXPECT_EQ(json["command_line"],
            "tesmara batch --runs 2 --seed 17 --rate 5,20 --dist bell --format json");
  EXPECT_EQ(json["statistics"], Json::array({"M", "Pd", "Var"}));
  EXPECT_GE(json["threads"], 1);
  EXPECT_EQ(json["seed"], 17);
  EXPECT_EQ(json["runs"], 2);
  EXPECT_EQ(json["version"], TESMARA_VERSION);
  EXPECT_EQ(json["parameters"].size(), ParameterCount);
  EXPECT_EQ(json["parameters"]["rate"], Json::array({5, 20}));
  EXPECT_EQ(json["parameters"]["dist"], Json::array({"bell"}));
  EXPECT_EQ(json["parameters"]["forget"], Json::array({0.1}));
  ASSERT_EQ(json["records"].size(), 2U * 5 * 3);
  const Json& record = json["records"][16];
  keys.clear();
  for (const auto& item : record.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, Fields(CsvHeader));
  EXPECT_EQ(record["dist"], "bell");
  EXPECT_EQ(record["rate"], 20);
  EXPECT_EQ(record["period"], 1);
  EXPECT_EQ(record["group"], "outgroup");
}

// Beside dist and rate, the text shows a column for each parameter that varies between
// the conditions or differs from its default, in table order, headed by its name.
TEST(BatchCommand, TextShowsTheParametersThatVaryOrDifferFromTheirDefaults) {
  using V = std::vector<std::string>;
  const struct {
    V Settings;
    V Columns;
  } cases[] = {
      {{}, {}},
      {{"--forget", "0.1"}, {}},
      {{"--forget", "0.10"}, {}},  // the default, written otherwise
      {{"--forget", "0.1,0.3"}, {"forget"}},
      {{"--periods", "3"}, {"periods"}},  // the same in every condition, not the default
      {{"--recall_other", "0.5", "--persons", "10,30", "--rate", "10,20"},
       {"persons", "recall_other"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& setting : c.Settings) shown += setting + ' ';
    V args = {"batch", "--runs", "2", "--seed", "4"};
    args.insert(args.end(), c.Settings.begin(), c.Settings.end());
    args.insert(args.end(), {"--format", "text"});
    const auto text = Lines(Call(args).Out);
    args.back() = "csv";
    const CsvTable csv(Call(args).Out);
    ASSERT_EQ(text.size(), 2 + csv.Size()) << shown;
    std::istringstream head(text[1]);
    V words(std::istream_iterator<std::string>(head), {});
    ASSERT_GE(words.size(), 2 + c.Columns.size()) << text[1];
    EXPECT_EQ(V(words.begin(), words.begin() + 2), (V{"dist", "rate"})) << text[1];
    EXPECT_EQ(
        V(words.begin() + 2, words.begin() + 2 + static_cast<std::ptrdiff_t>(c.Columns.size())),
        c.Columns)
        << shown;
    EXPECT_EQ(words[2 + c.Columns.size()], "out_size") << text[1];
    EXPECT_EQ(words[3 + c.Columns.size()], "period") << text[1];
    for (std::size_t row = 0; row < csv.Size(); ++row) {
      std::istringstream line(text[2 + row]);
      const V cells(std::istream_iterator<std::string>(line), {});
      ASSERT_GT(cells.size(), 4 + c.Columns.size()) << text[2 + row];
      for (std::size_t k = 0; k < c.Columns.size(); ++k) {
        EXPECT_EQ(cells[2 + k], csv[row][c.Columns[k]]) << text[2 + row];
      }
      EXPECT_EQ(cells[2 + c.Columns.size()], csv[row]["out_size"]) << text[2 + row];
      EXPECT_EQ(cells[3 + c.Columns.size()], csv[row]["period"]) << text[2 + row];
    }
  }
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

// A directory where the file should go is reported, and kept as it was.
TEST(OutputFile, ADirectoryInTheWayIsReportedAndKept) {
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

// --max-work bounds the person-periods of the runs this batch or shard makes: runs x persons
// x periods, summed over the conditions.
TEST(BatchCommand, TheWorkLimitCountsThePersonPeriodsOfItsOwnRuns) {
  const struct {
    std::vector<std::string> Args;
    int Status;
  } cases[] = {
      {{"--runs", "4", "--persons", "10,20", "--max-work", "600"}, 0},
      {{"--runs", "4", "--persons", "10,20", "--max-work", "599"}, ExitBadInput},
      {{"--runs", "2", "--periods", "1,3", "--max-work", "160"}, 0},
      {{"--runs", "2", "--periods", "1,3", "--max-work", "159"}, ExitBadInput},
      // The second shard holds one run of the second block.
      {{"--runs", "65537", "--shard", "2/2", "--seed", "1", "--max-work", "100"}, 0},
      {{"--runs", "65537", "--seed", "1", "--max-work", "100"}, ExitBadInput},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"batch", "--output", "/dev/null"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Outcome outcome = Call(args);
    EXPECT_EQ(outcome.Status, c.Status) << c.Args.back() << outcome.Err;
  }
}

// A batch's peak memory is estimated before it starts: its worker threads (no more than it can
// use) times what a run of its largest condition holds, and its summary. Past --max-memory
// it is refused at once, in one line naming the estimate.
TEST(BatchCommand, ItsMemoryIsKnownBeforeItStarts) {
  const struct {
    std::vector<std::string> Args;
    int Status;
    const char* Message;
  } cases[] = {
      // A thousand persons over a thousand periods on 1024 threads: some 24 GiB.
      {{"--runs", "100000", "--threads", "1024", "--persons", "1000", "--periods", "1000"},
       ExitBadInput,
       "the batch would take about 24557 MiB of memory, more than --max-memory 16384"},
      {{"--runs", "40", "--threads", "16", "--persons", "1000", "--periods", "100", "--max-memory",
        "40"},
       ExitBadInput,
       "more than --max-memory 40 (threads x persons x periods"},
      {{"--runs", "40", "--threads", "16", "--persons", "1000", "--periods", "100", "--max-memory",
        "80"},
       ExitOk,
       ""},
      // Threads beyond the runs have nothing to hold.
      {{"--runs", "2", "--threads", "1024", "--persons", "1000", "--periods", "100", "--max-memory",
        "40"},
       ExitOk,
       ""},
      {{"--runs", "1", "--max-memory", "0"}, ExitBadInput, "--max-memory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"batch", "--seed", "1", "--output", "/dev/null"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const Outcome outcome = Call(args);
    EXPECT_EQ(outcome.Status, c.Status) << c.Message << outcome.Err;
    EXPECT_NE(outcome.Err.find(c.Message), std::string::npos) << outcome.Err;
    if (c.Status != ExitOk) {
      EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
    }
  }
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

// Off a terminal (a Slurm or nohup log) progress is whole lines, one per interval, kept
// by the log: no carriage return, no escape, nothing wiped.
TEST(ProgressBar, WritesLinesForALog) {
  const ScratchDir scratch;
  const auto log = scratch.Path / "log";
  const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  const int savedErr = ::dup(STDERR_FILENO);
  ::dup2(file, STDERR_FILENO);
  std::atomic<std::uint64_t> done{0};
  {
    const ProgressBar lines(done, 400, true, std::chrono::milliseconds(60));
    for (int i = 0; i < 4; ++i) {
      done += 100;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  std::fflush(stderr);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedErr);
  ::close(file);
  const std::string text = ReadFile(log);
  const std::vector<std::string> written = Lines(text);
  ASSERT_GE(written.size(), 2U) << text;
  ASSERT_LE(written.size(), 7U) << text;
  EXPECT_EQ(text.find_first_of("\r\033"), std::string::npos) << text;
  for (const std::string& line : written) {
    EXPECT_EQ(line.rfind("tesmara batch: ", 0), 0U) << line;
    EXPECT_NE(line.find(" of 400 runs ("), std::string::npos) << line;
  }
}

// A shard's bar counts the runs of that shard: its total is what the shard will run, not
// the whole batch. Seen as the user sees it, on a terminal, then stopped with Ctrl-C.
TEST(ProgressBar, AShardsTotalIsItsOwnRuns) {
  const ScratchDir scratch;
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string side = ::ptsname(terminal);
  const std::string part = (scratch.Path / "part.json").string();
  std::vector<std::string> args = ProgramCommand();
  args.insert(args.end(),
              {"batch", "--runs", "1000000000", "--seed", "1", "--shard", "3/3", "--output", part});
  std::vector<std::string> environment = {"TERM=xterm"};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string(*e).rfind("TERM=", 0) != 0) environment.emplace_back(*e);
  }
  std::vector<char*> argv;
  std::vector<char*> envp;
  argv.reserve(args.size() + 1);
  envp.reserve(environment.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  for (std::string& entry : environment) envp.push_back(entry.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const int tty = ::open(side.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (tty < 0 || null < 0) ::_exit(120);
    ::dup2(tty, STDERR_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(122);
  }
  ASSERT_GT(pid, 0);
  // Whatever the program writes to the terminal, until its bar shows a total.
  std::string shown;
  std::smatch total;
  const std::regex bar(R"(\] \d+/(\d+) runs)");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto readSome = [&] {
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) return;
    char buffer[512];
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n > 0) shown.append(buffer, static_cast<std::size_t>(n));
  };
  while (!std::regex_search(shown, total, bar) && std::chrono::steady_clock::now() < deadline) {
    readSome();
  }
  const std::string totalShown = total.empty() ? std::string() : total[1].str();
  ::kill(pid, SIGINT);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) readSome();
  ::close(terminal);

  // A billion runs make 15,259 blocks of 65,536 runs; the last of three shards takes the last
  // 5,086 blocks, the very last of them short: 1,000,000,000 - 10,173 x 65,536 runs.
  EXPECT_EQ(totalShown, "333302272") << shown;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGINT) << status;
  EXPECT_FALSE(std::filesystem::exists(part));
}

TEST(StudentT, QuantilesMatchTheTables) {
  EXPECT_NEAR(StudentT975(1), 12.7062047, 1e-6);
  EXPECT_NEAR(StudentT975(2), 4.30265273, 1e-7);
  EXPECT_NEAR(StudentT975(3), 3.18244631, 1e-7);
  EXPECT_NEAR(StudentT975(5), 2.57058184, 1e-7);
  EXPECT_NEAR(StudentT975(10), 2.22813885, 1e-7);
  EXPECT_NEAR(StudentT975(30), 2.04227246, 1e-7);
  EXPECT_NEAR(StudentT975(200), 1.97189617, 1e-7);
  // Falling strictly through the stored values (a mistyped row would break the order)...
  for (std::uint64_t df = 2; df <= 200; ++df) EXPECT_LT(StudentT975(df), StudentT975(df - 1)) << df;
  // ...and where the table hands over to the expansion, falling smoothly on.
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
