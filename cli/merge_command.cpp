#include "cli/merge_command.h"

#include <memory>
#include <variant>

#include "cli/failure.h"
#include "experiment/shard.h"

namespace tesmara::cli {

namespace {

int Merge(const MergeOptions& command, std::ostream& out, std::ostream& err) {
  CheckOutput(command.Output);
  std::vector<OptionFile> parts;
  for (const std::string& part : command.Parts) parts.push_back({"the part", part});
  CheckDistinct(parts, {{"--output", command.Output}});
  const auto merged = MergePartFiles(command.Parts);
  if (const auto* reason = std::get_if<std::string>(&merged)) throw BadInput{*reason};
  const auto chosen = command.Statistics.empty()
                          ? merged
                          : ChooseStatistics(std::get<MergedBatch>(merged), command.Statistics);
  if (const auto* reason = std::get_if<std::string>(&chosen)) throw BadInput{"--stats: " + *reason};
  MergedBatch batch = std::get<MergedBatch>(chosen);
  batch.Options.EffectSizes = command.EffectSizes;
  return Deliver("merge", command.Output,
                 SummaryText(command.Form, batch.Options, batch.Lists, batch.Summary), out, err);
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
  merge->callback(
      [options, &context] { context.Status = Merge(*options, context.Out, context.Err); });
}

}  // namespace tesmara::cli
