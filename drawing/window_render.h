#pragma once

#include <QImage>
#include <cstdint>

#include "charts/chart_panels.h"
#include "model/choices.h"

namespace tesmara {

// The main window after a run, drawn offscreen: started up, shown, the choices
// made as a user would make them, the run performed (without the pause).
struct WindowPicture {
  QImage Window;               // the whole window
  charts::ChartPanels Panels;  // its three panels as they were left
};

// Needs a QApplication.
WindowPicture DrawWindowAfterRun(Choices choice, std::uint32_t seed);

}  // namespace tesmara
