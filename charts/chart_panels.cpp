/*
 * Passes window-wide settings on to the three canvases and draws their opening screen.
 */
#include "charts/chart_panels.h"

namespace tesmara::charts {

void ChartPanels::SetClearingSize(TSize windowOuterSize) {
  // The list holds pointers so that the panels' own canvases change; a list of canvases would hold
  // copies.
  for (TCanvas* canvas : {&GraphPop, &GraphPerception, &GraphProcess})
    canvas->SetClearingSize(windowOuterSize);
}

void ChartPanels::SetPanelFont(int pixelHeight, TColor color) {
  for (TCanvas* canvas : {&GraphPop, &GraphPerception, &GraphProcess})
    canvas->SetPanelFont(pixelHeight, color);
}

void DrawInitialScreen(ChartPanels& panels) {
  DrawGraphPop(panels.GraphPop, 0);
  ClearGraphPerception(panels.GraphPerception);
  ClearGraphProcess(panels.GraphProcess);
}

void DrawStartUpScreen(ChartPanels& panels) {
  DrawInitialScreen(panels);
  DrawInitialScreen(panels);
}

}  // namespace tesmara::charts
