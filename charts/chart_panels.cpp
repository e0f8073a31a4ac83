#include "charts/chart_panels.h"

namespace tesmara::charts {

void TChartPanels::SetClearingSize(QSize windowOuterSize) {
  GraphPop.SetClearingSize(windowOuterSize);
  GraphPerception.SetClearingSize(windowOuterSize);
  GraphProcess.SetClearingSize(windowOuterSize);
}

void DrawInitialScreen(TChartPanels& panels) {
  DrawGraphPop(panels.GraphPop, 0);
  ClearGraphPerception(panels.GraphPerception);
  ClearGraphProcess(panels.GraphProcess);
}

void DrawStartUpScreen(TChartPanels& panels) {
  DrawInitialScreen(panels);
  DrawInitialScreen(panels);
}

}  // namespace tesmara::charts
