#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "experiment/summary_table.h"

namespace tesmara {

// What a figure shows besides the ingroup and the outgroup.
struct PlotOptions {
  std::string By;           // a parameter: one line per value instead of one row per condition
  bool Difference = false;  // also the ingroup minus the outgroup
};

// One period of a line: the mean and its 95 % interval, where the summary has them.
struct FigurePoint {
  int Period = 0;
  std::optional<double> Value;
  std::optional<double> Low;
  std::optional<double> High;
};

// A measured line, drawn in one of the palette's styles (colour and marker).
struct FigureSeries {
  int Style = 0;
  std::vector<FigurePoint> Points;  // one per period of the figure's axis
};

// The population's own value, drawn dashed; Style -1 is the neutral style.
struct FigureReference {
  int Style = -1;
  std::vector<FigurePoint> Points;
};

struct FigurePanel {
  std::vector<FigureSeries> Series;
  std::vector<FigureReference> References;
};

struct FigureRow {
  std::string Title;
  std::vector<FigurePanel> Panels;  // one per statistic of the figure, in its order
  bool OfDifferences = false;       // a row of differences only, on a scale of its own
};

// A value axis from Low to High, ticks at the multiples of Step.
struct AxisRange {
  double Low = 0;
  double High = 1;
  double Step = 0.2;
};

struct LegendEntry {
  std::string Label;
  int Style = 0;
};

// The figure as data: rows of panels (one per statistic), every panel of a column
// on the same scale so that conditions compare at a glance (rows of differences
// on a scale of their own, around zero).
struct FigureLayout {
  StatisticList Statistics = DefaultStatistics;  // the summary's: a column of panels each
  std::vector<FigureRow> Rows;
  std::vector<LegendEntry> Legend;
  int FirstPeriod = 1;
  int LastPeriod = 1;
  std::vector<AxisRange> Ranges;  // by statistic
  std::vector<AxisRange> DifferenceRanges;
  bool DifferencesBesideGroups = false;  // in the groups' panels, on their scale
  std::string Note;                      // the runs behind each point
};

// Lays out the figure of a summary; a request the summary cannot answer (an
// unknown --by, --difference without difference rows) gives a one-line reason.
std::variant<FigureLayout, std::string> LayOutFigure(const SummaryTable& summary,
                                                     const PlotOptions& options);

// A figure's file format, by the name's extension; a one-line reason for any other.
enum class FigureFormat { Png, Svg };
std::variant<FigureFormat, std::string> FigureFormatOf(const std::filesystem::path& output);

// Whether a batch of these conditions (each its parameters' values as written, in
// table order) could be plotted so: what LayOutFigure would refuse, known before
// the runs.
std::optional<std::string> CheckFigureRequest(
    const std::vector<std::vector<std::string>>& conditions, const PlotOptions& options);

// Runs of consecutive periods where `has` holds: a period without it is a gap.
template <typename Has>
std::vector<std::vector<FigurePoint>> Segments(const std::vector<FigurePoint>& points, Has has) {
  std::vector<std::vector<FigurePoint>> segments;
  int previous = 0;
  for (const FigurePoint& point : points) {
    if (!has(point)) continue;
    if (segments.empty() || point.Period != previous + 1) segments.emplace_back();
    segments.back().push_back(point);
    previous = point.Period;
  }
  return segments;
}

// A range that holds low..high with a little room, and a round step for at most six ticks.
AxisRange NiceRange(double low, double high);

}  // namespace tesmara
