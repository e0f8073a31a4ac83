// Every format of a run and of a batch says what the JSON of the same run or
// batch says: each field is read by its header's name and compared with the
// JSON value of that name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli_harness.h"
#include "experiment/batch.h"
#include "experiment/batch_blocks.h"
#include "experiment/batch_report.h"
#include "experiment/figure_layout.h"
#include "experiment/per_run.h"
#include "experiment/run_record.h"
#include "experiment/run_report.h"
#include "experiment/shard.h"
#include "experiment/summary_table.h"
#include "experiment/sweep.h"
#include "model/number_text.h"

namespace tesmara::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

const char* const GroupWords[] = {"", "ingroup", "outgroup"};

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

double Real(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

// A CSV cell against the JSON value of the same name: empty for null, 0 or 1 for
// a flag, the same double for a number.
void ExpectCell(const std::string& cell, const Json& value, const std::string& where) {
  if (value.is_null()) {
    EXPECT_EQ(cell, "") << where;
  } else if (value.is_boolean()) {
    EXPECT_EQ(cell, value.get<bool>() ? "1" : "0") << where;
  } else if (value.is_string()) {
    EXPECT_EQ(cell, value.get<std::string>()) << where;
  } else {
    EXPECT_EQ(Real(cell), value.get<double>()) << where;
  }
}

// The run's JSON value a column of its CSV or text stands for.
Json RunValue(const Json& run, int period, int group, const std::string& name) {
  const Json& item = run["periods"][period - 1];
  if (name == "seed") return run[name];
  if (run["parameters"].contains(name)) return run["parameters"][name];
  if (name == "period" || name == "draws" || name == "mem_count") return item[name];
  if (name == "group") return RunCsvGroup(group);
  const bool statistic = std::any_of(StatisticTable.begin(), StatisticTable.end(),
                                     [&](const Statistic& s) { return s.Name == name; });
  if (statistic || name == "no_data") return item[name][group - 1];
  const int value = std::atoi(name.c_str() + 1);  // p1 .. p7
  return item["perceived"][group - 1][value - 1];
}

std::uint32_t SeedWithNoData() {
  for (std::uint32_t seed = 1;; ++seed) {
    const RunRecord record = RecordRun(ChoicesCondition({0, 0}), seed, false);
    int gaps = 0;
    for (const PeriodRecord& period : record.Periods) gaps += period.NoData[2];
    if (gaps >= 2) return seed;
  }
}

TEST(Formats, TheRunsTextAndCsvSayWhatItsJsonSays) {
  const std::string seed = std::to_string(SeedWithNoData());
  const auto output = [&seed](const std::string& format) {
    return Call({"run", "--seed", seed, "--rate", "5", "--format", format}).Out;
  };
  const Json run = Json::parse(output("json"));

  const CsvTable csv(output("csv"));
  ASSERT_EQ(csv.Size(), 10U);
  int noData = 0;
  for (std::size_t row = 0; row < csv.Size(); ++row) {
    const int period = std::atoi(csv[row]["period"].c_str());
    const int group = RunCsvGroupNumber(csv[row]["group"]);
    noData += run["periods"][period - 1]["no_data"][group - 1].get<bool>();
    for (const std::string& name : csv.Header) {
      ExpectCell(csv[row][name], RunValue(run, period, group, name),
                 "row " + std::to_string(row + 1) + ": " + name);
    }
  }
  EXPECT_GE(noData, 2) << "the check needs periods without data";

  const auto text = Lines(output("text"));
  ASSERT_EQ(text.size(), 12U);
  std::smatch head;
  ASSERT_TRUE(std::regex_match(
      text[0], head,
      std::regex(R"(seed (\d+), dist (\w+), rate (\d+)% \(outgroup (\d+) of 20\))")));
  EXPECT_EQ(head[1], seed);
  EXPECT_EQ(head[2], run["dist"].get<std::string>());
  EXPECT_EQ(std::stoi(head[3]), run["rate"].get<int>());
  EXPECT_EQ(std::stoi(head[4]), run["out_size"].get<int>());
  EXPECT_EQ(Words(text[1]),
            (std::vector<std::string>{"period", "draws", "memory", "group", "M", "Pd", "Var"}));
  const std::string names[] = {"period", "draws", "mem_count", "group", "M", "Pd", "Var"};
  for (std::size_t row = 2; row < text.size(); ++row) {
    const auto words = Words(text[row]);
    ASSERT_GE(words.size(), 5U) << text[row];
    const int period = std::atoi(words[0].c_str());
    const int group = words[3] == "outgroup" ? 2 : 1;
    EXPECT_EQ(words[3], GroupWords[group]);
    const bool empty = run["periods"][period - 1]["no_data"][group - 1];
    EXPECT_EQ(words[4] == "no", empty) << text[row];
    for (std::size_t c = 0; c < (empty ? 3U : 7U); ++c) {
      if (c == 3) continue;
      EXPECT_EQ(Real(words[c]), RunValue(run, period, group, names[c]).get<double>())
          << text[row] << ": " << names[c];
    }
  }
}

// The cells of period 1 of a group, by column name, in a run's or a batch's CSV or JSON: ""
// for no number (an empty cell, null), 1 or 0 for a flag.
std::map<std::string, std::string> PeriodOne(const std::string& output, const std::string& format,
                                             const std::string& group) {
  std::map<std::string, std::string> cells;
  if (format == "csv") {
    const CsvTable csv(output);
    for (std::size_t row = 0; row < csv.Size(); ++row) {
      if (csv[row]["period"] != "1" || csv[row]["group"] != group) continue;
      for (const std::string& column : csv.Header) cells[column] = csv[row][column];
    }
    return cells;
  }
  const auto text = [](const Json& value) -> std::string {
    if (value.is_null()) return "";
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (value.is_string()) return value.get<std::string>();
    return value.dump();
  };
  const Json json = Json::parse(output);
  if (json.contains("records")) {
    for (const Json& record : json["records"]) {
      if (record["period"] != 1 || record["group"] != group) continue;
      for (const auto& item : record.items()) cells[item.key()] = text(item.value());
    }
    return cells;
  }
  // A run's JSON keeps a period's groups side by side.
  const Json& period = json["periods"][0];
  const std::size_t g = static_cast<std::size_t>(RunCsvGroupNumber(group) - 1);
  for (const char* name : {"M", "Pd", "Var", "no_data"}) cells[name] = text(period[name][g]);
  for (std::size_t v = 0; v < 7; ++v) {
    cells[ShareColumn(static_cast<int>(v) + 1)] = text(period["perceived"][g][v]);
  }
  return cells;
}

// A group without data has no numbers, never a zero: an empty cell in CSV, null in JSON. A
// batch's mean needs one run with data, its spread two; a difference needs both groups.
TEST(Formats, NoDataIsNoNumberInEveryFormat) {
  // A batch of one run whose outgroup has no data in period 1.
  std::uint64_t base = 0;
  while (!RecordRun(ChoicesCondition({0, 0}), BatchRunSeed(base, 0), false).Periods[0].NoData[2])
    ++base;
  const std::string seed = std::to_string(BatchRunSeed(base, 0));
  using V = std::vector<std::string>;
  const V shares = {"p1", "p2", "p3", "p4", "p5", "p6", "p7"};
  const V means = {"M_mean", "Pd_mean", "Var_mean"};
  const V spreads = {"M_sd", "M_ci95", "Pd_sd", "Pd_ci95", "Var_sd", "Var_ci95"};
  const V truths = {"M_true", "Pd_true", "Var_true"};
  const auto join = [](std::initializer_list<V> lists) {
    V all;
    for (const V& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
  };
  const V run = {"run", "--seed", seed, "--rate", "5"};
  const V batch = {"batch", "--runs", "1", "--seed", std::to_string(base), "--rate", "5"};
  const struct {
    V Args;
    std::string Group;
    V Empty;
    V Filled;
    std::map<std::string, std::string> Exact;
  } cases[] = {
      {run, RunCsvGroup(2), join({{"M", "Pd", "Var"}, shares}), {}, {{"no_data", "1"}}},
      {run, RunCsvGroup(1), {}, join({{"M", "Pd", "Var"}, shares}), {{"no_data", "0"}}},
      {batch, "outgroup", join({means, spreads}), truths, {{"with_data", "0"}}},
      {batch, "ingroup", spreads, join({means, truths}), {{"with_data", "1"}}},
      {batch, "difference", join({means, spreads, truths}), {}, {{"with_data", "0"}}},
  };
  for (const auto& c : cases) {
    for (const std::string format : {"csv", "json"}) {
      SCOPED_TRACE(c.Args.front() + ", " + c.Group + ", " + format);
      V args = c.Args;
      args.insert(args.end(), {"--format", format});
      const Outcome outcome = Call(args);
      ASSERT_EQ(outcome.Status, 0) << outcome.Err;
      const auto cells = PeriodOne(outcome.Out, format, c.Group);
      ASSERT_FALSE(cells.empty());
      for (const std::string& column : c.Empty) EXPECT_EQ(cells.at(column), "") << column;
      for (const std::string& column : c.Filled) EXPECT_NE(cells.at(column), "") << column;
      for (const auto& [column, value] : c.Exact) EXPECT_EQ(cells.at(column), value) << column;
    }
  }
}

TEST(Formats, TheBatchsTextAndCsvSayWhatItsJsonSays) {
  const auto output = [](const std::string& format) {
    return Call({"batch", "--runs", "3", "--seed", "12", "--dist", "all", "--rate", "5", "--format",
                 format})
        .Out;
  };
  const Json records = Json::parse(output("json"))["records"];
  ASSERT_EQ(records.size(), 45U);

  const CsvTable csv(output("csv"));
  ASSERT_EQ(csv.Size(), 45U);
  for (std::size_t row = 0; row < csv.Size(); ++row) {
    for (const std::string& name : csv.Header) {
      const Json& value = records[row][name];
      if (name == "rate") {
        EXPECT_EQ(std::atoi(csv[row][name].c_str()), value.get<int>());
      } else {
        ExpectCell(csv[row][name], value, "row " + std::to_string(row + 1) + ": " + name);
      }
    }
  }

  // Text: "dist rate out_size period group no-data% M Pd Var", each statistic as
  // "mean ± half-width (own value)", "mean (own value)" or "no data (own value)"; the
  // difference of the groups has no own value and may be negative.
  const auto text = Lines(output("text"));
  ASSERT_EQ(text.size(), 47U);
  const std::regex line(R"((\S+) +(\d+)% +(\d+) +(\d+)  (\S+) +([\d.]+)%  (.*))");
  const std::regex estimate(R"((no data|-?[\d.]+)(?: ± ([\d.]+))?(?: +\(([\d.]+)\))?)");
  std::size_t cellsWithoutData = 0;
  for (std::size_t row = 2; row < text.size(); ++row) {
    const Json& record = records[row - 2];
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text[row], parts, line)) << text[row];
    EXPECT_EQ(parts[1], record["dist"].get<std::string>());
    EXPECT_EQ(std::stoi(parts[2]), record["rate"].get<int>());
    EXPECT_EQ(std::stoi(parts[3]), record["out_size"].get<int>());
    EXPECT_EQ(std::stoi(parts[4]), record["period"].get<int>());
    EXPECT_EQ(parts[5], record["group"].get<std::string>());
    EXPECT_NEAR(Real(parts[6]), 100.0 * record["no_data_share"].get<double>(), 0.05 + 1e-9)
        << text[row];
    cellsWithoutData += record["no_data_share"].get<double>() > 0.0;

    const std::string rest = parts[7];
    std::size_t s = 0;
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), estimate);
         it != std::sregex_iterator(); ++it, ++s) {
      ASSERT_LT(s, 3U) << text[row];
      const std::string stat = std::vector<std::string>{"M", "Pd", "Var"}[s];
      const std::smatch& e = *it;
      const Json& mean = record[stat + "_mean"];
      EXPECT_EQ(e[1] == "no data", mean.is_null()) << text[row] << ": " << stat;
      if (!mean.is_null()) {
        EXPECT_NEAR(Real(e[1]), mean.get<double>(), 5e-5) << stat;
      }
      const Json& ci = record[stat + "_ci95"];
      EXPECT_EQ(e[2].matched, !ci.is_null()) << text[row] << ": " << stat;
      if (!ci.is_null()) {
        EXPECT_NEAR(Real(e[2]), ci.get<double>(), 5e-5) << stat;
      }
      const Json& truth = record[stat + "_true"];
      EXPECT_EQ(e[3].matched, !truth.is_null()) << text[row] << ": " << stat;
      if (!truth.is_null()) {
        EXPECT_NEAR(Real(e[3]), truth.get<double>(), 5e-5) << stat;
      }
    }
    EXPECT_EQ(s, 3U) << text[row];
  }
  EXPECT_GT(cellsWithoutData, 0U) << "the check needs cells without data";
}

