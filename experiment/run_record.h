#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiment/run_statistics.h"
#include "experiment/statistics.h"
#include "experiment/sweep.h"
#include "model/run_host.h"
#include "model/run_state.h"

namespace tesmara {

// What happened to the persons of one period, step by step.
struct PeriodTrace {
  std::vector<int> Outgroup;  // person numbers, ascending, after MakePopulation
  RunArray<TPerson> People;
  std::vector<int> Met;   // after Encounter
  std::vector<int> Kept;  // after Forget
  // Memory numbers, ascending, of the entries Recall brought to mind. Memory
  // holds the kept persons of every period so far, period by period.
  std::vector<int> Recalled;
};

// One period of a run as the window would have shown it.
struct PeriodRecord {
  int Period = 0;
  std::uint64_t Draws = 0;  // draws taken from the random source in this period
  int MemCount = 0;
  ByGroupAndValue<double> Perceived{};
  std::vector<FixedArray<double, 1, GroupCount>> Stats;  // by the run's statistics, then group
  FixedArray<bool, 1, GroupCount> NoData{};
  std::optional<PeriodTrace> Trace;
};

struct RunRecord {
  std::uint32_t Seed = 0;
  Condition Setting;  // the parameters the run had
  StatisticList Statistics = DefaultStatistics;
  int OutSize = 0;
  std::vector<PeriodRecord> Periods;
};

// A windowless side that keeps a record of every period from the steps it watches.
class RunRecorder final : public StatisticsHost {
 public:
  RunRecorder(const Condition& setting, bool trace, StatisticList statistics)
      : StatisticsHost(statistics), Tracing(trace) {
    Result.Setting = setting;
    Result.Statistics = statistics;
  }

  void StepDone(RunStep step, const TRunState& state, std::uint64_t draws) override;

  const RunRecord& Record() const noexcept { return Result; }

 private:
  PeriodRecord& Current(const TRunState& state) {
    return Result.Periods[static_cast<std::size_t>(state.Period - 1)];
  }
  void TakeStats(const TRunState& state);

  bool Tracing;
  std::uint64_t DrawsAtPeriodStart = 0;
  RunRecord Result;
};

// One run with this seed and these parameters, without the pause; with the
// window's parameters, exactly as the window performs it.
RunRecord RecordRun(const Condition& setting, std::uint32_t seed, bool trace,
                    StatisticList statistics = DefaultStatistics);

}  // namespace tesmara
