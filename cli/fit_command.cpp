/*
 * Carries out `fit`, from the typed options to four output files. SetupFitCommand binds the
 * options, and its callback hands them to Fit once they are parsed. PlanFit merges them with the
 * experiment file into one FitSettings, which the checkpoint, the simulation and the outputs
 * share. Fit takes up the generations kept in a checkpoint folder, lets RunFit simulate, and
 * writes results only if the fit was not interrupted and every generation to be kept was written.
 * Wrong input leaves as a thrown BadInput, which nothing here catches; later failures are printed
 * and returned as an exit status.
 */
#include "cli/fit_command.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "cli/failure.h"
#include "cli/progress_bar.h"
#include "experiment/experiment_file.h"
#include "experiment/fit.h"
#include "experiment/fit_report.h"
#include "experiment/fit_request.h"
#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "model/number_text.h"
#include "model/random_source.h"
#include "output/interrupt.h"
#include "output/output.h"

namespace tesmara::cli {

namespace {

constexpr std::uint64_t MaxThreads = 1024;
// Used only when neither the command line nor the experiment file gives a number. Together the two
// defaults make a population of 200 x 100 = 20,000 runs.
constexpr std::uint64_t DefaultParticles = 200;
constexpr std::uint64_t DefaultRuns = 100;
// About an hour on one core.
constexpr std::uint64_t DefaultMaxWork = 5'000'000'000;

// The options as typed, before the experiment file is consulted. An empty optional, string or list
// means "not given", which lets PlanFit fall back to the file and then to a default; a default
// stored here would hide the file's value.
struct FitCommandOptions {
  std::string Observed;
  std::vector<std::string> Params;
  std::optional<std::uint64_t> Runs;
  std::optional<std::uint64_t> Particles;
  std::string Method;
  std::optional<std::uint64_t> Budget;
  std::optional<double> MinAcceptance;
  std::optional<double> Tolerance;
  std::optional<std::uint64_t> Generations;
  ParameterWords Parameters;
  std::string Experiment;
  std::optional<std::uint64_t> Seed;
  std::optional<unsigned> Threads;
  // Holds its default directly, since PlanFit looks for no such limit in the experiment file.
  std::uint64_t MaxWork = DefaultMaxWork;
  std::string Output;
  std::string Checkpoint;
  std::string CommandLine;
};

// The folder of `fit --checkpoint`: generation-N.json for every finished generation, each
// written whole or not at all.
class KeptGenerations {
 public:
  explicit KeptGenerations(std::filesystem::path folder) : Folder(std::move(folder)) {}

  // Numbers start at 0 and carry no padding: generation-0.json, generation-1.json. TakeUp and Keep
  // both go through here, so a fit finds again what an earlier one wrote.
  std::filesystem::path PathOf(int number) const {
    return Folder / ("generation-" + std::to_string(number) + ".json");
  }

  // The generations kept before, in order, each checked against this fit.
  FitState TakeUp(const FitSettings& settings) const {
    FitState state;
    // Stops at the first number without a file: with 0, 1 and 3 in the folder, only 0 and 1 are
    // taken up. A file that is there but cannot be read or does not match the settings ends the
    // command instead of being skipped, as each generation is added to the state of those before
    // it.
    for (int number = 0;; ++number) {
      const std::filesystem::path path = PathOf(number);
      std::error_code error;
      if (!std::filesystem::exists(path, error)) break;
      auto bytes = ReadInput(path, MaxTextInputBytes);
      if (auto* problem = std::get_if<InputProblem>(&bytes)) throw BadInput{problem->Message};
      if (const auto problem =
              TakeUpGeneration(std::get<std::string>(bytes), settings, number, state)) {
        throw BadInput{Quoted(path.string()) + ": " + *problem};
      }
    }
    return state;
  }

  // Writes the newest generation only, the earlier ones having been written in their turn. The
  // state must hold at least one generation, because back() on an empty list is undefined. Returns
  // the problem, or nothing on success.
  std::optional<std::string> Keep(const FitSettings& settings, const FitState& state) const {
    const int number = state.Generations.back().Number;
    return WriteOutputFiles({{PathOf(number), KeptGeneration(settings, state, number)}});
  }

