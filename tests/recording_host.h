/*
 * Stands in for the display side of a run by appending each notification to a public list, or
 * counting it, so a test can compare two runs afterwards. Nothing is cleared between runs, so a
 * reused host keeps adding to its earlier records.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/run_host.h"

namespace tesmara::testing {

// A window side without a window that logs what the run showed it.
class RecordingHost : public RunHost {
 public:
  struct StepRecord {
    RunStep Step;
    std::uint64_t Draws;
  };

  int ProcessClears = 0;
  std::vector<std::string> PeriodTexts;
  std::vector<std::string> MemoLines;
  std::vector<std::int32_t> ChartPeriods;
  std::vector<StepRecord> Steps;

  void ClearProcessCharts() override { ++ProcessClears; }
  void ShowPeriodNumber(const std::string& text) override { PeriodTexts.push_back(text); }
  // Only the period number is copied out; no reference to the state is kept.
  void ShowPeriodCharts(const TRunState& state) override { ChartPeriods.push_back(state.Period); }
  void AppendMemoLine(const std::string& line) override { MemoLines.push_back(line); }
  void StepDone(RunStep step, const TRunState&, std::uint64_t draws) override {
    Steps.push_back({step, draws});
  }
};

}  // namespace tesmara::testing
