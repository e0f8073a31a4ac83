#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "cli/options.h"
#include "drawing/drawing_commands.h"
#include "experiment/figure_layout.h"

namespace tesmara::cli {

// How a figure is drawn, by `plot` and by `batch --plot`.
struct FigureOptions {
  std::string By;
  bool Difference = false;
  std::string X;
  int Period = 0;
  std::string Rows;
  std::string Columns;
  double WidthMm = TwoColumnsMm;
  int Dpi = 300;
};

// The figure's options; those that arrange it need `needed` (batch's --plot) where given.
void AddFigureOptions(CLI::App& command, FigureOptions& figure, CLI::Option* needed = nullptr);
PlotRequest FigureRequest(const FigureOptions& figure, const std::string& output);
// What the layout is asked for, to check a batch's figure before its runs.
PlotOptions FigureLayoutOptions(const FigureOptions& figure);

struct PlotCommandOptions {
  std::string Summary;
  std::string Output;
  StatisticList Statistics;  // none: all the summary holds
  FigureOptions Figure;
};

// `plot`: the figure of a batch summary, drawn by the plot command given.
void SetupPlotCommand(CLI::App& app, CommandContext& context, const PlotCommand& plot);

}  // namespace tesmara::cli
