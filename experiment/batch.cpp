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
#include "experiment/run_statistics.h"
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
  ChunkRunner(const BatchOptions& options, const PerRunSink* perRun)
      : Options(options),
        Shares(perRun != nullptr && perRun->Shares),
        Watcher(options.Statistics, Shares),
        Run(Shares || WorkedOutDuringRun(options.Statistics) ? static_cast<RunHost&>(Watcher)
                                                             : Plain,
            Source, NoPause) {}

  // Runs [first, last) of one condition; false when stopped before the end.
  bool RunChunk(std::size_t condition, std::uint64_t first, std::uint64_t last,
                const PerRunSink* perRun, ChunkResult& result, const BatchControl& control) {
    const Condition& c = Options.Conditions[condition];
    if (Current != condition) {
      Run.UseParameters(c.Model);
      Current = condition;
    }
    result.Summary = ConditionSummary(c.Model.Periods, Options.Statistics.size());
    constexpr std::uint64_t Group = MersenneSource::GroupSize;
    std::array<std::uint32_t, Group> seeds{};
    for (std::uint64_t i = first; i < last; ++i) {
      if (control.Stop != nullptr && control.Stop->load(std::memory_order_relaxed)) return false;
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
      const RunStatistics statistics = Watcher.Statistics(Run.State());
      result.Summary.AddRun(statistics);
      if (perRun != nullptr && perRun->Encode) {
        perRun->Encode(condition, i, seed, statistics, result.PerRun);
      } else if (perRun != nullptr) {
        const std::optional<std::uint64_t> point =
            Options.Points.empty() ? std::nullopt : std::optional(Options.Points[condition]);
        AppendPerRunRows(c, point, i, seed, statistics, Shares, result.PerRun, perRun->Periods);
      }
      if (control.RunFinished) control.RunFinished();
    }
    if (perRun != nullptr && perRun->Gzip) result.PerRun = GzipMember(result.PerRun);
    return true;
  }

 private:
  const BatchOptions& Options;
  bool Shares;
  // The window side of a batch run shows nothing. One that watches the steps slows every
  // run, so the watcher watches only when it has a statistic to work out or shares to keep.
  RunHost Plain;
  StatisticsHost Watcher;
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

// Runs the chunks of a range of units on several threads. Every thread takes the next
// chunk, runs it, and then folds whatever finished chunks come next in order, so that
// the summaries and the per-run rows never depend on which thread ran what.
class UnitRunner {
 public:
  UnitRunner(const BatchOptions& options, const BatchLayout& layout, UnitRange range,
             const BatchControl& control, const UnitSink& sink)
      : Options(options),
        Control(control),
        Sink(sink),
        PerRun(control.PerRun != nullptr && control.PerRun->Write ? control.PerRun : nullptr),
        Cursor(options, layout, range),
        Threads(UsefulThreads(options, layout, range)),
        Window(4ULL * Threads),
        Pending(Window) {}

  // False when stopped early or a per-run write failed; a thread's failure is raised
  // once every thread has stopped.
  bool Run() {
    RunOnEveryThread();
    if (Failure) std::rethrow_exception(Failure);
    return !Stopped;
  }

 private:
  struct NumberedChunk {
    Chunk Runs;
    std::uint64_t Sequence = 0;  // its place in the fold
  };

  // Joined when they go, also when starting another one failed: what std::jthread does,
  // which not every standard library has yet (WebAssembly's has not).
  struct HelperThreads {
    HelperThreads() = default;
    HelperThreads(const HelperThreads&) = delete;
    HelperThreads& operator=(const HelperThreads&) = delete;
    ~HelperThreads() {
      for (std::thread& thread : Started) thread.join();
    }
    std::size_t size() const noexcept { return Started.size(); }
    std::vector<std::thread> Started;
  };

  void RunOnEveryThread() {
    HelperThreads helpers;
    try {
      helpers.Started.reserve(Threads);
      for (unsigned t = 1; t < Threads; ++t) helpers.Started.emplace_back([this] { Work(); });
    } catch (const std::system_error& e) {
      StopAll();
      throw std::system_error(e.code(), "cannot start worker thread " +
                                            std::to_string(helpers.size() + 1) + " of " +
                                            std::to_string(Threads));
    }
    Work();
  }

