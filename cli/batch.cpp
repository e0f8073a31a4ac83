/*
 * Runs a batch of seeded simulations on several threads and folds their results into one summary.
 * Workers take chunk numbers from a shared counter, simulate each chunk into a private summary
 * without holding the lock, then park it in a ring of slots. Whichever worker fills the next slot
 * in line merges it and the finished ones after it, so the merge order is fixed while the running
 * order is not. One mutex guards the counters, the slots, the total and the stop state.
 */
#include "cli/batch.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "model/choice_host.h"
#include "model/random_source.h"
#include "model/run.h"

namespace tesmara::cli {

namespace {

// One thread's runner: a run object reused for every run it performs.
class ChunkRunner {
 public:
  explicit ChunkRunner(const BatchOptions& options)
      : Options(options), Run(Host, Source, NoPause) {}

  // Runs [first, last) for every condition; false when stopped before the end.
  bool RunChunk(std::uint64_t first, std::uint64_t last, BatchSummary& summary,
                const std::atomic<bool>* stop) {
    for (std::uint64_t i = first; i < last; ++i) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
      // The seed depends only on the base and the run index, so it does not matter which thread
      // performs the run.
      Run.UseSeed(BatchRunSeed(Options.Seed, i));
      for (std::size_t c = 0; c < Options.Conditions.size(); ++c) {
        Host.Chosen = Options.Conditions[c];
        Run.RunSimulation();
        summary.AddRun(c, Run.State());
      }
    }
    return true;
  }

 private:
  const BatchOptions& Options;
  // Run is constructed from Host and Source, so both must stay declared before it.
  ChoiceHost Host;  // the window side of a batch run: the choices and nothing else
  MersenneSource Source;
  TRun Run;
};

}  // namespace

std::uint32_t BatchRunSeed(std::uint64_t base, std::uint64_t run) noexcept {
  // Jumps straight to the state after run + 1 steps, so no thread has to walk through earlier
  // seeds; unsigned wraparound is part of the scheme.
  std::uint64_t z = base + (run + 1) * 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

void BatchSummary::AddRun(std::size_t condition, const TRunState& state) {
  for (int p = 1; p <= PeriodsPerRun; ++p) {
    for (int g = 1; g <= GroupCount; ++g) {
      // A cell without data adds nothing, so cells of one condition can end up covering different
      // numbers of runs.
      if (state.NoData[g][p]) continue;
      CellStats& cell = Cell(condition, p, g);
      cell.M.Add(state.StatM[g][p]);
      cell.Pd.Add(state.StatPd[g][p]);
      cell.Var.Add(state.StatVar[g][p]);
    }
  }
}

void BatchSummary::Merge(const BatchSummary& other) {
  // Cells are paired by position, so both summaries must be built for the same number of
  // conditions.
  for (std::size_t i = 0; i < Cells.size(); ++i) {
    Cells[i].M.Merge(other.Cells[i].M);
    Cells[i].Pd.Merge(other.Cells[i].Pd);
    Cells[i].Var.Merge(other.Cells[i].Var);
  }
}

std::optional<BatchSummary> RunBatch(const BatchOptions& options, BatchControl control) {
  const std::size_t conditions = options.Conditions.size();
  // Rounds up: 1000 runs make 2 chunks, runs 0 to 511 and 512 to 999. Zero runs make no chunks,
  // and the total stays empty.
  const std::uint64_t chunks = (options.Runs + BatchChunkRuns - 1) / BatchChunkRuns;
  const auto threads = static_cast<unsigned>(
      std::clamp<std::uint64_t>(options.Threads, 1, std::max<std::uint64_t>(chunks, 1)));
  // Finished chunks wait here until every earlier chunk is merged; a thread may run
  // at most this many chunks ahead of the merge, which keeps memory bounded.
  const std::uint64_t window = 4ULL * threads;

  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t nextChunk = 0;
  std::uint64_t merged = 0;
  bool stopped = false;
  std::vector<std::optional<BatchSummary>> pending(window);
  BatchSummary total(conditions);
  std::exception_ptr failure;  // the first thread's failure (out of memory), raised once all stop
  const auto stopAll = [&] {
    std::lock_guard lock(mutex);
    stopped = true;
    changed.notify_all();
  };

  auto steps = [&] {
    ChunkRunner runner(options);
    for (;;) {
      std::uint64_t chunk = 0;
      {
        std::unique_lock lock(mutex);
        // Besides free room in the window, a stop or the last chunk being taken must also end the
        // wait, or idle workers would never return.
        changed.wait(lock,
                     [&] { return stopped || nextChunk >= chunks || nextChunk < merged + window; });
        if (stopped || nextChunk >= chunks) return;
        chunk = nextChunk++;
      }
      const std::uint64_t first = chunk * BatchChunkRuns;
      const std::uint64_t last = std::min(first + BatchChunkRuns, options.Runs);
      BatchSummary part(conditions);
      const bool complete = runner.RunChunk(first, last, part, control.Stop);
      std::lock_guard lock(mutex);
      if (!complete) {
        stopped = true;
        changed.notify_all();
        return;
      }
      if (control.RunsDone != nullptr) control.RunsDone->fetch_add((last - first) * conditions);
      // Chunks in flight lie in [merged, merged + window), so no two share a slot. With 2 threads
      // the window is 8, and chunk 9 reuses slot 1 only after chunk 1 is merged.
      pending[chunk % window] = std::move(part);
      // If chunk 1 finishes before chunk 0, it stays parked; the worker that delivers chunk 0 then
      // merges both.
      while (merged < chunks && pending[merged % window]) {
        total.Merge(*pending[merged % window]);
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
      // stopAll locks the same non-recursive mutex, so the lock above must be released first.
      stopAll();
    }
  };

  {
    // Leaving this block joins the helpers, also when an exception passes through, so no worker
    // outlives the locals it uses and the results below can be read without the lock.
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
    // The calling thread is a worker too, which is why only threads - 1 helpers are started.
    work();
  }
  // Checked before stopped, because a failure sets both and would otherwise look like a requested
  // stop.
  if (failure) std::rethrow_exception(failure);
  if (stopped) return std::nullopt;
  return total;
}

}  // namespace tesmara::cli
