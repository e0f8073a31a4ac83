#include "cli/batch_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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

  // Runs [first, last) of one condition; false when stopped before the end.
  bool RunChunk(std::size_t condition, std::uint64_t first, std::uint64_t last,
                BatchSummary& summary, const std::atomic<bool>* stop) {
    Host.Chosen = Options.Conditions[condition];
    for (std::uint64_t i = first; i < last; ++i) {
      if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
      Run.UseSeed(BatchRunSeed(Options.Seed, i));
      Run.RunSimulation();
      summary.AddRun(0, Run.State());
    }
    return true;
  }

 private:
  const BatchOptions& Options;
  ChoiceHost Host;  // the window side of a batch run: the choices and nothing else
  MersenneSource Source;
  TRun Run;
};

// A chunk of one unit: the runs one thread folds in order.
struct Chunk {
  std::uint64_t Unit = 0;
  std::uint64_t First = 0;
  std::uint64_t Last = 0;
  bool EndsUnit = false;
};

// Hands out the chunks of a range of units in order.
class ChunkCursor {
 public:
  ChunkCursor(const BatchLayout& layout, UnitRange range)
      : Layout(layout), Range(range), Unit(range.First) {
    if (Unit < Range.Last) First = Layout.FirstRun(Layout.Unit(Unit).Block);
  }

  bool Done() const noexcept { return Unit >= Range.Last; }

  Chunk Take() {
    const std::uint64_t end = Layout.LastRun(Layout.Unit(Unit).Block);
    Chunk chunk{Unit, First, std::min(First + BatchChunkRuns, end), false};
    First = chunk.Last;
    if (First == end) {
      chunk.EndsUnit = true;
      if (++Unit < Range.Last) First = Layout.FirstRun(Layout.Unit(Unit).Block);
    }
    return chunk;
  }

 private:
  const BatchLayout& Layout;
  UnitRange Range;
  std::uint64_t Unit;
  std::uint64_t First = 0;
};

void MergeCell(CellStats& into, const CellStats& from) {
  into.M.Merge(from.M);
  into.Pd.Merge(from.Pd);
  into.Var.Merge(from.Var);
}

}  // namespace

BatchLayout::BatchLayout(std::uint64_t runs, std::size_t conditions, std::uint64_t blockRuns)
    : RunCount(runs),
      ConditionCount(conditions),
      BlockSize(std::max<std::uint64_t>(blockRuns / BatchChunkRuns, 1) * BatchChunkRuns),
      Blocks(std::max<std::uint64_t>((runs + BlockSize - 1) / BlockSize, 1)) {}

BatchUnit BatchLayout::Unit(std::uint64_t index) const noexcept {
  return {static_cast<std::size_t>(index / Blocks), index % Blocks};
}

std::uint64_t BatchLayout::LastRun(std::uint64_t block) const noexcept {
  return std::min(RunCount, (block + 1) * BlockSize);
}