  // One thread's share. A failure (out of memory) stops every thread.
  void Work() {
    try {
      RunChunks();
    } catch (...) {
      {
        std::lock_guard lock(Mutex);
        if (!Failure) Failure = std::current_exception();
      }
      StopAll();
    }
  }

  void RunChunks() {
    ChunkRunner runner(Options, PerRun);
    while (const std::optional<NumberedChunk> next = TakeChunk()) {
      ChunkResult result;
      const Chunk& runs = next->Runs;
      const bool complete =
          runner.RunChunk(runs.Condition, runs.First, runs.Last, PerRun, result, Control);
      if (!HandIn(*next, std::move(result), complete)) return;
    }
  }

  // The next chunk once the fold is near enough; none when all are taken or the batch stopped.
  std::optional<NumberedChunk> TakeChunk() {
    std::unique_lock lock(Mutex);
    Changed.wait(lock, [&] { return Stopped || Cursor.Done() || Taken < Merged + Window; });
    if (Stopped || Cursor.Done()) return std::nullopt;
    return NumberedChunk{Cursor.Take(), Taken++};
  }

  // Leaves a chunk's result to the fold; false when the chunk was stopped before its end.
  bool HandIn(const NumberedChunk& chunk, ChunkResult result, bool complete) {
    std::lock_guard lock(Mutex);
    if (!complete) {
      Stopped = true;
      Changed.notify_all();
      return false;
    }
    if (Control.RunsDone != nullptr)
      Control.RunsDone->fetch_add(chunk.Runs.Last - chunk.Runs.First);
    Pending[chunk.Sequence % Window].emplace(chunk.Runs, std::move(result));
    FoldReadyChunks();
    Changed.notify_all();
    return true;
  }

  // Merges the finished chunks that are next in order into the unit under way and hands
  // on each unit as it ends. Called with the lock held.
  void FoldReadyChunks() {
    while (!Stopped && Pending[Merged % Window]) {
      auto& [done, part] = *Pending[Merged % Window];
      if (Block) {
        Block->Merge(part.Summary);
      } else {
        Block = std::move(part.Summary);
      }
      if (PerRun != nullptr && !PerRun->Write(part.PerRun)) Stopped = true;
      if (done.EndsUnit) {
        Sink(done.Unit, std::move(*Block));
        Block.reset();
      }
      Pending[Merged % Window].reset();
      ++Merged;
    }
  }

  void StopAll() {
    std::lock_guard lock(Mutex);
    Stopped = true;
    Changed.notify_all();
  }

  const BatchOptions& Options;
  const BatchControl& Control;
  const UnitSink& Sink;
  const PerRunSink* PerRun;
  ChunkCursor Cursor;
  unsigned Threads;
  // Finished chunks wait in Pending until every earlier chunk is folded; a thread may
  // run at most this many chunks ahead of the fold, which keeps memory bounded.
  std::uint64_t Window;
  std::vector<std::optional<std::pair<Chunk, ChunkResult>>> Pending;

  std::mutex Mutex;
  std::condition_variable Changed;
  std::uint64_t Taken = 0;   // chunks handed out
  std::uint64_t Merged = 0;  // chunks folded
  bool Stopped = false;
  std::optional<ConditionSummary> Block;  // the unit under way, its chunks folded in order
  std::exception_ptr Failure;             // the first thread's failure
};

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

void ConditionSummary::AddRun(const RunStatistics& run) {
  // Statistic by statistic, each series looked up once: every cell still takes the runs
  // in their order. Period p of a run's series is element p - 1.
  const bool* const ingroupMissing = run.NoData()[Ingroup].begin();
  const bool* const outgroupMissing = run.NoData()[Outgroup].begin();
  const std::size_t perCell = PerCell;
  const std::size_t perPeriod = SummaryGroups * perCell;
  for (std::size_t s = 0; s < perCell; ++s) {
    const double* const ingroup = run.Series(s)[Ingroup].begin();
    const double* const outgroup = run.Series(s)[Outgroup].begin();
    RunningStats* cell = Stats.data() + s;  // of the period's ingroup
    GapSigns* signs = Signs.data() + s;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Periods);
         ++i, cell += perPeriod, signs += perCell) {
      if (!ingroupMissing[i]) cell[(Ingroup - 1) * perCell].Add(ingroup[i]);
      if (!outgroupMissing[i]) cell[(Outgroup - 1) * perCell].Add(outgroup[i]);
      if (!ingroupMissing[i] && !outgroupMissing[i]) {
        cell[(Difference - 1) * perCell].Add(ingroup[i] - outgroup[i]);
        // Compared as the values are, not through their difference: equal means equal.
        signs->Above += ingroup[i] > outgroup[i] ? 1 : 0;
        signs->Ties += ingroup[i] == outgroup[i] ? 1 : 0;
      }
    }
  }
}

