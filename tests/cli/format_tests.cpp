// Every format of a run and of a batch says what the JSON of the same run or
// batch says: each field is read by its header's name and compared with the
// JSON value of that name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "experiment/run_record.h"
#include "experiment/sweep.h"
#include "cli_harness.h"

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
  if (name == "group") return group;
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

  const auto csv = Lines(output("csv"));
  ASSERT_EQ(csv.size(), 11U);
  const auto header = Fields(csv[0]);
  const auto column = [&header](const std::string& name) {
    return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
  };
  int noData = 0;
  for (std::size_t row = 1; row < csv.size(); ++row) {
    const auto cells = Fields(csv[row]);
    ASSERT_EQ(cells.size(), header.size()) << csv[row];
    const int period = std::atoi(cells.at(column("period")).c_str());
    const int group = std::atoi(cells.at(column("group")).c_str());
    noData += run["periods"][period - 1]["no_data"][group - 1].get<bool>();
    for (std::size_t c = 0; c < header.size(); ++c) {
      ExpectCell(cells[c], RunValue(run, period, group, header[c]), csv[row] + ": " + header[c]);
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

TEST(Formats, TheBatchsTextAndCsvSayWhatItsJsonSays) {
  const auto output = [](const std::string& format) {
    return Call({"batch", "--runs", "3", "--seed", "12", "--dist", "all", "--rate", "5", "--format",
                 format})
        .Out;
  };
  const Json records = Json::parse(output("json"))["records"];
  ASSERT_EQ(records.size(), 45U);

  const auto csv = Lines(output("csv"));
  ASSERT_EQ(csv.size(), 46U);
  const auto header = Fields(csv[0]);
  for (std::size_t row = 1; row < csv.size(); ++row) {
    const auto cells = Fields(csv[row]);
    ASSERT_EQ(cells.size(), header.size()) << csv[row];
    for (std::size_t c = 0; c < header.size(); ++c) {
      const Json& value = records[row - 1][header[c]];
      if (header[c] == "rate") {
        EXPECT_EQ(std::atoi(cells[c].c_str()), value.get<int>());
      } else {
        ExpectCell(cells[c], value, csv[row] + ": " + header[c]);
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
