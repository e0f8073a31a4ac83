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

// What a run reads from the window that started it and what it asks of it. The
// window implements it with its controls and panels; the command-line companion
// and the tests implement it without a window.
class RunHost {
 public:
  virtual ~RunHost() = default;

  // Item index of the outgroup-rate choice (0..3); read once, when a run starts.
  virtual int OutRateIndex() = 0;
  // Item index of the distribution choice (0..2); read once, when a run starts.
  virtual int DistPopIndex() = 0;

  // Clears the process charts before the run's series start.
  virtual void ClearProcessCharts() = 0;
  // Shows the period number; it must be on screen before the period's work begins.
  virtual void ShowPeriodNumber(const std::string& text) = 0;
  // Draws the period's perception and process charts.
  virtual void ShowPeriodCharts(const TRunState& state) = 0;
  // Appends one line below the memo's present lines.
  virtual void AppendMemoLine(const std::string& line) = 0;

  // Called after every step with the number of draws taken so far in the run;
  // lets tests and traces watch a run without changing it.
  virtual void StepDone(RunStep /*step*/, const TRunState& /*state*/, std::uint64_t /*draws*/) {}
};

}  // namespace tesmara
