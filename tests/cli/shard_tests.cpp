#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

#include "cli_harness.h"
#include "experiment/batch_blocks.h"
#include "experiment/batch_report.h"
#include "experiment/input_file.h"
#include "experiment/shard.h"
#include "experiment/version.h"

namespace tesmara::cli::testing {
namespace {

// The summary as the batch writes it, so that "the same" means the same bytes; with the
// effect sizes, whose counts of runs above and tied go through parts as the statistics do.
std::string SummaryCsv(BatchOptions options, const BatchSummary& summary) {
  options.EffectSizes = true;
  std::ostringstream out;
  WriteBatchCsv(options, BatchRows(options, summary), out);
  return out.str();
}

// A batch over the distributions and rates named, every other parameter at its default.
struct Experiment {
  Experiment(std::uint64_t runs, const std::string& dists, const std::string& rates,
             std::uint64_t seed = 11, unsigned threads = 1)
      : Lists(DefaultLists()) {
    Lists[0] = ParseValues(ParameterId::Dist, dists, "--dist");
    Lists[1] = ParseValues(ParameterId::Rate, rates, "--rate");
    Options.Runs = runs;
    Options.Conditions = ExpandConditions(Lists);
    Options.Seed = seed;
    Options.Threads = threads;
  }

  // The unsharded batch in blocks of blockRuns, as its summary's CSV.
  std::string WholeCsv(std::uint64_t blockRuns) const {
    const auto whole =
        RunBlockedBatch(Options, BatchLayout(Options.Runs, Options.Conditions.size(), blockRuns));
    EXPECT_TRUE(whole);
    return whole ? SummaryCsv(Options, *whole) : std::string();
  }

  std::optional<PartialResult> Shard(ShardSpec shard, std::uint64_t blockRuns,
                                     const BatchControl& control = {}) const {
    return RunShard(Options, Lists, shard, control, blockRuns);
  }

