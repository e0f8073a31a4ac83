#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "cli_harness.h"
#include "experiment/batch.h"
#include "experiment/statistics.h"
#include "model/number_text.h"

namespace tesmara::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

const Statistic& Named(std::string_view name) {
  const StatisticList table = StatisticTable;
  return table[table.Find(name)];
}

ValueShares Shares(std::array<double, 7> shares) {
  ValueShares out{};
  for (int v = 1; v <= ValueCount; ++v) out[v] = shares[static_cast<std::size_t>(v - 1)];
  return out;
}

// The measures of variability, worked out by hand for small distributions: a perceived
// distribution and a population give the same numbers.
TEST(Measures, GiveTheHandWorkedValuesOfSmallDistributions) {
  const struct {
    const char* Name;
    std::array<double, 7> Shares;
    double Sd, Range, Levels, H;
  } cases[] = {
      {"one value", {0, 0, 0, 1, 0, 0, 0}, 0, 0, 1, 0},
      {"the two ends, half each", {0.5, 0, 0, 0, 0, 0, 0.5}, 3, 6, 2, 1},
      {"four neighbours, a quarter each",
       {0.25, 0.25, 0.25, 0.25, 0, 0, 0},
       std::sqrt(1.25),
       3,
       4,
       2},
      {"a half and two quarters", {0, 0, 0.5, 0, 0.25, 0.25, 0}, std::sqrt(1.6875), 3, 3, 1.5},
      {"a gap inside", {0, 0.5, 0, 0, 0, 0.5, 0}, 2, 4, 2, 1},
      {"all seven alike",
       {1. / 7, 1. / 7, 1. / 7, 1. / 7, 1. / 7, 1. / 7, 1. / 7},
       2,
       6,
       7,
       std::log2(7.0)},
  };
  for (const auto& c : cases) {
    const ValueShares shares = Shares(c.Shares);
    for (const auto& [name, expected] : {std::pair<const char*, double>{"SD", c.Sd},
                                         {"Range", c.Range},
                                         {"Levels", c.Levels},
                                         {"H", c.H}}) {
      const Statistic& statistic = Named(name);
      for (const auto of : {statistic.OfPerceived, statistic.OfPopulation}) {
        const double value = of(shares);
        EXPECT_NEAR(value, expected, 1e-14) << c.Name << ", " << name;
        EXPECT_FALSE(std::signbit(value)) << c.Name << ", " << name << ": -0 would print so";
        EXPECT_TRUE(statistic.MeanCanBe(value, false)) << c.Name << ", " << name;
      }
    }
    // SD is the square root of the variance the record keeps, to the bit.
    EXPECT_EQ(Named("SD").OfPerceived(shares), std::sqrt(Named("Var").OfPerceived(shares)))
        << c.Name;
  }
}

// The population's SD is the root of its variance as the summary writes it (Var_true), to
// the bit: both from the same wide sums, for any shares a distribution may have.
TEST(Measures, ThePopulationsSdIsTheRootOfItsVarianceToTheBit) {
  const Statistic& sd = Named("SD");
  const Statistic& var = Named("Var");
  std::mt19937 random(11);
  std::uniform_real_distribution<double> weight(0, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    std::array<double, 7> drawn{};
    double total = 0;
    for (double& share : drawn)
      total += share = trial % 3 == 0 ? std::round(weight(random) * 10) : weight(random);
    if (total == 0) continue;
    for (double& share : drawn) share /= total;
    const ValueShares shares = Shares(drawn);
    EXPECT_EQ(sd.OfPopulation(shares), std::sqrt(var.OfPopulation(shares))) << trial;
  }
}

