#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/condition.h"
#include "model/run_host.h"
#include "model/run_state.h"

namespace tesmara::cli {

// What happened to the persons of one period, step by step.
struct PeriodTrace {
  std::vector<int> Outgroup;  // person numbers, ascending, after MakePopulation
  RunArray<TPerson> People;
  std::vector<int> Met;   // after Encounter
  std::vector<int> Kept;  // after Forget
};

// One period of a run as the window would have shown it.
struct PeriodRecord {
  int Period = 0;
  std::uint64_t Draws = 0;  // draws taken from the random source in this period
  int MemCount = 0;
  TByGroupAndValue<double> Perceived{};
  FixedArray<double, 1, GroupCount> M{};
  FixedArray<double, 1, GroupCount> Pd{};
  FixedArray<double, 1, GroupCount> Var{};
  FixedArray<bool, 1, GroupCount> NoData{};
  std::optional<PeriodTrace> Trace;
};

struct RunRecord {
  std::uint32_t Seed = 0;
  Condition Choice;
  int OutSize = 0;
  std::array<PeriodRecord, PeriodsPerRun> Periods;
};

// A window side without a window: it answers the two choices and shows nothing.
class ChoiceHost : public RunHost {
 public:
  explicit ChoiceHost(Condition choice = {}) : Choice(choice) {}

  int OutRateIndex() override { return Choice.Rate; }
  int DistPopIndex() override { return Choice.Dist; }
  void ClearProcessCharts() override {}
  void ShowPeriodNumber(const std::string&) override {}
  void ShowPeriodCharts(const TRunState&) override {}
  void AppendMemoLine(const std::string&) override {}

  Condition Choice;
};

// A windowless side that keeps a record of every period from the steps it watches.
class RunRecorder final : public ChoiceHost {
 public:
  RunRecorder(Condition choice, bool trace) : ChoiceHost(choice), Tracing(trace) {}

  void StepDone(TStep step, const TRunState& state, std::uint64_t draws) override;

  const RunRecord& Record() const noexcept { return Result; }

 private:
  PeriodRecord& Current(const TRunState& state) { return Result.Periods[state.Period - 1]; }

  bool Tracing;
  std::uint64_t DrawsAtPeriodStart = 0;
  RunRecord Result;
};

// One run exactly as the window performs it with this seed and these choices,
// without the pause.
RunRecord RecordRun(Condition choice, std::uint32_t seed, bool trace);

}  // namespace tesmara::cli
