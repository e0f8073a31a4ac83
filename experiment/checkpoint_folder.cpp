#include "experiment/checkpoint_folder.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <system_error>
#include <utility>
#include <variant>

#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "experiment/version.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PartPrefix = "unit-";
constexpr std::string_view PartSuffix = ".json";

// The unit a part's file name gives (unit-N.json names unit N - 1, as the part names shard
// N), or none for any other name: the folder may hold the user's own files.
std::optional<std::uint64_t> UnitOfName(std::string_view name) {
  if (!name.starts_with(PartPrefix) || !name.ends_with(PartSuffix)) return std::nullopt;
  const std::string_view digits =
      name.substr(PartPrefix.size(), name.size() - PartPrefix.size() - PartSuffix.size());
  const auto number = NumberFromText<std::uint64_t>(digits);
  if (!number || *number == 0 || std::to_string(*number) != digits) return std::nullopt;
  return *number - 1;
}

std::string PartName(std::uint64_t unit) {
  std::string name(PartPrefix);
  name += std::to_string(unit + 1);
  name += PartSuffix;
  return name;
}

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  // zlib takes at most a uInt at a time.
  while (!bytes.empty()) {
    const std::size_t size = std::min<std::size_t>(bytes.size(), 1U << 30U);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(size)));
    bytes.remove_prefix(size);
  }
  return crc;
}

// Closes a file read with stdio on every way out.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

CheckpointFolder::CheckpointFolder(fs::path folder, const BatchOptions& options,
                                   const ParameterLists& lists, const PerRunSink* perRun)
    : Folder(std::move(folder)),
      Layout(options.Runs, options.Conditions.size()),
      WantsRows(perRun != nullptr),
      Held(Layout.Units(), false) {
  Experiment.Version = TESMARA_VERSION;
  Experiment.Options = options;
  Experiment.Lists = lists;
  Experiment.BlockRuns = Layout.BlockRuns();
  if (perRun != nullptr) {
    RowsKind = perRun->Shares ? "rows-shares.csv" : "rows.csv";
    if (perRun->Gzip) RowsKind += ".gz";
  }
  if (const auto problem = MakeOutputDirectory(Folder)) {
    throw BadCheckpoint(*problem + " (--checkpoint takes a folder it can write in)");
  }
  std::error_code error;
  fs::directory_iterator entries(Folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const auto unit = UnitOfName(entries->path().filename().string());
    if (!unit) continue;
    const PartialResult part = Load(entries->path(), *unit);
    if (!WantsRows) {
      Held[*unit] = true;
    } else if (part.Rows && part.Rows->File == RowsName(*unit)) {
      // Kept with the rows this batch writes; a unit kept without them, or with others, is
      // run again.
      CheckRows(entries->path(), *part.Rows);
      Held[*unit] = true;
    }
  }
  if (error)
    throw BadCheckpoint("cannot read the folder " + Quoted(Folder.string()) + ": " +
                        error.message());
}

std::uint64_t CheckpointFolder::HeldIn(UnitRange range) const {
  std::uint64_t held = 0;
  for (std::uint64_t unit = range.First; unit < range.Last; ++unit) held += Held[unit] ? 1 : 0;
  return held;
}

fs::path CheckpointFolder::PartPath(std::uint64_t unit) const {
  return Folder / PartName(unit);
}

std::string CheckpointFolder::RowsName(std::uint64_t unit) const {
  std::string name(PartPrefix);
  name += std::to_string(unit + 1);
  name += '.';
  name += RowsKind;
  return name;
}