// Every statistic of the run's JSON comes from the period's perceived shares, and a group
// without data has none (null), as M, Pd and Var have none.
TEST(Measures, ARunWritesThemPeriodByPeriodAndNoneWithoutData) {
  const Outcome run = Call(
      {"run", "--seed", "1", "--rate", "10", "--format", "json", "--stats", "H,M,SD,Range,Levels"});
  ASSERT_EQ(run.Status, 0) << run.Err;
  const Json json = Json::parse(run.Out);
  bool sawNoData = false;
  for (const Json& period : json["periods"]) {
    std::vector<std::string> keys;
    for (const auto& item : period.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"period", "draws", "mem_count", "perceived", "H", "M",
                                              "SD", "Range", "Levels", "no_data"}));
    for (int g = 0; g < GroupCount; ++g) {
      for (const char* name : {"H", "SD", "Range", "Levels"}) {
        if (period["no_data"][g].get<bool>()) {
          sawNoData = true;
          EXPECT_TRUE(period[name][g].is_null()) << name;
          continue;
        }
        ValueShares shares{};
        for (int v = 1; v <= ValueCount; ++v) shares[v] = period["perceived"][g][v - 1];
        EXPECT_EQ(period[name][g].get<double>(), Named(name).OfPerceived(shares)) << name;
      }
    }
  }
  EXPECT_TRUE(sawNoData) << "seed 1 at 10 % leaves the outgroup without data in period 1";

  // The text and CSV show the same statistics in the same order.
  const Outcome csv =
      Call({"run", "--seed", "1", "--format", "csv", "--stats", "H,M,SD,Range,Levels"});
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  const auto header = Fields(Lines(csv.Out)[0]);
  const auto at = std::find(header.begin(), header.end(), "no_data") - header.begin();
  EXPECT_EQ(std::vector<std::string>(header.begin() + at + 1, header.begin() + at + 6),
            (std::vector<std::string>{"H", "M", "SD", "Range", "Levels"}));
  const Outcome text = Call({"run", "--seed", "1", "--stats", "Levels"});
  ASSERT_EQ(text.Status, 0) << text.Err;
  EXPECT_NE(Lines(text.Out)[1].find("group     Levels"), std::string::npos) << text.Out;
}

// --stats takes a list of the table's names in any order, and refuses anything else with
// the names it accepts, on every command that takes it.
TEST(Measures, StatsTakesTheTablesNamesAndRefusesOthers) {
  const ScratchDir scratch;
  const std::string summary = (scratch.Path / "summary.csv").string();
  ASSERT_EQ(
      Call({"batch", "--runs", "3", "--seed", "1", "--format", "csv", "--output", summary}).Status,
      0);
  const std::string accepted = "(accepted: a list of M, Pd, Var, SD, Range, Levels, H)";
  const struct {
    std::string List;
    std::string Problem;
  } refused[] = {
      {"sd", "unknown statistic 'sd' " + accepted},
      {"M,Entropy", "unknown statistic 'Entropy' " + accepted},
      {"M,,Pd", "an empty statistic in 'M,,Pd' " + accepted},
      {"", "an empty statistic in '' " + accepted},
      {"H,M,H", "statistic H is named twice"},
  };
  // A build without Qt draws no figures: it has no plot command.
  const bool drawing = static_cast<bool>(PlotToFile());
  std::vector<std::vector<std::string>> commands = {
      {"run", "--seed", "1"}, {"batch", "--runs", "2"}, {"merge", summary}};
  if (drawing) commands.push_back({"plot", summary, "--output", (scratch.Path / "f.png").string()});
  for (const auto& c : refused) {
    for (std::vector<std::string> args : commands) {
      args.insert(args.end(), {"--stats", c.List});
      const Outcome outcome = Call(args);
      EXPECT_EQ(outcome.Status, 2) << args[0] << " --stats '" << c.List << "'";
      EXPECT_EQ(outcome.Err, "tesmara " + args[0] + ": --stats: " + c.Problem + "\n");
    }
  }
  EXPECT_TRUE(scratch.Entries() == std::vector<std::string>{"summary.csv"}) << "nothing written";
  if (!drawing) return;

  // plot draws the statistics its summary holds, or those of them it is asked for.
  const std::string measured = (scratch.Path / "measured.json").string();
  ASSERT_EQ(Call({"batch", "--runs", "3", "--seed", "1", "--stats", "SD,H", "--format", "json",
                  "--output", measured})
                .Status,
            0);
  const auto panels = [&](const std::vector<std::string>& stats) {
    const std::string figure = (scratch.Path / "figure.svg").string();
    std::vector<std::string> args = {"plot", measured, "--output", figure};
    args.insert(args.end(), stats.begin(), stats.end());
    const Outcome plot = Call(args);
    EXPECT_EQ(plot.Status, 0) << plot.Err;
    std::vector<std::string> names;
    const std::string svg = ReadFile(figure);
    const std::string key = "data-statistic=\"";
    for (std::size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
      const std::size_t start = at + key.size();
      names.push_back(svg.substr(start, svg.find('"', start) - start));
    }
    return names;
  };
  EXPECT_EQ(panels({}), (std::vector<std::string>{"SD", "H"}));
  EXPECT_EQ(panels({"--stats", "H"}), (std::vector<std::string>{"H"}));
  const Outcome notHeld =
      Call({"plot", measured, "--output", (scratch.Path / "f.svg").string(), "--stats", "M"});
  EXPECT_EQ(notHeld.Status, 2);
  EXPECT_EQ(notHeld.Err, "tesmara plot: --stats: '" + measured + "' holds no M (it holds SD, H)\n");
}