// The JSON summary is written a record at a time, yet it is the very document nlohmann's
// dump(2) writes whole, head and records alike: the document it parses to gives its bytes
// back. Every key a summary can have: the command line and threads of a batch, cells left
// out, a design's points, effect sizes; and a merge, which has no command line.
TEST(Formats, TheBatchsJsonWrittenRecordByRecordIsTheWholeDocumentsDump) {
  const ScratchDir scratch;
  const std::string design = (scratch.Path / "grid.csv").string();
  ASSERT_EQ(Call({"sample", "--method", "grid", "--param", "dist=bell,skew", "--param",
                  "persons=2,20", "--output", design})
                .Status,
            0);
  const std::string part = (scratch.Path / "part.json").string();
  ASSERT_EQ(Call({"batch", "--runs", "5", "--seed", "3", "--rate", "5,40", "--shard", "1/1",
                  "--output", part})
                .Status,
            0);
  const std::vector<std::string> commands[] = {
      {"batch", "--runs", "5", "--seed", "3", "--format", "json"},
      {"batch", "--runs", "5", "--seed", "3", "--rate", "5,40", "--persons", "4,20",
       "--skip-impossible", "--effect-sizes", "--format", "json"},
      {"batch", "--design", design, "--runs", "5", "--seed", "3", "--skip-impossible", "--format",
       "json"},
      {"merge", part, "--format", "json"},
  };
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[1] + " " + command[2]);
    const Outcome outcome = Call(command);
    ASSERT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(Json::parse(outcome.Out).dump(2) + "\n", outcome.Out);
  }
}

