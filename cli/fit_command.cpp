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
#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "model/number_text.h"
#include "model/random_source.h"
#include "output/interrupt.h"
#include "output/output.h"

namespace tesmara::cli {

namespace {

constexpr std::uint64_t MaxThreads = 1024;
constexpr std::uint64_t DefaultParticles = 200;
constexpr std::uint64_t DefaultRuns = 100;
// Generations of a fit rarely go past ten; fifty populations' worth of runs leaves room for
// a low acceptance rate in each.
constexpr std::uint64_t DefaultBudgetPopulations = 50;
// About an hour on one core.
constexpr std::uint64_t DefaultMaxWork = 5'000'000'000;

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

  std::filesystem::path PathOf(int number) const {
    return Folder / ("generation-" + std::to_string(number) + ".json");
  }

  // The generations kept before, in order, each checked against this fit.
  FitState TakeUp(const FitSettings& settings) const {
    FitState state;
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

  std::optional<std::string> Keep(const FitSettings& settings, const FitState& state) const {
    const int number = state.Generations.back().Number;
    return WriteOutputFiles({{PathOf(number), KeptGeneration(settings, state, number)}});
  }

 private:
  std::filesystem::path Folder;
};

double RateOf(const std::string& option, double value) {
  if (!(value >= 0.0 && value <= 1.0)) {
    throw BadInput{option + " " + RealText(value) + " (accepted: 0 to 1)"};
  }
  return value;
}

FitMethod MethodOf(const std::string& word, const std::string& where) {
  if (word == "smc") return FitMethod::Smc;
  if (word == "rejection") return FitMethod::Rejection;
  throw BadInput{where + ": '" + Echoed(word) + "' is not a method (accepted: smc, rejection)"};
}

// The fixed parameters: the command line's over the file's, one value each.
Condition FixedCondition(const ParameterWords& words, const ExperimentFile& file) {
  ParameterLists lists = DefaultLists();
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    const std::string name(ParameterTable[i].Name);
    if (words[i]) {
      lists[i] = ParseValues(ParameterTable[i].Id, *words[i], "--" + name);
    } else if (file.Lists[i]) {
      lists[i] = *file.Lists[i];
    }
    if (lists[i].size() != 1) {
      std::string problem = name + " takes one value in a fit (fit it with --param ";
      problem += name;
      problem += "=LOW:HIGH or v1,v2)";
      throw BadInput{problem};
    }
  }
  return ExpandConditions(lists).front();
}

std::vector<ObservedTarget> ObservedOf(const std::string& path) {
  auto bytes = ReadInput(path, MaxTextInputBytes);
  if (auto* problem = std::get_if<InputProblem>(&bytes)) throw BadInput{problem->Message};
  auto read = ReadObservedTargets(std::get<std::string>(bytes), path);
  if (auto* problem = std::get_if<std::string>(&read)) throw BadInput{*problem};
  return std::get<std::vector<ObservedTarget>>(read);
}

struct PlannedFit {
  FitSettings Settings;
  bool SeedGiven = false;
  std::string ObservedPath;
};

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
  settings.Method = command.Method.empty() ? MethodOf(study.Method.value_or("smc"),
                                                      command.Experiment + " [fit] method")
                                           : MethodOf(command.Method, "--method");
  // The command line's priors replace the file's, parameter by parameter.
  ParameterSpace space = ParseSpace(command.Params, "--param");
  for (const ParameterRange& range : study.Priors.Ranges()) {
    if (space.Find(range.Id) == nullptr) space.Add(range, "[fit.priors]");
  }
  settings.Priors = FitPriors(space);
  ParameterWords fixedWords = command.Parameters;
  ExperimentFile fixedFile = file;
  for (const FitPrior& prior : settings.Priors) {
    const auto i = static_cast<std::size_t>(prior.Id);
    if (fixedWords[i]) {
      throw BadInput{"--" + std::string(ParameterTable[i].Name) + " and --param " +
                     std::string(ParameterTable[i].Name) +
                     " both given (a fitted parameter has a prior, not a value)"};
    }
    fixedFile.Lists[i].reset();
  }
  settings.Fixed = FixedCondition(fixedWords, fixedFile);
  settings.Particles = command.Particles.value_or(study.Particles.value_or(DefaultParticles));
  settings.Runs = command.Runs.value_or(file.Runs.value_or(DefaultRuns));
  const std::uint64_t population = settings.Particles * settings.Runs;
  settings.Budget =
      command.Budget.value_or(study.Budget.value_or(population * DefaultBudgetPopulations));
  settings.MinAcceptance = RateOf(
      "--min-acceptance", command.MinAcceptance.value_or(study.MinAcceptance.value_or(0.02)));
  settings.FinalTolerance = command.Tolerance.value_or(study.Tolerance.value_or(0.0));
  settings.MaxGenerations =
      static_cast<int>(command.Generations.value_or(study.Generations.value_or(20)));
  const std::optional<std::uint64_t> seed = command.Seed ? command.Seed : file.Seed;
  plan.SeedGiven = seed.has_value();
  constexpr std::uint64_t Below2To53 = (std::uint64_t{1} << 53U) - 1;
  settings.Seed = seed.value_or(ClockTicks() & Below2To53);
  settings.Threads = command.Threads.value_or(std::max(1U, std::thread::hardware_concurrency()));
  if (const auto problem = CheckFitSettings(settings)) throw BadInput{*problem};
  if (!command.Checkpoint.empty() && !plan.SeedGiven) {
    throw BadInput{
        "--checkpoint needs --seed S (or seed in --experiment): a fit started again "
        "must draw the same particles"};
  }
  // The budget bounds the work before it starts: runs x persons x periods at the most of each.
  double persons = settings.Fixed.Model.Persons;
  double periods = settings.Fixed.Model.Periods;
  for (const FitPrior& prior : settings.Priors) {
    const double most = prior.Discrete()
                            ? *std::max_element(prior.Choices.begin(), prior.Choices.end())
                            : prior.High;
    if (prior.Id == ParameterId::Persons) persons = most;
    if (prior.Id == ParameterId::Periods) periods = most;
  }
  const double work = static_cast<double>(settings.Budget) * persons * periods;
  if (work > static_cast<double>(command.MaxWork)) {
    throw BadInput{"the fit may simulate " + std::to_string(settings.Budget) + " runs, " +
                   RealText(work) + " person-periods, more than --max-work " +
                   std::to_string(command.MaxWork) + " (a smaller --budget, or raise --max-work)"};
  }
  return plan;
}

