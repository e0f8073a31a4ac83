/*
 * Works out during a run the statistics whose table row has no InRecord, and keeps the perceived
 * shares when asked. InitRun sizes the series and the list of shares, so it must come before the
 * first CalcStats, which writes one period's entries.
 */
#include "experiment/run_statistics.h"

#include <algorithm>

namespace tesmara {

bool WorkedOutDuringRun(StatisticList statistics) noexcept {
  return std::any_of(statistics.begin(), statistics.end(),
                     [](const Statistic& row) { return row.InRecord == nullptr; });
}

void StatisticsHost::StepDone(RunStep step, const TRunState& state, std::uint64_t /*draws*/) {
  if (step != RunStep::InitRun && step != RunStep::CalcStats) return;
  if (KeepPerceived) {
    if (step == RunStep::InitRun) {
      Perceived.resize(static_cast<std::size_t>(state.NoData.Periods()));
    } else {
      // Period 3 goes to index 2 here, but to index 3 in the series below.
      Perceived[static_cast<std::size_t>(state.Period - 1)] = state.Perceived;
    }
  }
  for (std::size_t s = 0; s < Table.size(); ++s) {
    if (Table[s].InRecord != nullptr) continue;
    StatSeries& series = WorkedOut[s];
    if (step == RunStep::InitRun) {
      series.Resize(state.NoData.Periods());
    } else {
      for (int g = 1; g <= GroupCount; ++g) {
        series[g][state.Period] = Table[s].OfPerceived(state.Perceived[g]);
      }
    }
  }
}

}  // namespace tesmara