 private:
  std::filesystem::path Folder;
};

// Reading and parsing fail separately, and both failures become BadInput, so the caller gets
// targets or an exception.
std::vector<ObservedTarget> ObservedOf(const std::string& path) {
  auto bytes = ReadInput(path, MaxTextInputBytes);
  if (auto* problem = std::get_if<InputProblem>(&bytes)) throw BadInput{problem->Message};
  auto read = ReadObservedTargets(std::get<std::string>(bytes), path);
  if (auto* problem = std::get_if<std::string>(&read)) throw BadInput{*problem};
  return std::get<std::vector<ObservedTarget>>(read);
}

// The settings plus what only the command needs to know. SeedGiven must be kept apart, since
// Settings.Seed is filled either way and no longer tells a chosen seed from one off the clock.
struct PlannedFit {
  FitSettings Settings;
  bool SeedGiven = false;
  std::string ObservedPath;
};

// Each setting is looked up in the same order: command line, experiment file, default. The checks
// on the whole come last, when all the settings are filled in, and before any folder is made or
// any run simulated.
PlannedFit PlanFit(const FitCommandOptions& command) {
  const ExperimentFile file =
      command.Experiment.empty() ? ExperimentFile{} : ReadExperimentFile(command.Experiment);
  const FitStudy& study = file.Fit;
  PlannedFit plan;
  FitSettings& settings = plan.Settings;
  plan.ObservedPath = !command.Observed.empty() ? command.Observed : study.Observed.value_or("");
  if (plan.ObservedPath.empty()) {
    throw BadInput{"--observed FILE.csv is required (or [observed] file in --experiment)"};
  }
  settings.Targets = ObservedOf(plan.ObservedPath);
  // The second argument names where the word came from, so that a complaint can point to the
  // option or to the file's entry.
  settings.Method = command.Method.empty() ? FitMethodNamed(study.Method.value_or("smc"),
                                                            command.Experiment + " [fit] method")
                                           : FitMethodNamed(command.Method, "--method");
  // The command line's priors replace the file's, parameter by parameter.
  ParameterSpace space = ParseSpace(command.Params, "--param");
  // Only parameters the command line has not named are added. If --param gives x and the file
  // gives x and y, x keeps the typed prior and y comes from the file.
  for (const ParameterRange& range : study.Priors.Ranges()) {
    if (space.Find(range.Id) == nullptr) space.Add(range, "[fit.priors]");
  }
  settings.Priors = FitPriors(space);
  settings.Fixed = FitFixedCondition(settings.Priors, command.Parameters, file.Lists);
  settings.Particles = command.Particles.value_or(study.Particles.value_or(DefaultParticles));
  settings.Runs = command.Runs.value_or(file.Runs.value_or(DefaultRuns));
  const std::uint64_t population = settings.Particles * settings.Runs;
  // The default follows the sizes chosen above: at 200 particles, 100 runs and the 50 populations
  // the help states, it is 1,000,000 runs.
  settings.Budget =
      command.Budget.value_or(study.Budget.value_or(population * DefaultBudgetPopulations));
  settings.MinAcceptance =
      CheckedAcceptance(command.MinAcceptance.value_or(study.MinAcceptance.value_or(0.02)));
  settings.FinalTolerance = command.Tolerance.value_or(study.Tolerance.value_or(0.0));
  settings.MaxGenerations =
      static_cast<int>(command.Generations.value_or(study.Generations.value_or(20)));
  const std::optional<std::uint64_t> seed = command.Seed ? command.Seed : file.Seed;
  plan.SeedGiven = seed.has_value();
  constexpr std::uint64_t Below2To53 = (std::uint64_t{1} << 53U) - 1;
  // The mask keeps a clock seed to at most 2^53 - 1 = 9,007,199,254,740,991, a range in which a
  // double holds every whole number exactly. A given seed is used unmasked.
  settings.Seed = seed.value_or(ClockTicks() & Below2To53);
  // hardware_concurrency may return 0 when the count is unknown; max turns that into one thread.
  settings.Threads = command.Threads.value_or(std::max(1U, std::thread::hardware_concurrency()));
  if (const auto problem = CheckFitSettings(settings)) throw BadInput{*problem};
  if (!command.Checkpoint.empty() && !plan.SeedGiven) {
    throw BadInput{
        "--checkpoint needs --seed S (or seed in --experiment): a fit started again "
        "must draw the same particles"};
  }
  CheckFitWork(settings, command.MaxWork);
  return plan;
}

int Fit(const FitCommandOptions& command, std::ostream& out, std::ostream& err) {
  const PlannedFit plan = PlanFit(command);
  const FitSettings& settings = plan.Settings;
  // Checked before the fit, so that an unusable folder is found before a long simulation and not
  // after it.
  if (const auto problem = CheckOutputDirectory(command.Output)) {
    throw BadInput{*problem + " (--output takes a folder)"};
  }
  std::optional<KeptGenerations> kept;
  FitState from;
  if (!command.Checkpoint.empty()) {
    if (const auto problem = MakeOutputDirectory(command.Checkpoint)) throw BadInput{*problem};
    // Must outlive RunFit, because the GenerationDone callback below writes through it.
    kept.emplace(command.Checkpoint);
    from = kept->TakeUp(settings);
    if (!from.Generations.empty()) {
      err << "tesmara fit: " << from.Generations.size() << " generations finished before, kept in "
          << Quoted(command.Checkpoint) << "\n";
    }
  }
  const InterruptGuard interrupt;
  // A seed off the clock is printed, as the fit could not be repeated from its command line alone.
  if (!plan.SeedGiven) err << "tesmara fit: seed " << settings.Seed << '\n';
  // Counted up while RunFit works and read by the progress bar, hence atomic. Both hold on to this
  // variable, so it is declared before them and outlives them.
  std::atomic<std::uint64_t> runsDone{0};
  std::optional<std::string> keepProblem;
  FitControl control{&interrupt.Requested(), &runsDone, nullptr};
  if (kept) {
    control.GenerationDone = [&](const FitState& state) {
      // The first problem is kept and stops further writing. A later generation would leave a gap
      // in the numbers, behind which TakeUp would not find it.
      if (!keepProblem) keepProblem = kept->Keep(settings, state);
    };
  }
  std::optional<ProgressBar> bar;
  if (ProgressBar::Wanted()) bar.emplace(runsDone, settings.Budget);
  const std::optional<FitResult> result = RunFit(settings, control, std::move(from));
  // Ends the bar before any message or result is printed, so that they do not mix.
  bar.reset();
  // Tested ahead of the interruption, so a fit with both reports the failed write and returns
  // ExitFailed.
  if (keepProblem) {
    err << "tesmara fit: " << *keepProblem << '\n';
    return ExitFailed;
  }
  // The flag counts even when a result came back: an interrupt that arrives as the fit ends still
  // leaves the output folder unwritten.
  if (!result || interrupt.Requested().load()) {
    err << "tesmara fit: interrupted; nothing written";
    if (kept) err << " (its finished generations are kept in " << Quoted(command.Checkpoint) << ")";
    err << '\n';
    return interrupt.ExitStatus();
  }
  // All four texts are made before the first is written, and all from the same settings and
  // result.
  std::vector<OutputText> files{
      {"posterior.csv", PosteriorCsv(settings, *result)},
      {"summary.csv", PosteriorSummaryCsv(settings, *result)},
      {"generations.csv", GenerationsCsv(settings, *result)},
      {"fit.json", FitRecordJson(settings, *result, command.CommandLine)},
  };
  if (const auto problem = WriteOutputFilesInto(command.Output, std::move(files))) {
    err << "tesmara fit: " << *problem << '\n';
    return ExitFailed;
  }
  // Comes after the files, so the text on `out` appears only when they were written.
  out << FitText(settings, *result);
  return ExitOk;
}

// The words as typed, for the record, as a batch's record has them.
std::string CommandLineOf(const std::vector<std::string>* words) {
  // Without words the line is the program's name alone.
  std::vector<std::string> line{"tesmara"};
  if (words != nullptr) line.insert(line.end(), words->begin(), words->end());
  return ShellLine(line);
}

}  // namespace

void SetupFitCommand(CLI::App& app, CommandContext& context) {
  // Shared with the callback below, which keeps it alive: CLI11 writes into these fields while
  // parsing, after this function has returned.
  auto options = std::make_shared<FitCommandOptions>();
  CLI::App* fit = app.add_subcommand(
      "fit", "which values of some parameters reproduce observed targets (ABC-SMC or rejection)");
  fit->add_option("--observed", options->Observed,
                  "CSV of the targets: period, group (ingroup, outgroup, difference), statistic, "
                  "value and optionally sd, its standard error")
      ->check(NotEmpty)
      ->type_name("FILE.csv");
  fit->add_option("--param", options->Params,
                  "a parameter to fit and its uniform prior, NAME=LOW:HIGH or NAME=v1,v2,...; "
                  "once per parameter")
      ->type_name("NAME=PRIOR");
  AddNumber(*fit, "--runs", options->Runs, 1, MaxRuns,
            "runs per particle, whose means meet the targets (default 100)")
      ->type_name("R");
  AddNumber(*fit, "--particles", options->Particles, 2, MaxFitParticles,
            "particles of each population (default 200)")
      ->type_name("N");
  fit->add_option("--method", options->Method, "smc (the default) or rejection")
      ->type_name("METHOD");
  AddNumber(*fit, "--budget", options->Budget, 1, MaxRuns,
            "simulated runs at most over the whole fit (default 50 populations: 50 x particles x "
            "runs); rejection simulates all of them")
      ->type_name("RUNS");
  fit->add_option("--min-acceptance", options->MinAcceptance,
                  "end after a generation that accepts fewer of its candidates (default 0.02)")
      ->type_name("RATE");
  fit->add_option("--tolerance", options->Tolerance,
                  "end after a generation at or below this distance (default: none)")
      ->type_name("EPS");
  AddNumber(*fit, "--generations", options->Generations, 1, MaxFitGenerations,
            "generations after the draw from the prior, at most (default 20)")
      ->type_name("G");
  AddParameterOptions(*fit, options->Parameters, false);
  fit->add_option("--experiment", options->Experiment,
                  "read runs, seed, [parameters], [observed] and [fit] from this TOML file; "
                  "options given here replace the file's")
      ->check(NotEmpty)
      ->type_name("FILE.toml");
  AddNumber(*fit, "--seed", options->Seed, 0, UINT64_MAX,
            "the seed every particle's runs come from (default: clock)")
      ->type_name("S");
  AddNumber(*fit, "--threads", options->Threads, 1, MaxThreads,
            "worker threads (default: one per core); the outputs do not depend on them")
      ->type_name("K");
  fit->add_option("--max-work", options->MaxWork,
                  "refuse a fit whose budget may simulate more person-periods than this "
                  "(default 5x10^9, about an hour on one core)")
      ->transform(WholeNumber(1, UINT64_MAX))
      ->type_name("N");
  fit->add_option("--output", options->Output,
                  "folder that receives posterior.csv, summary.csv, generations.csv and fit.json")
      ->check(NotEmpty)
      ->required()
      ->type_name("DIR");
  fit->add_option("--checkpoint", options->Checkpoint,
                  "keep each finished generation in this folder; the fit started again with the "
                  "same settings and folder goes on from them; needs --seed")
      ->check(NotEmpty)
      ->type_name("DIR");
  // Runs once the options are parsed. `options` is captured by value to share ownership, `context`
  // by reference, so the context must outlive the parsing.
  fit->callback([options, &context] {
    options->CommandLine = CommandLineOf(context.Args);
    context.Status = Fit(*options, context.Out, context.Err);
  });
}

}  // namespace tesmara::cli
