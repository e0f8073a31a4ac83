/*
 * Performs one recorded run from options the parser fills into a shared struct, writes it as text,
 * JSON or CSV, and leaves the exit status in the context.
 */
#include "cli/run_command.h"

#include <memory>

#include "cli/failure.h"
#include "experiment/batch_api.h"
#include "experiment/run_record.h"
#include "experiment/run_report.h"
#include "model/random_source.h"

namespace tesmara::cli {

namespace {

int Run(const RunOptions& options, std::ostream& out) {
  // Checked before the run is made, so a refused combination writes nothing.
  if (options.Trace && options.Form == Format::Csv) {
    throw BadInput{"--trace needs --format text or json (accepted with csv: no --trace)"};
  }
  const Condition condition = SingleCondition(options.Parameters);
  // Seed 0 counts as given; only an empty optional falls back to the clock.
  const RunRecord record =
      RecordRun(condition, options.Seed.value_or(ClockSeed()), options.Trace, options.Statistics);
  switch (options.Form) {
    case Format::Text:
      WriteRunText(record, out);
      break;
    case Format::Json:
      WriteRunJson(record, out);
      break;
    case Format::Csv:
      WriteRunCsv(record, out);
      break;
  }
  return ExitOk;
}

}  // namespace

void SetupRunCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<RunOptions>();
  CLI::App* run = app.add_subcommand("run", "one run, exactly as the window performs it");
  AddParameterOptions(*run, options->Parameters, false);
  AddNumber(*run, "--seed", options->Seed, 0, MaxSeed32,
            "seed 0..4294967295 (default: from the clock)")
      ->type_name("N");
  AddFormatOption(*run, options->Form);
  run->add_flag("--trace", options->Trace, "also the persons drawn, met and kept in every period");
  AddStatisticsOption(*run, options->Statistics, StatisticNames(DefaultStatistics));
  // The copied pointer keeps the options alive after this function returns; the context is held by
  // reference and must outlive the parse.
  run->callback([options, &context] { context.Status = Run(*options, context.Out); });
}

}  // namespace tesmara::cli