// With every parameter away from its default the heading is as long as it gets; it still
// names every column and ends its line.
TEST(Formats, TheBatchsTextHeadsEveryColumnWithEveryParameterShown) {
  const Outcome batch = Call({"batch", "--runs", "2", "--seed", "1", "--persons", "30", "--periods",
                              "2", "--meet_extreme", "0.8", "--meet_other", "0.4", "--forget",
                              "0.2", "--recall_extreme", "0.9", "--recall_other", "0.7"});
  ASSERT_EQ(batch.Status, 0) << batch.Err;
  const auto text = Lines(batch.Out);
  ASSERT_EQ(text.size(), 2U + 2 * 3);
  EXPECT_EQ(Words(text[1]), (std::vector<std::string>{
                                "dist", "rate", "persons", "periods", "meet_extreme", "meet_other",
                                "forget", "recall_extreme", "recall_other", "out_size", "period",
                                "group", "no", "data", "M", "Pd", "Var"}));
}

// A statistic neither the record nor the program's table has: the highest value
// perceived, 0 where no value is.
double TopOfShares(const ValueShares& shares) {
  int highest = 0;
  for (int v = 1; v <= ValueCount; ++v) {
    if (shares[v] > 0.0) highest = v;
  }
  return highest;
}

// The program's usual statistics with that one added, and nothing else changed.
constexpr auto WithRange = std::to_array<Statistic>({
    StatisticTable[0],
    StatisticTable[1],
    StatisticTable[2],
    {"R", "R (highest value)", 1, 7, TopOfShares, TopOfShares, nullptr},
});

