/*
 * Checks the path from typed text to results. ParseValues turns an option's text into values,
 * ExpandConditions multiplies the lists into Conditions, ReadExperimentFile fills the same lists
 * from TOML, and Call runs whole commands whose Status, Out and Err are compared. Lists are
 * addressed by their position in the parameter table, so an index such as lists[6] for forget ties
 * the tests to that table's order. Refused input shows up as a BadSetting when the parser is
 * called directly, and as ExitBadInput with a message when it passes through Call. Tests that
 * write files do so in a ScratchDir of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_harness.h"
#include "experiment/batch.h"
#include "experiment/experiment_file.h"
#include "experiment/run_record.h"
#include "experiment/sweep.h"
#include "output/exit_status.h"

namespace tesmara::cli::testing {
namespace {

// Keeps only the text form of the parsed values, so a case can be compared as plain strings. That
// text is normalized: "0.30" comes back as "0.3" and "1e-1" as "0.1". The "--x" is the option name
// that a BadSetting would quote.
std::vector<std::string> Texts(ParameterId id, const std::string& text) {
  std::vector<std::string> out;
  for (const ParameterValue& v : ParseValues(id, text, "--x")) out.push_back(v.Text);
  return out;
}

TEST(SweepGrammar, ListsRangesInDecimalAndAll) {
  using V = std::vector<std::string>;
  // The results keep the order of the text and are not sorted: "0.30,0.1" gives 0.3 first, and
  // "12.5,all" puts the named set after 12.5. A range stops at the last value that does not pass
  // its stop, so 2:9:3 gives 2, 5 and 8, as 11 lies beyond 9.
  const struct {
    ParameterId Id;
    std::string Text;
    V Values;
  } cases[] = {
      {ParameterId::Forget, "0.1:0.3:0.1", V{"0.1", "0.2", "0.3"}},
      {ParameterId::Forget, "0:1:0.25", V{"0", "0.25", "0.5", "0.75", "1"}},
      {ParameterId::Forget, "0.30,0.1", V{"0.3", "0.1"}},
      {ParameterId::Forget, "1e-1", V{"0.1"}},
      {ParameterId::Rate, "5:40:5", V{"5", "10", "15", "20", "25", "30", "35", "40"}},
      {ParameterId::Rate, "all", V{"5", "10", "20", "40"}},
      {ParameterId::Rate, "12.5,all", V{"12.5", "5", "10", "20", "40"}},
      {ParameterId::Persons, "2:9:3", V{"2", "5", "8"}},
      {ParameterId::Forget, "0.5:0.5:0.1", V{"0.5"}},  // a range of one value
      {ParameterId::Persons, "7:8:5", V{"7"}},
      // A step too large to scale passes the stop at once.
      {ParameterId::Forget, "0.000001:1:18446744073709", V{"0.000001"}},
      {ParameterId::Persons, "10:12:1e0", V{"10", "11", "12"}},
      {ParameterId::Dist, "all", V{"bell", "skew", "bimodal"}},
      {ParameterId::Dist, "skew,0.1/0.2/0.2/0.1/0.1/0.1/0.2",
       V{"skew", "0.1/0.2/0.2/0.1/0.1/0.1/0.2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Texts(c.Id, c.Text), c.Values) << c.Text;
  // The values are the doubles nearest to the decimals, not sums of doubles.
  const auto range = ParseValues(ParameterId::Forget, "0.1:0.3:0.1", "--forget");
  // An exact comparison is intended here. Adding 0.1 three times in doubles gives
  // 0.30000000000000004, so a range built by repeated addition would fail, while one counted in
  // decimals and converted at the end gives 0.3.
  EXPECT_EQ(range[2].Number, 0.3);
  // Exactly 10,000 values are accepted, by a range or by a list.
  const auto most = ParseValues(ParameterId::Forget, "0.0001:1:0.0001", "--forget");
  // Stepping from 0.0001 to 1 by 0.0001 gives 10,000 values with both ends included. The assertion
  // ends the test on a wrong size, before front() and back() could touch an empty vector.
  ASSERT_EQ(most.size(), MaxConditions);
  EXPECT_EQ(most.front().Text, "0.0001");
  EXPECT_EQ(most.back().Text, "1");
  // The limit holds for the whole text and not for each item: the range gives 9,999 values and the
  // listed 1 makes it 10,000.
  EXPECT_EQ(ParseValues(ParameterId::Forget, "0.0001:0.9999:0.0001,1", "--forget").size(),
            MaxConditions);
  const auto shares = ParseValues(ParameterId::Dist, "0/0/0.5/0/0/0.5/0", "--dist");
  // Shares are counted from 1. The third number of the text, 0.5, is found at Shares[3] and the
  // first, 0, at Shares[1]; counted from 0, index 3 would hold the fourth number, which is 0.
  EXPECT_EQ(shares[0].Shares[3], 0.5);
  EXPECT_EQ(shares[0].Shares[1], 0.0);
}

TEST(SweepGrammar, BadValuesNameParameterValueAndWhatIsAccepted) {
  // Counts in the messages include both ends, so 0:1:0.0001 has 10,001 values and 0:1:1e-18 has
  // 10^18 + 1, which must be counted without building the list. For 60:60:1e-18 the scaled start
  // is 6 * 10^19, above 2^64 at about 1.8 * 10^19. 19:19:1e-18 would pass that bound too, yet its
  // message is about the whole step, so that rule has to be checked before the digits are.
  const struct {
    ParameterId Id;
    std::string Text;
    std::string Mentions;
  } cases[] = {
      {ParameterId::Forget, "1.01", "--x '1.01': out of range (accepted: a number from 0 to 1)"},
      {ParameterId::Forget, "-0.1", "out of range"},
      {ParameterId::Forget, "abc", "'abc': not a number"},
      {ParameterId::Forget, "0.1,,0.2", "an empty value"},
      {ParameterId::Forget, "0.3:0.1:0.1", "stop must not lie below its start"},
      {ParameterId::Forget, "0.1:0.3:0", "step of a range"},
      {ParameterId::Forget, "0.1:0.3", "start:stop:step"},
      {ParameterId::Forget, "0:1:0.00001", "the range has 100001 values"},
      {ParameterId::Forget, "0:1:0.0001", "--x '0:1:0.0001': the range has 10001 values"},
      {ParameterId::Forget, "0:1:1e-18", "the range has 1000000000000000001 values"},
      {ParameterId::Forget, "0.0001:1:0.0001,0",
       "--x: 10001 values (accepted: at most 10,000 values)"},
      // Scaled to 18 decimals, 60 leaves 64 bits.
      {ParameterId::Rate, "60:60:1e-18", "too many digits for a range"},
      {ParameterId::Forget, "0:1:1e-19", "too many decimals"},
      // Whole-number parameters take whole steps only.
      {ParameterId::Periods, "19:19:1e-18", "the step of a range of whole numbers must be whole"},
      {ParameterId::Periods, "2:3:0.5", "must be whole"},
      {ParameterId::Persons, "10:11:0.5", "must be whole"},
      {ParameterId::Persons, "10.5:12:1", "a whole number from 2 to 1000"},
      {ParameterId::Persons, "10:11.5:1", "a whole number from 2 to 1000"},
      {ParameterId::Persons, "10,10.5", "a whole number from 2 to 1000"},
      {ParameterId::Persons, "2.5", "a whole number from 2 to 1000"},
      {ParameterId::Persons, "1001", "a whole number from 2 to 1000"},
      {ParameterId::Periods, "0", "a whole number from 1 to 1000"},
      {ParameterId::Rate, "0", "above 0 and below 100"},
      {ParameterId::Rate, "100", "above 0 and below 100"},
      {ParameterId::Dist, "flat", "neither a name nor seven shares"},
      {ParameterId::Dist, "0.1/0.2/0.2/0.1/0.1/0.1/0.1", "do not sum to 1"},
      {ParameterId::Dist, "0.5/0.5/0/0/0/0", "neither a name nor seven shares"},
      {ParameterId::Dist, "1.5/-0.5/0/0/0/0/0", "a share is not a number from 0 to 1"},
      {ParameterId::Dist, "bell:skew:bell", "neither a name"},
  };
  for (const auto& c : cases) {
    // Both outcomes have to be handled: a call that returns is reported as a failure, and only
    // BadSetting counts as a refusal. An exception of another type leaves the loop, and GoogleTest
    // fails the test with the remaining cases unchecked.
    try {
      ParseValues(c.Id, c.Text, "--x");
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const BadSetting& bad) {
      const std::string message = bad.what();
      EXPECT_NE(message.find(c.Mentions), std::string::npos) << message;
      // The message has to fit on one line, because a command prints it as a single line of error
      // output.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// A message echoes a short, printable prefix of what it refuses: a list of megabytes
// is not written back, and a NUL cannot cut the line short.
TEST(SweepGrammar, MessagesEchoAShortPrintablePrefix) {
  // Builds 200,000 times "0.5," and a last "0.5": 200,001 values in about 800 KB of text, whose
  // message must give the count without the list.
  std::string longList;
  for (int i = 0; i < 200'000; ++i) longList += "0.5,";
  longList += "0.5";
  std::string nul = "0.";
  // The NUL is appended as a char, because a string made from a literal would end at it and the 5
  // would be lost.
  nul += '\0';
  nul += "5";
  // The NUL is expected as the four characters \x00, followed by the 5 of the text. In the last
  // case the first é takes two bytes and the 37 letters bring it to 39, so the next é fills bytes
  // 40 and 41. The echo must end after the last a, which shows that a cut never leaves half of a
  // UTF-8 character.
  const struct {
    std::string Text;
    std::string Mentions;
  } cases[] = {
      {longList, "--x: 200001 values (accepted: at most 10,000"},
      {nul, "'0.\\x005': not a number"},
      {std::string(100'000, '7'), "'7777777777777777777777777777777777777777...': not a number"},
      {"0.1,0.2," + std::string(100'000, 'x'), "'xxxxxxxx"},
      {"\xc3\xa9" + std::string(37, 'a') + "\xc3\xa9\xc3\xa9", "aa...'"},
  };
  for (const auto& c : cases) {
    try {
      ParseValues(ParameterId::Forget, c.Text, "--x");
      ADD_FAILURE() << "accepted";
    } catch (const BadSetting& bad) {
      const std::string message = bad.what();
      EXPECT_LT(message.size(), 200U) << message;
      // what() is read as a C string, so a message holding a raw NUL would end there. The NUL case
      // catches this by looking for words that stand after the echoed text.
      EXPECT_NE(message.find(c.Mentions), std::string::npos) << message;
      EXPECT_EQ(message.find('\0'), std::string::npos);
    }
  }
}

TEST(SweepGrammar, ConditionsAreTheProductInTableOrderLastFastest) {
  // The lists are replaced in the order 0, 6, 2 to show that the table's order decides and not the
  // order of assignment. Lists left at their defaults hold one value each, so the product is 2 * 2
  // * 3 = 12.
  ParameterLists lists = DefaultLists();
  lists[0] = ParseValues(ParameterId::Dist, "bell,skew", "dist");
  lists[6] = ParseValues(ParameterId::Forget, "0.1,0.2,0.3", "forget");
  lists[2] = ParseValues(ParameterId::Persons, "10,20", "persons");
  const std::vector<Condition> conditions = ExpandConditions(lists);
  ASSERT_EQ(conditions.size(), 12U);
  std::vector<std::string> order;
  order.reserve(conditions.size());
  for (const Condition& c : conditions)
    order.push_back(c.Text[0] + "/" + c.Text[2] + "/" + c.Text[6]);
  // With dist, persons and forget varying, a condition's index is dist * 6 + persons * 3 + forget.
  // Index 3 is therefore the first with 20 persons, index 6 the first with skew, and index 7 is
  // skew, 10 persons and forget 0.2.
  EXPECT_EQ(order.front(), "bell/10/0.1");
  EXPECT_EQ(order[1], "bell/10/0.2");
  EXPECT_EQ(order[3], "bell/20/0.1");
  EXPECT_EQ(order[6], "skew/10/0.1");
  EXPECT_EQ(conditions[3].Model.Persons, 20);
  EXPECT_EQ(conditions[7].Model.Forget, 0.2);
  EXPECT_EQ(conditions[6].Model.Dist, Distributions[1].Shares);

  // Exactly 10,000 conditions are accepted, one more is not.
  lists = DefaultLists();
  lists[6] = ParseValues(ParameterId::Forget, "0.01:1:0.01", "forget");
  lists[4] = ParseValues(ParameterId::MeetExtreme, "0.01:1:0.01", "meet_extreme");
  // Two lists of 100 values give 100 * 100 = 10,000 conditions. The second recall_extreme value
  // below doubles that to 20,000, so the limit must hold for the product even when each list is
  // short.
  EXPECT_EQ(ExpandConditions(lists).size(), 10'000U);
  lists[7] = ParseValues(ParameterId::RecallExtreme, "0.5,0.6", "recall_extreme");
  EXPECT_THROW(ExpandConditions(lists), BadSetting);
}

// The window's choices, written in the companion's words, read back as the very
// model the window runs: --dist skew --rate 40 is the window's skew at 40%.
TEST(SweepGrammar, TheWindowsChoicesAreTheConditionsOfTheirWords) {
  for (int dist = 0; dist < DistCount; ++dist) {
    for (int rate = 0; rate < OutRateCount; ++rate) {
      const Condition chosen = ChoicesCondition({dist, rate});
      ParameterLists lists = DefaultLists();
      lists[0] = ParseValues(ParameterId::Dist, chosen.Text[0], "dist");
      lists[1] = ParseValues(ParameterId::Rate, chosen.Text[1], "rate");
      // Each list holds one value here, so the expansion has a single condition and front() is the
      // whole result.
      const Condition read = ExpandConditions(lists).front();
      EXPECT_EQ(read.Model, chosen.Model) << chosen.Text[0] << " at " << chosen.Text[1];
      EXPECT_EQ(read.Text, chosen.Text);
      EXPECT_EQ(chosen.Text[0], Distributions[static_cast<std::size_t>(dist)].Name);
      EXPECT_EQ(chosen.Text[1],
                std::to_string(OutgroupRates[static_cast<std::size_t>(rate)].Percent));
    }
  }
}

// The parameter table's defaults, read as the command line reads them, are the model the
// window runs: what the table says and what the model does cannot drift apart.
TEST(SweepGrammar, TheDefaultConditionIsTheWindowsModel) {
  const std::vector<Condition> conditions = ExpandConditions(DefaultLists());
  ASSERT_EQ(conditions.size(), 1U);
  EXPECT_EQ(conditions[0].Model, ModelParameters{});
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    // The texts are compared as well as the model, so a default in the table must be written in
    // the form that parsing returns. A default of "0.30" would give the right number but fail
    // here, as its text comes back as "0.3".
    EXPECT_EQ(conditions[0].Text[i], ParameterTable[i].Default) << ParameterTable[i].Name;
  }
  // The window's two choices at their defaults give the same condition.
  EXPECT_EQ(ChoicesCondition({DefaultDist, DefaultOutRate}).Model, ModelParameters{});
}

// Writes a file into the scratch directory and reads it as an experiment.
ExperimentFile Experiment(const ScratchDir& scratch, const std::string& text) {
  // The name is fixed because the expected messages begin with "exp.toml:" and a line number. A
  // second call with the same directory overwrites the first text.
  const auto path = scratch.Path / "exp.toml";
  // The stream is a temporary that is destroyed at the end of this statement. That flushes and
  // closes the file before it is read on the next line.
  std::ofstream(path) << text;
  return ReadExperimentFile(path);
}

TEST(ExperimentFiles, ValuesListsAndRangesAsOnTheCommandLine) {
  const ScratchDir scratch;
  // Covers each form a value may take in TOML: a string in the command line's grammar, an array, a
  // bare number, and an array that mixes numbers with strings. All of them end as the same parsed
  // values, so [10, "20"] reads like "10,20".
  const ExperimentFile file = Experiment(scratch,
                                         "runs = 100\n"
                                         "seed = 7\n"
                                         "[parameters]\n"
                                         "dist = \"all\"\n"
                                         "rate = [5, 10, 20, 40]\n"
                                         "forget = \"0.1:0.3:0.1\"\n"
                                         "recall_other = 0.5\n"
                                         "persons = [10, \"20\"]\n");
  EXPECT_EQ(file.Runs, 100U);
  EXPECT_EQ(file.Seed, 7U);
  // Shows an unset list as "-". A parameter the file does not name stays an empty optional instead
  // of taking its default, so a caller can tell a missing key from a key that repeats the default.
  const auto texts = [](const std::optional<std::vector<ParameterValue>>& values) {
    if (!values) return std::string("-");
    std::string joined;
    for (const ParameterValue& value : *values) joined += (joined.empty() ? "" : ",") + value.Text;
    return joined;
  };
  EXPECT_EQ(texts(file.Lists[0]), "bell,skew,bimodal");
  EXPECT_EQ(texts(file.Lists[1]), "5,10,20,40");
  EXPECT_EQ(texts(file.Lists[2]), "10,20");
  EXPECT_EQ(texts(file.Lists[6]), "0.1,0.2,0.3");
  EXPECT_EQ(texts(file.Lists[8]), "0.5");
  EXPECT_EQ(texts(file.Lists[3]), "-");
  // A seed beyond TOML's integers is written as a string of digits.
  EXPECT_EQ(Experiment(scratch, "seed = \"18446744073709551615\"\n").Seed, UINT64_MAX);
}

TEST(ExperimentFiles, BadFilesNameTheFileTheLineAndTheKey) {
  const struct {
    std::string Text;
    std::string Mentions;
  } cases[] = {
      {"runs = 10\nwalk = 3\n", "exp.toml:2: walk: unknown key"},
      {"runs = 0\n", "exp.toml:1: runs: must be a whole number from 1"},
      {"runs = \"many\"\n", "exp.toml:1: runs"},
      {"seed = -1\n", "exp.toml:1: seed"},
      {"seed = \"18446744073709551616\"\n", "exp.toml:1: seed: must be a whole number from 0"},
      {"seed = \"12x\"\n", "exp.toml:1: seed"},
      {"\nruns = 281474976710657\n", "exp.toml:2: runs: must be a whole number from 1 to 2814"},
      // A NUL in a string is echoed, not the end of the message.
      {"[parameters]\nforget = \"0.\\u00005\"\n", "exp.toml:2: forget '0.\\x005': not a number"},
      {"[parameters]\nforget = 1.5\n", "exp.toml:2: forget '1.5': out of range"},
      {"[parameters]\n\ncolour = 3\n", "exp.toml:3: colour: unknown parameter"},
      {"[parameters]\nrate = true\n", "exp.toml:2: rate: must be a number, a string"},
      {"[parameters]\nrate = []\n", "exp.toml:2: rate: an empty list"},
      {"parameters = 3\n", "exp.toml:1: parameters: must be a table"},
      {"runs = = 3\n", "exp.toml:1: "},
      {"stats = [\"M\", \"Q\"]\n", "exp.toml:1: stats: unknown statistic 'Q'"},
      {"stats = []\n", "exp.toml:1: stats: an empty list"},
      {"format = \"xml\"\n", "exp.toml:1: format: must be \"text\", \"json\" or \"csv\""},
      {"per_run_shares = 1\n", "exp.toml:1: per_run_shares: must be true or false"},
      {"output = \"\"\n", "exp.toml:1: output: must be a string that is not empty"},
      {"[plot]\nby = \"colour\"\n", "exp.toml:2: by: unknown parameter 'colour'"},
      {"[plot]\nwidth = 20\n", "exp.toml:2: width: must be a number from 40 to 600"},
      {"[plot]\nsize = 3\n", "exp.toml:2: size: unknown key of [plot] (accepted: output, by,"},
      {"plot = 3\n", "exp.toml:1: plot: must be a table [plot]"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh directory, so no text from an earlier case can be read by mistake.
    const ScratchDir scratch;
    try {
      Experiment(scratch, c.Text);
      ADD_FAILURE() << c.Text << " was accepted";
    } catch (const BadSetting& bad) {
      EXPECT_NE(std::string(bad.what()).find(c.Mentions), std::string::npos) << bad.what();
    }
  }
}

// The whole study in one file: what `--write-experiment` writes runs the very batch again,
// byte for byte in every output, and an option typed replaces the file's key.
TEST(ExperimentFiles, HoldTheWholeStudyAndTheCommandLineReplacesTheirKeys) {
  // The study draws its figure, which a build without Qt cannot.
  if (!static_cast<bool>(PlotToFile())) GTEST_SKIP() << "no figures in a build without Qt";
  const ScratchDir dir;
  const auto at = [&](const char* name) { return (dir.Path / name).string(); };
  // The options common to both ways of running the study. The outputs are added later under
  // different names, so that the two sets of results can be compared side by side.
  const std::vector<std::string> study{
      "batch",    "--runs",    "12",      "--seed",  "5",        "--rate", "5,10",
      "--forget", "0,0.5",     "--stats", "M,Pd,SD", "--format", "csv",    "--per-run-shares",
      "--plot",   at("f.svg"), "--x",     "forget",  "--by",     "rate",   "--width",
      "84"};
  std::vector<std::string> typed = study;
  for (const std::string& more :
       {std::string("--output"), at("typed.csv"), std::string("--per-run"), at("typed.csv.gz")}) {
    typed.push_back(more);
  }
  // The second Call stands in the failure message, which GoogleTest evaluates only when the
  // assertion fails. A passing test runs the batch once.
  ASSERT_EQ(Call(typed).Status, ExitOk) << Call(typed).Err;
  const std::string typedFigure = ReadFile(at("f.svg"));
  // The study names f.svg for its figure, so the run from the file will write to the same path.
  // Without the removal, a run that drew nothing would leave this figure in place and the later
  // comparison would still pass.
  std::filesystem::remove(at("f.svg"));

  std::vector<std::string> writing = study;
  for (const std::string& more :
       {std::string("--output"), at("s.csv"), std::string("--per-run"), at("r.csv.gz"),
        std::string("--write-experiment"), at("study.toml")}) {
    writing.push_back(more);
  }
  const Outcome written = Call(writing);
  ASSERT_EQ(written.Status, ExitOk) << written.Err;
  EXPECT_EQ(written.Err, "tesmara batch: wrote " + at("study.toml") + "\n");
  // Written, not run.
  EXPECT_FALSE(std::filesystem::exists(at("s.csv")));
  const std::string text = ReadFile(at("study.toml"));
  // The lists are written value by value as TOML arrays, with numbers unquoted and statistics
  // quoted. The width typed as 84 is written as the float 84.0.
  for (const char* line :
       {"runs = 12\n", "seed = 5\n", "stats = [\"M\", \"Pd\", \"SD\"]\n", "format = \"csv\"\n",
        "per_run_shares = true\n", "rate = [5, 10]\n", "forget = [0, 0.5]\n", "[plot]\n",
        "by = \"rate\"\n", "width = 84.0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  }

  const Outcome again = Call({"batch", "--experiment", at("study.toml")});
  ASSERT_EQ(again.Status, ExitOk) << again.Err;
  EXPECT_EQ(ReadFile(at("s.csv")), ReadFile(at("typed.csv")));
  // The compressed files have different names and must still be equal byte for byte, so nothing in
  // the gzip stream may depend on the name or the time of writing.
  EXPECT_EQ(ReadFile(at("r.csv.gz")), ReadFile(at("typed.csv.gz")));
  EXPECT_EQ(ReadFile(at("f.svg")), typedFigure);

  // Typed options win: another output, statistics and width of the figure.
  const Outcome replaced = Call({"batch", "--experiment", at("study.toml"), "--stats", "M",
                                 "--output", "-", "--plot", at("g.svg"), "--width", "174"});
  ASSERT_EQ(replaced.Status, ExitOk) << replaced.Err;
  // Looks only at the first line, the CSV header. A missing Pd column shows that --stats M
  // replaced the file's list of M, Pd and SD instead of adding to it.
  EXPECT_EQ(replaced.Out.substr(0, replaced.Out.find('\n')).find("Pd"), std::string::npos)
      << replaced.Out;
  EXPECT_NE(ReadFile(at("g.svg")), "");
  EXPECT_NE(ReadFile(at("g.svg")).find("width=\"174mm\""), std::string::npos);

  // A figure's options still need a figure, typed or in the file.
  const Outcome alone = Call({"batch", "--runs", "2", "--output", "-", "--width", "84"});
  EXPECT_EQ(alone.Status, ExitBadInput);
  EXPECT_NE(alone.Err.find("--width requires --plot"), std::string::npos) << alone.Err;
}

// An experiment file is read as every input is: from a stream as from a file, never
// from a directory or a device without end.
TEST(ExperimentFiles, ReadFromAStreamButNotADirectoryOrAnEndlessDevice) {
  const ScratchDir scratch;
  const auto fifo = scratch.Path / "exp.toml";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs a
  // thread of its own; on one thread the test would wait forever. The reader sees the end of the
  // input when the temporary stream closes.
  std::thread writer([&] { std::ofstream(fifo) << "runs = 3\n[parameters]\nrate = [5, 10]\n"; });
  const ExperimentFile file = ReadExperimentFile(fifo);
  // The join comes before the assertion below, which returns from the test when it fails.
  // Destroying a thread that has not been joined would end the whole program.
  writer.join();
  EXPECT_EQ(file.Runs, 3U);
  ASSERT_TRUE(file.Lists[1]);
  EXPECT_EQ(file.Lists[1]->size(), 2U);

  // A directory has no text to read, and /dev/zero never ends. The latter can be refused only by
  // counting the bytes as they arrive, here up to 64 MB.
  const std::pair<std::string, std::string> refused[] = {
      {scratch.Path.string(), "cannot read '" + scratch.Path.string() + "': a directory"},
      {"/dev/zero", "'/dev/zero' goes on beyond 64 MB"},
  };
  for (const auto& [path, problem] : refused) {
    const Outcome batch = Call({"batch", "--experiment", path});
    EXPECT_EQ(batch.Status, ExitBadInput) << path;
    EXPECT_NE(batch.Err.find(problem), std::string::npos) << batch.Err;
    EXPECT_EQ(std::count(batch.Err.begin(), batch.Err.end(), '\n'), 1) << batch.Err;
    EXPECT_EQ(batch.Out, "");
  }
}

// The example experiment reproduces the default grid, and options override it.
TEST(ExperimentFiles, TheExampleGivesTheDefaultGridAndTheCommandLineOverridesIt) {
  const std::string example = std::string(TESMARA_SOURCE_DIR) + "/examples/default-grid.toml";
  // Only the runs and the format are typed, so dist, rate and seed have to come from the example
  // or the defaults and match what the direct call spells out.
  const Outcome fromFile =
      Call({"batch", "--experiment", example, "--runs", "20", "--format", "csv"});
  const Outcome direct = Call({"batch", "--dist", "all", "--rate", "all", "--runs", "20", "--seed",
                               "1", "--format", "csv"});
  ASSERT_EQ(fromFile.Status, 0) << fromFile.Err;
  EXPECT_EQ(fromFile.Out, direct.Out);
}

// The per-run rows are the rows of `run` with each run's seed, in the order
// condition, run, period, group.
TEST(PerRunFile, HoldsEveryRunOfEveryConditionAsASingleRunGivesIt) {
  const ScratchDir scratch;
  const auto file = scratch.Path / "runs.csv";
  const Outcome batch = Call({"batch", "--runs", "3", "--seed", "11", "--forget", "0.1,0.4",
                              "--periods", "2", "--format", "csv", "--per-run", file.string()});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const std::string rows = ReadFile(file);
  EXPECT_EQ(Lines(rows).front(),
            "run,seed," + ParameterColumns() + ",out_size,period,group,no_data,M,Pd,Var");
  const CsvTable perRun(rows);
  // 2 values of forget * 3 runs * 2 periods * 2 groups = 24 rows.
  ASSERT_EQ(perRun.Size(), 2U * 3 * 2 * 2);
  const char* const groupWords[] = {"", "ingroup", "outgroup"};
  // Runs on through all the single runs without being reset, so the comparison checks the order of
  // the rows as well as their contents.
  std::size_t row = 0;
  for (const std::string forget : {"0.1", "0.4"}) {
    for (std::uint64_t i = 0; i < 3; ++i) {
      // The seed depends on the batch's seed and the run's index but not on the condition, so run
      // i has the same seed under both values of forget.
      const std::uint32_t seed = BatchRunSeed(11, i);
      const Outcome run = Call({"run", "--seed", std::to_string(seed), "--forget", forget,
                                "--periods", "2", "--format", "csv"});
      ASSERT_EQ(run.Status, 0) << run.Err;
      const CsvTable single(run.Out);
      for (std::size_t k = 0; k < single.Size(); ++k, ++row) {
        const CsvTable::Row cells = perRun[row];
        EXPECT_EQ(cells["run"], std::to_string(i));
        EXPECT_EQ(cells["forget"], forget);
        // A single run's CSV names its groups differently. Its cell is turned into a number, 1 for
        // the ingroup and 2 for the outgroup, which picks the word that the per-run file uses.
        EXPECT_EQ(cells["group"], groupWords[RunCsvGroupNumber(single[k]["group"])]);
        // Every other column is the single run's; without data, M, Pd and Var are empty.
        const bool noData = single[k]["no_data"] == "1";
        for (const std::string& column : perRun.Header) {
          if (column == "run" || column == "group") continue;
          // A run's CSV has no out_size: 10 % of 20 persons is 2, as its text says.
          if (column == "out_size") {
            EXPECT_EQ(cells[column], "2");
            continue;
          }
          const bool statistic = column == "M" || column == "Pd" || column == "Var";
          EXPECT_EQ(cells[column], noData && statistic ? "" : single[k][column]) << column;
        }
      }
    }
  }
  // Catches extra rows at the end of the per-run file, which the loops above would not visit.
  EXPECT_EQ(row, perRun.Size());
}

// Summary and per-run data, plain and compressed, are the same bytes for any
// number of threads; the compressed file is the plain one.
TEST(PerRunFile, SummaryAndPerRunAreTheSameForAnyThreads) {
  const ScratchDir scratch;
  std::string summary;
  std::string plain;
  std::string packed;
  for (const std::string threads : {"1", "2", "3"}) {
    const auto csv = scratch.Path / ("runs-" + threads + ".csv");
    const auto gz = scratch.Path / ("runs-" + threads + ".csv.gz");
    // --per-run comes last so that its path is the last argument. The second call then differs
    // from the first only in args.back(), the compressed file in place of the plain one.
    std::vector<std::string> args = {"batch",  "--runs",   "1300",      "--seed",   "5",
                                     "--rate", "10,40",    "--periods", "3:7:4",    "--threads",
                                     threads,  "--format", "csv",       "--per-run"};
    args.push_back(csv.string());
    const Outcome one = Call(args);
    args.back() = gz.string();
    const Outcome two = Call(args);
    ASSERT_EQ(one.Status, 0) << one.Err;
    ASSERT_EQ(two.Status, 0) << two.Err;
    EXPECT_EQ(one.Out, two.Out);
    // An empty summary marks the first round, with one thread. Its output becomes the reference
    // for the rounds with two and three threads.
    if (summary.empty()) {
      summary = one.Out;
      plain = ReadFile(csv);
      packed = ReadFile(gz);
      continue;
    }
    EXPECT_EQ(one.Out, summary) << threads;
    EXPECT_EQ(ReadFile(csv), plain) << threads;
    EXPECT_EQ(ReadFile(gz), packed) << threads;
  }
  EXPECT_EQ(Gunzip(packed), plain);
  // One header line, then 2 rates * 2 values of periods = 4 conditions, 1,300 runs each, (3 + 7) /
  // 2 = 5 periods on average and 2 groups: 52,000 rows, 52,001 lines in all.
  EXPECT_EQ(Lines(plain).size(), 1U + 2 * 2 * 1300 * (3 + 7) * 2 / 2);
}

// Difference rows are the mean of ingroup minus outgroup over the per-run rows
// in which both groups have data.
TEST(PerRunFile, DifferenceRowsAgreeWithThePerRunData) {
  const ScratchDir scratch;
  const auto file = scratch.Path / "runs.csv";
  // A single rate leaves one condition, so the period alone is enough to match per-run rows to a
  // summary record. The per-run file is CSV even though the summary is JSON.
  const Outcome batch = Call({"batch", "--runs", "200", "--seed", "3", "--rate", "5", "--format",
                              "json", "--per-run", file.string()});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const CsvTable perRun(ReadFile(file));
  const nlohmann::json summary = nlohmann::json::parse(batch.Out);
  for (const auto& record : summary["records"]) {
    if (record["group"] != "difference") continue;
    const std::string period = std::to_string(record["period"].get<int>());
    double sum = 0;
    std::size_t n = 0;
    // Steps through the rows in pairs, as the ingroup and the outgroup of the same run and period
    // stand next to each other. The two group checks below fail if that order changes.
    for (std::size_t k = 0; k + 1 < perRun.Size(); k += 2) {
      const CsvTable::Row in = perRun[k];
      const CsvTable::Row out = perRun[k + 1];
      EXPECT_EQ(in["group"], "ingroup");
      EXPECT_EQ(out["group"], "outgroup");
      // A run counts only when both of its groups have data, since a difference needs both means.
      // n is therefore the number of complete pairs, which with_data must equal.
      if (in["period"] != period || in["no_data"] == "1" || out["no_data"] == "1") continue;
      sum += std::stod(in["M"]) - std::stod(out["M"]);
      ++n;
    }
    EXPECT_EQ(record["with_data"].get<std::size_t>(), n);
    // The tolerance allows for rounding, as the mean here is rebuilt from numbers that were
    // written as text and may have been summed in another way.
    EXPECT_NEAR(record["M_mean"].get<double>(), sum / static_cast<double>(n), 1e-12);
  }
}

TEST(SeedsCommand, ListsTheSeedsThatRunReplays) {
  const Outcome seeds = Call({"seeds", "--seed", "11", "--runs", "3"});
  ASSERT_EQ(seeds.Status, 0) << seeds.Err;
  // Runs are numbered from 0, and the seeds are the ones that the per-run test above passes to
  // `run --seed` to replay single runs of a batch with seed 11.
  EXPECT_EQ(Lines(seeds.Out),
            (std::vector<std::string>{"run,seed", "0," + std::to_string(BatchRunSeed(11, 0)),
                                      "1," + std::to_string(BatchRunSeed(11, 1)),
                                      "2," + std::to_string(BatchRunSeed(11, 2))}));
}

}  // namespace
}  // namespace tesmara::cli::testing
