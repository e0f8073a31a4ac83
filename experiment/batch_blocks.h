#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "experiment/batch.h"

namespace tesmara {

// The fixed shape in which a batch's runs are summarised, so that the result depends
// neither on the threads nor on how the batch is split over machines:
//   runs -> chunks of ChunkRuns(periods), each folded run by run in order;
//   chunks -> blocks of BlockRuns, each merged chunk by chunk in order;
//   blocks -> the condition's summary, merged pairwise in a fixed binary tree (BlockTree).
// A (condition, block) pair is a unit: the smallest piece of work a shard takes. A
// condition of at most one block is summarised exactly as chunk after chunk in order.
inline constexpr std::uint64_t DefaultBlockRuns = std::uint64_t{1} << 16;
// The most runs per condition a batch takes.
inline constexpr std::uint64_t MaxBatchRuns = std::uint64_t{1} << 48;

struct BatchUnit {
  std::size_t Condition = 0;
  std::uint64_t Block = 0;
};

// Units [First, Last) in unit order: condition by condition, block by block.
struct UnitRange {
  std::uint64_t First = 0;
  std::uint64_t Last = 0;

  std::uint64_t Size() const noexcept { return Last - First; }
  friend bool operator==(const UnitRange&, const UnitRange&) = default;
};

class BatchLayout {
 public:
  // Tests pick small blocks to see many of them.
  BatchLayout(std::uint64_t runs, std::size_t conditions,
              std::uint64_t blockRuns = DefaultBlockRuns);

  std::uint64_t Runs() const noexcept { return RunCount; }
  std::size_t Conditions() const noexcept { return ConditionCount; }
  std::uint64_t BlockRuns() const noexcept { return BlockSize; }
  std::uint64_t BlocksPerCondition() const noexcept { return Blocks; }
  std::uint64_t Units() const noexcept { return Blocks * ConditionCount; }

  BatchUnit Unit(std::uint64_t index) const noexcept;
  // Runs [first, last) of a block.
  std::uint64_t FirstRun(std::uint64_t block) const noexcept { return block * BlockSize; }
  std::uint64_t LastRun(std::uint64_t block) const noexcept;
  // The runs of units [range.First, range.Last), over all their conditions.
  std::uint64_t RunsIn(UnitRange range) const noexcept;

 private:
  std::uint64_t RunCount;
  std::size_t ConditionCount;
  std::uint64_t BlockSize;
  std::uint64_t Blocks;
};

// A node of a condition's tree of blocks: level 0 holds block Index; level j + 1 node k
// merges level j nodes 2k and 2k + 1. Blocks past the condition's last are empty.
struct TreeNode {
  std::uint64_t Level = 0;
  std::uint64_t Index = 0;

  friend bool operator==(const TreeNode&, const TreeNode&) = default;
};

// Folds one condition's tree from pieces (blocks, or nodes a shard folded already) given
// in block order. Every node's value is the same whichever pieces it was built from, so a
// shard hands on only the few nodes it could fold (at most about two per tree level), and
// the merge finishes the tree exactly as the unsharded batch does.
class BlockTree {
 public:
  explicit BlockTree(std::uint64_t blocks);

  // The next piece, right after the ones added so far.
  void Add(TreeNode node, ConditionSummary value);
  // The nodes folded so far, in block order; a single one once the tree is whole.
  const std::vector<std::pair<TreeNode, ConditionSummary>>& Pieces() const noexcept {
    return Stack;
  }
  bool Whole() const noexcept { return Stack.size() == 1 && Stack.front().first == Root(); }
  TreeNode Root() const noexcept { return {RootLevel, 0}; }
  // The blocks [first, last) under a node.
  std::pair<std::uint64_t, std::uint64_t> Blocks(TreeNode node) const noexcept;

 private:
  std::uint64_t BlockCount;
  std::uint64_t RootLevel = 0;
  std::vector<std::pair<TreeNode, ConditionSummary>> Stack;
};

// The tree nodes a shard of `range` hands on, condition by condition.
struct ShardPiece {
  std::size_t Condition = 0;
  TreeNode Node;

  friend bool operator==(const ShardPiece&, const ShardPiece&) = default;
};
std::vector<ShardPiece> ShardPieces(const BatchLayout& layout, UnitRange range);

// Receives each unit's summary, strictly in unit order.
using UnitSink = std::function<void(std::uint64_t unit, ConditionSummary&& block)>;

// Where a batch keeps each unit as soon as it is finished, so that a batch stopped part way
// (killed, a time limit, a reboot) goes on from the units it kept instead of from zero. A
// failure to keep or recall a unit is thrown, and stops the batch as a failed thread does.
class UnitStore {
 public:
  virtual ~UnitStore() = default;

  // Whether the unit was finished before, with its per-run rows when they are wanted.
  virtual bool Holds(std::uint64_t unit) const = 0;
  // A unit held: its summary, its per-run rows (if wanted) written to `perRun` first;
  // nullopt when writing them failed.
  virtual std::optional<ConditionSummary> Recall(std::uint64_t unit, const PerRunSink* perRun) = 0;
  // The per-run rows of a unit under way, piece by piece in their order.
  virtual void KeepRows(std::uint64_t unit, const std::string& bytes) = 0;
  // A unit just finished, kept (after its rows) before the batch goes on.
  virtual void Keep(std::uint64_t unit, const ConditionSummary& summary) = 0;
};

// Runs the units of `range` on options.Threads threads, their per-run rows (when asked
// for) written chunk by chunk in run order; false when stopped early or a per-run write
// failed. Memory stays bounded whatever the number of runs. Throws as RunBatch does.
// With control.Kept, the units it holds are recalled in their place instead of run, and
// every unit run is kept: the summaries and rows are those of a batch run whole.
bool RunUnits(const BatchOptions& options, const BatchLayout& layout, UnitRange range,
              const BatchControl& control, const UnitSink& sink);

// The whole batch in this shape; nullopt when stopped.
std::optional<BatchSummary> RunBlockedBatch(const BatchOptions& options, const BatchLayout& layout,
                                            const BatchControl& control = {});

}  // namespace tesmara