void ConditionSummary::Merge(const ConditionSummary& other) {
  for (std::size_t i = 0; i < Stats.size(); ++i) Stats[i].Merge(other.Stats[i]);
  for (std::size_t i = 0; i < Signs.size(); ++i) {
    Signs[i].Above += other.Signs[i].Above;
    Signs[i].Ties += other.Signs[i].Ties;
  }
}

ConditionSummary ConditionSummary::Selected(std::span<const std::size_t> statistics) const {
  ConditionSummary out(Periods, statistics.size());
  for (int p = 1; p <= Periods; ++p) {
    for (int g = 1; g <= SummaryGroups; ++g) {
      const std::span<const RunningStats> from = Cell(p, g);
      const std::span<RunningStats> to = out.Cell(p, g);
      for (std::size_t s = 0; s < statistics.size(); ++s) to[s] = from[statistics[s]];
    }
    const std::span<const GapSigns> from = GapSignsOf(p);
    const std::span<GapSigns> to = out.GapSignsOf(p);
    for (std::size_t s = 0; s < statistics.size(); ++s) to[s] = from[statistics[s]];
  }
  return out;
}

BatchSummary::BatchSummary(const BatchOptions& options) {
  Conditions.reserve(options.Conditions.size());
  for (const Condition& c : options.Conditions) {
    Conditions.emplace_back(c.Model.Periods, options.Statistics.size());
  }
}

bool RunUnits(const BatchOptions& options, const BatchLayout& layout, UnitRange range,
              const BatchControl& control, const UnitSink& sink) {
  if (control.Kept == nullptr) return UnitRunner(options, layout, range, control, sink).Run();
  UnitStore& store = *control.Kept;
  const PerRunSink* const perRun =
      control.PerRun != nullptr && control.PerRun->Write ? control.PerRun : nullptr;
  // The units not held run as a plain batch would, each kept as it ends: its rows as they
  // come (they come before the unit's summary), then the summary.
  std::uint64_t rowsOf = range.First;
  PerRunSink keptRows;
  BatchControl fresh = control;
  fresh.Kept = nullptr;
  if (perRun != nullptr) {
    keptRows = *perRun;
    keptRows.Write = [&](const std::string& bytes) {
      store.KeepRows(rowsOf, bytes);
      return perRun->Write(bytes);
    };
    fresh.PerRun = &keptRows;
  }
  const UnitSink keep = [&](std::uint64_t unit, ConditionSummary&& summary) {
    store.Keep(unit, summary);
    rowsOf = unit + 1;
    sink(unit, std::move(summary));
  };
  for (std::uint64_t unit = range.First; unit < range.Last;) {
    if (control.Stop != nullptr && control.Stop->load()) return false;
    if (store.Holds(unit)) {
      std::optional<ConditionSummary> summary = store.Recall(unit, perRun);
      if (!summary) return false;
      if (control.RunsDone != nullptr) control.RunsDone->fetch_add(layout.RunsIn({unit, unit + 1}));
      sink(unit, std::move(*summary));
      ++unit;
      continue;
    }
    std::uint64_t end = unit + 1;
    while (end < range.Last && !store.Holds(end)) ++end;
    rowsOf = unit;
    if (!UnitRunner(options, layout, {unit, end}, fresh, keep).Run()) return false;
    unit = end;
  }
  return true;
}

std::optional<BatchSummary> RunBatch(const BatchOptions& options, const BatchControl& control) {
  return RunBlockedBatch(options, BatchLayout(options.Runs, options.Conditions.size()), control);
}

}  // namespace tesmara