bool RunUnits(const BatchOptions& options, const BatchLayout& layout, UnitRange range,
              const BatchControl& control, const UnitSink& sink) {
  ChunkCursor cursor(layout, range);
  const std::uint64_t chunks = range.Size() * (layout.BlockRuns() / BatchChunkRuns);
  const auto threads = static_cast<unsigned>(
      std::clamp<std::uint64_t>(options.Threads, 1, std::max<std::uint64_t>(chunks, 1)));
  // Finished chunks wait here until every earlier chunk is merged; a thread may run
  // at most this many chunks ahead of the merge, which keeps memory bounded.
  const std::uint64_t window = 4ULL * threads;

  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t taken = 0;
  std::uint64_t merged = 0;
  bool stopped = false;
  std::vector<std::optional<std::pair<Chunk, BatchSummary>>> pending(window);
  BatchSummary block(1);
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
      BatchSummary part(1);
      const bool complete = runner.RunChunk(layout.Unit(chunk.Unit).Condition, chunk.First,
                                            chunk.Last, part, control.Stop);
      std::lock_guard lock(mutex);
      if (!complete) {
        stopped = true;
        changed.notify_all();
        return;
      }
      if (control.RunsDone != nullptr) control.RunsDone->fetch_add(chunk.Last - chunk.First);
      pending[sequence % window].emplace(chunk, std::move(part));
      while (pending[merged % window]) {
        auto& [done, summary] = *pending[merged % window];
        block.Merge(summary);
        if (done.EndsUnit) {
          sink(done.Unit, block);
          block = BatchSummary(1);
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

BlockTree::BlockTree(std::uint64_t blocks) : BlockCount(std::max<std::uint64_t>(blocks, 1)) {
  while ((std::uint64_t{1} << RootLevel) < BlockCount) ++RootLevel;
}

std::pair<std::uint64_t, std::uint64_t> BlockTree::Blocks(TreeNode node) const noexcept {
  return {node.Index << node.Level, std::min((node.Index + 1) << node.Level, BlockCount)};
}

void BlockTree::Add(TreeNode node, BatchSummary value) {
  Stack.emplace_back(node, std::move(value));
  for (;;) {
    TreeNode& top = Stack.back().first;
    // A left child whose right sibling lies wholly past the last block: merging with
    // nothing changes nothing, so the node is its parent as it stands.
    if (top.Level < RootLevel && top.Index % 2 == 0 &&
        ((top.Index + 1) << top.Level) >= BlockCount) {
      top = {top.Level + 1, top.Index / 2};
      continue;
    }
    // A right child beside its left sibling: the two make their parent.
    if (top.Index % 2 == 1 && Stack.size() >= 2) {
      auto& [left, sum] = Stack[Stack.size() - 2];
      if (left.Level == top.Level && left.Index + 1 == top.Index) {
        sum.Merge(Stack.back().second);
        left = {left.Level + 1, left.Index / 2};
        Stack.pop_back();
        continue;
      }
    }
    return;
  }
}

std::vector<ShardPiece> ShardPieces(const BatchLayout& layout, UnitRange range) {
  // What BlockTree::Add leaves of a run of blocks, worked out directly from the shape, so
  // that checking a part read back costs its pieces, not its runs.
  std::vector<ShardPiece> pieces;
  const BlockTree tree(layout.BlocksPerCondition());
  for (std::uint64_t unit = range.First; unit < range.Last;) {
    const BatchUnit at = layout.Unit(unit);
    const std::uint64_t end = std::min(layout.BlocksPerCondition(), at.Block + (range.Last - unit));
    for (std::uint64_t block = at.Block; block < end;) {
      // The largest node that starts here and ends within the run.
      TreeNode node{0, block};
      while (node.Level < tree.Root().Level && node.Index % 2 == 0 &&
             tree.Blocks({node.Level + 1, node.Index / 2}).second <= end) {
        node = {node.Level + 1, node.Index / 2};
      }
      pieces.push_back({at.Condition, node});
      block = tree.Blocks(node).second;
    }
    unit += end - at.Block;
  }
  return pieces;
}

void FoldCondition(BatchSummary& total, std::size_t condition, const BatchSummary& root) {
  for (int p = 1; p <= PeriodsPerRun; ++p) {
    for (int g = 1; g <= GroupCount; ++g) {
      MergeCell(total.Cell(condition, p, g), root.Cell(0, p, g));
    }
  }
}

std::optional<BatchSummary> RunBlockedBatch(const BatchOptions& options, const BatchLayout& layout,
                                            BatchControl control) {
  BatchSummary total(layout.Conditions());
  std::optional<BlockTree> tree;  // of the condition under way: memory grows with its levels
  const bool complete =
      RunUnits(options, layout, {0, layout.Units()}, control,
               [&](std::uint64_t index, const BatchSummary& block) {
                 const BatchUnit unit = layout.Unit(index);
                 if (unit.Block == 0) tree.emplace(layout.BlocksPerCondition());
                 tree->Add({0, unit.Block}, block);
                 if (tree->Whole())
                   FoldCondition(total, unit.Condition, tree->Pieces().front().second);
               });
  if (!complete) return std::nullopt;
  return total;
}

}  // namespace tesmara::cli
