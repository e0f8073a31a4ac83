/*
 * Checks the run command by its output: each test calls it in process through Call, one also
 * through the built program, and compares the text, JSON or CSV it gets back. Some tests hold two
 * outputs against each other, others recompute figures from the trace or from a record made by
 * RecordRun. The tests share no state, so they can run in any order. Inside a test, ASSERT lines
 * guard what later lines index or parse, while EXPECT lines let the remaining checks go on.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>

#include "cli_harness.h"
#include "experiment/run_record.h"

namespace tesmara::cli::testing {
namespace {

using Json = nlohmann::ordered_json;

TEST(RunCommand, SameSeedReplaysTheSameOutputInEveryFormat) {
  // The seeds 0 and 4294967295 are the two ends of the unsigned 32-bit range.
  const std::vector<std::vector<std::string>> cases = {
      {"run", "--seed", "12345"},
      {"run", "--seed", "12345", "--trace"},
      {"run", "--seed", "0", "--dist", "bimodal", "--rate", "40", "--format", "json", "--trace"},
      {"run", "--seed", "4294967295", "--dist", "skew", "--rate", "5", "--format", "csv"},
  };
  for (const auto& args : cases) {
    const Outcome first = Call(args);
    const Outcome second = Call(args);
    ASSERT_EQ(first.Status, 0) << first.Err;
    // Without this, two empty outputs would count as a match.
    EXPECT_FALSE(first.Out.empty());
    EXPECT_EQ(first.Out, second.Out) << args.back();
  }
}

TEST(RunCommand, TheProgramPrintsWhatTheInProcessCommandPrints) {
  const ScratchDir scratch;
  // The words here and in the Call below must stay the same, or the two outputs have no reason to
  // agree.
  const Outcome program = Program("run --seed 777 --dist skew --format json --trace", scratch.Path);
  const Outcome inProcess =
      Call({"run", "--seed", "777", "--dist", "skew", "--format", "json", "--trace"});
  EXPECT_EQ(program.Status, 0) << program.Err;
  EXPECT_EQ(program.Out, inProcess.Out);
}

TEST(RunCommand, ASeedFromTheClockIsPrintedAndReplaysTheRun) {
  const Outcome first = Call({"run"});
  ASSERT_EQ(first.Status, 0);
  std::smatch match;
  // The match keeps iterators into first.Out, so that string has to outlive it.
  ASSERT_TRUE(std::regex_search(first.Out, match, std::regex("^seed ([0-9]+),")));
  // The whole text is compared, so the output may not depend on whether the seed was typed or
  // taken from the clock.
  EXPECT_EQ(Call({"run", "--seed", match[1]}).Out, first.Out);
}

// The trace tells the same story as the counts: the outgroup has OutSize members,
// only persons met can be kept, memory grows by those kept, and the draws are the
// outgroup's draws, two per person, one per person met and one per memory entry.
TEST(RunCommand, TraceAgreesWithTheDrawsAndTheMemory) {
  for (const std::string rate : {"5", "10", "20", "40"}) {
    for (const std::string seed : {"1", "99", "31337"}) {
      const Outcome outcome =
          Call({"run", "--seed", seed, "--rate", rate, "--format", "json", "--trace"});
      ASSERT_EQ(outcome.Status, 0);
      const Json run = Json::parse(outcome.Out);
      const int outSize = run["out_size"];
      // One person of 20 is 5 percent, so rate 40 gives 40 / 5 = 8 members.
      EXPECT_EQ(outSize, std::atoi(rate.c_str()) / 5);
      // Declared outside the period loop because memory carries over from one period to the next.
      int memory = 0;
      ASSERT_EQ(run["periods"].size(), 5U);
      for (const Json& period : run["periods"]) {
        const auto outgroup = period["outgroup"].get<std::vector<int>>();
        const auto met = period["met"].get<std::vector<int>>();
        const auto kept = period["kept"].get<std::vector<int>>();
        EXPECT_EQ(static_cast<int>(outgroup.size()), outSize);
        EXPECT_TRUE(std::is_sorted(outgroup.begin(), outgroup.end()));
        ASSERT_EQ(period["people"].size(), 20U);
        for (int n = 1; n <= 20; ++n) {
          // Asking for exactly one also catches a repeated member: listed twice, n counts as
          // outside and its group no longer fits.
          const bool inOutgroup = std::count(outgroup.begin(), outgroup.end(), n) == 1;
          EXPECT_EQ(period["people"][n - 1]["group"], inOutgroup ? 2 : 1);
          const int value = period["people"][n - 1]["value"];
          EXPECT_TRUE(value >= 1 && value <= 7);
        }
        // std::includes relies on both lists being in ascending order.
        EXPECT_TRUE(std::includes(met.begin(), met.end(), kept.begin(), kept.end()));
        memory += static_cast<int>(kept.size());
        EXPECT_EQ(period["mem_count"], memory);
        // The 40 is two draws for each of 20 people, and memory already holds this period's kept.
        // With 51 draws, 6 met and 3 entries, 51 - 40 - 6 - 3 = 2 are left for the outgroup.
        const long outgroupDraws =
            period["draws"].get<long>() - 40 - static_cast<long>(met.size()) - memory;
        // A lower bound only: choosing the outgroup may use more draws than it has members.
        EXPECT_GE(outgroupDraws, outSize) << "seed " << seed << " period " << period["period"];
      }
    }
  }
}

// Memory is the kept persons of every period so far, in order; the entries the trace
// says were recalled, tallied by group and value, are the perceived distribution to the
// last bit, a group none of whose entries came to mind has no data, and keeping the
// trace changes no number of the run. The chances at 0 and 1 pin which entries the
// model lets come to mind.
TEST(RunCommand, RecalledEntriesMakeThePerceivedShares) {
  // The second word of each case labels its failures, so it should differ from case to case.
  const std::vector<std::vector<std::string>> cases = {
      {"--seed", "1"},
      {"--seed", "66", "--dist", "bimodal", "--rate", "20"},
      {"--seed", "31337", "--rate", "5", "--forget", "0.5"},
      {"--seed", "7", "--rate", "40", "--recall_other", "0", "--recall_extreme", "1"},
      {"--seed", "8", "--persons", "60", "--periods", "9", "--dist", "skew"},
  };
  for (const auto& options : cases) {
    std::vector<std::string> args = {"run", "--format", "json"};
    args.insert(args.end(), options.begin(), options.end());
    const Outcome plain = Call(args);
    args.emplace_back("--trace");
    const Outcome traced = Call(args);
    ASSERT_EQ(traced.Status, 0) << traced.Err;
    const Json run = Json::parse(traced.Out);
    // A copy, since the trace lists erased from it are still read from run below.
    Json untraced = run;
    std::vector<std::pair<int, int>> memory;  // group, value
    for (Json& period : untraced["periods"]) {
      for (const char* key : {"outgroup", "people", "met", "kept", "recalled"}) period.erase(key);
    }
    EXPECT_EQ(untraced, Json::parse(plain.Out)) << options[1];
    // True for the fourth case alone. The size test comes first because the shortest case has only
    // two words.
    const bool onlyExtremes = options.size() > 4 && options[4] == "--recall_other";
    for (const Json& period : run["periods"]) {
      // This period's kept persons join memory before the recalled list is checked, as that list
      // may already point at them.
      for (const int n : period["kept"].get<std::vector<int>>()) {
        memory.emplace_back(period["people"][n - 1]["group"], period["people"][n - 1]["value"]);
      }
      const auto recalled = period["recalled"].get<std::vector<int>>();
      EXPECT_TRUE(std::is_sorted(recalled.begin(), recalled.end()));
      // Row 0 and column 0 stay unused, so groups 1 to 2 and values 1 to 7 index directly.
      std::array<std::array<int, 8>, 3> tally{};
      for (const int k : recalled) {
        // Recalled numbers are 1-based positions in memory, not persons; one out of range must
        // stop the test before it is used as an index.
        ASSERT_TRUE(k >= 1 && k <= static_cast<int>(memory.size()));
        const auto [group, value] = memory[static_cast<std::size_t>(k - 1)];
        ++tally[group][value];
      }
      for (int k = 1; k <= static_cast<int>(memory.size()) && onlyExtremes; ++k) {
        const int value = memory[static_cast<std::size_t>(k - 1)].second;
        const bool extreme = value == 1 || value == 7;
        // With chance 1 for extremes and 0 for the rest, entries of value 1 or 7 must all be
        // recalled and those of 2 to 6 never. The search needs the ascending order checked above.
        EXPECT_EQ(std::binary_search(recalled.begin(), recalled.end(), k), extreme) << k;
      }
      for (int g = 1; g <= 2; ++g) {
        int total = 0;
        for (int v = 1; v <= 7; ++v) total += tally[g][v];
        EXPECT_EQ(period["no_data"][g - 1].get<bool>(), total == 0);
        // A group with nothing recalled is skipped, which also avoids dividing by zero. Otherwise
        // 3 entries of 8 must give exactly 0.375.
        for (int v = 1; v <= 7 && total > 0; ++v) {
          EXPECT_EQ(period["perceived"][g - 1][v - 1].get<double>(),
                    static_cast<double>(tally[g][v]) / total)
              << options[1] << " period " << period["period"] << " group " << g;
        }
      }
    }
  }
}

// JSON and CSV reals read back as exactly the doubles of the run.
TEST(RunCommand, RealsReadBackAsTheSameDoubles) {
  // The reference values; this condition must remain the one that bimodal at rate 40 selects in
  // the calls below.
  const RunRecord record = RecordRun(ChoicesCondition({2, 3}), 4242, false);
  const Json json = Json::parse(
      Call({"run", "--seed", "4242", "--dist", "bimodal", "--rate", "40", "--format", "json"}).Out);
  const std::string csvText =
      Call({"run", "--seed", "4242", "--dist", "bimodal", "--rate", "40", "--format", "csv"}).Out;
  EXPECT_EQ(Lines(csvText).front(),
            "seed," + ParameterColumns() +
                ",period,group,draws,mem_count,no_data,M,Pd,Var,p1,p2,p3,p4,p5,p6,p7");
  const CsvTable csv(csvText);
  // Five periods times two groups.
  ASSERT_EQ(csv.Size(), 10U);
  const auto real = [](const std::string& cell) { return std::strtod(cell.c_str(), nullptr); };
  for (int p = 1; p <= 5; ++p) {
    const PeriodRecord& period = record.Periods[p - 1];
    const Json& item = json["periods"][p - 1];
    EXPECT_EQ(item["draws"].get<std::uint64_t>(), period.Draws);
    for (int g = 1; g <= 2; ++g) {
      EXPECT_EQ(item["no_data"][g - 1].get<bool>(), period.NoData[g]);
      // Rows run by period, then group: period 3, group 2 is row 2 * 2 + 1 = 5.
      const CsvTable::Row cells = csv[2 * static_cast<std::size_t>(p - 1) + (g - 1U)];
      EXPECT_EQ(cells["period"], std::to_string(p));
      EXPECT_EQ(cells["group"], RunCsvGroup(g));
      // A statistic's name serves as both its JSON key and its CSV column.
      for (std::size_t s = 0; s < DefaultStatistics.size(); ++s) {
        const std::string name(DefaultStatistics[s].Name);
        // JSON arrays count groups from 0, the record from 1.
        EXPECT_EQ(item[name][g - 1].get<double>(), period.Stats[s][g]);
        EXPECT_EQ(real(cells[name]), period.Stats[s][g]);
      }
      for (int v = 1; v <= 7; ++v) {
        EXPECT_EQ(item["perceived"][g - 1][v - 1].get<double>(), period.Perceived[g][v]);
        EXPECT_EQ(real(cells[ShareColumn(v)]), period.Perceived[g][v]);
      }
    }
  }
}

// The outgroup takes from one person to all but one. (Rates that round to nobody or to
// everybody are bad input.)
TEST(RunCommand, TheOutgroupIsOnePersonToAllButOne) {
  // Sizes round to the nearest person, of 20 unless --persons is given: 2.5000001 percent is just
  // over 0.5 and gives 1, 97.4 percent is 19.48 and gives 19, and 74.9 percent of 2 is 1.498 and
  // gives 1.
  const struct {
    std::vector<std::string> Settings;
    int OutSize;
  } cases[] = {
      {{"--rate", "2.5000001"}, 1},
      {{"--rate", "95"}, 19},
      {{"--rate", "97.4"}, 19},
      {{"--persons", "2", "--rate", "25.1"}, 1},
      {{"--persons", "2", "--rate", "74.9"}, 1},
      {{"--persons", "1000", "--rate", "99.9"}, 999},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run", "--seed", "3", "--format", "json"};
    args.insert(args.end(), c.Settings.begin(), c.Settings.end());
    const Outcome run = Call(args);
    ASSERT_EQ(run.Status, 0) << c.Settings.back() << ": " << run.Err;
    EXPECT_EQ(Json::parse(run.Out)["out_size"], c.OutSize) << c.Settings.back();
  }
}

TEST(RunCommand, JsonHasTheDocumentedShape) {
  const Json run = Json::parse(Call({"run", "--seed", "5", "--format", "json"}).Out);
  std::vector<std::string> keys;
  // The ordered JSON type keeps keys as they were written, so the comparison pins their order too.
  for (const auto& item : run.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"seed", "dist", "rate", "parameters", "out_size",
                                            "periods"}));
  EXPECT_EQ(run["parameters"].size(), ParameterCount);
  EXPECT_EQ(run["parameters"]["forget"], 0.1);
  EXPECT_EQ(run["seed"], 5);
  // Neither dist nor rate was typed, so these two lines pin the defaults.
  EXPECT_EQ(run["dist"], "bell");
  EXPECT_EQ(run["rate"], 10);
  std::vector<std::string> periodKeys;
  for (const auto& item : run["periods"][0].items()) periodKeys.push_back(item.key());
  // The exact list also shows that no trace keys appear unless --trace is given.
  EXPECT_EQ(periodKeys, (std::vector<std::string>{"period", "draws", "mem_count", "perceived", "M",
                                                  "Pd", "Var", "no_data"}));
  EXPECT_EQ(run["periods"][0]["perceived"].size(), 2U);
  EXPECT_EQ(run["periods"][0]["perceived"][1].size(), 7U);
}

}  // namespace
}  // namespace tesmara::cli::testing