  BatchOptions Options;
  ParameterLists Lists;
};

TEST(ShardSpec, ReadsKOfN) {
  const std::pair<const char*, std::optional<ShardSpec>> cases[] = {
      {"1/1", ShardSpec{1, 1}}, {"3/7", ShardSpec{3, 7}},
      {"7/7", ShardSpec{7, 7}}, {"1000000/1000000", ShardSpec{1'000'000, 1'000'000}},
      {"0/3", std::nullopt},    {"4/3", std::nullopt},
      {"1/0", std::nullopt},    {"3", std::nullopt},
      {"/3", std::nullopt},     {"1/", std::nullopt},
      {"a/b", std::nullopt},    {" 1/2", std::nullopt},
      {"1/2/3", std::nullopt},  {"1/1000001", std::nullopt},
      {"-1/2", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ParseShard(text), expected) << text;
}

// Whole units, in order, without gap or overlap, sizes differing by at most one: a batch
// of many conditions with few runs splits by condition, one of few conditions with many
// runs by block.
TEST(ShardUnits, SplitBothShapesOfBatchIntoUsefulShards) {
  struct Case {
    std::uint64_t Runs;
    std::size_t Conditions;
    std::uint64_t Shards;
    std::uint64_t Units;
  };
  const Case cases[] = {
      {1'000, 12, 7, 12},            // many conditions, few runs
      {1'000, 10'000, 64, 10'000},   // the largest sweep
      {100'000'000, 1, 100, 1'526},  // one condition, many runs
      {1'000'000, 12, 100, 192},     // the default grid
      {65'536, 1, 1, 1},             // exactly one block
      {65'537, 2, 3, 4},             // a block of one run
      {1'000, 2, 5, 2},              // more shards than units: the rest idle
  };
  for (const Case& c : cases) {
    const BatchLayout layout(c.Runs, c.Conditions);
    ASSERT_EQ(layout.Units(), c.Units) << c.Runs << " x " << c.Conditions;
    std::uint64_t next = 0;
    for (std::uint64_t k = 1; k <= c.Shards; ++k) {
      const UnitRange range = ShardUnits(layout, {k, c.Shards});
      EXPECT_EQ(range.First, next);
      const std::uint64_t fair = c.Units / c.Shards;
      EXPECT_GE(range.Size(), fair);
      EXPECT_LE(range.Size(), fair + 1);
      next = range.Last;
    }
    EXPECT_EQ(next, c.Units);
  }
  // The last block of a condition holds the runs left over.
  const BatchLayout layout(65'537, 2);
  EXPECT_EQ(layout.Unit(3).Condition, 1U);
  EXPECT_EQ(layout.Unit(3).Block, 1U);
  EXPECT_EQ(layout.LastRun(1) - layout.FirstRun(1), 1U);
}

// The pieces a shard hands on: whole subtrees only, a few per tree level.
TEST(BlockTree, AShardHandsOnTheSubtreesItHoldsWhole) {
  const BatchLayout five(2560, 1, 512);  // a tree of levels 0..3 over blocks 0..4
  const BatchLayout twice(2560, 2, 512);
  const std::tuple<const BatchLayout*, UnitRange, std::vector<ShardPiece>> cases[] = {
      {&five, {0, 5}, {{0, {3, 0}}}},   {&five, {1, 4}, {{0, {0, 1}}, {0, {1, 1}}}},
      {&five, {4, 5}, {{0, {2, 1}}}},  // block 4 and the empty blocks 5..7
      {&five, {0, 4}, {{0, {2, 0}}}},   {&twice, {3, 7}, {{0, {0, 3}}, {0, {2, 1}}, {1, {1, 0}}}},
      {&twice, {5, 10}, {{1, {3, 0}}}}, {&twice, {2, 2}, {}},
  };
  for (const auto& [layout, range, pieces] : cases) {
    EXPECT_EQ(ShardPieces(*layout, range), pieces) << range.First << ".." << range.Last;
  }
  // The shape worked out directly is what the tree leaves when fed block by block.
  for (std::uint64_t blocks = 1; blocks <= 20; ++blocks) {
    const BatchLayout layout(blocks * 512, 1, 512);
    for (std::uint64_t first = 0; first < blocks; ++first) {
      for (std::uint64_t last = first + 1; last <= blocks; ++last) {
        BlockTree tree(blocks);
        for (std::uint64_t b = first; b < last; ++b) tree.Add({0, b}, ConditionSummary());
        std::vector<ShardPiece> fed;
        for (const auto& piece : tree.Pieces()) fed.push_back({0, piece.first});
        EXPECT_EQ(ShardPieces(layout, {first, last}), fed)
            << blocks << ": " << first << ".." << last;
      }
    }
  }
  // 10^8 runs of one condition in 100 shards: no shard hands on more than two nodes a level.
  const BatchLayout large(100'000'000, 1);
  for (std::uint64_t k = 1; k <= 100; ++k) {
    EXPECT_LE(ShardPieces(large, ShardUnits(large, {k, 100})).size(), 2U * 11U) << k;
  }
}

// Five blocks: the summary is ((b0 + b1) + (b2 + b3)) + b4, merged pairwise, not in a row.
TEST(BlockTree, MergesBlocksPairwiseInAFixedShape) {
  const Experiment experiment(2460, "bimodal", "20", 31);  // 5 blocks of 512, the last short
  const BatchOptions& options = experiment.Options;
  std::vector<ConditionSummary> blocks;
  for (std::uint64_t k = 1; k <= 5; ++k) {
    auto part = experiment.Shard({k, 5}, 512);
    ASSERT_TRUE(part);
    ASSERT_EQ(part->Pieces.size(), 1U);
    blocks.push_back(part->Pieces[0].Summary);
  }
  const auto sum = [](ConditionSummary a, const ConditionSummary& b) {
    a.Merge(b);
    return a;
  };
  BatchSummary pairwise(options);
  pairwise.Of(0) = sum(sum(sum(blocks[0], blocks[1]), sum(blocks[2], blocks[3])), blocks[4]);
  const auto batch = RunBlockedBatch(options, BatchLayout(options.Runs, 1, 512));
  ASSERT_TRUE(batch);
  EXPECT_EQ(SummaryCsv(options, *batch), SummaryCsv(options, pairwise));
}

// Small blocks (one chunk each) give many units from few runs. Any threads and any
// number of shards, merged, give the same bytes as the whole batch on one thread.
TEST(BlockedBatch, ShardsAndThreadsDoNotChangeTheSummary) {
  constexpr std::uint64_t blockRuns = 512;
  const Experiment experiment(3500, "bell,bimodal", "10", 5);  // 7 blocks each
  const BatchOptions& options = experiment.Options;
  const std::string expected = experiment.WholeCsv(blockRuns);
  for (const unsigned threads : {1U, 2U, 3U}) {
    Experiment threaded = experiment;
    threaded.Options.Threads = threads;
    const auto again = RunBlockedBatch(threaded.Options, BatchLayout(options.Runs, 2, blockRuns));
    EXPECT_EQ(SummaryCsv(options, *again), expected) << threads << " threads";
    for (const std::uint64_t shards : {1U, 2U, 3U, 7U}) {
      std::vector<NamedPart> parts;
      for (std::uint64_t k = 1; k <= shards; ++k) {
        auto part = threaded.Shard({k, shards}, blockRuns);
        ASSERT_TRUE(part);
        // Through the text of the part, as a merge on another machine would read it.
        std::ostringstream text;
        WritePartial(*part, text);
        auto read = ReadPartial(text.str());
        ASSERT_TRUE(std::holds_alternative<PartialResult>(read)) << std::get<std::string>(read);
        parts.push_back({"part-" + std::to_string(k), std::move(std::get<PartialResult>(read))});
      }
      const auto merged = MergePartials(parts);
      ASSERT_TRUE(std::holds_alternative<MergedBatch>(merged)) << std::get<std::string>(merged);
      const MergedBatch& batch = std::get<MergedBatch>(merged);
      EXPECT_EQ(SummaryCsv(batch.Options, batch.Summary), expected)
          << shards << " shards on " << threads << " threads";
    }
  }
}

// A shard counts only its own runs as done, and a stop ends it without a part.
TEST(BlockedBatch, AShardCountsItsRunsAndStopsWhenAsked) {
  const Experiment experiment(1100, "bell,skew", "10", 3, 2);  // 3 blocks of 512 each
  const BatchOptions& options = experiment.Options;
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> done{0};
  // Units 2 and 3: the last 76 runs of the first condition, the first 512 of the second.
  const auto part = experiment.Shard({2, 4}, 512, {&stop, &done});
  ASSERT_TRUE(part);
  EXPECT_EQ(part->Units, (UnitRange{2, 4}));
  EXPECT_EQ(done.load(), 76U + 512U);
  ASSERT_EQ(part->Pieces.size(), 2U);
  EXPECT_EQ(part->Pieces[1].Where, (ShardPiece{1, {0, 0}}));
  const std::uint64_t withData = part->Pieces[0].Summary.RunsWithData(1, 1);
  EXPECT_GT(withData, 0U);
  EXPECT_LE(withData, 76U);

  stop = true;
  EXPECT_FALSE(experiment.Shard({1, 2}, 512, {&stop, nullptr}));
  EXPECT_FALSE(RunBlockedBatch(options, BatchLayout(options.Runs, 2, 512), {&stop, nullptr}));
}

// Units kept in memory as a checkpoint keeps them: each as the text of its part.
class MemoryStore final : public UnitStore {
 public:
  MemoryStore(const Experiment& experiment, const BatchLayout& layout)
      : Of(experiment), Layout(layout) {}

  bool Holds(std::uint64_t unit) const override { return Parts.contains(unit); }
  std::optional<ConditionSummary> Recall(std::uint64_t unit, const PerRunSink* perRun) override {
    auto read = ReadPartial(Parts.at(unit));
    EXPECT_TRUE(std::holds_alternative<PartialResult>(read));
    if (perRun != nullptr && !perRun->Write(Rows.at(unit))) return std::nullopt;
    return std::move(std::get<PartialResult>(read).Pieces.front().Summary);
  }
  void KeepRows(std::uint64_t unit, const std::string& bytes) override { Rows[unit] += bytes; }
  void Keep(std::uint64_t unit, const ConditionSummary& summary) override {
    std::ostringstream text;
    WritePartial(UnitPart(Of.Options, Of.Lists, Layout, unit, summary), text);
    Parts[unit] = text.str();
    Kept.push_back(unit);
  }

  const Experiment& Of;
  BatchLayout Layout;
  std::map<std::uint64_t, std::string> Parts;
  std::map<std::uint64_t, std::string> Rows;
  std::vector<std::uint64_t> Kept;  // in the order they were kept
};

// Kept units stand in for their runs wherever they lie: a prefix (a batch killed part way),
// holes, a condition's last block (which the tree lifts a level), none or all. The summary
// and the per-run rows are those of the batch run whole, and only the units missing run.
TEST(BlockedBatch, KeptUnitsStandInForTheirRuns) {
  constexpr std::uint64_t blockRuns = 512;
  Experiment experiment(2560, "bell,bimodal", "10", 9, 2);  // 5 blocks each, 10 units
  const BatchLayout layout(experiment.Options.Runs, 2, blockRuns);
  std::string rows;
  PerRunSink perRun{true, [&rows](const std::string& bytes) {
                      rows += bytes;
                      return true;
                    }};
  const auto whole = RunBlockedBatch(experiment.Options, layout, {nullptr, nullptr, &perRun});
  ASSERT_TRUE(whole);
  const std::string expectedRows = rows;

  MemoryStore all(experiment, layout);
  rows.clear();
  const auto kept = RunBlockedBatch(experiment.Options, layout, {nullptr, nullptr, &perRun, &all});
  ASSERT_TRUE(kept);
  EXPECT_EQ(SummaryCsv(experiment.Options, *kept), SummaryCsv(experiment.Options, *whole));
  EXPECT_TRUE(rows == expectedRows);
  ASSERT_EQ(all.Kept, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  const std::vector<std::uint64_t> held[] = {
      {}, {0, 1, 2}, {0, 2, 3, 4, 7}, {4, 5}, {1, 3, 5, 7, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (const auto& units : held) {
    MemoryStore some(experiment, layout);
    std::vector<std::uint64_t> missing;
    for (std::uint64_t unit = 0; unit < layout.Units(); ++unit) {
      if (std::find(units.begin(), units.end(), unit) == units.end()) {
        missing.push_back(unit);
        continue;
      }
      some.Parts[unit] = all.Parts[unit];
      some.Rows[unit] = all.Rows[unit];
    }
    rows.clear();
    std::atomic<std::uint64_t> done{0};
    const auto resumed =
        RunBlockedBatch(experiment.Options, layout, {nullptr, &done, &perRun, &some});
    ASSERT_TRUE(resumed);
    EXPECT_EQ(SummaryCsv(experiment.Options, *resumed), SummaryCsv(experiment.Options, *whole))
        << units.size() << " held";
    EXPECT_TRUE(rows == expectedRows) << units.size() << " held: the per-run rows differ";
    EXPECT_EQ(some.Kept, missing);
    EXPECT_EQ(done.load(), 2 * experiment.Options.Runs);
  }

  // A shard recalls the units of its range and hands on the pieces a plain shard does.
  const auto plain = experiment.Shard({2, 3}, blockRuns);
  const auto recalled = experiment.Shard({2, 3}, blockRuns, {nullptr, nullptr, nullptr, &all});
  ASSERT_TRUE(plain && recalled);
  std::ostringstream plainText;
  std::ostringstream recalledText;
  WritePartial(*plain, plainText);
  WritePartial(*recalled, recalledText);
  EXPECT_EQ(recalledText.str(), plainText.str());
}

// A part read back holds exactly the doubles that were written.
TEST(PartialResult, ReadsBackBitForBit) {
  // 4 blocks of a condition with more periods and another weight
  Experiment experiment(1700, "skew", "40", 123);
  experiment.Lists[3] = ParseValues(ParameterId::Periods, "7", "--periods");
  experiment.Lists[8] = ParseValues(ParameterId::RecallOther, "0.6", "--recall-other");
  experiment.Options.Conditions = ExpandConditions(experiment.Lists);
  const auto part = experiment.Shard({2, 3}, 512);  // blocks 2 and 3
  ASSERT_TRUE(part);
  std::ostringstream text;
  WritePartial(*part, text);
  const auto read = ReadPartial(text.str());
  ASSERT_TRUE(std::holds_alternative<PartialResult>(read));
  const PartialResult& back = std::get<PartialResult>(read);
  ASSERT_EQ(back.Pieces.size(), 1U);
  ASSERT_EQ(back.Pieces[0].Summary.PeriodCount(), 7);
  for (std::size_t b = 0; b < back.Pieces.size(); ++b) {
    for (int p = 1; p <= 7; ++p) {
      for (int g = 1; g <= SummaryGroups; ++g) {
        const auto was = part->Pieces[b].Summary.Cell(p, g);
        const auto is = back.Pieces[b].Summary.Cell(p, g);
        ASSERT_EQ(was.size(), DefaultStatistics.size());
        ASSERT_EQ(is.size(), was.size());
        for (std::size_t s = 0; s < was.size(); ++s) {
          EXPECT_EQ(was[s].Count(), is[s].Count());
          EXPECT_EQ(was[s].Mean(), is[s].Mean());
          EXPECT_EQ(was[s].SumSquares(), is[s].SumSquares());
        }
      }
      const auto signs = part->Pieces[b].Summary.GapSignsOf(p);
      EXPECT_TRUE(std::equal(signs.begin(), signs.end(),
                             back.Pieces[b].Summary.GapSignsOf(p).begin()));
    }
  }
  std::ostringstream again;
  WritePartial(back, again);
  EXPECT_EQ(again.str(), text.str());
}

// What the merge accepts and what it turns down, naming the part at fault.
TEST(MergeParts, AcceptsTheWholeSetInAnyOrderAndNamesABadPart) {
  const ScratchDir scratch;
  constexpr std::uint64_t blockRuns = 512;
  const Experiment experiment(1100, "bell,bimodal", "5", 9);  // 3 blocks each
  const std::string expected = experiment.WholeCsv(blockRuns);

  const auto write = [&](const std::string& name, const PartialResult& part) {
    std::ofstream out(scratch.Path / name, std::ios::binary);
    WritePartial(part, out);
    return (scratch.Path / name).string();
  };
  const auto text = [&](const std::string& name, const std::string& content) {
    std::ofstream(scratch.Path / name, std::ios::binary) << content;
    return (scratch.Path / name).string();
  };
  // A crafted part, its checksum made right, so that what is wrong inside it is found.
  const auto sealed = [&](const std::string& name, const std::string& content) {
    return text(name, ResealPart(content));
  };
  std::vector<std::string> good;
  std::vector<std::string> goodText;
  for (std::uint64_t k = 1; k <= 3; ++k) {
    const auto part = experiment.Shard({k, 3}, blockRuns);
    good.push_back(write("part-" + std::to_string(k) + ".json", *part));
    goodText.push_back(ReadFile(good.back()));
  }
  const std::string otherSeed =
      write("other-seed.json", *Experiment(1100, "bell,bimodal", "5", 10).Shard({2, 3}, blockRuns));
  const std::string otherRuns =
      write("other-runs.json", *Experiment(1000, "bell,bimodal", "5", 9).Shard({2, 3}, blockRuns));
  const std::string otherRate =
      write("other-rate.json", *Experiment(1100, "bell,bimodal", "10", 9).Shard({2, 3}, blockRuns));
  const std::string otherCount = write("other-count.json", *experiment.Shard({2, 4}, blockRuns));
  PartialResult old = *experiment.Shard({2, 3}, blockRuns);
  old.Version = "0.0.1";
  const std::string oldVersion = write("old-version.json", old);
  // The same release built from another commit may draw otherwise: it is another version.
  const std::string version = TESMARA_VERSION;
  old.Version = version.substr(0, version.find('+')) + "+g0000000";
  const std::string otherCommit = write("other-commit.json", old);
  std::string otherShape = goodText[1];
  const std::string node = "\"level\":1,\"index\":1";  // block 2 and the empty block 3
  otherShape.replace(otherShape.find(node), node.size(), "\"level\":0,\"index\":2");
  std::string tooMany = goodText[0];
  tooMany.replace(tooMany.find("[[") + 2, 1, "9999");
  // Where in part 1 the n-th number of a cell (0: the count) begins; period 1's cells are the
  // ingroup's (0), the outgroup's and the difference's (2), whose numbers 7 to 12 are its runs
  // above and tied.
  const auto numberAt = [&](std::size_t cell, std::size_t n) {
    std::size_t at = goodText[0].find("[[") + 2;
    for (std::size_t i = 0; i < cell; ++i) at = goodText[0].find("],[", at) + 3;
    for (std::size_t i = 0; i < n; ++i) at = goodText[0].find(',', at) + 1;
    return at;
  };
  // Part 1 with that number written as `to`.
  const auto numberOf = [&](std::size_t cell, std::size_t n, const std::string& to) {
    std::string part = goodText[0];
    const std::size_t at = numberAt(cell, n);
    part.replace(at, part.find_first_of(",]", at) - at, to);
    return part;
  };
  const auto firstCell = [&](std::size_t n, const std::string& to) { return numberOf(0, n, to); };
  std::string unsigned_ = goodText[0];
  const std::size_t signsAt = numberAt(2, 7) - 1;  // the comma before them
  unsigned_.erase(signsAt, unsigned_.find(']', signsAt) - signsAt);
  // Part 2 with one value of its experiment written otherwise than the batch writes it.
  const auto rewritten = [&](const std::string& from, const std::string& to) {
    std::string part = goodText[1];
    part.replace(part.find(from), from.size(), to);
    return part;
  };

  PartialResult otherArithmetic = *experiment.Shard({2, 3}, blockRuns);
  otherArithmetic.Arithmetic = {otherArithmetic.Arithmetic.Extended == "x87" ? "software" : "x87",
                                otherArithmetic.Arithmetic.EvalMethod};
  const std::string otherMachine = write("other-arithmetic.json", otherArithmetic);
  std::string damaged = goodText[1];
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 4);
  const std::string layout = R"("layout":{"conditions":2,"blocks":3,"units":6})";
  ASSERT_NE(goodText[1].find(layout), std::string::npos);

  struct Case {
    const char* What;
    std::vector<std::string> Files;
    std::string Problem;  // empty: merges to the whole batch
  };
  const Case cases[] = {
      {"in order", {good[0], good[1], good[2]}, ""},
      {"in any order", {good[2], good[0], good[1]}, ""},
      {"missing", {good[0], good[2]}, "shard 2 of 3 is missing"},
      {"repeated", {good[0], good[1], good[1], good[2]}, "'" + good[1] + "' repeats shard 2 of 3"},
      {"another seed",
       {good[0], otherSeed, good[2]},
       "'" + otherSeed + "' belongs to another experiment than '" + good[0] +
           "' (its seed is 10, not 9)"},
      {"other runs",
       {good[0], otherRuns, good[2]},
       "'" + otherRuns + "' belongs to another experiment than '" + good[0] +
           "' (it has 1000 runs, not 1100)"},
      {"other rate",
       {good[0], otherRate, good[2]},
       "'" + otherRate + "' belongs to another experiment than '" + good[0] +
           "' (its rate is 10, not 5)"},
      {"other arithmetic",
       {good[0], otherMachine, good[2]},
       "'" + otherMachine + "' was computed with " + ArithmeticWords(otherArithmetic.Arithmetic) +
           ", '" + good[0] + "' with " + ArithmeticWords(ThisArithmetic()) +
           " (run every shard on machines of one arithmetic)"},
      {"one bit changed",
       {good[0], text("damaged.json", damaged), good[2]},
       "damaged.json' is not a whole partial result of tesmara batch --shard (its checksum does "
       "not match its content: damaged or edited)"},
      {"its checksum lost",
       {good[0], text("unsealed.json", goodText[1].substr(0, goodText[1].rfind("\"crc32\""))),
        good[2]},
       "unsealed.json' is not a whole partial result of tesmara batch --shard (no checksum at its "
       "end"},
      {"a field this version does not write",
       {good[0], sealed("field.json", "{\"comment\":1," + goodText[1].substr(1)), good[2]},
       "field.json' is not a whole partial result of tesmara batch --shard (the part holds a "
       "field this version does not write, 'comment')"},
      {"a layout not its experiment's",
       {good[0],
        sealed("layout.json",
               rewritten(layout, R"("layout":{"conditions":2,"blocks":3,"units":7})")),
        good[2]},
       "layout.json' is not a whole partial result of tesmara batch --shard (\"layout\" is not "
       "that of its experiment's conditions and runs)"},
      {"other shard count", {good[0], otherCount, good[2]}, "'" + otherCount + "' is shard 2 of 4"},
      {"other version", {good[0], oldVersion, good[2]}, "'" + oldVersion + "' was written by"},
      {"other commit", {good[0], otherCommit, good[2]}, "'" + otherCommit + "' was written by"},
      {"truncated",
       {good[0], text("cut.json", goodText[1].substr(0, goodText[1].size() / 2)), good[2]},
       "'" + (scratch.Path / "cut.json").string() + "' is not a whole partial result"},
      {"empty", {good[0], text("empty.json", ""), good[2]}, "empty.json' is not a whole"},
      {"not a part",
       {good[0], text("summary.json", "{\"records\":[]}"), good[2]},
       "summary.json' is not a whole"},
      {"pieces not of its units",
       {good[0], sealed("shape.json", otherShape), good[2]},
       "shape.json' is not a whole partial result of tesmara batch --shard (not the pieces its "
       "units fold into)"},
      {"impossible count",
       {sealed("count.json", tooMany), good[1], good[2]},
       "count.json' is not a whole partial result of tesmara batch --shard (a cell counts more "
       "runs"},
      {"a value not as written",
       {good[0], sealed("forget.json", rewritten(R"("forget":["0.1"])", R"("forget":["0.10"])")),
        good[2]},
       "forget.json' is not a whole partial result of tesmara batch --shard (a value of forget is "
       "not one value as written)"},
      {"a range for a value",
       {good[0], sealed("rate.json", rewritten(R"("rate":["5"])", R"("rate":["5:5:1"])")), good[2]},
       "rate.json' is not a whole partial result of tesmara batch --shard (a value of rate is not "
       "one value as written)"},
      {"a word for several values",
       {good[0],
        sealed("dist.json", rewritten(R"("dist":["bell","bimodal"])", R"("dist":["all"])")),
        good[2]},
       "dist.json' is not a whole partial result of tesmara batch --shard (a value of dist is not "
       "one value as written)"},
      {"unreadable",
       {good[0], (scratch.Path / "absent.json").string(), good[2]},
       "cannot read '" + (scratch.Path / "absent.json").string() + "'"},
      {"a directory", {good[0], scratch.Path.string(), good[2]}, "': a directory"},
      {"nested 100,000 deep",
       {good[0], sealed("deep.json", std::string(100'000, '[') + std::string(100'000, ']')),
        good[2]},
       "deep.json' is not a whole partial result of tesmara batch --shard (nested deeper than"},
      {"a key twice",
       {good[0], sealed("twice.json", "{\"format\":\"x\"," + goodText[1].substr(1)), good[2]},
       "twice.json' is not a whole partial result of tesmara batch --shard (the key 'format' "
       "twice in one object)"},
      {"a mean beyond every number M can be",
       {sealed("high.json", firstCell(1, "1e308")), good[1], good[2]},
       "high.json' is not a whole partial result of tesmara batch --shard (a cell's statistics "
       "are impossible)"},
      {"a mean below",
       {sealed("low.json", firstCell(1, "-1e308")), good[1], good[2]},
       "low.json' is not a whole partial result of tesmara batch --shard (a cell's statistics"},
      {"a mean of M below 1",
       {sealed("m.json", firstCell(1, "-5")), good[1], good[2]},
       "m.json' is not a whole partial result of tesmara batch --shard (a cell's statistics"},
      {"a sum of squares no runs give",
       {sealed("squares.json", firstCell(2, "1e300")), good[1], good[2]},
       "squares.json' is not a whole partial result of tesmara batch --shard (a cell's statistics"},
      {"a negative sum of squares",
       {sealed("negative.json", firstCell(2, "-1")), good[1], good[2]},
       "negative.json' is not a whole partial result of tesmara batch --shard (a cell's "
       "statistics"},
      {"more runs above than the cell has",
       {sealed("above.json", numberOf(2, 7, "9999")), good[1], good[2]},
       "above.json' is not a whole partial result of tesmara batch --shard (a difference cell "
       "counts more runs above and tied than it has)"},
      {"runs tied written as no count",
       {sealed("tied.json", numberOf(2, 8, "0.0")), good[1], good[2]},
       "tied.json' is not a whole partial result of tesmara batch --shard (a difference cell "
       "counts more runs above and tied than it has)"},
      {"a difference cell without its runs above and tied",
       {sealed("signs.json", unsigned_), good[1], good[2]},
       "signs.json' is not a whole partial result of tesmara batch --shard (a difference cell is "
       "not a count, a mean and spread of each statistic and its runs above and tied)"},
      {"nothing", {}, "no parts to merge"},
  };
  for (const Case& c : cases) {
    const auto merged = MergePartFiles(c.Files);
    if (c.Problem.empty()) {
      ASSERT_TRUE(std::holds_alternative<MergedBatch>(merged))
          << c.What << ": " << std::get<std::string>(merged);
      const MergedBatch& batch = std::get<MergedBatch>(merged);
      EXPECT_EQ(SummaryCsv(batch.Options, batch.Summary), expected) << c.What;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(merged)) << c.What;
      EXPECT_NE(std::get<std::string>(merged).find(c.Problem), std::string::npos)
          << c.What << ": " << std::get<std::string>(merged);
    }
  }
}

// Every input is read by one rule: a regular file up to the limit, refused unread
// beyond it; a stream up to the limit, refused once it goes beyond; never a directory.
TEST(InputFiles, ReadUpToTheLimitFromFilesAndStreamsAndNeverFromDirectories) {
  const ScratchDir scratch;
  constexpr std::uint64_t limit = 1000;
  const auto file = [&](const std::string& name, std::size_t bytes) {
    std::ofstream(scratch.Path / name, std::ios::binary) << std::string(bytes, 'x');
    return scratch.Path / name;
  };
  // A FIFO whose writer gives `bytes` and closes, as a shell's `<(...)` would.
  const auto fifo = [&](const std::string& name) {
    std::filesystem::path path = scratch.Path / name;
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    return path;
  };
  // Fed in one write no larger than a pipe takes at once, so that the writer is done
  // before the reader can have seen enough to give up and close.
  const auto feed = [](const std::filesystem::path& path, std::size_t bytes) {
    return std::thread(
        [path, bytes] { std::ofstream(path, std::ios::binary) << std::string(bytes, 'x'); });
  };
  const struct {
    const char* What;
    std::filesystem::path Path;
    std::size_t Fed;      // written into a FIFO while it is read
    std::string Problem;  // empty: read whole
    std::size_t Read;
  } cases[] = {
      {"an empty file", file("empty", 0), 0, "", 0},
      {"a file at the limit", file("full", limit), 0, "", limit},
      {"a file beyond", file("over", limit + 1), 0, "is larger than 1000 bytes", 0},
      {"a FIFO fed a little", fifo("little"), 10, "", 10},
      {"a FIFO fed beyond", fifo("much"), 3 * limit, "goes on beyond 1000 bytes", 0},
      {"an endless device", "/dev/zero", 0, "'/dev/zero' goes on beyond 1000 bytes", 0},
      {"a directory", scratch.Path, 0, "cannot read '" + scratch.Path.string() + "': a directory",
       0},
      {"nothing there", scratch.Path / "absent", 0, "No such file", 0},
  };
  for (const auto& c : cases) {
    std::thread writer;
    if (c.Fed > 0) writer = feed(c.Path, c.Fed);
    const auto read = ReadInput(c.Path, limit);
    // A reader that gave up leaves the writer blocked or failing; either way it ends.
    if (writer.joinable()) writer.join();
    if (c.Problem.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(read))
          << c.What << ": " << std::get<InputProblem>(read).Message;
      EXPECT_EQ(std::get<std::string>(read).size(), c.Read) << c.What;
    } else {
      ASSERT_TRUE(std::holds_alternative<InputProblem>(read)) << c.What;
      const std::string& message = std::get<InputProblem>(read).Message;
      EXPECT_NE(message.find(c.Problem), std::string::npos) << c.What << ": " << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << c.What;
    }
  }
}

// Brackets are counted outside strings only, escapes and all, so that a value holding
// brackets or an escaped quote is not taken for nesting.
TEST(InputFiles, JsonDepthIsCountedOutsideStrings) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"a":[[[[[[[1]]]]]]]})", false},
      {R"({"a":[[[[[[[[1]]]]]]]]})", true},
      {R"({"a":"[[[[[[[[[[[["})", false},
      {R"({"a\"[[[[[[[[[[":1})", false},
      {R"({"a":"\\","b":[[[[[[[[1]]]]]]]]})", true},
  };
  for (const auto& [text, deep] : cases) {
    EXPECT_EQ(JsonTooDeep(text, MaxJsonDepth).has_value(), deep) << text;
  }
}

}  // namespace
}  // namespace tesmara::cli::testing
