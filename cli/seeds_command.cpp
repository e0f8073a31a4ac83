/*
 * Defines the `seeds` subcommand, which prints as CSV the seed that BatchRunSeed derives for each
 * run of a batch.
 */
#include "cli/seeds_command.h"

#include <memory>

namespace tesmara::cli {

namespace {

int Seeds(const SeedsOptions& options, std::ostream& out) {
  out << "run,seed\n";
  // Runs count from 0, so --runs 3 lists 0, 1 and 2. Both options are required, which is why they
  // are read without a check. Testing `out` ends a long list early once the stream fails.
  for (std::uint64_t i = 0; i < *options.Runs && out; ++i) {
    out << i << ',' << BatchRunSeed(*options.Seed, i) << '\n';
  }
  return ExitOk;
}

}  // namespace

void SetupSeedsCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SeedsOptions>();
  CLI::App* seeds = app.add_subcommand(
      "seeds", "the seed of each run of a batch, as run,seed: `run --seed` replays any of them");
  AddNumber(*seeds, "--seed", options->Seed, 0, UINT64_MAX, "the batch's --seed")
      ->type_name("S")
      ->required();
  AddNumber(*seeds, "--runs", options->Runs, 1, MaxRuns, "the batch's --runs")
      ->type_name("N")
      ->required();
  seeds->callback([options, &context] { context.Status = Seeds(*options, context.Out); });
}

}  // namespace tesmara::cli
