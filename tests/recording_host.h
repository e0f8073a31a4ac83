#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/choice_host.h"

namespace tesmara::testing {

// A window side without a window that logs what the run asked of it.
class RecordingHost : public ChoiceHost {
 public:
  struct StepRecord {
    RunStep Step;
    std::uint64_t Draws;
  };

  int OutRateReads = 0;
  int DistPopReads = 0;
  int ProcessClears = 0;
  std::vector<std::string> PeriodTexts;
  std::vector<std::string> MemoLines;
  std::vector<std::int32_t> ChartPeriods;
  std::vector<StepRecord> Steps;

  int OutRateIndex() override {
    ++OutRateReads;
    return ChoiceHost::OutRateIndex();
  }
  int DistPopIndex() override {
    ++DistPopReads;
    return ChoiceHost::DistPopIndex();
  }
  void ClearProcessCharts() override { ++ProcessClears; }
  void ShowPeriodNumber(const std::string& text) override { PeriodTexts.push_back(text); }
  void ShowPeriodCharts(const TRunState& state) override { ChartPeriods.push_back(state.Period); }
  void AppendMemoLine(const std::string& line) override { MemoLines.push_back(line); }
  void StepDone(RunStep step, const TRunState&, std::uint64_t draws) override {
    Steps.push_back({step, draws});
  }
};

}  // namespace tesmara::testing
