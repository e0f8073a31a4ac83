/*
 * Samples an experimental design and delivers it as CSV, from command-line settings or from the
 * [design] of an experiment file. Either way the points are drawn first, then the impossible ones
 * are dealt with, and only then is the CSV made. Notes on points left out go to the error stream,
 * so they never mix with a CSV on standard output.
 */
#include "cli/sample_command.h"

#include <memory>

#include "cli/failure.h"

namespace tesmara::cli {

namespace {

// The design's points the model can run, each left out said on `err`.
void KeepPossible(Design& design, DesignMethod method, bool skipImpossible, std::ostream& err) {
  tesmara::LeaveOutImpossible(design, method, skipImpossible, [&](const std::string& point) {
    err << "tesmara sample: left out the impossible point " << point << '\n';
  });
}

// A design from the experiment file's [design], which holds every setting of it.
int SampleOfFile(const SampleCommandOptions& command, std::ostream& out, std::ostream& err) {
  const SampleRequest& request = command.Request;
  // Only settings of the design itself conflict with a file. --skip-impossible and --output are
  // not listed, because they apply to both ways of sampling.
  const bool more = !request.Method.empty() || !request.Params.empty() || request.N ||
                    request.Seed || request.Scrambled || request.SecondOrder || request.Levels ||
                    request.Candidates;
  if (more) {
    throw BadInput{"--experiment " + command.Experiment +
                   " describes the design in its [design]; give its settings there"};
  }
  // Read after the conflict check, so a contradictory command fails before the file is opened.
  const ExperimentFile file = ReadExperimentFile(command.Experiment);
  if (!file.Design) throw BadInput{"--experiment " + command.Experiment + " has no [design]"};
  const Design design = SampleStudy(*file.Design, command.SkipImpossible, err);
  return Deliver("sample", command.Output, DesignCsv(design), out, err);
}

int Sample(const SampleCommandOptions& command, std::ostream& out, std::ostream& err) {
  // Both checks come before a file is read or a point drawn, so an output they refuse costs no
  // sampling.
  CheckOutput(command.Output);
  CheckDistinct({{"--experiment", command.Experiment}}, {{"--output", command.Output}});
  if (!command.Experiment.empty()) return SampleOfFile(command, out, err);
  // Needed only on this path, as a file names its own method; that is why the option is not marked
  // required for the parser.
  if (command.Request.Method.empty()) {
    throw BadInput{"--method is required (accepted: " + DesignMethodNames() + ")"};
  }
  const SamplePlan plan = PlanSample(command.Request);
  // Not const: KeepPossible takes points out of this same object before the CSV is made from it.
  Design design = SampleDesign(plan.Space, plan.Options);
  KeepPossible(design, plan.Options.Method, command.SkipImpossible, err);
  return Deliver("sample", command.Output, DesignCsv(design), out, err);
}

}  // namespace

Design SampleStudy(const DesignStudy& study, bool skipImpossible, std::ostream& err) {
  Design design = SampleDesign(study.Space, study.Options);
  KeepPossible(design, study.Options.Method, skipImpossible, err);
  return design;
}

CLI::Validator DesignMethodWord() {
  // CLI11 takes an empty result as acceptance and any other text as the error to report.
  return {[](std::string& input) -> std::string {
            if (DesignMethodNamed(input)) return {};
            return "unknown value '" + input + "' (accepted: " + DesignMethodNames() + ")";
          },
          ""};
}

void SetupSampleCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SampleCommandOptions>();
  CLI::App* sample = app.add_subcommand(
      "sample", "the points of an experimental design as CSV, for batch --design");
  std::string methods;
  // The help lists the methods from the table, so an entry added there appears here without a
  // change.
  for (const DesignMethodInfo& info : DesignMethods) {
    methods += "\n  " + std::string(info.Name) + ": " + std::string(info.Meaning);
  }
  sample->add_option("--method", options->Request.Method, "the design:" + methods)
      ->check(DesignMethodWord())
      ->type_name("METHOD");
  sample
      ->add_option("--param", options->Request.Params,
                   "a parameter the design varies: NAME=LOW:HIGH for an interval (whole numbers "
                   "for persons and periods), NAME=v1,v2,... for choices (dist=all); repeat for "
                   "each")
      ->check(NotEmpty)
      ->type_name("NAME=...");
  // The upper limit bounds N, not the points that result. With d = 3 and -n 8, sobol makes 8 * 5 =
  // 40 points, or 8 * 8 = 64 with --second-order, and morris 8 * 4 = 32.
  AddNumber(*sample, "-n", options->Request.N, 1, MaxDesignPoints,
            "lhs: points; sobol: groups of d + 2 points (2d + 2 with --second-order), a power "
            "of 2 for balance; morris: trajectories of d + 1 points")
      ->type_name("N");
  AddNumber(*sample, "--seed", options->Request.Seed, 0, UINT64_MAX,
            "SplitMix64 state of the design's draws (lhs, morris, sobol --scramble)")
      ->type_name("S");
  sample->add_flag("--scramble", options->Request.Scrambled,
                   "sobol: Owen-scrambled with --seed instead of the sequence's own points");
  sample->add_flag("--second-order", options->Request.SecondOrder,
                   "sobol: B_A^(i) points too, for the second-order indices S2");
  AddNumber(*sample, "--levels", options->Request.Levels, 2, MaxConditions,
            "morris: the grid's p levels, even (default 4); grid: the levels of an interval "
            "(default 5)")
      ->type_name("P");
  AddNumber(*sample, "--candidates", options->Request.Candidates, 2, 1000,
            "morris: draw this many trajectories and keep the N most spread out (Campolongo)")
      ->type_name("M");
  sample->add_flag("--skip-impossible", options->SkipImpossible,
                   "lhs, grid: leave out the points whose rate leaves nobody in a group, and "
                   "list them, instead of refusing the design");
  // An empty name must be refused here, since Sample reads an empty Experiment as the option not
  // being given. Conflicts with the design settings are not declared to the parser; SampleOfFile
  // finds them when the command runs.
  sample
      ->add_option("--experiment", options->Experiment,
                   "sample the design that this TOML file's [design] describes")
      ->check(NotEmpty)
      ->type_name("FILE.toml");
  AddSummaryOutputOption(*sample, options->Output);
  // The lambda shares ownership of the options, which the parser fills after this function has
  // returned. The context is only referenced, so it has to outlive the parse.
  sample->callback(
      [options, &context] { context.Status = Sample(*options, context.Out, context.Err); });
}

}  // namespace tesmara::cli
