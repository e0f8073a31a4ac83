#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "experiment/group_words.h"
#include "experiment/running_stats.h"
#include "experiment/statistics.h"
#include "experiment/sweep.h"
#include "model/run_state.h"

namespace tesmara {

class RunStatistics;
class UnitStore;

// The seed of run i of a batch started at state `base`: the low 32 bits of
// output i + 1 of SplitMix64. Every condition of a batch uses the same seeds, so
// comparisons between conditions are paired (common random numbers).
std::uint32_t BatchRunSeed(std::uint64_t base, std::uint64_t run) noexcept;

struct BatchOptions {
  std::uint64_t Runs = 1;             // runs per condition
  std::vector<Condition> Conditions;  // in the order of the output
  std::uint64_t Seed = 0;             // the SplitMix64 state the run seeds come from
  unsigned Threads = 1;
  StatisticList Statistics = DefaultStatistics;  // what the batch summarises and writes
  std::vector<Condition> Impossible;  // cells of the crossing left out, in crossing order
  // A design's conditions: the point (its row from 0) each condition is; empty for a crossing.
  std::vector<std::uint64_t> Points;
  // Whether the summaries give the difference group's effect sizes too (see batch_report.h).
  bool EffectSizes = false;
  std::vector<std::string> CommandLine;  // the words that started the batch, where known
};

// How a statistic's two values of one run compare, counted over the runs of a difference
// cell (those with data in both groups): the runs whose ingroup's value is above the
// outgroup's, and those whose two values are equal; the others have the ingroup's below.
// Counts add up to the same whatever the order, so merged parts keep them exact.
struct GapSigns {
  std::uint64_t Above = 0;
  std::uint64_t Ties = 0;

  friend bool operator==(const GapSigns&, const GapSigns&) = default;
};

// A summary of one condition's runs, period by period and group by group (see
// group_words.h): one running statistic per statistic of the batch, over the runs
// that had data, and the signs of the within-run gaps of the difference group.
class ConditionSummary {
 public:
  ConditionSummary() = default;
  ConditionSummary(int periods, std::size_t statistics)
      : Periods(periods),
        PerCell(statistics),
        Stats(static_cast<std::size_t>(periods) * SummaryGroups * statistics),
        Signs(static_cast<std::size_t>(periods) * statistics) {}

  // One cell's statistics, in the batch's order.
  std::span<RunningStats> Cell(int period, int group) {
    return std::span(Stats).subspan(Index(period, group), PerCell);
  }
  std::span<const RunningStats> Cell(int period, int group) const {
    return std::span(Stats).subspan(Index(period, group), PerCell);
  }
  std::uint64_t RunsWithData(int period, int group) const { return Cell(period, group)[0].Count(); }
  // The signs of one period's gaps, a count of each statistic, in the batch's order.
  std::span<GapSigns> GapSignsOf(int period) {
    return std::span(Signs).subspan(static_cast<std::size_t>(period - 1) * PerCell, PerCell);
  }
  std::span<const GapSigns> GapSignsOf(int period) const {
    return std::span(Signs).subspan(static_cast<std::size_t>(period - 1) * PerCell, PerCell);
  }
  int PeriodCount() const noexcept { return Periods; }

  // Adds every period of one finished run.
  void AddRun(const RunStatistics& run);
  void Merge(const ConditionSummary& other);
  // The same cells with only these statistics (by their place here), in this order.
  ConditionSummary Selected(std::span<const std::size_t> statistics) const;

 private:
  std::size_t Index(int period, int group) const {
    return (static_cast<std::size_t>(period - 1) * SummaryGroups +
            static_cast<std::size_t>(group - 1)) *
           PerCell;
  }

  int Periods = 0;
  std::size_t PerCell = 0;
  std::vector<RunningStats> Stats;
  std::vector<GapSigns> Signs;  // period by period, a count of each statistic
};

// A batch's summaries, condition by condition.
class BatchSummary {
 public:
  // Empty, sized for the batch's conditions and statistics.
  explicit BatchSummary(const BatchOptions& options);

  ConditionSummary& Of(std::size_t condition) { return Conditions[condition]; }
  const ConditionSummary& Of(std::size_t condition) const { return Conditions[condition]; }
  std::span<const RunningStats> Cell(std::size_t condition, int period, int group) const {
    return Conditions[condition].Cell(period, group);
  }

 private:
  std::vector<ConditionSummary> Conditions;
};

// A batch runs in chunks of one condition and consecutive runs, each summarised in
// order and merged into its block strictly in run order, whatever thread ran it; the
// blocks are then merged in a fixed tree (see batch_blocks.h). The output depends on
// the chunk and block sizes, never on the number of threads. A chunk is 512 runs of
// five periods, fewer runs when a run has more periods, so that its per-run rows
// stay small.
inline constexpr std::uint64_t BatchChunkRuns = 512;
std::uint64_t ChunkRuns(int periods) noexcept;

// Where a batch's per-run rows go: each chunk's rows, encoded on the worker
// thread, then written in run order. Compressed, each chunk is a gzip member of
// its own, so files of consecutive chunks concatenate into one valid file.
struct PerRunSink {
  bool Gzip = false;
  std::function<bool(const std::string& bytes)> Write;  // false stops the batch
  bool Shares = false;         // each group's perceived shares too (see per_run.h)
  std::vector<int> Periods{};  // the periods whose rows are written, ascending; none: all
  // How one run's rows go into its chunk's bytes: the per-run file's CSV unless given. A face
  // that wants the numbers themselves (see batch_api.h) encodes them here and decodes them in
  // Write, which still sees the chunks in run order.
  std::function<void(std::size_t condition, std::uint64_t run, std::uint32_t seed,
                     const RunStatistics& statistics, std::string& out)>
      Encode = nullptr;
};

// What a caller can watch and do while a batch runs.
struct BatchControl {
  const std::atomic<bool>* Stop = nullptr;         // set to end the batch early
  std::atomic<std::uint64_t>* RunsDone = nullptr;  // runs finished, over all conditions
  PerRunSink* PerRun = nullptr;                    // the per-run rows, when wanted
  UnitStore* Kept = nullptr;  // units finished before, and where finished ones are kept
  // Called after every run on the thread that ran it: a caller on the batch's one thread (a
  // page's worker) sees progress only this way.
  std::function<void()> RunFinished = nullptr;
};

// Runs the whole batch; nullopt when it was stopped or a per-run write failed.
// Memory does not grow with Runs: at most 4 x threads chunks wait to be merged.
// Throws std::system_error when a worker thread cannot start, std::bad_alloc when memory
// runs out; every thread has stopped by then.
std::optional<BatchSummary> RunBatch(const BatchOptions& options, const BatchControl& control = {});

}  // namespace tesmara
