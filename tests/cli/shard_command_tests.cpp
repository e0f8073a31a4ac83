#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <variant>

#include "cli_harness.h"
#include "experiment/quoted.h"
#include "experiment/shard.h"

namespace tesmara::cli::testing {
namespace {

// Runs every shard of a batch into its own file and merges them. The shards' per-run
// files, put end to end in shard order, go to `perRun`.
Outcome ShardedBatch(const std::vector<std::string>& settings, std::uint64_t shards,
                     const std::string& threads, const std::string& format,
                     const ScratchDir& scratch, std::string* perRun = nullptr) {
  // Filled in the order the shards run, so three shards give part-3, part-2, part-1, while
  // perRunParts is indexed by k - 1 and stays in shard order.
  std::vector<std::string> parts;
  std::vector<std::string> perRunParts(shards);
  // Stopping at 1 matters because k is unsigned: a condition of k >= 0 would wrap around and never
  // end.
  for (std::uint64_t k = shards; k >= 1; --k) {  // the merge takes them in any order
    // Names repeat from call to call in one scratch directory, so a later call writes over earlier
    // parts. Leftovers of a larger shard count do no harm, since the merge is given only the paths
    // gathered here.
    const std::string name = "part-" + std::to_string(k);
    const std::string part = (scratch.Path / (name + ".json")).string();
    const std::string rows = (scratch.Path / (name + ".csv.gz")).string();
    std::vector<std::string> args = {"batch"};
    args.insert(args.end(), settings.begin(), settings.end());
    args.insert(args.end(), {"--threads", threads, "--shard",
                             std::to_string(k) + "/" + std::to_string(shards), "--output", part});
    if (perRun != nullptr) args.insert(args.end(), {"--per-run", rows});
    Outcome outcome = Call(args);
    // A failed shard's outcome goes back in place of the merge's, so the caller's status check
    // prints that shard's error. perRun is then left as it was.
    if (outcome.Status != 0) return outcome;
    parts.push_back(part);
    if (perRun != nullptr) perRunParts[k - 1] = ReadFile(rows);
  }
  if (perRun != nullptr) {
    perRun->clear();
    for (const std::string& bytes : perRunParts) *perRun += bytes;
  }
  std::vector<std::string> merge = {"merge"};
  merge.insert(merge.end(), parts.begin(), parts.end());
  // The format is given to the merge alone, because a batch with --shard refuses it.
  merge.insert(merge.end(), {"--format", format});
  return Call(merge);
}

// Many conditions with few runs split by condition; one condition with two blocks of
// runs splits by block. Either way the merge writes the unsharded batch's bytes.
TEST(ShardedBatch, MergesToTheBytesOfTheWholeBatch) {
  const ScratchDir scratch;
  const std::vector<std::string> manyConditions = {"--runs", "300", "--dist", "all",
                                                   "--rate", "all", "--seed", "41"};
  for (const std::string format : {"csv", "json", "text"}) {
    std::vector<std::string> whole = {"batch"};
    whole.insert(whole.end(), manyConditions.begin(), manyConditions.end());
    whole.insert(whole.end(), {"--format", format});
    const Outcome expected = Call(whole);
    ASSERT_EQ(expected.Status, 0) << expected.Err;
    for (const std::uint64_t shards : {1U, 2U, 3U, 7U}) {
      for (const std::string threads : {"1", "2"}) {
        const Outcome merged = ShardedBatch(manyConditions, shards, threads, format, scratch);
        ASSERT_EQ(merged.Status, 0) << merged.Err;
        EXPECT_EQ(merged.Out, Unmade(expected.Out))
            << format << ", " << shards << " shards, " << threads << " threads";
      }
    }
  }

  // Two blocks of one condition, the second a few runs; per-run files that continue
  // each other.
  const std::vector<std::string> manyRuns = {"--runs", "66000",     "--dist", "skew",   "--rate",
                                             "40",     "--periods", "3",      "--seed", "8"};
  const std::string wholeRows = (scratch.Path / "whole.csv.gz").string();
  std::vector<std::string> whole = {"batch"};
  whole.insert(whole.end(), manyRuns.begin(), manyRuns.end());
  whole.insert(whole.end(), {"--threads", "2", "--format", "csv", "--per-run", wholeRows});
  const Outcome expected = Call(whole);
  ASSERT_EQ(expected.Status, 0) << expected.Err;
  for (const std::uint64_t shards : {2U, 3U}) {
    std::string rows;
    const Outcome merged = ShardedBatch(manyRuns, shards, "1", "csv", scratch, &rows);
    ASSERT_EQ(merged.Status, 0) << merged.Err;
    EXPECT_EQ(merged.Out, expected.Out) << shards << " shards";
    EXPECT_TRUE(rows == ReadFile(wholeRows)) << shards << " shards: the per-run files differ";
  }
}

// Each part records the command line (as a shell takes it back), the threads and the
// statistics of the batch that made it, as a JSON summary does. Parts made with other threads,
// options typed in another order, or kept by a checkpoint resumed otherwise, merge to the
// whole batch's bytes but for those records.
TEST(ShardedBatch, PartsRecordWhatMadeThemAndMergeAlike) {
  const ScratchDir scratch;
  const std::string one = (scratch.Path / "one.json").string();
  const std::string two = (scratch.Path / "two.json").string();
  const std::vector<std::vector<std::string>> shards = {
      {"batch", "--runs", "300", "--rate", "10,40", "--seed", "6", "--threads", "1", "--shard",
       "1/2", "--output", one},
      {"batch", "--seed", "6", "--shard", "2/2", "--rate", "10,40", "--threads", "3", "--runs",
       "300", "--output", two, "--stats", "M,Pd,Var"}};
  for (const auto& words : shards) ASSERT_EQ(Call(words).Status, 0);
  const std::pair<std::string, unsigned> made[] = {{one, 1}, {two, 3}};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::string text = ReadFile(made[k].first);
    auto read = ReadPartial(text);
    ASSERT_TRUE(std::holds_alternative<PartialResult>(read)) << std::get<std::string>(read);
    std::vector<std::string> words = shards[k];
    words.insert(words.begin(), "tesmara");
    EXPECT_EQ(std::get<PartialResult>(read).CommandLine, ShellLine(words));
    EXPECT_EQ(std::get<PartialResult>(read).Threads, made[k].second);
    EXPECT_NE(text.find(R"("statistics":["M","Pd","Var"])"), std::string::npos);
  }
  const Outcome whole =
      Call({"batch", "--runs", "300", "--rate", "10,40", "--seed", "6", "--format", "json"});
  const Outcome merged = Call({"merge", two, one, "--format", "json"});
  ASSERT_EQ(merged.Status, 0) << merged.Err;
  EXPECT_EQ(merged.Out, Unmade(whole.Out));
  EXPECT_EQ(merged.Out.find("command_line"), std::string::npos) << "a merge has no batch's words";

