#pragma once

#include <cstdint>

#include "charts/chart_run_host.h"
#include "charts/color_values.h"
#include "model/chosen_parameters.h"
#include "model/run.h"

namespace tesmara::charts::testing {

inline constexpr std::uint32_t SeededRunSeed = 20240601u;

// Panels after the window's start-up and one seeded run of bimodal at 20 %.
struct TSeededRun {
  ChartPanels Panels;
  ChartRunHost Host{Panels};
  MersenneSource Source;
  ModelRun Run{Host, Source, NoPause};

  explicit TSeededRun(const TSystemColors& colors) : Panels(colors) {
    DrawStartUpScreen(Panels);
    DrawGraphPop(Panels.GraphPop, 2);
    Run.UseParameters(ChosenParameters({2, 2}));
    Run.UseSeed(SeededRunSeed);
    Run.RunSimulation();
  }
};

}  // namespace tesmara::charts::testing
