#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/options.h"
#include "drawing/drawing_commands.h"
#include "experiment/figure_layout.h"

namespace tesmara::cli {

// The figure's options (`plot`'s and `batch --plot`'s), returned so that a command can
// tell which were given.
std::vector<CLI::Option*> AddFigureOptions(CLI::App& command, PlotOptions& figure);

struct PlotCommandOptions {
  std::string Summary;
  std::string Output;
  StatisticList Statistics;  // none: all the summary holds
  PlotOptions Figure;
};

// `plot`: the figure of a batch summary, drawn by the plot command given.
void SetupPlotCommand(CLI::App& app, CommandContext& context, const PlotCommand& plot);

}  // namespace tesmara::cli