// A batch's summary has the columns of the statistics asked for, in their order, each the
// mean of the runs' own values; its population values are the population's own.
TEST(Measures, ABatchSummarisesTheRunsOwnValues) {
  const ScratchDir scratch;
  const std::string rows = (scratch.Path / "runs.csv").string();
  const Outcome batch =
      Call({"batch", "--runs", "30", "--seed", "5", "--dist", "bimodal", "--rate", "20", "--stats",
            "Levels,SD,H,Range", "--format", "csv", "--per-run", rows});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const CsvTable summary(batch.Out);
  std::vector<std::string> statistics;
  for (const std::string& column : summary.Header) {
    if (column.ends_with("_mean")) statistics.push_back(column.substr(0, column.size() - 5));
  }
  EXPECT_EQ(statistics, (std::vector<std::string>{"Levels", "SD", "H", "Range"}));
  const CsvTable perRun(ReadFile(rows));
  const ValueShares bimodal = ExpandConditions([] {
                                ParameterLists lists = DefaultLists();
                                lists[0] = ParseValues(ParameterId::Dist, "bimodal", "dist");
                                return lists;
                              }())
                                  .front()
                                  .Model.Dist;
  for (const std::string& name : statistics) {
    // Period 3's ingroup: the per-run rows of every run, against the summary's row.
    const std::size_t summaryRow = std::size_t{2} * SummaryGroups;
    ASSERT_EQ(summary[summaryRow]["period"], "3");
    ASSERT_EQ(summary[summaryRow]["group"], "ingroup");
    double sum = 0;
    int count = 0;
    for (std::size_t r = 0; r < perRun.Size(); ++r) {
      if (perRun[r]["period"] != "3" || perRun[r]["group"] != "ingroup") continue;
      if (perRun[r][name].empty()) continue;
      sum += std::stod(perRun[r][name]);
      ++count;
    }
    ASSERT_GT(count, 0);
    EXPECT_EQ(summary[summaryRow]["with_data"], std::to_string(count)) << name;
    EXPECT_NEAR(std::stod(summary[summaryRow][name + "_mean"]), sum / count, 1e-12) << name;
    EXPECT_EQ(summary[summaryRow][name + "_true"], RealText(Named(name).OfPopulation(bimodal)))
        << name;
  }
}

// --per-run-shares adds each group's perceived shares, p1..p7, after the statistics: the
// very shares a run of the same seed perceives, empty where the group had no data.
TEST(Measures, PerRunSharesAreTheRunsOwnShares) {
  const ScratchDir scratch;
  const std::string rows = (scratch.Path / "runs.csv.gz").string();
  const Outcome batch = Call({"batch", "--runs", "4", "--seed", "12", "--rate", "5,20", "--per-run",
                              rows, "--per-run-shares", "--stats", "Levels"});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const CsvTable perRun(Gunzip(ReadFile(rows)));
  const std::vector<std::string> tail(perRun.Header.end() - 9, perRun.Header.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"no_data", "Levels", "p1", "p2", "p3", "p4", "p5", "p6",
                                            "p7"}));
  ASSERT_EQ(perRun.Size(), 2U * 4 * 5 * 2);
  bool sawNoData = false;
  for (std::size_t r = 0; r < perRun.Size(); ++r) {
    const auto row = perRun[r];
    const Outcome run = Call({"run", "--seed", row["seed"], "--rate", row["rate"], "--format",
                              "csv", "--stats", "Levels"});
    const CsvTable one(run.Out);
    const auto same =
        one[2 * (std::stoul(row["period"]) - 1) + (row["group"] == RunCsvGroup(Ingroup) ? 0 : 1)];
    ASSERT_EQ(same["group"], row["group"]);
    for (int v = 1; v <= ValueCount; ++v) {
      EXPECT_EQ(row[ShareColumn(v)], same[ShareColumn(v)]) << "row " << r + 2;
    }
    EXPECT_EQ(row["Levels"], same["Levels"]);
    sawNoData = sawNoData || row["no_data"] == "1";
    if (row["no_data"] == "1") {
      EXPECT_EQ(row[ShareColumn(1)], "");
    }
  }
  EXPECT_TRUE(sawNoData);

  const Outcome alone = Call({"batch", "--runs", "2", "--per-run-shares"});
  EXPECT_EQ(alone.Status, 2);
  EXPECT_NE(alone.Err.find("--per-run-shares requires --per-run"), std::string::npos) << alone.Err;
}

