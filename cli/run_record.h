#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/choice_host.h"
#include "model/choices.h"
#include "model/run_state.h"

namespace tesmara::cli {

// What happened to the persons of one period, step by step.
struct PeriodTrace {
  std::vector<int> Outgroup;  // person numbers, ascending, after MakePopulation
  FixedArray<TPerson, 1, PersonsPerPeriod> People{};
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
  Choices Chosen;
  int OutSize = 0;
  std::array<PeriodRecord, PeriodsPerRun> Periods;
};

// A windowless side that keeps a record of every period from the steps it watches.
class RunRecorder final : public ChoiceHost {
 public:
  RunRecorder(Choices choice, bool trace) : ChoiceHost(choice), Tracing(trace) {}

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
RunRecord RecordRun(Choices choice, std::uint32_t seed, bool trace);

}  // namespace tesmara::cli
