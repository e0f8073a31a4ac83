#include "experiment/batch.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "experiment/batch_blocks.h"
#include "experiment/per_run.h"
#include "model/random_source.h"
#include "model/run.h"
#include "model/run_host.h"

namespace tesmara {

namespace {

// The finished work of one chunk: its summary and its per-run bytes.
struct ChunkResult {
  ConditionSummary Summary;
  std::string PerRun;
};

// One thread's runner: a run object reused for every run it performs, sized
// anew only when its condition changes.
class ChunkRunner {
 public:
  explicit ChunkRunner(const BatchOptions& options)
      : Options(options), Run(Host, Source, NoPause) {}

  // Runs [first, last) of one condition; false when stopped before the end.
  bool RunChunk(std::size_t condition, std::uint64_t first, std::uint64_t last,
                const PerRunSink* perRun, ChunkResult& result, const std::atomic<bool>* stop) {
    const Condition& c = Options.Conditions[condition];
    if (Current != condition) {
      Run.UseParameters(c.Model);
      Current = condition;
    }
    result.Summary = ConditionSummary(c.Model.Periods);
    constexpr std::uint64_t Group = MersenneSource::GroupSize;
    std::array<std::uint32_t, Group> seeds{};
    for (std::uint64_t i = first; i < last; ++i) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
      // The seeds of the next few runs are worked out together.
      const std::uint64_t inGroup = (i - first) % Group;
      if (inGroup == 0) {
        const std::uint64_t count = std::min(Group, last - i);
        for (std::uint64_t k = 0; k < count; ++k) seeds[k] = BatchRunSeed(Options.Seed, i + k);
        Source.PrepareSeeds(std::span(seeds).first(count));
      }
      const std::uint32_t seed = seeds[inGroup];
      Run.UseSeed(seed);
      Run.RunSimulation();
      result.Summary.AddRun(Run.State());
      if (perRun != nullptr) AppendPerRunRows(c, i, seed, Run.State(), result.PerRun);
    }
    if (perRun != nullptr && perRun->Gzip) result.PerRun = GzipMember(result.PerRun);
    return true;
  }

 private:
  const BatchOptions& Options;
  RunHost Host;  // a batch run shows nothing
  MersenneSource Source;
  ModelRun Run;
  std::size_t Current = static_cast<std::size_t>(-1);
};

// A chunk of a unit: runs that one thread folds in order.
struct Chunk {
  std::uint64_t Unit = 0;
  std::size_t Condition = 0;
  std::uint64_t First = 0;
  std::uint64_t Last = 0;
  bool EndsUnit = false;
};

// Hands out the chunks of a range of units in order.
class ChunkCursor {
 public:
  ChunkCursor(const BatchOptions& options, const BatchLayout& layout, UnitRange range)
      : Options(options), Layout(layout), Range(range), Unit(range.First) {
    if (Unit < Range.Last) First = Layout.FirstRun(Layout.Unit(Unit).Block);
  }

  bool Done() const noexcept { return Unit >= Range.Last; }

  Chunk Take() noexcept {
    const BatchUnit at = Layout.Unit(Unit);
    const std::uint64_t end = Layout.LastRun(at.Block);
    const std::uint64_t size = ChunkRuns(Options.Conditions[at.Condition].Model.Periods);
    Chunk chunk{Unit, at.Condition, First, std::min(First + size, end), false};
    First = chunk.Last;
    if (First == end) {
      chunk.EndsUnit = true;
      if (++Unit < Range.Last) First = Layout.FirstRun(Layout.Unit(Unit).Block);
    }
    return chunk;
  }

 private:
  const BatchOptions& Options;
  const BatchLayout& Layout;
  UnitRange Range;
  std::uint64_t Unit;
  std::uint64_t First = 0;
};

// Threads beyond the number of chunks would have nothing to do.
unsigned UsefulThreads(const BatchOptions& options, const BatchLayout& layout, UnitRange range) {
  const unsigned wanted = std::max(options.Threads, 1U);
  ChunkCursor cursor(options, layout, range);
  unsigned chunks = 0;
  while (chunks < wanted && !cursor.Done()) {
    cursor.Take();
    ++chunks;
  }
  return std::max(chunks, 1U);
}

}  // namespace

