#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "cli/batch.h"

namespace tesmara::cli {

// The fixed shape in which a batch's runs are summarised, so that the result depends
// neither on the threads nor on how the batch is split over machines:
//   runs -> chunks of BatchChunkRuns, each folded run by run in order;
//   chunks -> blocks of BlockRuns, each merged chunk by chunk in order;
//   blocks -> the condition's summary, merged block by block in order.
// A (condition, block) pair is a unit: the smallest piece of work a shard takes.
inline constexpr std::uint64_t DefaultBlockRuns = std::uint64_t{1} << 16;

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
  // blockRuns is a whole number of chunks; tests pick small blocks to see many of them.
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

 private:
  std::uint64_t RunCount;
  std::size_t ConditionCount;
  std::uint64_t BlockSize;
  std::uint64_t Blocks;
};

// Receives each unit's summary (a one-condition BatchSummary), strictly in unit order.
using UnitSink = std::function<void(std::uint64_t unit, const BatchSummary& block)>;

// Runs the units of `range` on options.Threads threads; false when stopped early.
// Memory stays bounded whatever the number of runs.
bool RunUnits(const BatchOptions& options, const BatchLayout& layout, UnitRange range,
              const BatchControl& control, const UnitSink& sink);

// Folds a unit's summary into `condition` of `total`; blocks must come in block order.
void FoldBlock(BatchSummary& total, std::size_t condition, const BatchSummary& block);

// The whole batch in this shape; nullopt when stopped.
std::optional<BatchSummary> RunBlockedBatch(const BatchOptions& options, const BatchLayout& layout,
                                            BatchControl control = {});

}  // namespace tesmara::cli
