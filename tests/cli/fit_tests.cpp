// The calibration: the observed targets' reader, the fit's guarantees (the same bytes for any
// number of threads, a resumed fit equal to one never stopped, its work bounded before it
// starts) and whether its posteriors are honest (coverage over seeds, SMC against a long
// rejection run).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "cli_harness.h"
#include "experiment/batch.h"
#include "experiment/fit.h"
#include "experiment/fit_report.h"
#include "experiment/observed_targets.h"

namespace tesmara::cli::testing {
namespace {

// Checks the calibration at three levels: the targets' reader on strings in memory, RunFit called
// directly with FitSettings, and the `fit` command run on files in a scratch folder. The direct
// tests simulate targets at a known point, fit them, and compare the last generation's population
// with that point or with another method's. The command tests compare whole outputs byte for byte,
// so most share one argument list and change single words of it. This helper writes input files;
// binary mode keeps line ends as given, and the stream closes before it returns.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// One text holds the variations a reader must take: a byte order mark, a comment line, columns out
// of order, a quoted field, a blank line, spaces around a field and a CRLF ending.
TEST(ObservedTargets, ReadsColumnsInAnyOrderWithOptionalStandardErrors) {
  const auto read = ReadObservedTargets(
      "\xEF\xBB\xBF# a survey\nvalue,statistic,group,period,sd\n0.7,\"Pd\",ingroup,5,\n\n"
      "-0.5, M ,difference,3,0.1\r\n",
      "t.csv");
  ASSERT_TRUE(std::holds_alternative<std::vector<ObservedTarget>>(read))
      << std::get<std::string>(read);
  const auto& targets = std::get<std::vector<ObservedTarget>>(read);
  ASSERT_EQ(targets.size(), 2U);
  EXPECT_EQ(TargetColumn(targets[0]), "Pd_ingroup_5");
  EXPECT_FALSE(targets[0].Sd);
  EXPECT_EQ(targets[0].Line, 3);
  EXPECT_EQ(TargetColumn(targets[1]), "M_difference_3");
  EXPECT_EQ(targets[1].Value, -0.5);
  // The last field is followed by a carriage return, which must not become part of the number.
  EXPECT_EQ(targets[1].Sd, 0.1);
}

TEST(ObservedTargets, BadFilesNameTheFileLineAndField) {
  const std::string header = "period,group,statistic,value,sd\n";
  const struct {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"", "t.csv:0: no header and no targets"},
      {header, "t.csv:1: a header but no targets"},
      {"period,group,statistic\n", "t.csv:1: header: no column 'value'"},
      {"period,group,stat,value\n", "t.csv:1: header: unknown column 'stat'"},
      {"period,period,group,statistic,value\n", "t.csv:1: header: column 'period' twice"},
      {header + "5,ingroup,Pd,0.7\n", "t.csv:2: 4 fields where the header has 5"},
      {header + "0,ingroup,Pd,0.7,\n", "t.csv:2: period: '0' is not a period"},
      {header + "1.5,ingroup,Pd,0.7,\n", "t.csv:2: period: '1.5' is not a period"},
      {header + "5,out,Pd,0.7,\n", "t.csv:2: group: 'out' is not ingroup, outgroup or difference"},
      {header + "5,ingroup,Px,0.7,\n", "t.csv:2: statistic: 'Px' is not a statistic"},
      {header + "5,ingroup,Pd,1.5,\n", "t.csv:2: value: '1.5' is not a Pd the ingroup can have"},
      {header + "5,ingroup,Pd,nan,\n", "t.csv:2: value: 'nan' is not a Pd"},
      {header + "5,ingroup,Pd,0.5,0\n", "t.csv:2: sd: '0' is not a standard error"},
      {header + "5,ingroup,Pd,0.5,\n5,ingroup,Pd,0.6,\n",
       "t.csv:3: the same target as line 2 (Pd of the ingroup in period 5)"},
      {header + "5,\"ingroup,Pd,0.5,\n", "t.csv:2: a quoted field is not closed"},
      {header + "5,\"in\"group,Pd,0.5,\n", "t.csv:2: a quoted field has text after its closing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const auto read = ReadObservedTargets(c.Text, "t.csv");
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    // Searching backwards from position 0 can match only at the start, so Message has to be a
    // prefix; the real message may go on after it.
    EXPECT_EQ(std::get<std::string>(read).rfind(c.Message, 0), 0U) << std::get<std::string>(read);
  }
}

// Targets of a known point: the means of `runs` runs there, seeded apart from the fit.
std::vector<ObservedTarget> TargetsAt(double forget, double meetOther, std::uint64_t seed,
                                      std::uint64_t runs) {
  BatchOptions options;
  options.Runs = runs;
  options.Seed = seed;
  options.Statistics = ParseStatistics("Pd,Levels").index() == 0
                           ? std::get<StatisticList>(ParseStatistics("Pd,Levels"))
                           : DefaultStatistics;
  Condition condition = ChoicesCondition(Choices{});
  condition.Model.Forget = forget;
  condition.Model.MeetOther = meetOther;
  options.Conditions.push_back(condition);
  const BatchSummary summary = *RunBatch(options);
  std::vector<ObservedTarget> targets;
  // Three periods, two groups and two statistics give twelve targets. Period 5 must exist in the
  // default condition.
  for (const int period : {1, 3, 5}) {
    for (const int group : {1, 2}) {
      for (std::size_t s = 0; s < 2; ++s) {
        ObservedTarget target;
        target.Period = period;
        target.Group = group;
        // Looked up by name in the full table, because s counts only within the two statistics
        // chosen above.
        target.Statistic = StatisticList(StatisticTable).Find(options.Statistics[s].Name);
        target.Value = summary.Cell(0, period, group)[s].Mean();
        targets.push_back(target);
      }
    }
  }
  return targets;
}

FitSettings TwoParameterFit(std::vector<ObservedTarget> targets, std::uint64_t seed) {
  FitSettings settings;
  settings.Fixed = ChoicesCondition(Choices{});
  // The order matters: the callers' index p counts parameters as listed here, meet_other as 0 and
  // forget as 1.
  settings.Priors = {{ParameterId::MeetOther, 0.1, 0.9, {}}, {ParameterId::Forget, 0.0, 0.6, {}}};
  settings.Targets = std::move(targets);
  settings.Particles = 100;
  settings.Runs = 30;
  settings.Budget = 48'000;
  settings.Seed = seed;
  settings.Threads = 4;
  return settings;
}

// Truths drawn from the prior, targets simulated at each, one fit per truth: a 90 % interval of
// a calibrated posterior holds its truth nine times in ten. Forty fits of two parameters give 80
// intervals; 3.5 standard deviations of a binomial below 90 % is 78 %.
TEST(FitCoverage, NinetyPercentIntervalsHoldTheTruthAboutNinetyPercentOfTheTime) {
  int covered = 0;
  int intervals = 0;
  for (std::uint64_t replicate = 0; replicate < 40; ++replicate) {
    // The fractional part of a multiple of an irrational-like step spreads the truths evenly over
    // the prior without a random generator. Replicate 2 gives 1.236068, so 0.236068 of the way,
    // and meetOther is 0.1 + 0.8 * 0.236068 = 0.289. The scale and offset must follow the prior in
    // TwoParameterFit, or truths would fall outside it.
    const double meetOther = 0.1 + 0.8 * ((static_cast<double>(replicate) * 0.618034) -
                                          std::floor(static_cast<double>(replicate) * 0.618034));
    // Another step and an offset of 0.2 keep the two parameters from moving together: replicate 2
    // gives 1.028428, so forget is 0.6 * 0.028428 = 0.017.
    const double forget = 0.6 * ((static_cast<double>(replicate) * 0.414214 + 0.2) -
                                 std::floor(static_cast<double>(replicate) * 0.414214 + 0.2));
    const FitSettings settings =
        TwoParameterFit(TargetsAt(forget, meetOther, 1000 + replicate, 30), replicate);
    const std::optional<FitResult> result = RunFit(settings, {});
    ASSERT_TRUE(result);
    // In the order of the priors, since p indexes both this and the population.
    const std::vector<double> truth{meetOther, forget};
    for (std::size_t p = 0; p < 2; ++p) {
      const PosteriorSummary s = SummarizePosterior(result->State.Generations.back().Population, p);
      covered += s.Low90 <= truth[p] && truth[p] <= s.High90 ? 1 : 0;
      ++intervals;
    }
  }
  const double coverage = static_cast<double>(covered) / intervals;
  RecordProperty("coverage", std::to_string(coverage));
  std::printf("coverage of the 90 %% intervals: %d of %d\n", covered, intervals);
  // Of 80 intervals at least 63 must hold their truth: 62 give 0.775 and fail, 63 give 0.7875. The
  // seeds are fixed, so a failure comes back on the next run.
  EXPECT_GE(coverage, 0.78);
  EXPECT_LE(coverage, 1.0);
}

// SMC, told to stop at the tolerance a long rejection run reached, finds its posterior: medians
// and interval ends within a tenth of the prior's width.
TEST(FitMethods, SmcAgreesWithALongRejectionRunOnTwoParameters) {
  const std::vector<ObservedTarget> targets = TargetsAt(0.3, 0.4, 77, 100);
  FitSettings smc = TwoParameterFit(targets, 5);
  smc.Particles = 300;
  smc.Budget = 540'000;
  // Copied once the particles and budget are set, so both methods share targets, priors, runs per
  // particle and seed; only the method and budget then differ.
  FitSettings rejection = smc;
  rejection.Method = FitMethod::Rejection;
  rejection.Budget = 270'000;
  const std::optional<FitResult> long_run = RunFit(rejection, {});
  ASSERT_TRUE(long_run);
  // The rejection run has to come first, because its tolerance is the one SMC is told to stop at.
  // Posteriors at different tolerances would differ even if both methods were right.
  smc.FinalTolerance = long_run->State.Generations.back().Tolerance;
  const std::optional<FitResult> sequential = RunFit(smc, {});
  ASSERT_TRUE(sequential);
  // Five percent of slack on the tolerance; beyond it SMC stopped for another reason, which the
  // message prints.
  EXPECT_LE(sequential->State.Generations.back().Tolerance, smc.FinalTolerance * 1.05)
      << sequential->Stopped;
  std::printf("smc: %llu runs, rejection: %llu runs to tolerance %g\n",
              static_cast<unsigned long long>(sequential->RunsSimulated),
              static_cast<unsigned long long>(long_run->RunsSimulated), smc.FinalTolerance);
  for (std::size_t p = 0; p < 2; ++p) {
    const FitPrior& prior = smc.Priors[p];
    // Scaling by the prior's width puts both parameters on equal terms: the margin is 0.08 for
    // meet_other, 0.06 for forget.
    const double width = prior.High - prior.Low;
    const PosteriorSummary a =
        SummarizePosterior(sequential->State.Generations.back().Population, p);
    const PosteriorSummary b = SummarizePosterior(long_run->State.Generations.back().Population, p);
    SCOPED_TRACE(std::string(Parameter(prior.Id).Name));
    EXPECT_NEAR(a.Median, b.Median, 0.1 * width);
    EXPECT_NEAR(a.Low90, b.Low90, 0.1 * width);
    EXPECT_NEAR(a.High90, b.High90, 0.1 * width);
  }
}

// Gives the command tests a targets file and a common command line. The highest period in the
// targets is 5, which the refusal of `--periods 3` relies on.
class FitCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    Targets = Scratch.Path / "targets.csv";
    Write(Targets,
          "period,group,statistic,value,sd\n1,ingroup,Levels,3.1,\n5,ingroup,Pd,0.795,\n"
          "5,outgroup,Pd,0.454,\n5,outgroup,Levels,2.26,0.05\n");
  }