PartialResult CheckpointFolder::Load(const fs::path& path, std::uint64_t unit) const {
  const std::string name = path.string();
  auto text = ReadInput(path, MaxPartBytes);
  if (auto* problem = std::get_if<InputProblem>(&text)) throw BadCheckpoint(problem->Message);
  auto read = ReadPartial(std::get<std::string>(text));
  if (auto* reason = std::get_if<std::string>(&read)) {
    throw BadCheckpoint(Quoted(name) + " is not a whole part of tesmara batch (" + *reason +
                        "); remove it to run its unit again");
  }
  PartialResult& part = std::get<PartialResult>(read);
  if (part.Version != TESMARA_VERSION) {
    throw BadCheckpoint(Quoted(name) + " was written by tesmara " + part.Version + ", this is " +
                        TESMARA_VERSION +
                        " (finish a batch with the version that began it, or give --checkpoint a "
                        "new folder)");
  }
  if (!SameExperiment(part, Experiment)) {
    throw BadCheckpoint(
        Quoted(name) +
        " belongs to another experiment (seed, runs, parameters or statistics); give "
        "this batch a --checkpoint folder of its own");
  }
  if (part.Shard.Index != unit + 1) {
    throw BadCheckpoint(Quoted(name) + " holds unit " + std::to_string(part.Shard.Index) + " of " +
                        std::to_string(part.Shard.Count) + ", not the unit its name says");
  }
  return std::move(part);
}

void CheckpointFolder::CheckRows(const fs::path& part, const KeptRows& rows) const {
  const fs::path path = Folder / rows.File;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size != rows.Bytes) {
    throw BadCheckpoint(Quoted(path.string()) + " is not the " + std::to_string(rows.Bytes) +
                        " bytes of per-run rows that " + Quoted(part.string()) +
                        " kept; remove both to run their unit again");
  }
}

bool CheckpointFolder::Holds(std::uint64_t unit) const {
  return Held[unit];
}

std::optional<ConditionSummary> CheckpointFolder::Recall(std::uint64_t unit,
                                                         const PerRunSink* perRun) {
  const fs::path partPath = PartPath(unit);
  PartialResult part = Load(partPath, unit);
  if (perRun != nullptr) {
    if (!part.Rows || part.Rows->File != RowsName(unit)) {
      throw BadCheckpoint(Quoted(partPath.string()) + " no longer keeps its unit's per-run rows");
    }
    const fs::path rowsPath = Folder / part.Rows->File;
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(rowsPath.c_str(), "rb"));
    if (!file)
      throw BadCheckpoint("cannot read " + Quoted(rowsPath.string()) + ": " + std::strerror(errno));
    // The rows go on to the per-run file piece by piece: a unit's rows can be large.
    std::string piece(std::size_t{1} << 20U, '\0');
    std::uint64_t bytes = 0;
    std::uint32_t crc = 0;
    for (;;) {
      piece.resize(std::size_t{1} << 20U);
      const std::size_t got = std::fread(piece.data(), 1, piece.size(), file.get());
      if (got == 0) break;
      piece.resize(got);
      bytes += got;
      crc = Crc32(crc, piece);
      if (!perRun->Write(piece)) return std::nullopt;
    }
    if (std::ferror(file.get()) != 0 || bytes != part.Rows->Bytes || crc != part.Rows->Crc32) {
      throw BadCheckpoint(Quoted(rowsPath.string()) + " is not the per-run rows that " +
                          Quoted(partPath.string()) + " kept; remove both to run their unit again");
    }
  }
  return std::move(part.Pieces.front().Summary);
}

void CheckpointFolder::KeepRows(std::uint64_t unit, const std::string& bytes) {
  if (RowsUnit != unit) {
    if (const auto problem = Rows.Open(Folder / RowsName(unit))) throw CheckpointFailure{*problem};
    RowsUnit = unit;
    RowsBytes = 0;
    RowsCrc = 0;
  }
  if (const auto problem = Rows.Write(bytes)) throw CheckpointFailure{*problem};
  RowsBytes += bytes.size();
  RowsCrc = Crc32(RowsCrc, bytes);
}

void CheckpointFolder::Keep(std::uint64_t unit, const ConditionSummary& summary) {
  PartialResult part = UnitPart(Experiment.Options, Experiment.Lists, Layout, unit, summary);
  if (WantsRows) {
    if (RowsUnit != unit) KeepRows(unit, {});  // a unit without rows still has its file
    // The rows are in place before the part that vouches for them.
    if (const auto problem = Rows.Commit()) throw CheckpointFailure{*problem};
    RowsUnit.reset();
    part.Rows = KeptRows{RowsName(unit), RowsBytes, RowsCrc};
  }
  std::ostringstream text;
  WritePartial(part, text);
  if (const auto problem = WriteOutputFiles({{PartPath(unit), text.str()}})) {
    throw CheckpointFailure{*problem};
  }
  Held[unit] = true;
}

}  // namespace tesmara
