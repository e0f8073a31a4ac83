#include "cli/sample_command.h"

#include <memory>

#include "cli/failure.h"

namespace tesmara::cli {

namespace {

std::string MethodNames() {
  std::string names;
  for (const DesignMethodInfo& info : DesignMethods) {
    names += (names.empty() ? "" : ", ") + std::string(info.Name);
  }
  return names;
}

// The persons a point that does not vary them has: the model's default.
int DefaultPersons() {
  return static_cast<int>(
      ParseValues(ParameterId::Persons, Parameter(ParameterId::Persons).Default, "persons")
          .front()
          .Number);
}

// Points the model cannot run are refused, naming the first, or with --skip-impossible
// left out of a design whose points stand alone; Saltelli's groups and Morris's
// trajectories would lose their meaning with a point gone.
void LeaveOutImpossible(bool skipImpossible, const SampleOptions& options, Design& design,
                        std::ostream& err) {
  const std::vector<std::size_t> impossible = ImpossiblePoints(design, DefaultPersons());
  if (impossible.empty()) return;
  const auto words = [&](std::size_t p) {
    std::string text;
    for (std::size_t i = 0; i < design.Parameters.size(); ++i) {
      text += (i == 0 ? "" : ", ") + std::string(Parameter(design.Parameters[i]).Name) + ' ' +
              design.Points[p][i].Text;
    }
    return text;
  };
  const bool alone = options.Method == DesignMethod::Lhs || options.Method == DesignMethod::Grid;
  if (!skipImpossible || !alone) {
    throw BadInput{
        "point " + std::to_string(impossible.front()) + " (" + words(impossible.front()) +
        ") gives an outgroup of nobody or everybody; " + std::to_string(impossible.size()) +
        " of " + std::to_string(design.Points.size()) +
        " points are impossible (accepted: " + std::string(Parameter(ParameterId::Rate).Accepted) +
        "; raise rate's LOW" + (alone ? ", or --skip-impossible leaves them out)" : ")")};
  }
  for (const std::size_t p : impossible) {
    err << "tesmara sample: left out the impossible point " << words(p) << '\n';
  }
  // Last first, so that each place still names its point.
  for (std::size_t k = impossible.size(); k-- > 0;) {
    design.Points.erase(design.Points.begin() + static_cast<std::ptrdiff_t>(impossible[k]));
  }
  if (design.Points.empty()) throw BadInput{"every point of the design is impossible"};
}

// A design from the experiment file's [design], which holds every setting of it.
int SampleOfFile(const SampleCommandOptions& command, std::ostream& out, std::ostream& err) {
  const bool more = !command.Method.empty() || !command.Params.empty() || command.N ||
                    command.Seed || command.Scrambled || command.SecondOrder || command.Levels ||
                    command.Candidates;
  if (more) {
    throw BadInput{"--experiment " + command.Experiment +
                   " describes the design in its [design]; give its settings there"};
  }
  const ExperimentFile file = ReadExperimentFile(command.Experiment);
  if (!file.Design) throw BadInput{"--experiment " + command.Experiment + " has no [design]"};
  const Design design = SampleStudy(*file.Design, command.SkipImpossible, err);
  return Deliver("sample", command.Output, DesignCsv(design), out, err);
}

int Sample(const SampleCommandOptions& command, std::ostream& out, std::ostream& err) {
  CheckOutput(command.Output);
  CheckDistinct({{"--experiment", command.Experiment}}, {{"--output", command.Output}});
  if (!command.Experiment.empty()) return SampleOfFile(command, out, err);
  if (command.Method.empty()) {
    throw BadInput{"--method is required (accepted: " + MethodNames() + ")"};
  }
  SampleOptions options;
  options.Method = *DesignMethodNamed(command.Method);
  const ParameterSpace space = ParseSpace(command.Params, "--param");
  if (options.Method != DesignMethod::Grid && !command.N) {
    throw BadInput{"-n is required for " + command.Method + " (accepted: -n N)"};
  }
  options.N = command.N.value_or(0);
  if ((options.Method == DesignMethod::Lhs || options.Method == DesignMethod::Morris ||
       command.Scrambled) &&
      !command.Seed) {
    throw BadInput{"--seed is required: the design's draws must replay (accepted: --seed S)"};
  }
  options.Seed = command.Seed.value_or(0);
  if ((command.Scrambled || command.SecondOrder) && options.Method != DesignMethod::Sobol) {
    throw BadInput{"--scramble and --second-order belong to --method sobol"};
  }
  options.Scrambled = command.Scrambled;
  options.SecondOrder = command.SecondOrder;
  options.Levels = command.Levels.value_or(options.Method == DesignMethod::Grid ? 5 : 4);
  if (command.Candidates && options.Method != DesignMethod::Morris) {
    throw BadInput{"--candidates belongs to --method morris"};
  }
  options.Candidates = command.Candidates.value_or(0);
  Design design = SampleDesign(space, options);
  LeaveOutImpossible(command.SkipImpossible, options, design, err);
  return Deliver("sample", command.Output, DesignCsv(design), out, err);
}

}  // namespace

Design SampleStudy(const DesignStudy& study, bool skipImpossible, std::ostream& err) {
  Design design = SampleDesign(study.Space, study.Options);
  LeaveOutImpossible(skipImpossible, study.Options, design, err);
  return design;
}

CLI::Validator DesignMethodWord() {
  return {[](std::string& input) -> std::string {
            if (DesignMethodNamed(input)) return {};
            return "unknown value '" + input + "' (accepted: " + MethodNames() + ")";
          },
          ""};
}

void SetupSampleCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SampleCommandOptions>();
  CLI::App* sample = app.add_subcommand(
      "sample", "the points of an experimental design as CSV, for batch --design");
  std::string methods;
  for (const DesignMethodInfo& info : DesignMethods) {
    methods += "\n  " + std::string(info.Name) + ": " + std::string(info.Meaning);
  }
  sample->add_option("--method", options->Method, "the design:" + methods)
      ->check(DesignMethodWord())
      ->type_name("METHOD");
  sample
      ->add_option("--param", options->Params,
                   "a parameter the design varies: NAME=LOW:HIGH for an interval (whole numbers "
                   "for persons and periods), NAME=v1,v2,... for choices (dist=all); repeat for "
                   "each")
      ->check(NotEmpty)
      ->type_name("NAME=...");
  AddNumber(*sample, "-n", options->N, 1, MaxDesignPoints,
            "lhs: points; sobol: groups of d + 2 points (2d + 2 with --second-order), a power "
            "of 2 for balance; morris: trajectories of d + 1 points")
      ->type_name("N");
  AddNumber(*sample, "--seed", options->Seed, 0, UINT64_MAX,
            "SplitMix64 state of the design's draws (lhs, morris, sobol --scramble)")
      ->type_name("S");
  sample->add_flag("--scramble", options->Scrambled,
                   "sobol: Owen-scrambled with --seed instead of the sequence's own points");
  sample->add_flag("--second-order", options->SecondOrder,
                   "sobol: B_A^(i) points too, for the second-order indices S2");
  AddNumber(*sample, "--levels", options->Levels, 2, MaxConditions,
            "morris: the grid's p levels, even (default 4); grid: the levels of an interval "
            "(default 5)")
      ->type_name("P");
  AddNumber(*sample, "--candidates", options->Candidates, 2, 1000,
            "morris: draw this many trajectories and keep the N most spread out (Campolongo)")
      ->type_name("M");
  sample->add_flag("--skip-impossible", options->SkipImpossible,
                   "lhs, grid: leave out the points whose rate leaves nobody in a group, and "
                   "list them, instead of refusing the design");
  sample
      ->add_option("--experiment", options->Experiment,
                   "sample the design that this TOML file's [design] describes")
      ->check(NotEmpty)
      ->type_name("FILE.toml");
  AddSummaryOutputOption(*sample, options->Output);
  sample->callback(
      [options, &context] { context.Status = Sample(*options, context.Out, context.Err); });
}

}  // namespace tesmara::cli
