/*
 * Passes a run's calls to clear and to show a period to the chart drawing.
 */
#include "charts/chart_run_host.h"

#include "charts/charts.h"

namespace tesmara::charts {

void ChartRunHost::ClearProcessCharts() {
  ClearGraphProcess(Panels.GraphProcess);
}

void ChartRunHost::ShowPeriodCharts(const TRunState& state) {
  ShowPeriod(Panels.GraphPerception, Panels.GraphProcess, state);
}

}  // namespace tesmara::charts
