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

void ChartRunHost::ClearProcessCharts() {
  ClearGraphProcess(Panels.GraphProcess);
}

void ChartRunHost::ShowPeriodCharts(const TRunState& state) {
  ShowPeriod(Panels.GraphPerception, Panels.GraphProcess, state);
}

}  // namespace tesmara::charts
