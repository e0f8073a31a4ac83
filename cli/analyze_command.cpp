#include "cli/analyze_command.h"

#include <memory>
#include <sstream>
#include <variant>

#include "cli/failure.h"
#include "cli/sample_command.h"
#include "experiment/design_file.h"
#include "experiment/experiment_file.h"
#include "experiment/input_file.h"
#include "experiment/sensitivity_report.h"

namespace tesmara::cli {

namespace {

constexpr std::uint64_t MaxBootstrap = 100'000;

std::string ReadText(const std::string& path, const std::string& role) {
  auto bytes = ReadInput(path, MaxTextInputBytes);
  if (auto* problem = std::get_if<InputProblem>(&bytes))
    throw BadInput{role + ": " + problem->Message};
  return std::move(std::get<std::string>(bytes));
}

std::vector<OutputSeries> Outputs(const AnalyzeCommandOptions& command, std::size_t points) {
  if (command.Summary.empty() == command.Outputs.empty()) {
    throw BadInput{
        "analyze takes one of --summary FILE (of batch --design) and --outputs FILE "
        "--column NAME"};
  }
  if (!command.Outputs.empty()) {
    if (command.Column.empty()) throw BadInput{"--outputs needs --column NAME"};
    if (!command.Statistic.empty() || !command.Group.empty() || command.Period) {
      throw BadInput{"--stat, --group and --period choose from a --summary, not from --outputs"};
    }
    OutputSeries series{
        command.Column, "", 0,
        ReadOutputColumn(ReadText(command.Outputs, "--outputs"), command.Outputs, command.Column)};
    if (series.Values.size() != points) {
      throw BadInput{"--outputs " + command.Outputs + " has " +
                     std::to_string(series.Values.size()) + " rows, the design " +
                     std::to_string(points) + " points"};
    }
    return {std::move(series)};
  }
  if (!command.Column.empty()) throw BadInput{"--column belongs to --outputs"};
  const auto summary = ReadSummary(ReadText(command.Summary, "--summary"));
  if (const auto* problem = std::get_if<std::string>(&summary)) {
    throw BadInput{"--summary " + command.Summary + ": " + *problem};
  }
  OutputChoice choice{command.Statistic, command.Group, std::nullopt};
  if (command.Period) choice.Period = static_cast<int>(*command.Period);
  return SummaryOutputs(std::get<SummaryTable>(summary), points, choice);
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
  if (!command.Experiment.empty()) {
    if (!command.Method.empty() || !command.Params.empty() || command.SecondOrder) {
      throw BadInput{"--experiment " + command.Experiment +
                     " describes the design in its [design]; give its settings there"};
    }
    study = ReadExperimentFile(command.Experiment).Design;
    if (!study) throw BadInput{"--experiment " + command.Experiment + " has no [design]"};
  } else if (command.Method.empty()) {
    throw BadInput{"--method is required (accepted: sobol, morris), or --experiment FILE.toml"};
  }
  const DesignMethod method = study ? study->Options.Method : *DesignMethodNamed(command.Method);
  const bool secondOrder = study ? study->Options.SecondOrder : command.SecondOrder;
  if (method != DesignMethod::Sobol && method != DesignMethod::Morris) {
    throw BadInput{"--method " + command.Method +
                   ": analyze finds the indices of sobol and morris designs"};
  }
  if (secondOrder && method != DesignMethod::Sobol) {
    throw BadInput{"--second-order belongs to --method sobol"};
  }
  if (command.Design.empty() && !study) {
    throw BadInput{"--design FILE.csv is required (or --experiment FILE.toml with a [design])"};
  }
  // Without --design, the design is sampled again from [design]: the same points as batch's.
  const Design design = command.Design.empty()
                            ? SampleDesign(study->Space, study->Options)
                            : ReadDesign(ReadText(command.Design, "--design"), command.Design);
  const ParameterSpace space = study ? study->Space : ParseSpace(command.Params, "--param");
  if (method == DesignMethod::Morris && space.Empty()) {
    throw BadInput{
        "--method morris needs the design's --param ranges: an effect is a change "
        "over the step's share of the range"};
  }
  if (!space.Empty()) {
    std::vector<ParameterId> spaced;
    for (const ParameterRange& range : space.Ranges()) spaced.push_back(range.Id);
    if (spaced != design.Parameters) {
      throw BadInput{"--design " + command.Design +
                     ": its columns are not the --param parameters, in their order"};
    }
  }
  AnalysisReport report;
  report.Method = method;
  report.Parameters = design.Parameters;
  report.Points = design.Points.size();
  report.Bootstrap = command.Bootstrap;
  report.Seed = command.Seed;
  for (OutputSeries& output : Outputs(command, design.Points.size())) {
    OutputIndices indices{std::move(output), SobolIndices{}};
    try {
      if (method == DesignMethod::Sobol) {
        indices.Indices = SobolAnalysis(indices.Output.Values, design.Parameters.size(),
                                        secondOrder, command.Bootstrap, command.Seed);
      } else {
        indices.Indices =
            MorrisAnalysis(space, design, indices.Output.Values, command.Bootstrap, command.Seed);
      }
    } catch (const BadSetting& bad) {
      // A summary in long form holds outputs that never vary (a population's own values).
      if (command.Statistic.empty() && !command.Summary.empty()) {
        err << "tesmara analyze: left out " << indices.Output.Name << ' ' << indices.Output.Group
            << " period " << indices.Output.Period << ": " << bad.what() << '\n';
        continue;
      }
      throw;
    }
    report.Outputs.push_back(std::move(indices));
  }
  if (report.Outputs.empty()) throw BadInput{"no output of the summary could be analysed"};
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

void SetupAnalyzeCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<AnalyzeCommandOptions>();
  CLI::App* analyze = app.add_subcommand(
      "analyze",
      "the sensitivity indices of a design's outputs: Sobol's S1, ST (S2), Morris's mu*");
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
  analyze->add_option("--seed", options->Seed, "SplitMix64 state of the resamples (default 0)")
      ->transform(WholeNumber(0, UINT64_MAX))
      ->type_name("S");
  AddFormatOption(*analyze, options->Form);
  AddSummaryOutputOption(*analyze, options->Output);
  analyze->callback(
      [options, &context] { context.Status = Analyze(*options, context.Out, context.Err); });
}

}  // namespace tesmara::cli
