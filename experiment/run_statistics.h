#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "experiment/statistics.h"
#include "model/run_host.h"
#include "model/run_state.h"

namespace tesmara {

// The statistics of a table for every period and group of one run, each a series
// like the record's own: one the run's record keeps is read from there, any other from
// the series a StatisticsHost worked out during the run. A view: valid while the record
// and the host are, until the next run starts.
class RunStatistics {
 public:
  RunStatistics(StatisticList statistics, const TRunState& record,
                const std::vector<StatSeries>& workedOut)
      : Table(statistics), Record(record), WorkedOut(workedOut) {}

  StatisticList Statistics() const noexcept { return Table; }
  int Periods() const noexcept { return Record.NoData.Periods(); }
  const NoDataFlags& NoData() const noexcept { return Record.NoData; }
  const StatSeries& Series(std::size_t statistic) const noexcept {
    const Statistic& row = Table[statistic];
    return row.InRecord != nullptr ? Record.*row.InRecord : WorkedOut[statistic];
  }

 private:
  StatisticList Table;
  const TRunState& Record;
  const std::vector<StatSeries>& WorkedOut;
};

// Whether a run's statistics need a StatisticsHost: whether the record leaves one out.
bool WorkedOutDuringRun(StatisticList statistics) noexcept;

// A windowless side that works out as a run goes the statistics of a
// table that the run's record does not keep, from each period's perceived shares.
class StatisticsHost : public RunHost {
 public:
  explicit StatisticsHost(StatisticList statistics = StatisticTable)
      : Table(statistics), WorkedOut(statistics.size()) {}

  void StepDone(RunStep step, const TRunState& state, std::uint64_t draws) override;

  // Of the run whose record this is, the latest this host watched.
  RunStatistics Statistics(const TRunState& record) const noexcept {
    return {Table, record, WorkedOut};
  }

 private:
  StatisticList Table;
  std::vector<StatSeries> WorkedOut;  // by statistic; those the record keeps stay unused
};

}  // namespace tesmara