std::uint32_t BatchRunSeed(std::uint64_t base, std::uint64_t run) noexcept {
  std::uint64_t z = base + (run + 1) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

std::uint64_t ChunkRuns(int periods) noexcept {
  return std::max<std::uint64_t>(
      1, BatchChunkRuns * PeriodsPerRun / static_cast<std::uint64_t>(std::max(periods, 1)));
}

void ConditionSummary::AddRun(const TRunState& state) {
  for (int p = 1; p <= Periods; ++p) {
    for (int g = 1; g <= GroupCount; ++g) {
      if (state.NoData[g][p]) continue;
      CellStats& cell = Cell(p, g);
      cell.M.Add(state.StatM[g][p]);
      cell.Pd.Add(state.StatPd[g][p]);
      cell.Var.Add(state.StatVar[g][p]);
    }
    if (state.NoData[Ingroup][p] || state.NoData[Outgroup][p]) continue;
    CellStats& difference = Cell(p, Difference);
    difference.M.Add(state.StatM[Ingroup][p] - state.StatM[Outgroup][p]);
    difference.Pd.Add(state.StatPd[Ingroup][p] - state.StatPd[Outgroup][p]);
    difference.Var.Add(state.StatVar[Ingroup][p] - state.StatVar[Outgroup][p]);
  }
}

void ConditionSummary::Merge(const ConditionSummary& other) {
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    Cells[i].M.Merge(other.Cells[i].M);
    Cells[i].Pd.Merge(other.Cells[i].Pd);
    Cells[i].Var.Merge(other.Cells[i].Var);
  }
}

BatchSummary::BatchSummary(const std::vector<Condition>& conditions) {
  Conditions.reserve(conditions.size());
  for (const Condition& c : conditions) Conditions.emplace_back(c.Model.Periods);
}

bool RunUnits(const BatchOptions& options, const BatchLayout& layout, UnitRange range,
              const BatchControl& control, const UnitSink& sink) {
  ChunkCursor cursor(options, layout, range);
  const unsigned threads = UsefulThreads(options, layout, range);
  // Finished chunks wait here until every earlier chunk is merged; a thread may run
  // at most this many chunks ahead of the merge, which keeps memory bounded.
  const std::uint64_t window = 4ULL * threads;

  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t taken = 0;
  std::uint64_t merged = 0;
  bool stopped = false;
  std::vector<std::optional<std::pair<Chunk, ChunkResult>>> pending(window);
  std::optional<ConditionSummary> block;  // the unit under way, its chunks merged in order
  const PerRunSink* perRun =
      control.PerRun != nullptr && control.PerRun->Write ? control.PerRun : nullptr;
  std::exception_ptr failure;  // the first thread's failure (out of memory), raised once all stop
  const auto stopAll = [&] {
    std::lock_guard lock(mutex);
    stopped = true;
    changed.notify_all();
  };

  auto steps = [&] {
    ChunkRunner runner(options);
    for (;;) {
      Chunk chunk;
      std::uint64_t sequence = 0;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopped || cursor.Done() || taken < merged + window; });
        if (stopped || cursor.Done()) return;
        chunk = cursor.Take();
        sequence = taken++;
      }
      ChunkResult result;
      const bool complete =
          runner.RunChunk(chunk.Condition, chunk.First, chunk.Last, perRun, result, control.Stop);
      std::lock_guard lock(mutex);
      if (!complete) {
        stopped = true;
        changed.notify_all();
        return;
      }
      if (control.RunsDone != nullptr) control.RunsDone->fetch_add(chunk.Last - chunk.First);
      pending[sequence % window].emplace(chunk, std::move(result));
      while (!stopped && pending[merged % window]) {
        auto& [done, part] = *pending[merged % window];
        if (block) {
          block->Merge(part.Summary);
        } else {
          block = std::move(part.Summary);
        }
        if (perRun != nullptr && !perRun->Write(part.PerRun)) stopped = true;
        if (done.EndsUnit) {
          sink(done.Unit, std::move(*block));
          block.reset();
        }
        pending[merged % window].reset();
        ++merged;
      }
      changed.notify_all();
    }
  };
  auto work = [&] {
    try {
      steps();
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        if (!failure) failure = std::current_exception();
      }
      stopAll();
    }
  };

  {
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(threads);
      for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error& e) {
      stopAll();
      throw std::system_error(e.code(), "cannot start worker thread " +
                                            std::to_string(helpers.size() + 1) + " of " +
                                            std::to_string(threads));
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
  return !stopped;
}

std::optional<BatchSummary> RunBatch(const BatchOptions& options, BatchControl control) {
  return RunBlockedBatch(options, BatchLayout(options.Runs, options.Conditions.size()), control);
}

}  // namespace tesmara
