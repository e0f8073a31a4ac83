#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "experiment/batch_blocks.h"
#include "experiment/shard.h"
#include "experiment/sweep.h"
#include "output/output.h"

namespace tesmara {

// A folder that cannot serve this batch (a damaged part, one of another experiment, a folder
// another experiment is using): bad input, one line naming the file.
class BadCheckpoint : public BadSetting {
 public:
  using BadSetting::BadSetting;
};

// A unit the batch could not keep (disk full, an I/O error): it stops with this reason.
struct CheckpointFailure {
  std::string Message;
};

// Refuses, before any work is done, an output that is the checkpoint folder or lies in it
// (however named: links followed): the folder is the batch's own. `role` names the folder's
// option in the message ("--checkpoint"). One line, or nullopt.
std::optional<std::string> CheckOutsideCheckpoint(const std::filesystem::path& folder,
                                                  const std::string& role,
                                                  const std::vector<NamedFile>& outputs);

// The folder of a resumable batch: every finished unit as a part `merge` reads (unit-N.json,
// shard N of as many as the batch has units) and, when the batch writes per-run rows, the
// unit's rows beside it (unit-N.rows.csv, .gz, -shares), each written whole under its name
// or not at all, the rows before the part. A batch started again with the same folder
// recalls the units it finds instead of running them again.
//
// The folder is checked whole when it is opened, before the first run: every part (its
// checksum, version, arithmetic, experiment, and that it is the unit its name says in this
// batch's layout) and the rows each part vouches for (their length and CRC-32). Only regular
// files are read: a FIFO, a device, a directory or a link out of the folder under a part's
// or rows' name is refused at once. While a batch holds the folder, another experiment's
// batch is refused; the shards of one experiment share it. Files the program left half
// written (a hidden `.tesmara-…`, after a kill) are removed when no other batch holds it.
//
// Any face (the command line, a design, a calibration, Python) uses it the same way: make it
// with the batch's options, and give it to the batch as BatchControl::Kept.
class CheckpointFolder final : public UnitStore {
 public:
  // Makes the folder when missing, locks it and checks everything in it: throws
  // BadCheckpoint naming the folder or the file at fault. `perRun` says which rows the batch
  // writes (none without it); `blockRuns` is the batch's block size.
  CheckpointFolder(std::filesystem::path folder, const BatchOptions& options,
                   const ParameterLists& lists, const PerRunSink* perRun,
                   std::uint64_t blockRuns = DefaultBlockRuns);
  CheckpointFolder(const CheckpointFolder&) = delete;
  CheckpointFolder& operator=(const CheckpointFolder&) = delete;
  ~CheckpointFolder() override;

  // How many of units [range.First, range.Last) it holds.
  std::uint64_t HeldIn(UnitRange range) const;
  const std::filesystem::path& Path() const noexcept { return Folder; }

  bool Holds(std::uint64_t unit) const override;
  // Reads the unit's part and rows again, and refuses them (BadCheckpoint) if they are no
  // longer what was checked when the folder was opened.
  std::optional<ConditionSummary> Recall(std::uint64_t unit, const PerRunSink* perRun) override;
  void KeepRows(std::uint64_t unit, const std::string& bytes) override;
  void Keep(std::uint64_t unit, const ConditionSummary& summary) override;

 private:
  // What was checked of a unit held: its part's CRC-32, and its rows'.
  struct HeldUnit {
    std::uint32_t PartCrc = 0;
    std::optional<KeptRows> Rows;
  };

  std::filesystem::path PartPath(std::uint64_t unit) const;
  std::string RowsName(std::uint64_t unit) const;
  void Lock();
  void RemoveLeftovers() const;
  void CheckEntries();
  // The part of `unit`, read and checked as this batch's; throws BadCheckpoint naming it.
  PartialResult Load(std::uint64_t unit, std::uint32_t* crc) const;
  // The length and CRC-32 of the unit's rows, written to `perRun` as they are read when given
  // (and not Written when that failed).
  struct RowsRead {
    std::uint64_t Bytes = 0;
    std::uint32_t Crc = 0;
    bool Written = true;
  };
  RowsRead ReadRows(std::uint64_t unit, const PerRunSink* perRun) const;

  std::filesystem::path Folder;
  PartialResult Experiment;  // this batch's: version, options, lists, block size
  BatchLayout Layout;
  bool WantsRows = false;
  std::string RowsKind;  // the rows' file name after "unit-N."
  int Directory = -1;    // the folder, open
  int LockFile = -1;     // held for as long as the batch uses the folder
  bool Alone = false;    // no other batch held the folder when it was opened
  std::map<std::uint64_t, HeldUnit> Held;
  GrowingOutputFile UnitRows;  // the rows of the unit under way
  std::optional<std::uint64_t> RowsUnit;
  std::uint64_t RowsBytes = 0;
  std::uint32_t RowsCrc = 0;
};

}  // namespace tesmara
