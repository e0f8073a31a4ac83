#include "cli/plot_command.h"

#include <memory>

#include "cli/failure.h"
#include "experiment/quoted.h"
#include "model/number_text.h"

namespace tesmara::cli {

namespace {

const CLI::Validator ParameterName{[](std::string& input) -> std::string {
                                     return IsFigureParameter(input)
                                                ? std::string()
                                                : "unknown parameter " + Quoted(input) +
                                                      " (accepted: " + FigureParameterNames() + ")";
                                   },
                                   ""};

// From a narrow column's figure to a poster's.
const CLI::Validator PageWidth{[](std::string& input) -> std::string {
                                 const auto mm = NumberFromText<double>(input);
                                 return mm && *mm >= 40 && *mm <= 600
                                            ? std::string()
                                            : "must be millimetres from 40 to 600, not " +
                                                  Quoted(input);
                               },
                               ""};

}  // namespace

std::vector<CLI::Option*> AddFigureOptions(CLI::App& command, PlotOptions& figure) {
  std::vector<CLI::Option*> options;
  const auto parameter = [&](const char* name, std::string& target, const char* what) {
    options.push_back(
        command.add_option(name, target, what)->check(ParameterName)->type_name("PARAMETER"));
  };
  parameter("--by", figure.By,
            "one line per value of this parameter, instead of one row of panels per condition");
  options.push_back(command.add_flag(
      "--difference", figure.Difference,
      "also draw the ingroup minus the outgroup (with --x, --rows or --cols: instead of them)"));
  parameter("--x", figure.X,
            "this parameter (a number, or out_size: the outgroup in persons) along the "
            "horizontal axis, at one period, instead of the periods");
  options.push_back(
      command.add_option("--period", figure.Period, "the period of --x (default: the last)")
          ->transform(
              WholeNumber(1, static_cast<std::uint64_t>(Parameter(ParameterId::Periods).Max)))
          ->type_name("P"));
  parameter("--rows", figure.Rows, "a grid of panels: a row per value of this parameter");
  parameter("--cols", figure.Columns, "and a column per value of this one");
  options.push_back(
      command
          .add_option("--width", figure.WidthMm,
                      "the figure's width in mm: 174 (the default) fits two columns of a "
                      "journal's page, 84 one column")
          ->check(PageWidth)
          ->type_name("MM"));
  options.push_back(
      command
          .add_option_function<std::string>(
              "--dodge",
              [&figure](const std::string& word) {
                for (const auto& [name, dodge] : DodgeWords) {
                  if (name == word) figure.Shift = dodge;
                }
              },
              "where intervals are bars, move each line's points a little aside (auto, the "
              "default) or keep them at their values (none)")
          ->check(CLI::IsMember({"auto", "none"}))
          ->type_name("auto|none"));
  options.push_back(command
                        .add_option_function<std::string>(
                            "--legend",
                            [&figure](const std::string& word) {
                              for (const auto& [name, place] : LegendWords) {
                                if (name == word) figure.Legend = place;
                              }
                            },
                            "where the legend goes: top (the default), right, bottom or none")
                        ->check(CLI::IsMember({"top", "right", "bottom", "none"}))
                        ->type_name("PLACE"));
  options.push_back(
      command
          .add_option_function<std::vector<std::string>>(
              "--label",
              [&figure](const std::vector<std::string>& labels) {
                for (const std::string& label : labels) {
                  figure.Labels.insert_or_assign(
                      std::get<std::pair<std::string, std::string>>(ParseLabel(label)).first,
                      std::get<std::pair<std::string, std::string>>(ParseLabel(label)).second);
                }
              },
              "words of your own for a parameter's or a statistic's name in the figure, "
              "NAME=TEXT (e.g. rate='newcomers (%)'); may be given again")
          ->check(CLI::Validator(
              [](std::string& input) -> std::string {
                const auto parsed = ParseLabel(input);
                const auto* problem = std::get_if<std::string>(&parsed);
                return problem != nullptr ? *problem : std::string();
              },
              ""))
          ->type_name("NAME=TEXT")
          ->take_all()
          ->allow_extra_args(false));
  options.push_back(command.add_option("--dpi", figure.Dpi, "dots per inch of a PNG (default 300)")
                        ->transform(WholeNumber(72, 1200))
                        ->type_name("N"));
  return options;
}

void SetupPlotCommand(CLI::App& app, CommandContext& context, const PlotCommand& plot) {
  auto options = std::make_shared<PlotCommandOptions>();
  CLI::App* plotting = app.add_subcommand(
      "plot", "the figure of a batch summary (CSV or JSON): M, Pd and Var over the periods");
  plotting
      ->add_option("SUMMARY", options->Summary,
                   "a summary written by batch, CSV or JSON, or the --output folder of fit")
      ->check(NotEmpty)
      ->type_name("FILE")
      ->required();
  plotting
      ->add_option("--output", options->Output,
                   "the figure, PNG, SVG or PDF by its extension (replaced whole when done)")
      ->check(NotEmpty)
      ->type_name("FIGURE")
      ->required();
  AddFigureOptions(*plotting, options->Figure);
  plotting->get_option("--period")->needs(plotting->get_option("--x"));
  AddStatisticsOption(*plotting, options->Statistics,
                      "all the summary holds; a column of panels each");
  plotting->callback([options, &context, plot] {
    CheckDistinct({{"the summary", options->Summary}}, {{"--output", options->Output}});
    PlotRequest request;
    request.Output = options->Output;
    request.Figure = options->Figure;
    request.Summary = options->Summary;
    request.Statistics = options->Statistics;
    context.Status = plot(request, context.Out, context.Err);
  });
}

}  // namespace tesmara::cli
