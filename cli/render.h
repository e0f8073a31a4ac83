#pragma once

#include <cstdint>

#include "charts/chart_panels.h"
#include "cli/command_line.h"

namespace tesmara::cli {

// The three panels as the window shows them after a run with these choices and
// this seed: the start-up's initial screen (drawn when the window is created and
// again when it is first shown), the distribution chosen, then the run itself.
void DrawPanelsAfterRun(charts::TChartPanels& panels, Condition choice, std::uint32_t seed);

// `render`: writes population.png, perception.png, process.png and window.png into the
// request's directory, all four or none. Makes its own QApplication when none exists, always
// on the offscreen platform.
RenderCommand RenderToFiles();

}  // namespace tesmara::cli
