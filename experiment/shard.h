#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "experiment/batch.h"
#include "experiment/batch_blocks.h"

namespace tesmara {

// Shard K of N (1-based), as `--shard K/N` names it.
struct ShardSpec {
  std::uint64_t Index = 1;
  std::uint64_t Count = 1;

  friend bool operator==(const ShardSpec&, const ShardSpec&) = default;
};

inline constexpr std::uint64_t MaxShards = 1'000'000;

// "K/N" with 1 <= K <= N <= MaxShards.
std::optional<ShardSpec> ParseShard(std::string_view text);

// The units of shard K of N: contiguous, whole units, sizes differing by at most one, so
// that a batch of many conditions splits by condition and one of many runs by block.
UnitRange ShardUnits(const BatchLayout& layout, ShardSpec shard);

// A node of a condition's tree of blocks with its summary.
struct PartPiece {
  ShardPiece Where;
  ConditionSummary Summary;
};

// The per-run rows a checkpoint keeps beside the part of one unit: the file (in the part's
// folder) and what makes a damaged or foreign copy of it show.
struct KeptRows {
  std::string File;
  std::uint64_t Bytes = 0;
  std::uint32_t Crc32 = 0;

  friend bool operator==(const KeptRows&, const KeptRows&) = default;
};

// The arithmetic a part was computed with: the model's extended reals (the x87's own, or
// the software type that matches them) and how the compiler evaluates doubles
// (FLT_EVAL_METHOD). Runs agree bit for bit only where both agree, so the merge mixes no
// parts of two arithmetics.
struct PartArithmetic {
  std::string Extended;  // "x87" or "software"
  int EvalMethod = 0;

  friend bool operator==(const PartArithmetic&, const PartArithmetic&) = default;
};

// This build's.
PartArithmetic ThisArithmetic();
// "x87 extended reals, FLT_EVAL_METHOD 0"
std::string ArithmeticWords(const PartArithmetic& arithmetic);

// What one shard of a batch hands to the merge: the experiment, which units it covers,
// and the tree nodes it folded them into, each summary exactly as kept.
struct PartialResult {
  std::string Version;  // of the program that ran the shard
  PartArithmetic Arithmetic = ThisArithmetic();
  BatchOptions Options;  // the experiment (its Threads play no part)
  ParameterLists Lists;  // the experiment's values, whose product is Options.Conditions
  std::uint64_t BlockRuns = DefaultBlockRuns;
  ShardSpec Shard;
  UnitRange Units;
  std::vector<PartPiece> Pieces;  // as ShardPieces lists them
  std::optional<KeptRows> Rows;   // a checkpoint's unit only; the merge passes it by
  // What made the part, as a batch's JSON summary records it: its command line as a shell
  // takes it back, and its threads; empty (0) where no command made it. Neither is part of
  // the experiment: parts made with other threads, or options typed otherwise, merge alike.
  std::string CommandLine;
  unsigned Threads = 0;
};

// Unit `unit` of the batch alone, as shard unit + 1 of as many shards as units: a part
// the merge takes like any other. Units beyond MaxShards make no part.
PartialResult UnitPart(const BatchOptions& options, const ParameterLists& lists,
                       const BatchLayout& layout, std::uint64_t unit, ConditionSummary summary);

// Whether two parts come from one experiment: the same seed, runs, block size, parameters
// and statistics. (Their versions and arithmetic are for the caller to compare.)
bool SameExperiment(const PartialResult& a, const PartialResult& b);
// The first of those in which part `a` differs from part `b`, in words ("its seed is 6, not
// 5"), or nothing when they are of one experiment.
std::string ExperimentDifference(const PartialResult& a, const PartialResult& b);

// Runs one shard of the batch; nullopt when stopped.
std::optional<PartialResult> RunShard(const BatchOptions& options, const ParameterLists& lists,
                                      ShardSpec shard, const BatchControl& control = {},
                                      std::uint64_t blockRuns = DefaultBlockRuns);

// A short text that two parts share exactly when they are of one experiment, version and
// arithmetic: what a folder of parts is locked for.
std::string ExperimentKey(const PartialResult& part);

// JSON whose reals read back as exactly the same doubles. It names what made it (command
// line and threads, where known) and its statistics, the arithmetic and the layout
// (conditions, blocks, units) it belongs to, and ends with the CRC-32 of every byte before
// it, so that a part damaged anywhere, or cut short, is refused instead of read.
void WritePartial(const PartialResult& part, std::ostream& out);
// The part in `text`, with a mean and spread of each statistic it names (each looked up
// in `known`) in every cell, or a one-line reason why it is not a whole partial result.
// Its checksum comes first; then every field, and every index checked against the layout
// it names. A field this version does not write is refused by name. It holds no more than
// about twice the text in memory besides the text.
std::variant<PartialResult, std::string> ReadPartial(std::string_view text,
                                                     StatisticList known = StatisticTable);
// The text of a part with the checksum at its end made to match the rest (added when it has
// none): what a test or a fuzzer uses to craft a part that gets past the checksum. The
// checksum guards against damage, not against someone who means to forge a part.
std::string ResealPart(std::string_view text);

struct NamedPart {
  std::string Name;  // the file it came from, for messages
  PartialResult Part;
};

struct MergedBatch {
  BatchOptions Options;
  ParameterLists Lists;
  BatchSummary Summary;
};

// The summary of the whole batch, exactly as the unsharded batch computes it, or a
// one-line reason naming the part at fault: one written by another version of this
// program, one of another experiment, a shard given twice, a shard missing.
std::variant<MergedBatch, std::string> MergePartials(const std::vector<NamedPart>& parts);
// The same from files; an unreadable or corrupt file is named too.
std::variant<MergedBatch, std::string> MergePartFiles(const std::vector<std::string>& files,
                                                      StatisticList known = StatisticTable);
// The merged batch with only these of the statistics its parts hold, in this order, or a
// one-line reason naming one they do not hold.
std::variant<MergedBatch, std::string> ChooseStatistics(const MergedBatch& merged,
                                                        StatisticList chosen);

}  // namespace tesmara
