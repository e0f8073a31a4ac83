/*
 * Draws the population, perception and process charts from a canvas's rectangles, lines, ellipses
 * and text. The perception chart is cleared and redrawn for each period, while the process charts
 * only gain marks, so they need clearing before a new run or the old curves stay. Pen and brush
 * settings carry over from call to call, so the order in which colours are set shows in the
 * picture.
 */
#include "charts/charts.h"

#include <array>
#include <string>

#include "charts/color_values.h"
#include "model/population.h"
#include "model/run.h"

namespace tesmara::charts {

namespace {

constexpr int Baseline = 180;
// Each axis runs from 10 to 190 within its slot, so the first ends at 190 and the next starts at
// 230.
constexpr int SlotPitch = 220;
constexpr int BarScale = 300;  // pixels per unit share, population and perception alike
constexpr const char* TextFace = "Times New Roman";

// Height in pixels of a bar for share q; the product keeps the extended
// precision, so 300 x 0.075 stays just below 22.5 and gives 22.
int BarHeight(double q) {
  return RoundHalfEven(static_cast<Extended>(BarScale) * q);
}

void Clear(TCanvas& canvas) {
  canvas.Rectangle(0, 0, canvas.ClearingSize().Width, canvas.ClearingSize().Height);
}

void SetTextFont(TCanvas& canvas) {
  canvas.Font.Name = TextFace;
  canvas.Font.Style = {TFontStyle::Bold};
}

void Line(TCanvas& canvas, int x1, int y1, int x2, int y2) {
  canvas.MoveTo(x1, y1);
  canvas.LineTo(x2, y2);
}

void Bar(TCanvas& canvas, int s, int k, double share) {
  // Rectangle sorts the corners and leaves out the larger ones, so the axis row stays visible
  // under the bar. For k = 1 and a share of 0.2 in the first slot the bar covers columns 31 to 48
  // and rows 120 to 179; a height of 0 draws nothing.
  canvas.Rectangle(s + 20 * k + 11, Baseline, s + 20 * k + 29, Baseline - BarHeight(share));
}

void Digit(TCanvas& canvas, int s, int n) {
  canvas.TextOut(s + 20 * n + 17, Baseline + 6, std::to_string(n));
}

// The process panel's three charts, left to right, by kind 1, 2 and 3: the
// statistic's caption and its scale in pixels per unit.
struct ProcessChart {
  const char* Caption;
  int Scale;
};
constexpr std::array<ProcessChart, 3> ProcessCharts{{{"M", 15}, {"Pd", 100}, {"Var", 10}}};
constexpr int ProcessChartCount = static_cast<int>(ProcessCharts.size());

const ProcessChart& ProcessKind(int kind) {
  return ProcessCharts[static_cast<std::size_t>(NearestItem(kind - 1, ProcessChartCount))];
}

// Rows count downwards, so the value is subtracted: at scale 100 a value of 0.5 lies 50 pixels
// above the row of value 0.
int ProcessY(double value, int scale) {
  return GraphProcessHeight - 20 - RoundHalfEven(static_cast<Extended>(value) * scale);
}

}  // namespace

void DrawGraphPop(TCanvas& canvas, std::uint8_t d) {
  canvas.Brush.Color = canvas.SystemColors().Window;
  Clear(canvas);
  canvas.Pen.Color = NavyBgr;
  SetTextFont(canvas);
  canvas.TextOut(30, 10, ("Distribution of population"));
  // The caption names the distribution whose bars are drawn; an index without a
  // distribution gets none.
  if (d < DistCount) {
    const std::string_view caption = Distributions[d].Caption;
    canvas.TextOut(40, 20, caption);
  }
  Line(canvas, 10, Baseline, 190, Baseline);
  // An index without a distribution still gets bars, from the row NearestItem picks.
  const auto& row = PopDist[NearestItem(d, DistCount)];
  for (int n = 1; n <= ValueCount; ++n) {
    Line(canvas, 20 * n + 20, Baseline - 3, 20 * n + 20, Baseline + 3);
    // The bar before left the brush green, and TextOut would fill the digit's cell with it.
    canvas.Brush.Color = canvas.SystemColors().Window;
    Digit(canvas, 0, n);
    canvas.Brush.Color = GreenBgr;
    Bar(canvas, 0, n, row[n]);
  }
}

void ClearGraphPerception(TCanvas& canvas) {
  canvas.Brush.Color = canvas.SystemColors().Window;
  Clear(canvas);
  canvas.Pen.Color = NavyBgr;
  SetTextFont(canvas);
  for (int g = 1; g <= GroupCount; ++g) {
    const int s = SlotPitch * (g - 1);
    Line(canvas, s + 10, Baseline, s + 190, Baseline);
    for (int n = 1; n <= ValueCount; ++n) {
      Line(canvas, s + 20 * n + 20, Baseline, s + 20 * n + 20, Baseline + 3);
      canvas.Brush.Color = canvas.SystemColors().Window;
      Digit(canvas, s, n);
    }
  }
  canvas.TextOut(67, 10, ("Ingroup"));
  canvas.TextOut(287, 10, ("Outgroup"));
}

// Bars are drawn over whatever is there, so without a clearing first a taller bar of the period
// before would show above a shorter one.
void DrawPerception(TCanvas& canvas, const TRunState& state) {
  canvas.Pen.Color = NavyBgr;
  for (int g = 1; g <= GroupCount; ++g) {
    const int s = SlotPitch * (g - 1);
    canvas.Brush.Color = g == Ingroup ? TealBgr : RedBgr;
    for (int k = 1; k <= ValueCount; ++k) Bar(canvas, s, k, state.Perceived[g][k]);
  }
}

void ClearGraphProcess(TCanvas& canvas) {
  // The pen is set before the clearing, so the top and left edges come out navy even after
  // PlotProcess has left the pen teal or red.
  canvas.Pen.Color = NavyBgr;
  canvas.Brush.Color = canvas.SystemColors().Window;
  Clear(canvas);
  SetTextFont(canvas);
  for (int kind = 1; kind <= ProcessChartCount; ++kind) {
    const int s = SlotPitch * (kind - 1);
    Line(canvas, s + 10, Baseline, s + 190, Baseline);
    Line(canvas, s + 10, Baseline, s + 10, 20);
    canvas.TextOut(s + 100, 182, ("time"));
  }
  for (int kind = 1; kind <= ProcessChartCount; ++kind) {
    canvas.TextOut(SlotPitch * (kind - 1) + 100, 10, ProcessKind(kind).Caption);
  }
}

void PlotProcess(TCanvas& canvas, std::uint8_t kind, std::uint8_t period, const StatSeries& series,
                 const NoDataFlags& flags) {
  const int scale = ProcessKind(kind).Scale;
  const int s = SlotPitch * (kind - 1);
  const int p = period;
  for (int g = 1; g <= GroupCount; ++g) {
    const TColor colour = g == Ingroup ? TealBgr : RedBgr;
    canvas.Pen.Color = colour;
    canvas.Brush.Color = colour;
    // Periods count from 1 and stand 40 pixels apart: in the first slot period 1 is at x = 20 and
    // period 2 at x = 60.
    const int x = s + 20 + 40 * (p - 1);
    const int y = ProcessY(series[g][p], scale);
    if (!flags[g][p]) canvas.Ellipse(x - 2, y - 2, x + 2, y + 2);
    // A gap stays a gap: no segment leads into or out of a period without data.
    if (p > 1 && !flags[g][p] && !flags[g][p - 1]) {
      const int xPrev = s + 20 + 40 * (p - 2);
      const int yPrev = ProcessY(series[g][p - 1], scale);
      // The width goes back to 1 after the segment, because later dots, axes and clearings on this
      // canvas use the same pen.
      canvas.Pen.Width = 3;
      Line(canvas, xPrev, yPrev, x, y);
      canvas.Pen.Width = 1;
    }
  }
}

// Only this period's dots and the segments from the period before are added to the process charts,
// so a run's periods have to be shown one by one; one left out would have no dot.
void ShowPeriod(TCanvas& perception, TCanvas& process, const TRunState& state) {
  const auto p = static_cast<std::uint8_t>(state.Period);
  ClearGraphPerception(perception);
  DrawPerception(perception, state);
  PlotProcess(process, 1, p, state.StatM, state.NoData);
  PlotProcess(process, 2, p, state.StatPd, state.NoData);
  PlotProcess(process, 3, p, state.StatVar, state.NoData);
}

}  // namespace tesmara::charts
