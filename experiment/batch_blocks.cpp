#include "experiment/batch_blocks.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tesmara {

BatchLayout::BatchLayout(std::uint64_t runs, std::size_t conditions, std::uint64_t blockRuns)
    : RunCount(runs),
      ConditionCount(conditions),
      BlockSize(std::max<std::uint64_t>(blockRuns, 1)),
      Blocks(std::max<std::uint64_t>((runs + BlockSize - 1) / BlockSize, 1)) {}

BatchUnit BatchLayout::Unit(std::uint64_t index) const noexcept {
  return {static_cast<std::size_t>(index / Blocks), index % Blocks};
}

std::uint64_t BatchLayout::LastRun(std::uint64_t block) const noexcept {
  return std::min(RunCount, (block + 1) * BlockSize);
}

std::uint64_t BatchLayout::RunsIn(UnitRange range) const noexcept {
  // Every condition's last block may be short; the others are whole.
  std::uint64_t runs = 0;
  for (std::uint64_t unit = range.First; unit < range.Last;) {
    const BatchUnit at = Unit(unit);
    const std::uint64_t end = std::min(Blocks, at.Block + (range.Last - unit));
    runs += LastRun(end - 1) - FirstRun(at.Block);
    unit += end - at.Block;
  }
  return runs;
}

BlockTree::BlockTree(std::uint64_t blocks) : BlockCount(std::max<std::uint64_t>(blocks, 1)) {
  while ((std::uint64_t{1} << RootLevel) < BlockCount) ++RootLevel;
}

std::pair<std::uint64_t, std::uint64_t> BlockTree::Blocks(TreeNode node) const noexcept {
  return {node.Index << node.Level, std::min((node.Index + 1) << node.Level, BlockCount)};
}

void BlockTree::Add(TreeNode node, ConditionSummary value) {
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

std::optional<BatchSummary> RunBlockedBatch(const BatchOptions& options, const BatchLayout& layout,
                                            const BatchControl& control) {
  BatchSummary total(options);
  std::optional<BlockTree> tree;  // of the condition under way: memory grows with its levels
  const bool complete = RunUnits(options, layout, {0, layout.Units()}, control,
                                 [&](std::uint64_t index, ConditionSummary&& block) {
                                   const BatchUnit unit = layout.Unit(index);
                                   if (unit.Block == 0) tree.emplace(layout.BlocksPerCondition());
                                   tree->Add({0, unit.Block}, std::move(block));
                                   if (tree->Whole()) {
                                     total.Of(unit.Condition) = tree->Pieces().front().second;
                                   }
                                 });
  if (!complete) return std::nullopt;
  return total;
}

}  // namespace tesmara