// --per-run-periods keeps the rows of the periods listed, as the whole file has them, in
// plain and in gzip, and an experiment file's per_run_periods does the same.
TEST(Measures, PerRunPeriodsKeepThoseRowsAlone) {
  const ScratchDir dir;
  const auto at = [&](const char* name) { return (dir.Path / name).string(); };
  const std::vector<std::string> batch{"batch", "--runs", "3",    "--seed",   "4", "--periods",
                                       "12",    "--rate", "5,40", "--output", "-"};
  std::vector<std::string> whole = batch;
  whole.insert(whole.end(), {"--per-run", at("all.csv")});
  ASSERT_EQ(Call(whole).Status, 0);
  std::string expected;
  std::istringstream rows(ReadFile(at("all.csv")));
  std::string line;
  std::getline(rows, line);
  expected = line + '\n';
  while (std::getline(rows, line)) {
    const std::vector<std::string> cells = Fields(line);
    if (cells[12] == "1" || cells[12] == "4" || cells[12] == "12") expected += line + '\n';
  }
  for (const char* name : {"some.csv", "some.csv.gz"}) {
    std::vector<std::string> some = batch;
    some.insert(some.end(), {"--per-run", at(name), "--per-run-periods", "12,1:4:3"});
    const Outcome kept = Call(some);
    ASSERT_EQ(kept.Status, 0) << kept.Err;
    const std::string bytes = ReadFile(at(name));
    EXPECT_TRUE((std::string(name).ends_with(".gz") ? Gunzip(bytes) : bytes) == expected) << name;
  }
  std::ofstream(at("study.toml")) << "runs = 3\nseed = 4\nper_run = \"" << at("file.csv")
                                  << "\"\nper_run_periods = [1, 4, 12]\n[parameters]\nperiods = "
                                     "12\nrate = [5, 40]\n";
  ASSERT_EQ(Call({"batch", "--experiment", at("study.toml"), "--output", "-"}).Status, 0);
  EXPECT_TRUE(ReadFile(at("file.csv")) == expected);
  const Outcome alone = Call({"batch", "--runs", "2", "--per-run-periods", "1"});
  EXPECT_EQ(alone.Status, ExitBadInput);
  EXPECT_NE(alone.Err.find("--per-run-periods requires --per-run"), std::string::npos);
}

