#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/running_stats.h"
#include "model/choices.h"
#include "model/run_state.h"

namespace tesmara::cli {

// The seed of run i of a batch started at state `base`: the low 32 bits of
// output i + 1 of SplitMix64. Every condition of a batch uses the same seeds.
std::uint32_t BatchRunSeed(std::uint64_t base, std::uint64_t run) noexcept;

struct BatchOptions {
  std::uint64_t Runs = 1;           // runs per condition
  std::vector<Choices> Conditions;  // in the order of the output
  std::uint64_t Seed = 0;           // the SplitMix64 state the run seeds come from
  unsigned Threads = 1;
};

// M, Pd and Var of one condition, period and group over the runs that had data.
struct CellStats {
  RunningStats M;
  RunningStats Pd;
  RunningStats Var;
};

// A batch's summaries, condition by condition, period by period, group by group.
class BatchSummary {
 public:
  explicit BatchSummary(std::size_t conditions) : Cells(conditions * PeriodsPerRun * GroupCount) {}

  CellStats& Cell(std::size_t condition, int period, int group) {
    return Cells[Index(condition, period, group)];
  }
  const CellStats& Cell(std::size_t condition, int period, int group) const {
    return Cells[Index(condition, period, group)];
  }

  // Adds the five periods of one finished run of `condition`.
  void AddRun(std::size_t condition, const TRunState& state);
  void Merge(const BatchSummary& other);

 private:
  static std::size_t Index(std::size_t condition, int period, int group) {
    return (condition * PeriodsPerRun + static_cast<std::size_t>(period - 1)) * GroupCount +
           static_cast<std::size_t>(group - 1);
  }

  std::vector<CellStats> Cells;
};

// Runs per chunk. A chunk's runs are summarised in order, and the chunks' summaries
// are merged strictly in chunk order, whatever thread ran them: the output depends
// on this constant, never on the number of threads.
inline constexpr std::uint64_t BatchChunkRuns = 512;

// What a caller can watch and do while a batch runs.
struct BatchControl {
  const std::atomic<bool>* Stop = nullptr;         // set to end the batch early
  std::atomic<std::uint64_t>* RunsDone = nullptr;  // runs finished, over all conditions
};

// Runs the whole batch; nullopt when it was stopped. Memory does not grow with Runs. Throws
// std::system_error when a worker thread cannot start, std::bad_alloc when memory runs out;
// every thread has stopped by then.
std::optional<BatchSummary> RunBatch(const BatchOptions& options, BatchControl control = {});

}  // namespace tesmara::cli