// The experiment below: bimodal with an outgroup of 5 %, one person in twenty, so that
// many periods have no data.
ParameterLists RangeLists() {
  ParameterLists lists = DefaultLists();
  lists[0] = ParseValues(ParameterId::Dist, "bimodal", "--dist");
  lists[1] = ParseValues(ParameterId::Rate, "5", "--rate");
  return lists;
}

std::string SummaryCsv(const BatchOptions& options, const BatchSummary& summary) {
  std::ostringstream out;
  WriteBatchCsv(options, BatchRows(options, summary), out);
  return out.str();
}

// A statistic added to the table alone is written by every output and read by every reader,
// after the statistics already there, which keep their bytes.
TEST(StatisticTable, AStatisticAddedToTheTableAloneIsInEveryOutput) {
  // The run's JSON: R beside M, Pd and Var, worked out from the perceived shares.
  const std::uint32_t seed = BatchRunSeed(17, 0);
  std::ostringstream withRange;
  WriteRunJson(RecordRun(ChoicesCondition({2, 0}), seed, false, WithRange), withRange);
  std::ostringstream plain;
  WriteRunJson(RecordRun(ChoicesCondition({2, 0}), seed, false), plain);
  Json run = Json::parse(withRange.str());
  for (Json& period : run["periods"]) {
    std::vector<std::string> keys;
    for (const auto& item : period.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"period", "draws", "mem_count", "perceived", "M",
                                              "Pd", "Var", "R", "no_data"}));
    for (int g = 0; g < 2; ++g) {
      if (period["no_data"][g].get<bool>()) {
        EXPECT_TRUE(period["R"][g].is_null());
        continue;
      }
      ValueShares shares{};
      for (int v = 1; v <= ValueCount; ++v) shares[v] = period["perceived"][g][v - 1];
      EXPECT_EQ(period["R"][g].get<double>(), TopOfShares(shares));
    }
    period.erase("R");
  }
  EXPECT_EQ(run, Json::parse(plain.str())) << "the other statistics are unchanged";

  // The per-run file: a column R, each run's highest value as its own run gives it.
  BatchOptions options;
  options.Runs = 40;
  options.Conditions = ExpandConditions(RangeLists());
  options.Seed = 17;
  options.Statistics = WithRange;
  std::string perRun = PerRunHeader(WithRange);
  PerRunSink sink{false, [&perRun](const std::string& bytes) {
                    perRun += bytes;
                    return true;
                  }};
  BatchControl control;
  control.PerRun = &sink;
  const auto batch = RunBatch(options, control);
  ASSERT_TRUE(batch);
  const auto lines = Lines(perRun);
  ASSERT_EQ(lines.size(), 1U + 40 * 5 * 2);
  EXPECT_EQ(lines[0].substr(lines[0].find(",period,")), ",period,group,no_data,M,Pd,Var,R");
  const Json first = Json::parse(withRange.str())["periods"];
  for (std::size_t row = 1; row <= 10; ++row) {  // run 0, period by period, group by group
    const auto fields = Fields(lines[row]);
    ASSERT_EQ(fields.size(), 2U + ParameterCount + 8) << lines[row];
    const Json& r = first[(row - 1) / 2]["R"][(row - 1) % 2];
    EXPECT_EQ(fields.back(), r.is_null() ? "" : RealText(r.get<double>())) << lines[row];
  }

  // The summary: R's estimates beside the others and the population's own highest value,
  // which a reader of the summary finds and a figure gives a column of panels.
  const std::string csv = SummaryCsv(options, *batch);
  const auto header = Fields(Lines(csv)[0]);
  for (const std::string column : {"R_mean", "R_sd", "R_ci95", "R_true"}) {
    EXPECT_NE(std::find(header.begin(), header.end(), column), header.end()) << column;
  }
  EXPECT_EQ(header.back(), "R_true");
  const auto read = ReadSummary(csv, WithRange);
  ASSERT_TRUE(std::holds_alternative<SummaryTable>(read)) << std::get<std::string>(read);
  const SummaryTable& summary = std::get<SummaryTable>(read);
  ASSERT_EQ(summary.Rows.size(), 5U * 3);
  double ranges = 0.0;
  int withData = 0;
  for (std::size_t row = 1; row < lines.size(); row += 10) {  // period 1, ingroup, every run
    const auto fields = Fields(lines[row]);
    if (fields.back().empty()) continue;
    ranges += std::strtod(fields.back().c_str(), nullptr);
    ++withData;
  }
  const SummaryCell& range = summary.Rows[0].Cells[3];
  ASSERT_TRUE(range.Mean);
  EXPECT_NEAR(*range.Mean, ranges / withData, 1e-12);
  EXPECT_EQ(range.True, 7.0);
  EXPECT_FALSE(summary.Rows[2].Cells[3].True) << "a difference has no population value";
  const auto figure = LayOutFigure(summary, {});
  ASSERT_TRUE(std::holds_alternative<FigureLayout>(figure));
  EXPECT_EQ(std::get<FigureLayout>(figure).Rows[0].Panels.size(), 4U);

  // A merged part: two shards, written and read back, merge to the very same summary.
  std::vector<NamedPart> parts;
  for (std::uint64_t k = 1; k <= 2; ++k) {
    const auto part = RunShard(options, RangeLists(), {k, 2}, {}, 8);
    ASSERT_TRUE(part);
    std::ostringstream text;
    WritePartial(*part, text);
    EXPECT_TRUE(std::holds_alternative<std::string>(ReadPartial(text.str())))
        << "the program's table does not take a part with another statistic";
    auto back = ReadPartial(text.str(), WithRange);
    ASSERT_TRUE(std::holds_alternative<PartialResult>(back)) << std::get<std::string>(back);
    parts.push_back({"part-" + std::to_string(k), std::move(std::get<PartialResult>(back))});
  }
  const auto merged = MergePartials(parts);
  ASSERT_TRUE(std::holds_alternative<MergedBatch>(merged)) << std::get<std::string>(merged);
  const MergedBatch& whole = std::get<MergedBatch>(merged);
  const auto inBlocks = RunBlockedBatch(options, BatchLayout(options.Runs, 1, 8));
  ASSERT_TRUE(inBlocks);
  EXPECT_EQ(SummaryCsv(whole.Options, whole.Summary), SummaryCsv(options, *inBlocks));
}

