#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "experiment/batch_blocks.h"
#include "experiment/shard.h"
#include "experiment/sweep.h"
#include "output/output.h"

namespace tesmara {

// A folder that cannot serve this batch (a damaged part, one of another experiment): bad
// input, one line naming the file.
class BadCheckpoint : public BadSetting {
 public:
  using BadSetting::BadSetting;
};

// A unit the batch could not keep (disk full, an I/O error): it stops with this reason.
struct CheckpointFailure {
  std::string Message;
};

// The folder of `batch --checkpoint`: every finished unit as a part `merge` reads
// (unit-N.json, shard N of as many as the batch has units) and, when the batch writes
// per-run rows, the unit's rows beside it (unit-N.rows.csv, .gz, -shares), each written
// whole under its name or not at all, the rows before the part. A batch started again with
// the same folder recalls the units it finds instead of running them again.
class CheckpointFolder final : public UnitStore {
 public:
  // Makes the folder when missing and checks every part in it, whichever units it holds:
  // throws BadCheckpoint naming a file that is not a whole part, is of another version or
  // experiment, or whose rows are missing or of another length. `perRun` says which rows
  // the batch writes (none without it).
  CheckpointFolder(std::filesystem::path folder, const BatchOptions& options,
                   const ParameterLists& lists, const PerRunSink* perRun);

  // How many of units [range.First, range.Last) it holds.
  std::uint64_t HeldIn(UnitRange range) const;
  const std::filesystem::path& Path() const noexcept { return Folder; }

  bool Holds(std::uint64_t unit) const override;
  std::optional<ConditionSummary> Recall(std::uint64_t unit, const PerRunSink* perRun) override;
  void KeepRows(std::uint64_t unit, const std::string& bytes) override;
  void Keep(std::uint64_t unit, const ConditionSummary& summary) override;

 private:
  std::filesystem::path PartPath(std::uint64_t unit) const;
  std::string RowsName(std::uint64_t unit) const;
  // The part at `path`, read back and checked as the part of `unit`; throws BadCheckpoint
  // naming the file.
  PartialResult Load(const std::filesystem::path& path, std::uint64_t unit) const;
  void CheckRows(const std::filesystem::path& part, const KeptRows& rows) const;

  std::filesystem::path Folder;
  PartialResult Experiment;  // this batch's: version, options, lists, block size
  BatchLayout Layout;
  bool WantsRows = false;
  std::string RowsKind;    // the rows' file name after "unit-N."
  std::vector<bool> Held;  // by unit
  GrowingOutputFile Rows;  // the rows of the unit under way
  std::optional<std::uint64_t> RowsUnit;
  std::uint64_t RowsBytes = 0;
  std::uint32_t RowsCrc = 0;
};

}  // namespace tesmara