  // An option and its value are separate words, so a test can find an option and replace the word
  // after it. Seed, runs, particles, budget and priors are fixed here: two calls differ only in
  // threads and folder, and their outputs can be compared as bytes.
  std::vector<std::string> Args(const std::string& output, const std::string& threads) const {
    return {"fit",
            "--observed",
            Targets.string(),
            "--param",
            "forget=0:0.6",
            "--param",
            "meet_other=0.1:0.9",
            "--seed",
            "3",
            "--runs",
            "20",
            "--particles",
            "60",
            "--budget",
            "30000",
            "--threads",
            threads,
            "--output",
            output};
  }

  // Every output's bytes; the record without its command line, which names the threads.
  std::string Outputs(const std::filesystem::path& folder) const {
    std::string all;
    for (const char* name : {"posterior.csv", "summary.csv", "generations.csv", "fit.json"}) {
      std::string text = ReadFile(folder / name);
      if (std::string(name) == "fit.json") {
        // Cuts from the key up to the line's end, leaving the newline. The output folder and
        // checkpoint stand in that command line too, and differ between the fits compared. If the
        // key were missing, erase would throw and the test would fail.
        const std::size_t at = text.find("\"command_line\"");
        text.erase(at, text.find('\n', at) - at);
      }
      all += std::string(name) + ":\n" + text;
    }
    return all;
  }