// M, Pd and Var are read from the run's record; worked out by the table's functions from
// the perceived shares instead, they are the very same doubles, and so are the
// population's own values.
TEST(StatisticTable, ItsFunctionsGiveTheModelsOwnNumbers) {
  std::array<Statistic, 3> workedOut{};
  std::copy(DefaultStatistics.begin(), DefaultStatistics.end(), workedOut.begin());
  for (Statistic& statistic : workedOut) statistic.InRecord = nullptr;
  for (const Choices choice : {Choices{0, 0}, Choices{1, 2}, Choices{2, 3}}) {
    const Condition condition = ChoicesCondition(choice);
    const ShareStats truth = StatsOfShares<Extended>(condition.Model.Dist);
    const double truths[] = {truth.M, truth.Pd, truth.Var};
    for (std::size_t s = 0; s < DefaultStatistics.size(); ++s) {
      EXPECT_EQ(DefaultStatistics[s].OfPopulation(condition.Model.Dist), truths[s]);
    }
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
      const RunRecord kept = RecordRun(condition, seed, false);
      const RunRecord computed = RecordRun(condition, seed, false, workedOut);
      for (std::size_t p = 0; p < kept.Periods.size(); ++p) {
        for (std::size_t s = 0; s < DefaultStatistics.size(); ++s) {
          ASSERT_EQ(computed.Periods[p].Stats[s], kept.Periods[p].Stats[s])
              << "seed " << seed << ", period " << p + 1 << ", " << DefaultStatistics[s].Name;
        }
      }
    }
  }
}