  // A checkpoint begun on one thread and finished on two: each unit names the batch that ran it.
  const std::string folder = (scratch.Path / "kept").string();
  const std::vector<std::string> kept = {"batch", "--runs", "300", "--rate", "10,40", "--seed",
                                         "6", "--checkpoint", folder};
  std::vector<std::string> first = kept;
  first.insert(first.end(), {"--threads", "1", "--shard", "1/2"});
  ASSERT_EQ(Call(first).Status, 0);
  std::vector<std::string> second = kept;
  second.insert(second.end(), {"--format", "json", "--threads", "2"});
  const Outcome resumed = Call(second);
  ASSERT_EQ(resumed.Status, 0) << resumed.Err;
  EXPECT_EQ(Unmade(resumed.Out), Unmade(whole.Out));
  const auto threadsOf = [&](int unit) {
    const auto read =
        ReadPartial(ReadFile(std::filesystem::path(folder) / ("unit-" + std::to_string(unit) +
                                                              ".json")));
    return std::holds_alternative<PartialResult>(read) ? std::get<PartialResult>(read).Threads
                                                       : 0U;
  };
  EXPECT_EQ(threadsOf(1), 1U);
  EXPECT_EQ(threadsOf(2), 2U);
}

TEST(ShardedBatch, TurnsDownWhatCannotBeMerged) {
  struct Case {
    std::vector<std::string> Args;
    std::string Err;
  };
  const Case cases[] = {
      {{"batch", "--runs", "10", "--shard", "1/2"},
       "tesmara batch: --shard needs --seed S (or seed in --experiment): every shard must draw "
       "the same runs\n"},
      {{"batch", "--runs", "10", "--seed", "1", "--shard", "3/2"},
       "tesmara batch: --shard: must be K/N with 1 <= K <= N <= 1000000, not '3/2'\n"},
      {{"batch", "--runs", "10", "--seed", "1", "--shard", "1/2", "--format", "csv"},
       "tesmara batch: --shard writes a partial result for tesmara merge, which takes --format\n"},
      {{"merge"},
       "tesmara merge: parts is required (accepted: --help, parts, --format, --output, --stats, "
       "--effect-sizes, --max-memory)\n"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Call(c.Args);
    EXPECT_EQ(outcome.Status, ExitBadInput) << c.Args.back();
    EXPECT_EQ(outcome.Err, c.Err);
    EXPECT_EQ(outcome.Out, "");
  }
  const ScratchDir scratch;
  const std::string part = (scratch.Path / "part-1.json").string();
  ASSERT_EQ(
      Call({"batch", "--runs", "10", "--seed", "1", "--shard", "1/2", "--output", part}).Status, 0);
  const Outcome missing = Call({"merge", part, "--output", (scratch.Path / "s.csv").string()});
  EXPECT_EQ(missing.Status, ExitBadInput);
  EXPECT_EQ(missing.Err,
            "tesmara merge: shard 2 of 2 is missing: no part given covers it (1 parts given)\n");
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"part-1.json"});
}

// A merge is refused by its estimate of memory before a part is read: a large file that is
// no part at all is refused for its size under a small --max-memory, and for what it holds
// under the default, which a part of the usual size never meets.
TEST(ShardedBatch, RefusesAMergePastItsMemoryBeforeAnyPartIsRead) {
  const ScratchDir scratch;
  const std::string junk = (scratch.Path / "junk.json").string();
  std::ofstream(junk) << std::string(std::size_t{8} << 20U, 'x');
  const std::string output = (scratch.Path / "s.csv").string();
  const Outcome refused = Call({"merge", junk, "--max-memory", "20", "--output", output});
  EXPECT_EQ(refused.Status, ExitBadInput);
  EXPECT_EQ(refused.Err.rfind("tesmara merge: the merge would take about ", 0), 0U) << refused.Err;
  EXPECT_NE(refused.Err.find(" MiB of memory, more than --max-memory 20 "), std::string::npos)
      << refused.Err;
  EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1);
  const Outcome read = Call({"merge", junk, "--output", output});
  EXPECT_EQ(read.Status, ExitBadInput);
  EXPECT_NE(read.Err.find("is not a whole partial result"), std::string::npos) << read.Err;
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"junk.json"});
  EXPECT_EQ(Call({"merge", junk, "--max-memory", "0"}).Status, ExitBadInput);
}

}  // namespace
}  // namespace tesmara::cli::testing