  ScratchDir Scratch;
  std::filesystem::path Targets;
};

TEST_F(FitCommand, WritesTheSameBytesForAnyNumberOfThreads) {
  const Outcome one = Call(Args((Scratch.Path / "one").string(), "1"));
  ASSERT_EQ(one.Status, 0) << one.Err;
  const Outcome five = Call(Args((Scratch.Path / "five").string(), "5"));
  ASSERT_EQ(five.Status, 0) << five.Err;
  // The two fits write to different folders, so this also requires that the standard output names
  // neither.
  EXPECT_EQ(one.Out, five.Out);
  EXPECT_EQ(Outputs(Scratch.Path / "one"), Outputs(Scratch.Path / "five"));
  const CsvTable generations(ReadFile(Scratch.Path / "one" / "generations.csv"));
  // With fewer generations the comparison would say little about the steps that build one
  // population from another.
  EXPECT_GE(generations.Rows.size(), 3U);
  const CsvTable posterior(ReadFile(Scratch.Path / "one" / "posterior.csv"));
  EXPECT_EQ(posterior.Rows.size(), 60U);
  // Outputs leaves the command line out, so its presence is checked here.
  EXPECT_NE(ReadFile(Scratch.Path / "one" / "fit.json").find("\"command_line\": \"tesmara fit"),
            std::string::npos);
}

