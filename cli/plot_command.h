#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/options.h"
#include "drawing/drawing_commands.h"

namespace tesmara::cli {

// How a figure is drawn, by `plot` and by `batch --plot`.
struct FigureOptions {
  std::string By;
  bool Difference = false;
};

void AddFigureOptions(CLI::App& command, FigureOptions& figure);
PlotRequest FigureRequest(const FigureOptions& figure, const std::string& output);

struct PlotCommandOptions {
  std::string Summary;
  std::string Output;
  StatisticList Statistics;  // none: all the summary holds
  FigureOptions Figure;
};

// `plot`: the figure of a batch summary, drawn by the plot command given.
void SetupPlotCommand(CLI::App& app, CommandContext& context, const PlotCommand& plot);

}  // namespace tesmara::cli
