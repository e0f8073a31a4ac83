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
#include "experiment/run_record.h"
#include "experiment/sweep.h"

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
  if (name == "M" || name == "Pd" || name == "Var" || name == "no_data") {
    return item[name][group - 1];
  }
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

  // Text: "dist rate period group no-data% M Pd Var", each statistic as
  // "mean ± half-width (own value)", "mean (own value)" or "no data (own value)"; the
  // difference of the groups has no own value and may be negative.
  const auto text = Lines(output("text"));
  ASSERT_EQ(text.size(), 47U);
  const std::regex line(R"((\S+) +(\d+)% +(\d+)  (\S+) +([\d.]+)%  (.*))");
  const std::regex estimate(R"((no data|-?[\d.]+)(?: ± ([\d.]+))?(?: +\(([\d.]+)\))?)");
  std::size_t cellsWithoutData = 0;
  for (std::size_t row = 2; row < text.size(); ++row) {
    const Json& record = records[row - 2];
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(text[row], parts, line)) << text[row];
    EXPECT_EQ(parts[1], record["dist"].get<std::string>());
    EXPECT_EQ(std::stoi(parts[2]), record["rate"].get<int>());
    EXPECT_EQ(std::stoi(parts[3]), record["period"].get<int>());
    EXPECT_EQ(parts[4], record["group"].get<std::string>());
    EXPECT_NEAR(Real(parts[5]), 100.0 * record["no_data_share"].get<double>(), 0.05 + 1e-9)
        << text[row];
    cellsWithoutData += record["no_data_share"].get<double>() > 0.0;

    const std::string rest = parts[6];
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

}  // namespace
}  // namespace tesmara::cli::testing