// A fit stopped after any finished generation (its folder holding generations 0 to k, each
// written whole) and started again writes the bytes of one never stopped.
TEST_F(FitCommand, AResumedFitWritesTheBytesOfOneNeverStopped) {
  std::vector<std::string> whole = Args((Scratch.Path / "whole").string(), "2");
  const Outcome never = Call(whole);
  ASSERT_EQ(never.Status, 0) << never.Err;
  const std::filesystem::path kept = Scratch.Path / "kept";
  // Three threads against the two of the whole fit: resuming must not depend on the number of
  // threads either.
  std::vector<std::string> args = Args((Scratch.Path / "resumed").string(), "3");
  args.insert(args.end(), {"--checkpoint", kept.string()});
  ASSERT_EQ(Call(args).Status, 0);
  int generations = 0;
  // Files are numbered from 0 without gaps, so the first missing number is the count.
  while (std::filesystem::exists(kept / ("generation-" + std::to_string(generations) + ".json"))) {
    ++generations;
  }
  ASSERT_GE(generations, 3);
  // Works downwards, one file fewer each time. With four generations, left = 3 keeps them all and
  // the fit has only its outputs to write; left = 2 removes generation-3.json and expects "3
  // generations finished before"; left = 0 keeps generation-0.json alone.
  for (int left = generations - 1; left >= 0; --left) {
    SCOPED_TRACE("stopped after generation " + std::to_string(left));
    std::filesystem::remove(kept / ("generation-" + std::to_string(left + 1) + ".json"));
    // Without this, outputs of the previous round could be compared instead of new ones.
    std::filesystem::remove_all(Scratch.Path / "resumed");
    const Outcome resumed = Call(args);
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    // The whole error stream is compared, so a resumed fit may print nothing else there.
    EXPECT_EQ(resumed.Err, "tesmara fit: " + std::to_string(left + 1) +
                               " generations finished before, kept in '" + kept.string() + "'\n");
    EXPECT_EQ(Outputs(Scratch.Path / "resumed"), Outputs(Scratch.Path / "whole"));
    // Generations after `left` are written again as they finish; start the next case from here.
    for (int g = left + 1; g < generations; ++g) {
      std::filesystem::remove(kept / ("generation-" + std::to_string(g) + ".json"));
    }
  }
  // Another fit's folder is turned down, naming the file.
  args[std::find(args.begin(), args.end(), "--seed") - args.begin() + 1] = "4";
  const Outcome other = Call(args);
  EXPECT_EQ(other.Status, 2);
  EXPECT_NE(other.Err.find("generation-0.json': kept by another fit"), std::string::npos)
      << other.Err;
}

// The real program killed with SIGKILL once generation `generation` is kept, wherever it
// then is in the next one; false when it ended before.
bool KillAfterGeneration(const std::vector<std::string>& args, const std::filesystem::path& kept,
                         int generation) {
  const std::filesystem::path file = kept / ("generation-" + std::to_string(generation) + ".json");
  // A file kept by an earlier start counts as well: if the last process got further than its own
  // kill point, the condition holds from the beginning.
  return KilledWhen(args, [&] { return std::filesystem::exists(file); });
}

