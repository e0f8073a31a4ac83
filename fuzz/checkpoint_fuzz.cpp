// The checkpoint folder of a resumed batch: the input is the folder's files, each a name, a
// line end and its bytes, separated by form feeds. A name keeps only the letters, digits and
// ".-_" it has. A part (a name ending in .json) is written with its checksum made right, so
// that the fuzzer reaches what lies behind it, and with the version of this program (stored
// inputs outlive the commit that made them), unless its name starts with '~' (dropped), which
// writes it as given. The folder serves one fixed batch of four units, without per-run
// rows and with them; every unit it holds is recalled.

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "experiment/checkpoint_folder.h"
#include "experiment/group_words.h"
#include "experiment/shard.h"
#include "experiment/version.h"
#include "fuzz/promises.h"
#include "tests/four_units.h"

using namespace tesmara;
using tesmara::fuzz::Expect;

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path base =
        fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("tesmara-fuzz-checkpoint-" + std::to_string(::getpid()));
  }();
  return folder;
}

// The part with this program's version in place of the one it names.
std::string WithThisVersion(std::string_view part) {
  std::string text(part);
  constexpr std::string_view key = "\"version\":\"";
  const std::size_t start = text.find(key);
  if (start == std::string::npos) return text;
  const std::size_t from = start + key.size();
  const std::size_t to = text.find('"', from);
  if (to == std::string::npos) return text;
  return text.replace(from, to - from, TESMARA_VERSION);
}

void WriteFolder(std::string_view input) {
  fs::remove_all(Folder());
  fs::create_directories(Folder());
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t end = std::min(input.find('\f', start), input.size());
    const std::string_view entry = input.substr(start, end - start);
    start = end + 1;
    const std::size_t line = std::min(entry.find('\n'), entry.size());
    std::string name;
    for (const char c : entry.substr(0, line)) {
      const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_' || c == '~';
      if (safe) name += c;
    }
    const bool raw = name.starts_with('~');
    if (raw) name.erase(0, 1);
    if (name.empty() || name == "." || name == ".." || name.size() > 100) continue;
    const std::string_view given =
        line < entry.size() ? entry.substr(line + 1) : std::string_view();
    const std::string bytes =
        !raw && name.ends_with(".json") ? ResealPart(WithThisVersion(given)) : std::string(given);
    std::ofstream(Folder() / name, std::ios::binary | std::ios::trunc) << bytes;
  }
}

void ExpectRecalled(const FourUnits& four, const ConditionSummary& summary, std::uint64_t unit) {
  const Condition& condition = four.Options.Conditions[unit];
  Expect(summary.PeriodCount() == condition.Model.Periods, "a summary of each period of its unit");
  for (int period = 1; period <= summary.PeriodCount(); ++period) {
    for (int group = 1; group <= SummaryGroups; ++group) {
      for (const RunningStats& stats : summary.Cell(period, group)) {
        Expect(stats.Count() <= four.Options.Runs, "no more runs with data than the unit has");
        Expect(fuzz::Finite(stats.Mean()) && fuzz::Finite(stats.SumSquares()), "finite numbers");
      }
    }
  }
}

void OpenAndRecall(const FourUnits& four, const PerRunSink* perRun) {
  try {
    CheckpointFolder folder(Folder(), four.Options, four.Lists, perRun);
    const BatchLayout layout(four.Options.Runs, four.Options.Conditions.size());
    Expect(folder.HeldIn({0, layout.Units()}) <= layout.Units(),
           "no more units held than the batch has");
    for (std::uint64_t unit = 0; unit < layout.Units(); ++unit) {
      if (!folder.Holds(unit)) continue;
      // The files are as they were when the folder was checked: every held unit comes back.
      const auto summary = folder.Recall(unit, perRun);
      Expect(summary.has_value(), "a held unit is recalled");
      ExpectRecalled(four, *summary, unit);
      // Taken as the unit its name says, of this batch's split into units.
      std::ifstream file(Folder() / ("unit-" + std::to_string(unit + 1) + ".json"),
                         std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
      const auto part = ReadPartial(text);
      Expect(std::holds_alternative<PartialResult>(part), "a held unit's part reads");
      const PartialResult& held = std::get<PartialResult>(part);
      Expect(held.Shard == ShardSpec{unit + 1, layout.Units()} &&
                 held.Units == UnitRange{unit, unit + 1},
             "a held part is the unit its name says");
    }
  } catch (const BadCheckpoint& bad) {
    const std::string_view reason = bad.what();
    fuzz::ExpectReason(reason);
    Expect(reason.find('\n') == std::string_view::npos, "a refusal is one line");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const FourUnits four(30);  // the batch of `batch --runs 30 ...`
  WriteFolder(std::string_view(reinterpret_cast<const char*>(data), size));
  OpenAndRecall(four, nullptr);
  std::string rows;
  PerRunSink perRun{false, [&rows](const std::string& bytes) {
                      rows += bytes;
                      return rows.size() < (std::size_t{64} << 20U);
                    }};
  OpenAndRecall(four, &perRun);
  return 0;
}