// Parts say which statistics they hold; merge writes them all, or those of them it is asked
// for, exactly as the unsharded batch would; parts of other statistics are not merged.
TEST(Measures, PartsCarryTheirStatisticsToTheMerge) {
  const ScratchDir scratch;
  const std::vector<std::string> batch = {"batch",  "--runs", "200",      "--seed", "3",
                                          "--rate", "all",    "--format", "csv"};
  const auto part = [&](const std::string& stats, int k) {
    std::string name = (scratch.Path / (stats + "-" + std::to_string(k) + ".json")).string();
    std::vector<std::string> args = {"batch",    "--runs",  "200",
                                     "--seed",   "3",       "--rate",
                                     "all",      "--shard", std::to_string(k) + "/2",
                                     "--output", name};
    if (!stats.empty()) args.insert(args.end(), {"--stats", stats});
    EXPECT_EQ(Call(args).Status, 0) << stats;
    return name;
  };
  const std::string h1 = part("H,SD", 1);
  const std::string h2 = part("H,SD", 2);
  const std::string plain2 = part("", 2);
  EXPECT_NE(ReadFile(h1).find("\"statistics\":[\"H\",\"SD\"]"), std::string::npos);
  EXPECT_NE(ReadFile(plain2).find("\"statistics\":[\"M\",\"Pd\",\"Var\"]"), std::string::npos)
      << "a part names the usual statistics too, as a JSON summary does";

  const auto whole = [&](const std::string& stats) {
    std::vector<std::string> args = batch;
    args.insert(args.end(), {"--stats", stats});
    return Call(args).Out;
  };
  EXPECT_EQ(Call({"merge", h1, h2, "--format", "csv"}).Out, whole("H,SD"));
  EXPECT_EQ(Call({"merge", h2, h1, "--format", "csv", "--stats", "SD"}).Out, whole("SD"));

  const Outcome notHeld = Call({"merge", h1, h2, "--stats", "SD,M"});
  EXPECT_EQ(notHeld.Status, 2);
  EXPECT_EQ(notHeld.Err, "tesmara merge: --stats: the parts hold no M (they hold H, SD)\n");
  const Outcome mixed = Call({"merge", h1, plain2});
  EXPECT_EQ(mixed.Status, 2);
  EXPECT_EQ(mixed.Err, "tesmara merge: '" + plain2 + "' holds the statistics M, Pd, Var, '" + h1 +
                           "' H, SD (run every shard with the same --stats)\n");
}

// The outgroup's size in persons, persons x rate / 100 rounded half to even, follows the
// parameters in every summary and in the per-run file.
TEST(OutSize, FollowsTheParametersInEverySummaryAndRunRow) {
  const ScratchDir scratch;
  const std::string rows = (scratch.Path / "runs.csv").string();
  const std::vector<std::string> batch = {"batch",  "--runs",       "2",         "--seed", "6",
                                          "--rate", "12.5,17.5,30", "--persons", "7,20"};
  // rate, persons: out_size
  const std::map<std::pair<std::string, std::string>, std::string> sizes = {
      {{"12.5", "7"}, "1"}, {{"12.5", "20"}, "2"},  // 0.875, and 2.5 rounds to the even 2
      {{"17.5", "7"}, "1"}, {{"17.5", "20"}, "4"},  // 1.225, and 3.5 rounds to the even 4
      {{"30", "7"}, "2"},   {{"30", "20"}, "6"},
  };
  std::vector<std::string> args = batch;
  args.insert(args.end(), {"--format", "csv", "--per-run", rows});
  const Outcome csv = Call(args);
  ASSERT_EQ(csv.Status, 0) << csv.Err;
  for (const std::string& text : {csv.Out, ReadFile(rows)}) {
    const CsvTable table(text);
    const auto at = std::find(table.Header.begin(), table.Header.end(), "out_size");
    ASSERT_NE(at, table.Header.end());
    EXPECT_EQ(*(at - 1), ParameterTable.back().Name) << "right after the parameters";
    for (std::size_t r = 0; r < table.Size(); ++r) {
      EXPECT_EQ(table[r]["out_size"], sizes.at({table[r]["rate"], table[r]["persons"]}));
    }
  }

  args = batch;
  args.insert(args.end(), {"--format", "json"});
  const Json json = Json::parse(Call(args).Out);
  for (const Json& record : json["records"]) {
    std::vector<std::string> keys;
    for (const auto& item : record.items()) keys.push_back(item.key());
    EXPECT_EQ(keys[ParameterCount], "out_size");
    std::ostringstream rate;
    rate << record["rate"].get<double>();
    EXPECT_EQ(std::to_string(record["out_size"].get<int>()),
              sizes.at({rate.str(), std::to_string(record["persons"].get<int>())}));
  }

  const Outcome text = Call(batch);
  ASSERT_EQ(text.Status, 0) << text.Err;
  const auto lines = Lines(text.Out);
  EXPECT_EQ(lines[1].rfind("dist     rate persons out_size period", 0), 0U) << lines[1];
  EXPECT_EQ(lines[2].rfind("bell     12.5%       7        1      1", 0), 0U) << lines[2];
}