int Fit(const FitCommandOptions& command, std::ostream& out, std::ostream& err) {
  const PlannedFit plan = PlanFit(command);
  const FitSettings& settings = plan.Settings;
  if (const auto problem = CheckOutputDirectory(command.Output)) {
    throw BadInput{*problem + " (--output takes a folder)"};
  }
  std::optional<KeptGenerations> kept;
  FitState from;
  if (!command.Checkpoint.empty()) {
    if (const auto problem = MakeOutputDirectory(command.Checkpoint)) throw BadInput{*problem};
    kept.emplace(command.Checkpoint);
    from = kept->TakeUp(settings);
    if (!from.Generations.empty()) {
      err << "tesmara fit: " << from.Generations.size() << " generations finished before, kept in "
          << Quoted(command.Checkpoint) << "\n";
    }
  }
  const InterruptGuard interrupt;
  if (!plan.SeedGiven) err << "tesmara fit: seed " << settings.Seed << '\n';
  std::atomic<std::uint64_t> runsDone{0};
  std::optional<std::string> keepProblem;
  FitControl control{&interrupt.Requested(), &runsDone, nullptr};
  if (kept) {
    control.GenerationDone = [&](const FitState& state) {
      if (!keepProblem) keepProblem = kept->Keep(settings, state);
    };
  }
  std::optional<ProgressBar> bar;
  if (ProgressBar::Wanted()) bar.emplace(runsDone, settings.Budget);
  const std::optional<FitResult> result = RunFit(settings, control, std::move(from));
  bar.reset();
  if (keepProblem) {
    err << "tesmara fit: " << *keepProblem << '\n';
    return ExitFailed;
  }
  if (!result || interrupt.Requested().load()) {
    err << "tesmara fit: interrupted; nothing written";
    if (kept) err << " (its finished generations are kept in " << Quoted(command.Checkpoint) << ")";
    err << '\n';
    return interrupt.ExitStatus();
  }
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
  out << FitText(settings, *result);
  return ExitOk;
}

// The words as typed, for the record: each quoted for a shell where it needs it.
std::string CommandLineOf(const std::vector<std::string>* words) {
  std::string line = "tesmara";
  if (words == nullptr) return line;
  for (const std::string& word : *words) {
    line += ' ';
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789-_=:,./+") == std::string::npos;
    if (plain) {
      line += word;
      continue;
    }
    line += '\'';
    for (const char c : word) {
      if (c == '\'') {
        line += "'\\''";
      } else {
        line += c;
      }
    }
    line += '\'';
  }
  return line;
}

}  // namespace

void SetupFitCommand(CLI::App& app, CommandContext& context) {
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
  fit->callback([options, &context] {
    options->CommandLine = CommandLineOf(context.Args);
    context.Status = Fit(*options, context.Out, context.Err);
  });
}

}  // namespace tesmara::cli
