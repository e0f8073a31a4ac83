#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "experiment/summary_table.h"

namespace tesmara {

// Whether the lines of a panel step aside from each other where their intervals are bars.
enum class Dodge { Auto, None };
// Where the legend goes: over the panels, to their right, under them, or nowhere.
enum class LegendPlace { Top, Right, Bottom, None };

// What a figure shows besides the ingroup and the outgroup, how it is arranged and how
// large it is drawn: the one set of figure options that `plot`, `batch --plot` and an
// experiment file's [plot] table fill.
struct PlotOptions {
  std::string By;           // a parameter: one line per value instead of one row per condition
  bool Difference = false;  // also the ingroup minus the outgroup (alone, with X or a grid)
  std::string X{};          // a parameter along the horizontal axis, at one period
  int Period = 0;           // that period; 0 is the summary's last
  std::string Rows{};       // a grid of panels: a row per value of this parameter
  std::string Columns{};    // and a column per value of this one
  double WidthMm = 174;     // the page's width the figure is made for
  int Dpi = 300;            // dots per inch of a PNG
  Dodge Shift = Dodge::Auto;
  LegendPlace Legend = LegendPlace::Top;
  // Words of the researcher's own for a parameter's or a statistic's name: its axis'
  // title and the legend's entries ("rate" -> "share of newcomers (%)").
  std::map<std::string, std::string> Labels{};
};

// The options' words, for the command line and the experiment file.
inline constexpr std::pair<std::string_view, Dodge> DodgeWords[] = {{"auto", Dodge::Auto},
                                                                    {"none", Dodge::None}};
inline constexpr std::pair<std::string_view, LegendPlace> LegendWords[] = {
    {"top", LegendPlace::Top},
    {"right", LegendPlace::Right},
    {"bottom", LegendPlace::Bottom},
    {"none", LegendPlace::None}};

// Besides the model's parameters a figure takes out_size, the outgroup's size in persons
// that the rate gives at the persons: along the axis, as lines or panels.
inline constexpr std::string_view OutSizeName = "out_size";
bool IsFigureParameter(std::string_view name);
std::string FigureParameterNames();  // for a message: "dist, rate, ..., out_size"

// A --label's NAME=TEXT checked: NAME a parameter, out_size or a statistic, TEXT not
// empty; or a one-line reason.
std::variant<std::pair<std::string, std::string>, std::string> ParseLabel(std::string_view text);

// The widths a journal's page gives a figure, in millimetres: two columns, one column,
// and the narrowest panel whose ticks and title still read.
inline constexpr double TwoColumnsMm = 174;
inline constexpr double OneColumnMm = 84;
inline constexpr double NarrowestPanelMm = 25;
// The tallest figure a page holds, caption included.
inline constexpr double TallestFigureMm = 240;

// One place along the horizontal axis of a line: the mean and its 95 % interval,
// where the summary has them.
struct FigurePoint {
  int Place = 0;  // the period, or the number of the parameter's value (1, 2, ...)
  std::optional<double> Value;
  std::optional<double> Low;
  std::optional<double> High;
  double X = 0;  // where it is drawn: the period or the value, moved aside from its neighbours
};

// How a line is drawn beside its colour: the groups differ by it when they share a panel.
enum class LinePattern { Solid, Dashed };

// A measured line, drawn in one of the palette's styles (colour and marker).
struct FigureSeries {
  int Style = 0;
  std::vector<FigurePoint> Points;  // one per place of the figure's axis
  LinePattern Pattern = LinePattern::Solid;
};

// The population's own value, drawn dashed; Style -1 is the neutral style.
struct FigureReference {
  int Style = -1;
  std::vector<FigurePoint> Points;
};

struct FigurePanel {
  std::vector<FigureSeries> Series;
  std::vector<FigureReference> References;
  std::size_t Statistic = 0;  // of the figure's list
  std::string Title;          // over the panel, in the first row of a grid's block
};

struct FigureRow {
  std::string Title;
  std::vector<FigurePanel> Panels;  // one per statistic of the figure, or per value of a grid
  bool OfDifferences = false;       // a row of differences only, on a scale of its own
};

// A value axis from Low to High, ticks at the multiples of Step.
struct AxisRange {
  double Low = 0;
  double High = 1;
  double Step = 0.2;
};

// The horizontal axis: the periods, or a parameter's values at one period.
struct FigureTick {
  double At = 0;
  std::string Label;
};
struct PlaceAxis {
  std::string Title = "period";
  std::string ShortTitle = "period";  // where the title is too long for a panel
  double Low = 0;
  double High = 1;
  std::vector<FigureTick> Ticks;
};

// An entry of the legend: a colour (Style, -1 the neutral one) with its marker, or a
// pattern of the groups in the neutral colour.
struct LegendEntry {
  std::string Label;
  int Style = 0;
  LinePattern Pattern = LinePattern::Solid;
  bool Hollow = false;  // the outgroup's markers, where groups share a panel
};

// The figure as data: rows of panels (one per statistic), every panel of a column
// on the same scale so that conditions compare at a glance (rows of differences
// on a scale of their own, around zero). In a grid every panel of a statistic is on
// its scale.
struct FigureLayout {
  StatisticList Statistics = DefaultStatistics;  // the summary's: a column of panels each
  std::vector<FigureRow> Rows;
  std::vector<LegendEntry> Legend;
  int Colours = 0;  // the styles the legend's entries use
  int FirstPeriod = 1;
  int LastPeriod = 1;
  PlaceAxis Along;
  std::vector<AxisRange> Ranges;  // by statistic
  std::vector<AxisRange> DifferenceRanges;
  bool DifferencesBesideGroups = false;  // in the groups' panels, on their scale
  bool GroupsShareAPanel = false;        // outgroups dashed with hollow markers
  bool IntervalsAsBars = false;          // too many lines for bands to stay apart
  bool Grid = false;                     // panels by two parameters, not by statistic
  std::string Note;                      // the caption: program, seed, runs behind each point
  double WidthMm = TwoColumnsMm;
  LegendPlace LegendAt = LegendPlace::Top;
  std::map<std::string, std::string> Labels;  // of the options: a statistic's own words
  bool OnlyDifferences = false;               // every panel a difference: the reference is zero
  // What the reader of the figure should be told beside it, a line each (rates that give one
  // outgroup size drawn as one point).
  std::vector<std::string> Notices;
};

// Lays out the figure of a summary; a request the summary cannot answer (an
// unknown --by, --difference without difference rows) gives a one-line reason.
std::variant<FigureLayout, std::string> LayOutFigure(const SummaryTable& summary,
                                                     const PlotOptions& options);

// A figure's file format, by the name's extension; a one-line reason for any other.
enum class FigureFormat { Png, Svg, Pdf };
std::variant<FigureFormat, std::string> FigureFormatOf(const std::filesystem::path& output);

// The most a figure may take as it is drawn: an image of more pixels than this at its dpi
// (a gigabyte in memory, and as much again to encode it) is refused before it is drawn.
inline constexpr double MostFigurePixels = 250e6;

// At most how large the drawing makes a figure, in its own units (CSS pixels, 96 to the
// inch): every legend entry and every word of the caption on a line of its own, every row
// of panels as tall as a row is ever drawn. Known without fonts, so before the runs.
struct FigureExtent {
  double Width = 0;
  double Height = 0;
};
FigureExtent FigureExtentAtMost(const FigureLayout& figure);

// The pixels of the figure as a PNG at `dpi`, at most: the extent above at that dpi.
double FigurePixelsAtMost(const FigureLayout& figure, int dpi);

// Bounded as above: nullopt, or a one-line refusal naming the pixels and what would help.
std::optional<std::string> CheckFigurePixels(const FigureLayout& figure, int dpi);

// What drawing a figure takes: its panels, and its pixels at most (0 for SVG and PDF).
struct FigureSize {
  std::size_t Panels = 0;
  double Pixels = 0;
};

// What a batch knows of its figure before the runs: its conditions (each its parameters'
// values as written, in table order), its statistics, runs per condition, and what the
// caption will name (the program and the seed).
struct FigurePlan {
  std::vector<std::vector<std::string>> Conditions;
  StatisticList Statistics = DefaultStatistics;
  std::uint64_t Runs = 1;
  SummaryOrigin Origin;
};

// The figure such a batch will draw, laid out without data: its rows, panels and legend
// as they will be, and the longest caption its runs could give it (some runs without data
// behind a point), so that drawn it is at least as tall as the figure of the runs. Or what
// LayOutFigure would refuse.
std::variant<FigureLayout, std::string> LayOutPlannedFigure(const FigurePlan& plan,
                                                            const PlotOptions& options);

// Whether a batch so planned could be plotted so, as a PNG at `pngDpi` (none for SVG and
// PDF): what LayOutFigure or CheckFigurePixels would refuse, known before the runs.
std::optional<std::string> CheckFigureRequest(const FigurePlan& plan, const PlotOptions& options,
                                              std::optional<int> pngDpi,
                                              FigureSize* size = nullptr);

// Runs of consecutive places where `has` holds: a place without it is a gap.
template <typename Has>
std::vector<std::vector<FigurePoint>> Segments(const std::vector<FigurePoint>& points, Has has) {
  std::vector<std::vector<FigurePoint>> segments;
  int previous = 0;
  for (const FigurePoint& point : points) {
    if (!has(point)) continue;
    if (segments.empty() || point.Place != previous + 1) segments.emplace_back();
    segments.back().push_back(point);
    previous = point.Place;
  }
  return segments;
}

// A range that holds low..high with a little room, and a round step for at most six ticks.
AxisRange NiceRange(double low, double high);

// 10^exponent, for |exponent| <= 22 the double nearest it: the powers up to 10^22 are
// exact, and their inverses rounded once. Worked out here rather than by the maths
// library, whose pow and log10 round differently on different machines, so that the
// ticks of a figure are the same everywhere.
double PowerOfTen(int exponent) noexcept;

// The whole k with 10^k <= x < 10^(k+1), for x > 0, as the doubles PowerOfTen gives.
int DecimalExponent(double x) noexcept;

}  // namespace tesmara