// A crossing with cells the model cannot run is refused, naming the cell and where its rate
// and persons were given; with --skip-impossible the other cells run, each as it would
// alone, and the skipped ones are listed on stderr and in the JSON summary.
TEST(ImpossibleCells, AreNamedOrSkippedAndListed) {
  const ScratchDir scratch;
  const std::vector<std::string> crossing = {"batch", "--runs",   "20",     "--seed",
                                             "2",     "--rate",   "5,10",   "--persons",
                                             "10,20", "--forget", "0.1,0.3"};
  const std::string accepted = "(accepted: " + std::string(Parameter(ParameterId::Rate).Accepted);
  const Outcome refused = Call(crossing);
  EXPECT_EQ(refused.Status, 2);
  EXPECT_EQ(refused.Err,
            "tesmara batch: the cell rate 5, persons 10, forget 0.1 gives an outgroup of 0 " +
                accepted + "; --skip-impossible runs the other cells)\n");

  std::vector<std::string> args = crossing;
  args.insert(args.end(), {"--skip-impossible", "--format", "json"});
  const Outcome skipped = Call(args);
  ASSERT_EQ(skipped.Status, 0) << skipped.Err;
  EXPECT_EQ(skipped.Err,
            "tesmara batch: skipped the impossible cell rate 5, persons 10, forget 0.1 (an "
            "outgroup of 0)\n"
            "tesmara batch: skipped the impossible cell rate 5, persons 10, forget 0.3 (an "
            "outgroup of 0)\n");
  const Json json = Json::parse(skipped.Out);
  ASSERT_EQ(json["skipped"].size(), 2U);
  for (const Json& cell : json["skipped"]) {
    EXPECT_EQ(cell["rate"], 5);
    EXPECT_EQ(cell["persons"], 10);
    EXPECT_EQ(cell["out_size"], 0);
  }
  EXPECT_EQ(json["records"].size(), 6U * 5 * 3) << "the six possible cells";
  // A cell runs as it would alone: run i takes the same seed in every cell.
  const Json alone = Json::parse(Call({"batch", "--runs", "20", "--seed", "2", "--rate", "5",
                                       "--persons", "20", "--forget", "0.3", "--format", "json"})
                                     .Out);
  const auto first = std::find_if(json["records"].begin(), json["records"].end(),
                                  [](const Json& r) { return r["rate"] == 5; });
  ASSERT_NE(first, json["records"].end());
  EXPECT_EQ(*(first + 15), alone["records"][0]) << "rate 5, persons 20, forget 0.3, period 1";

  // In an experiment file the message names the file's lines of the rate and the persons,
  // or only the rate's where the command line gives the persons.
  const auto grid = scratch.Path / "grid.toml";
  {
    std::ofstream file(grid);
    file << "runs = 5\nseed = 1\n\n[parameters]\nrate = [5, 10]\npersons = \"10:20:10\"\n";
  }
  const Outcome fromFile = Call({"batch", "--experiment", grid.string()});
  EXPECT_EQ(fromFile.Status, 2);
  EXPECT_EQ(fromFile.Err.rfind("tesmara batch: " + grid.string() + ":5, " + grid.string() +
                                   ":6: the cell rate 5, persons 10 gives an outgroup of 0",
                               0),
            0U)
      << fromFile.Err;
  const Outcome mixed = Call({"batch", "--experiment", grid.string(), "--persons", "10,30"});
  EXPECT_EQ(
      mixed.Err.rfind("tesmara batch: " + grid.string() + ":5: the cell rate 5, persons 10", 0), 0U)
      << mixed.Err;
  const Outcome none =
      Call({"batch", "--runs", "2", "--rate", "5", "--persons", "8,10", "--skip-impossible"});
  EXPECT_EQ(none.Status, 2);
  EXPECT_NE(none.Err.find("every cell is impossible"), std::string::npos) << none.Err;

  // Shards of a crossing with skipped cells merge to the whole batch's summary, list included.
  std::vector<std::string> parts = {"merge"};
  for (int k = 1; k <= 2; ++k) {
    const std::string part = (scratch.Path / ("part-" + std::to_string(k) + ".json")).string();
    std::vector<std::string> shard = crossing;
    shard.insert(shard.end(),
                 {"--skip-impossible", "--shard", std::to_string(k) + "/2", "--output", part});
    ASSERT_EQ(Call(shard).Status, 0);
    parts.push_back(part);
  }
  parts.insert(parts.end(), {"--format", "json"});
  EXPECT_EQ(Call(parts).Out, Unmade(skipped.Out));
}

}  // namespace
}  // namespace tesmara::cli::testing
