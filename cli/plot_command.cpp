#include "cli/plot_command.h"

#include <memory>

#include "cli/failure.h"
#include "experiment/quoted.h"
#include "model/number_text.h"

namespace tesmara::cli {

namespace {

const CLI::Validator ParameterName{[](std::string& input) -> std::string {
                                     return ParameterNamed(input) != nullptr
                                                ? std::string()
                                                : "unknown parameter " + Quoted(input) +
                                                      " (accepted: " + ParameterNames() + ")";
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

void AddFigureOptions(CLI::App& command, FigureOptions& figure, CLI::Option* needed) {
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
            "this parameter (a number) along the horizontal axis, at one period, instead of "
            "the periods");
  // --period needs --x alone, which needs the figure in turn: an option's help lists its
  // needs in the order of their addresses, so two of them would print in either order.
  command.add_option("--period", figure.Period, "the period of --x (default: the last)")
      ->transform(WholeNumber(1, static_cast<std::uint64_t>(Parameter(ParameterId::Periods).Max)))
      ->type_name("P")
      ->needs(options.back());
  parameter("--rows", figure.Rows, "a grid of panels: a row per value of this parameter");
  parameter("--cols", figure.Columns, "and a column per value of this one");
  options.push_back(
      command
          .add_option("--width", figure.WidthMm,
                      "the figure's width in mm: 174 (the default) fits two columns of a "
                      "journal's page, 84 one column")
          ->check(PageWidth)
          ->type_name("MM"));
  options.push_back(command.add_option("--dpi", figure.Dpi, "dots per inch of a PNG (default 300)")
                        ->transform(WholeNumber(72, 1200))
                        ->type_name("N"));
  if (needed != nullptr) {
    for (CLI::Option* option : options) option->needs(needed);
  }
}

PlotRequest FigureRequest(const FigureOptions& figure, const std::string& output) {
  PlotRequest request;
  request.Output = output;
  request.By = figure.By;
  request.Difference = figure.Difference;
  request.X = figure.X;
  request.Period = figure.Period;
  request.Rows = figure.Rows;
  request.Columns = figure.Columns;
  request.WidthMm = figure.WidthMm;
  request.Dpi = figure.Dpi;
  return request;
}

PlotOptions FigureLayoutOptions(const FigureOptions& figure) {
  return {figure.By,   figure.Difference, figure.X,      figure.Period,
          figure.Rows, figure.Columns,    figure.WidthMm};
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
  AddStatisticsOption(*plotting, options->Statistics,
                      "all the summary holds; a column of panels each");
  plotting->callback([options, &context, plot] {
    CheckDistinct({{"the summary", options->Summary}}, {{"--output", options->Output}});
    PlotRequest request = FigureRequest(options->Figure, options->Output);
    request.Summary = options->Summary;
    request.Statistics = options->Statistics;
    context.Status = plot(request, context.Out, context.Err);
  });
}

}  // namespace tesmara::cli
