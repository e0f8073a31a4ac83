#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "experiment/statistics.h"
#include "model/run_host.h"
#include "model/run_state.h"

namespace tesmara {

// The perceived shares of both groups after each period of a run, period p at p - 1.
using PerceivedByPeriod = std::vector<ByGroupAndValue<double>>;

// The statistics of a table for every period and group of one run, each a series
// like the record's own: one the run's record keeps is read from there, any other from
// the series a StatisticsHost worked out during the run. A view: valid while the record
// and the host are, until the next run starts.
class RunStatistics {
 public:
  RunStatistics(StatisticList statistics, const TRunState& record,
                const std::vector<StatSeries>& workedOut, const PerceivedByPeriod& perceived)
      : Table(statistics), Record(record), WorkedOut(workedOut), Kept(perceived) {}

  StatisticList Statistics() const noexcept { return Table; }
  int Periods() const noexcept { return Record.NoData.Periods(); }
  const NoDataFlags& NoData() const noexcept { return Record.NoData; }
  const StatSeries& Series(std::size_t statistic) const noexcept {
    const Statistic& row = Table[statistic];
    return row.InRecord != nullptr ? Record.*row.InRecord : WorkedOut[statistic];
  }
  // The perceived shares of period p, where the host kept them.
  const ByGroupAndValue<double>& Perceived(int period) const noexcept {
    return Kept[static_cast<std::size_t>(period - 1)];
  }

 private:
  StatisticList Table;
  const TRunState& Record;
  const std::vector<StatSeries>& WorkedOut;
  const PerceivedByPeriod& Kept;
};

// Whether a run's statistics need a StatisticsHost: whether the record leaves one out.
bool WorkedOutDuringRun(StatisticList statistics) noexcept;

// A windowless side that works out as a run goes the statistics of a
// table that the run's record does not keep, from each period's perceived shares, and
// keeps those shares period by period when asked: the record holds only the latest.
class StatisticsHost : public RunHost {
 public:
  explicit StatisticsHost(StatisticList statistics = DefaultStatistics, bool keepPerceived = false)
      : Table(statistics), WorkedOut(statistics.size()), KeepPerceived(keepPerceived) {}

  void StepDone(RunStep step, const TRunState& state, std::uint64_t draws) override;

  // Of the run whose record this is, the latest this host watched.
  RunStatistics Statistics(const TRunState& record) const noexcept {
    return {Table, record, WorkedOut, Perceived};
  }

 private:
  StatisticList Table;
  std::vector<StatSeries> WorkedOut;  // by statistic; those the record keeps stay unused
  bool KeepPerceived;
  PerceivedByPeriod Perceived;  // empty unless kept
};

}  // namespace tesmara
