#pragma once

#include <cstdint>
#include <string>

#include "run_state.h"

namespace tesmara {

// The steps of a run, in the order of the period loop.
enum class RunStep : std::uint8_t {
  InitRun,
  NextPeriod,
  MakePopulation,
  Encounter,
  Forget,
  Memorize,
  Recall,
  CalcStats,
  ShowPeriod,
  Pause,
  ReportEnd,
};

// What a run shows as it goes. The run only tells: everything it needs it was
// given with its parameters, so it never asks the side that watches it. The
// window shows it on its controls and panels; the command-line companion and the
// tests watch it without a window, and a host that overrides nothing shows nothing.
class RunHost {
 public:
  virtual ~RunHost() = default;

  // Clears the process charts before the run's series start.
  virtual void ClearProcessCharts() {}
  // Shows the period number; it must be on screen before the period's work begins.
  virtual void ShowPeriodNumber(const std::string& /*text*/) {}
  // Draws the period's perception and process charts.
  virtual void ShowPeriodCharts(const TRunState& /*state*/) {}
  // Appends one line below the memo's present lines.
  virtual void AppendMemoLine(const std::string& /*line*/) {}

  // Called after every step with the number of draws taken so far in the run;
  // lets tests and traces watch a run without changing it.
  virtual void StepDone(RunStep /*step*/, const TRunState& /*state*/, std::uint64_t /*draws*/) {}
};

}  // namespace tesmara
