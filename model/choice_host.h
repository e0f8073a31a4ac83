#pragma once

#include <string>

#include "choices.h"
#include "run_host.h"

namespace tesmara {

// A window side without a window: it answers the two choices and shows nothing.
class ChoiceHost : public RunHost {
 public:
  explicit ChoiceHost(Choices chosen = {}) : Chosen(chosen) {}

  int OutRateIndex() override { return Chosen.Rate; }
  int DistPopIndex() override { return Chosen.Dist; }
  void ClearProcessCharts() override {}
  void ShowPeriodNumber(const std::string&) override {}
  void ShowPeriodCharts(const TRunState&) override {}
  void AppendMemoLine(const std::string&) override {}

  Choices Chosen;
};

}  // namespace tesmara
