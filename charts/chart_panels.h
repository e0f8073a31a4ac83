#pragma once

#include <QSize>
#include <string>
#include <vector>

#include "charts/canvas.h"
#include "charts/charts.h"
#include "model/run_host.h"

namespace tesmara::charts {

// The three chart panels of the main window, each with its own canvas.
struct TChartPanels {
  TCanvas GraphPop{GraphPopWidth, GraphPopHeight};
  TCanvas GraphPerception{GraphPerceptionWidth, GraphPerceptionHeight};
  TCanvas GraphProcess{GraphProcessWidth, GraphProcessHeight};

  // Tells all three canvases the main window's outer size, which they clear to.
  void SetClearingSize(QSize windowOuterSize);
};

// The initial screen: the population chart of the first distribution, the empty
// perception chart and the empty process charts.
void DrawInitialScreen(TChartPanels& panels);

// A window side without a window: fixed choices, the charts drawn onto a set of
// panels, and the period text and memo lines kept for whoever asks.
class ChartRunHost : public RunHost {
 public:
  ChartRunHost(TChartPanels& panels, int distIndex, int outRateIndex)
      : Panels(panels), DistIndex(distIndex), OutRate(outRateIndex) {}

  int OutRateIndex() override { return OutRate; }
  int DistPopIndex() override { return DistIndex; }
  void ClearProcessCharts() override;
  void ShowPeriodNumber(const std::string& text) override { Period = text; }
  void ShowPeriodCharts(const TRunState& state) override;
  void AppendMemoLine(const std::string& line) override { Memo.push_back(line); }

  // The period text last shown, and the memo's lines in order.
  const std::string& PeriodText() const noexcept { return Period; }
  const std::vector<std::string>& MemoLines() const noexcept { return Memo; }

 private:
  TChartPanels& Panels;
  int DistIndex;
  int OutRate;
  std::string Period;
  std::vector<std::string> Memo;
};

}  // namespace tesmara::charts