// Every member of a per-run .gz starts with the same ten bytes on every system: no time,
// no flags, Unix as the system (zlib built for Windows would write 0x0a there).
TEST(PerRunGzip, TheHeaderIsTheSameBytesEverywhere) {
  for (const std::string_view rows : {std::string_view(""), std::string_view("run,seed\n1,2\n")}) {
    const std::string member = GzipMember(rows);
    ASSERT_GE(member.size(), 10U);
    EXPECT_EQ(member.substr(0, 10), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
  }
}

// The figures' powers of ten are the doubles nearest them (as the correctly rounding
// reading of "1eK" gives), and the decimal exponent of a value puts it between two of them,
// a power itself on its own side.
TEST(FigureTicks, PowersOfTenAreTheNearestDoublesWithoutTheMathsLibrary) {
  for (int k = -22; k <= 22; ++k) {
    EXPECT_EQ(PowerOfTen(k), std::strtod(("1e" + std::to_string(k)).c_str(), nullptr)) << k;
  }
  const std::pair<double, int> cases[] = {
      {1.0, 0},       {9.999999999999998, 0}, {10.0, 1},  {0.001, -3},
      {0.000999, -4}, {123456.0, 5},          {0.25, -1}, {1e-9, -9},
      {5e12, 12}};
  for (const auto& [x, k] : cases) EXPECT_EQ(DecimalExponent(x), k) << x;
}

}  // namespace
}  // namespace tesmara::cli::testing
