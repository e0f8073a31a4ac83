#pragma once

#include "charts/canvas.h"
#include "charts/charts.h"
#include "charts/color_values.h"
#include "charts/geometry.h"

namespace tesmara::charts {

// The three chart panels of the main window, each with its own canvas.
struct ChartPanels {
  explicit ChartPanels(const TSystemColors& colors)
      : GraphPop(GraphPopWidth, GraphPopHeight, colors),
        GraphPerception(GraphPerceptionWidth, GraphPerceptionHeight, colors),
        GraphProcess(GraphProcessWidth, GraphProcessHeight, colors) {}

  TCanvas GraphPop;
  TCanvas GraphPerception;
  TCanvas GraphProcess;

  // Tells all three canvases the main window's outer size, which they clear to.
  void SetClearingSize(TSize windowOuterSize);
  // Tells all three canvases the font their texts take size and colour from.
  void SetPanelFont(int pixelHeight, TColor color);
};

// The initial screen: the population chart of the first distribution, the empty
// perception chart and the empty process charts.
void DrawInitialScreen(ChartPanels& panels);

// The panels as the window's start-up leaves them: the initial screen drawn when
// the window is created and again when it is first shown. Twice is not once: the
// population and perception charts outline their clearing in the pen the drawing
// before left, so their top and left edges turn from black to navy only the
// second time.
void DrawStartUpScreen(ChartPanels& panels);

}  // namespace tesmara::charts
