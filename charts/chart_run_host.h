#pragma once

#include <string>
#include <vector>

#include "charts/chart_panels.h"
#include "model/run_host.h"

namespace tesmara::charts {

// A window side without a window that draws: the charts drawn onto a set of
// panels as the window draws them, and the period text and memo lines kept for
// whoever asks.
class ChartRunHost : public RunHost {
 public:
  explicit ChartRunHost(ChartPanels& panels) : Panels(panels) {}

  void ClearProcessCharts() override;
  void ShowPeriodNumber(const std::string& text) override { Period = text; }
  void ShowPeriodCharts(const TRunState& state) override;
  void AppendMemoLine(const std::string& line) override { Memo.push_back(line); }

  // The period text last shown, and the memo's lines in order.
  const std::string& PeriodText() const noexcept { return Period; }
  const std::vector<std::string>& MemoLines() const noexcept { return Memo; }

 private:
  ChartPanels& Panels;
  std::string Period;
  std::vector<std::string> Memo;
};

}  // namespace tesmara::charts
