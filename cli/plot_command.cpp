#include "cli/plot_command.h"

#include <memory>

#include "cli/failure.h"

namespace tesmara::cli {

void AddFigureOptions(CLI::App& command, FigureOptions& figure) {
  command
      .add_option("--by", figure.By,
                  "one line per value of this parameter, instead of one row of panels per "
                  "condition")
      ->check(CLI::Validator(
          [](std::string& input) -> std::string {
            return ParameterNamed(input) != nullptr
                       ? std::string()
                       : "unknown parameter '" + input + "' (accepted: " + ParameterNames() + ")";
          },
          ""))
      ->type_name("PARAMETER");
  command.add_flag("--difference", figure.Difference, "also draw the ingroup minus the outgroup");
}

PlotRequest FigureRequest(const FigureOptions& figure, const std::string& output) {
  PlotRequest request;
  request.Output = output;
  request.By = figure.By;
  request.Difference = figure.Difference;
  return request;
}

void SetupPlotCommand(CLI::App& app, CommandContext& context, const PlotCommand& plot) {
  auto options = std::make_shared<PlotCommandOptions>();
  CLI::App* plotting = app.add_subcommand(
      "plot", "the figure of a batch summary (CSV or JSON): M, Pd and Var over the periods");
  plotting->add_option("SUMMARY", options->Summary, "a summary written by batch, CSV or JSON")
      ->check(NotEmpty)
      ->type_name("FILE")
      ->required();
  plotting
      ->add_option("--output", options->Output,
                   "the figure, PNG or SVG by its extension (replaced whole when done)")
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
