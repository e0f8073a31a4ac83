/*
 * Runs the analyze subcommand, which turns a design's points and the outputs computed at them into
 * a sensitivity report. The setup function binds the options to one shared struct, and its parse
 * callback passes that struct to the run. The run settles the study first, then the method, the
 * points and their ranges, and only then reads the outputs, because they are read against the
 * number of points. Bad combinations of options are thrown as BadInput, which nothing here
 * catches, so it passes through the callback to whoever parses the command line.
 */
#include "cli/analyze_command.h"

#include <memory>
#include <sstream>
#include <variant>

#include "cli/failure.h"
#include "cli/sample_command.h"
#include "experiment/design_api.h"
#include "experiment/design_file.h"
#include "experiment/experiment_file.h"
#include "experiment/input_file.h"
#include "experiment/sensitivity_report.h"

namespace tesmara::cli {

namespace {

constexpr std::uint64_t MaxBootstrap = 100'000;

// The read gives either the text or an InputProblem; the problem becomes a BadInput with the role
// in front, so the message names the option whose file failed.
std::string ReadText(const std::string& path, const std::string& role) {
  auto bytes = ReadInput(path, MaxTextInputBytes);
  if (auto* problem = std::get_if<InputProblem>(&bytes))
    throw BadInput{role + ": " + problem->Message};
  return std::move(std::get<std::string>(bytes));
}

std::vector<OutputSeries> Outputs(const AnalyzeCommandOptions& command, std::size_t points) {
  // The two flags are equal both when neither source is given (true == true) and when both are
  // (false == false), so this one test leaves exactly one source.
  if (command.Summary.empty() == command.Outputs.empty()) {
    throw BadInput{
        "analyze takes one of --summary FILE (of batch --design) and --outputs FILE "
        "--column NAME"};
  }
  if (!command.Outputs.empty()) {
    if (command.Column.empty()) throw BadInput{"--outputs needs --column NAME"};
    // These would have no effect on a plain column, so they are refused rather than silently
    // ignored.
    if (!command.Statistic.empty() || !command.Group.empty() || command.Period) {
      throw BadInput{"--stat, --group and --period choose from a --summary, not from --outputs"};
    }
    return {OutputOfColumn(
        command.Column,
        ReadOutputColumn(ReadText(command.Outputs, "--outputs"), command.Outputs, command.Column),
        "--outputs " + command.Outputs, points)};
  }
  if (!command.Column.empty()) throw BadInput{"--column belongs to --outputs"};
  OutputChoice choice{command.Statistic, command.Group, std::nullopt};
  // The cast cannot lose anything: the option is declared with the range 1 to 1000. Without
  // --period the choice keeps nullopt.
  if (command.Period) choice.Period = static_cast<int>(*command.Period);
  return OutputsOfSummary(ReadText(command.Summary, "--summary"), "--summary " + command.Summary,
                          points, choice);
}

int Analyze(const AnalyzeCommandOptions& command, std::ostream& out, std::ostream& err) {
  CheckOutput(command.Output);
  CheckDistinct({{"--design", command.Design},
                 {"--experiment", command.Experiment},
                 {"--summary", command.Summary},
                 {"--outputs", command.Outputs}},
                {{"--output", command.Output}});
  // The study an experiment file describes, or the one the options give.
  std::optional<DesignStudy> study;
  // The file and the options may not both describe the design, so command.Method is empty whenever
  // study holds a value.
  if (!command.Experiment.empty()) {
    if (!command.Method.empty() || !command.Params.empty() || command.SecondOrder) {
      throw BadInput{"--experiment " + command.Experiment +
                     " describes the design in its [design]; give its settings there"};
    }
    // Design is itself optional: an experiment file may lack a [design], and then there is no
    // study to analyse.
    study = ReadExperimentFile(command.Experiment).Design;
    if (!study) throw BadInput{"--experiment " + command.Experiment + " has no [design]"};
  } else if (command.Method.empty()) {
    throw BadInput{"--method is required (accepted: sobol, morris), or --experiment FILE.toml"};
  }
  AnalysisPlan plan;
  // Set before the method, since the next statement passes it on to AnalysisMethod.
  plan.SecondOrder = study ? study->Options.SecondOrder : command.SecondOrder;
  plan.Method = AnalysisMethod(study ? study->Options.Method : DesignMethodNamed(command.Method),
                               command.Method, plan.SecondOrder);
  // --method and --param give no full design options to sample from, so without a study the points
  // have to come from a file.
  if (command.Design.empty() && !study) {
    throw BadInput{"--design FILE.csv is required (or --experiment FILE.toml with a [design])"};
  }
  // Without --design, the design is sampled again from [design]: the same points as batch's.
  plan.Sample = command.Design.empty()
                    ? SampleDesign(study->Space, study->Options)
                    : ReadDesign(ReadText(command.Design, "--design"), command.Design);
  // A study's ranges hold even when --design supplies the points.
  plan.Space = study ? study->Space : ParseSpace(command.Params, "--param");
  CheckAnalysisSpace(plan.Method, plan.Space, plan.Sample, "--design " + command.Design);
  plan.Bootstrap = command.Bootstrap;
  plan.Seed = command.Seed;
  // The third argument is true only for a summary without --stat: --summary alone gives true,
  // --summary with --stat gives false, and --outputs gives false. The callback reports a left-out
  // output on err, which keeps the report's own stream free of such notes.
  const AnalysisReport report =
      AnalyzeOutputs(plan, Outputs(command, plan.Sample.Points.size()),
                     command.Statistic.empty() && !command.Summary.empty(),
                     [&](const OutputSeries& output, const std::string& why) {
                       err << "tesmara analyze: left out " << output.Name << ' ' << output.Group
                           << " period " << output.Period << ": " << why << '\n';
                     });
  // The report is built in memory first, so a failure while writing it leaves the output
  // untouched.
  std::ostringstream text;
  if (command.Form == Format::Csv) {
    WriteAnalysisCsv(report, text);
  } else if (command.Form == Format::Json) {
    WriteAnalysisJson(report, text);
  } else {
    WriteAnalysisText(report, text);
  }
  return Deliver("analyze", command.Output, text.str(), out, err);
}

}  // namespace

// The context is captured by reference and must still exist when the command line is parsed.
void SetupAnalyzeCommand(CLI::App& app, CommandContext& context) {
  // Shared with the callback, because CLI11 fills these fields and calls back after this function
  // has returned.
  auto options = std::make_shared<AnalyzeCommandOptions>();
  CLI::App* analyze = app.add_subcommand(
      "analyze",
      "the sensitivity indices of a design's outputs: Sobol's S1, ST (S2), Morris's mu*");
  // An empty string is how the run recognises an option that was not given, so the file options
  // refuse an empty value.
  analyze
      ->add_option("--design", options->Design,
                   "the design, as sample wrote it (default: the --experiment's [design])")
      ->check(NotEmpty)
      ->type_name("FILE.csv");
  analyze
      ->add_option("--experiment", options->Experiment,
                   "the method and ranges from this TOML file's [design]")
      ->check(NotEmpty)
      ->type_name("FILE.toml");
  analyze->add_option("--method", options->Method, "the design's method: sobol or morris")
      ->check(DesignMethodWord())
      ->type_name("METHOD");
  analyze
      ->add_option("--param", options->Params,
                   "the design's ranges, as sample was given them (morris needs them)")
      ->check(NotEmpty)
      ->type_name("NAME=...");
  analyze->add_flag("--second-order", options->SecondOrder,
                    "sobol: the design has B_A^(i) points; also the second-order indices S2");
  analyze
      ->add_option("--summary", options->Summary,
                   "the summary of batch --design over the design (CSV or JSON)")
      ->check(NotEmpty)
      ->type_name("FILE");
  analyze->add_option("--stat", options->Statistic, "the summary's statistic (default: each)")
      ->type_name("NAME");
  analyze
      ->add_option("--group", options->Group,
                   "the summary's group: ingroup, outgroup or difference (default: each)")
      ->type_name("GROUP");
  AddNumber(*analyze, "--period", options->Period, 1, 1000, "the summary's period (default: each)")
      ->type_name("N");
  analyze
      ->add_option("--outputs", options->Outputs,
                   "instead of a summary, a CSV of outputs with a row per point")
      ->check(NotEmpty)
      ->type_name("FILE.csv");
  analyze->add_option("--column", options->Column, "the column of --outputs to analyse")
      ->type_name("NAME");
  analyze
      ->add_option("--bootstrap", options->Bootstrap,
                   "resamples for the 95% intervals (default 1000; 0 for none)")
      ->transform(WholeNumber(0, MaxBootstrap))
      ->type_name("N");
  // The whole 64-bit range is accepted, so any state can be given.
  analyze->add_option("--seed", options->Seed, "SplitMix64 state of the resamples (default 0)")
      ->transform(WholeNumber(0, UINT64_MAX))
      ->type_name("S");
  AddFormatOption(*analyze, options->Form);
  AddSummaryOutputOption(*analyze, options->Output);
  // The run's result becomes the command's status.
  analyze->callback(
      [options, &context] { context.Status = Analyze(*options, context.Out, context.Err); });
}

}  // namespace tesmara::cli
