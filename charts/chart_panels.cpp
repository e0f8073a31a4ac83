#include "charts/chart_panels.h"

namespace tesmara::charts {

void ChartPanels::SetClearingSize(QSize windowOuterSize) {
  GraphPop.SetClearingSize(windowOuterSize);
  GraphPerception.SetClearingSize(windowOuterSize);
  GraphProcess.SetClearingSize(windowOuterSize);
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
