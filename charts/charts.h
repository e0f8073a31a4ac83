#pragma once

#include <cstdint>

#include "charts/canvas.h"
#include "model/run_state.h"

namespace tesmara::charts {

// Panel sizes, fixed in pixels whatever the window's size.
inline constexpr int GraphPopWidth = 200;
inline constexpr int GraphPopHeight = 200;
inline constexpr int GraphPerceptionWidth = 420;
inline constexpr int GraphPerceptionHeight = 200;
inline constexpr int GraphProcessWidth = 640;
inline constexpr int GraphProcessHeight = 200;

// The population chart of distribution d (0 bell, 1 skew, 2 bimodal).
void DrawGraphPop(TCanvas& canvas, std::uint8_t d);

// The perception panel's empty frame, and the bars of a run's latest perception.
void ClearGraphPerception(TCanvas& canvas);
void DrawPerception(TCanvas& canvas, const TRunState& state);

// The process panel's three empty frames, and one period of one statistic
// (kind 1 M, 2 Pd, 3 Var) for both groups.
void ClearGraphProcess(TCanvas& canvas);
void PlotProcess(TCanvas& canvas, std::uint8_t kind, std::uint8_t period, const StatSeries& series,
                 const NoDataFlags& flags);

// A period's display: the perception redrawn, the period plotted on the process charts.
void ShowPeriod(TCanvas& perception, TCanvas& process, const TRunState& state);

}  // namespace tesmara::charts