// Killed by SIGKILL again and again, each time after one more generation, and started again
// each time: the outputs are those of a fit never stopped.
TEST_F(FitCommand, AFitKilledAndStartedAgainWritesTheBytesOfOneNeverStopped) {
  std::vector<std::string> args = Args((Scratch.Path / "whole").string(), "2");
  // A larger budget than the usual 30000 makes the fit last longer, leaving time to kill it. It is
  // set before the whole fit runs, since both fits must have the same one.
  args[std::find(args.begin(), args.end(), "--budget") - args.begin() + 1] = "200000";
  ASSERT_EQ(Call(args).Status, 0);
  const std::filesystem::path kept = Scratch.Path / "kept";
  args[std::find(args.begin(), args.end(), "--output") - args.begin() + 1] =
      (Scratch.Path / "killed").string();
  args.insert(args.end(), {"--checkpoint", kept.string()});
  int kills = 0;
  // Each start uses the same checkpoint folder and goes on from what the killed one kept.
  for (int generation = 0; generation < 4; ++generation) {
    kills += KillAfterGeneration(args, kept, generation) ? 1 : 0;
  }
  // If no kill landed, the comparison below would show nothing about interrupted fits.
  EXPECT_GE(kills, 1) << "the fit ended before every kill";
  // This last start is not killed, so it finishes the fit and writes the outputs.
  const Outcome resumed = Call(args);
  ASSERT_EQ(resumed.Status, 0) << resumed.Err;
  EXPECT_EQ(Outputs(Scratch.Path / "killed"), Outputs(Scratch.Path / "whole"));
}

TEST_F(FitCommand, BadPriorsAndSettingsAreRefusedBeforeAnyRun) {
  const std::string out = (Scratch.Path / "out").string();
  const struct {
    std::vector<std::string> Words;
    std::string Message;
  } cases[] = {
      {{"--param", "bogus=0:1"}, "--param 'bogus=0:1': not NAME=LOW:HIGH"},
      {{"--param", "forget=0:2"}, "forget"},
      {{"--param", "dist=bell,skew"}, "dist cannot be fitted"},
      {{"--param", "forget=0:0.5", "--forget", "0.2"}, "both given"},
      {{"--param", "forget=0:0.5", "--periods", "3"}, "period 5 is beyond the model's 3 periods"},
      {{"--param", "forget=0:0.5", "--budget", "100"}, "does not fill one population"},
      {{"--param", "forget=0:0.5", "--checkpoint", out + "-kept"}, "--checkpoint needs --seed"},
      {{"--param", "forget=0:0.5", "--max-work", "1000"}, "more than --max-work 1000"},
      {{"--param", "forget=0:0.5", "--method", "mcmc"}, "'mcmc' is not a method"},
  };
  for (const auto& c : cases) {
    // No --param here: each case brings its own, so its words alone decide the refusal.
    std::vector<std::string> args{"fit", "--observed", Targets.string(), "--output", out};
    args.insert(args.end(), c.Words.begin(), c.Words.end());
    SCOPED_TRACE(c.Words.back());
    const Outcome outcome = Call(args);
    EXPECT_EQ(outcome.Status, 2);
    EXPECT_NE(outcome.Err.find(c.Message), std::string::npos) << outcome.Err;
    // The cases share this folder, so one created by a refused fit would also fail the cases after
    // it.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A calibration study from one experiment file: the targets beside it, the priors and the
// fit's size in [fit].
TEST_F(FitCommand, TakesTheStudyFromAnExperimentFile) {
  const std::filesystem::path study = Scratch.Path / "study.toml";
  // Runs, seed, particles, budget and priors repeat those in Args, and must change together with
  // them for the bytes to agree. The targets are named without a folder and found beside
  // study.toml.
  Write(study,
        "runs = 20\nseed = 3\n[observed]\nfile = \"targets.csv\"\n[fit]\nparticles = 60\n"
        "budget = 30000\n[fit.priors]\nforget = \"0:0.6\"\nmeet_other = \"0.1:0.9\"\n");
  const Outcome fromFile = Call({"fit", "--experiment", study.string(), "--threads", "2",
                                 "--output", (Scratch.Path / "file").string()});
  ASSERT_EQ(fromFile.Status, 0) << fromFile.Err;
  ASSERT_EQ(Call(Args((Scratch.Path / "words").string(), "2")).Status, 0);
  EXPECT_EQ(Outputs(Scratch.Path / "file"), Outputs(Scratch.Path / "words"));
  Write(study, "[fit]\nparticles = 1\n");
  const Outcome bad =
      Call({"fit", "--experiment", study.string(), "--output", (Scratch.Path / "bad").string()});
  EXPECT_EQ(bad.Status, 2);
  EXPECT_NE(bad.Err.find("study.toml:2: particles: must be a whole number from 2"),
            std::string::npos)
      << bad.Err;
}

}  // namespace
}  // namespace tesmara::cli::testing
