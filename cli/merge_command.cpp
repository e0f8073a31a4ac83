#include "cli/merge_command.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>
#include <variant>

#include "cli/failure.h"
#include "experiment/input_file.h"
#include "experiment/shard.h"

namespace tesmara::cli {

namespace {

// What a merge takes in memory at its peak, measured (the usual statistics and all seven, one
// part and four): a part is read in at most about 1.9 times its size, then held as numbers in
// at most about 0.9 of it, and the merged summary at the end takes as much again as the parts
// do. Its rows are written as they are made, so the text it writes takes no more. A part that
// is no regular file (a pipe) counts as the largest a part may be.
constexpr std::uint64_t MergeBaseBytes = std::uint64_t{16} << 20U;
constexpr std::uint64_t ReadBytesPerPartByte = 2;
constexpr std::uint64_t HeldBytesPerPartByte = 1;

std::uint64_t PartBytes(const std::string& part) {
  std::error_code error;
  const auto status = std::filesystem::status(part, error);
  if (error || !std::filesystem::exists(status)) return 0;  // its reading says why
  if (!std::filesystem::is_regular_file(status)) return MaxPartBytes;
  const std::uintmax_t bytes = std::filesystem::file_size(part, error);
  return error ? MaxPartBytes : std::min<std::uint64_t>(bytes, MaxPartBytes);
}

std::uint64_t MergeMemory(const std::vector<std::string>& parts) {
  // The parts are read in turn, each beside the numbers of those read before it.
  std::uint64_t held = 0;
  std::uint64_t peak = 0;
  for (const std::string& part : parts) {
    const std::uint64_t bytes = PartBytes(part);
    peak = std::max(peak, held + bytes * ReadBytesPerPartByte);
    held += bytes * HeldBytesPerPartByte;
  }
  return MergeBaseBytes + std::max(peak, 2 * held);
}

// Refused before a part is read, in one line naming the estimate and what would help.
void CheckMemory(const MergeOptions& command) {
  const std::uint64_t bytes = MergeMemory(command.Parts);
  const std::uint64_t mib = (bytes + (std::uint64_t{1} << 20U) - 1) >> 20U;
  if (mib <= command.MaxMemoryMib) return;
  throw BadInput{"the merge would take about " + std::to_string(mib) +
                 " MiB of memory, more than --max-memory " + std::to_string(command.MaxMemoryMib) +
                 " (from the parts' sizes; raise --max-memory to run it)"};
}

int Merge(const MergeOptions& command, std::ostream& out, std::ostream& err) {
  CheckOutput(command.Output);
  std::vector<OptionFile> parts;
  for (const std::string& part : command.Parts) parts.push_back({"the part", part});
  CheckDistinct(parts, {{"--output", command.Output}});
  CheckMemory(command);
  auto merged = MergePartFiles(command.Parts);
  if (const auto* reason = std::get_if<std::string>(&merged)) throw BadInput{*reason};
  // The merged summary is the largest thing held: moved, never copied.
  MergedBatch batch = std::move(std::get<MergedBatch>(merged));
  if (!command.Statistics.empty()) {
    auto chosen = ChooseStatistics(batch, command.Statistics);
    if (const auto* reason = std::get_if<std::string>(&chosen)) {
      throw BadInput{"--stats: " + *reason};
    }
    batch = std::move(std::get<MergedBatch>(chosen));
  }
  batch.Options.EffectSizes = command.EffectSizes;
  return DeliverSummary("merge", command.Output, command.Form, batch.Options, batch.Lists,
                        batch.Summary, out, err);
}

}  // namespace

void SetupMergeCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<MergeOptions>();
  CLI::App* merge = app.add_subcommand(
      "merge", "the summary of a batch from the partial results of all its shards");
  merge->add_option("parts", options->Parts, "the partial results, in any order")
      ->check(NotEmpty)
      ->type_name("PART.json")
      ->required();
  AddFormatOption(*merge, options->Form);
  AddSummaryOutputOption(*merge, options->Output);
  AddStatisticsOption(*merge, options->Statistics, "all the parts hold; these must be among them");
  merge->add_flag("--effect-sizes", options->EffectSizes,
                  "also write the difference group's effect sizes (Cohen's d_z with its 95% "
                  "interval, the shares of runs above and tied), as batch --effect-sizes does");
  merge
      ->add_option("--max-memory", options->MaxMemoryMib,
                   "refuse a merge whose memory, estimated from the parts' sizes before any is "
                   "read, passes this many MiB; the default, 16384, fits a 24 GiB machine")
      ->transform(WholeNumber(1, UINT64_MAX >> 20U))
      ->type_name("MIB");
  merge->callback(
      [options, &context] { context.Status = Merge(*options, context.Out, context.Err); });
}

}  // namespace tesmara::cli
