#pragma once

#include "cli/command_line.h"

namespace tesmara::cli {

// `render`: writes population.png, perception.png, process.png and window.png
// into the request's directory, all four from the window's own drawing. Makes its own QApplication
// when none exists, on the offscreen platform unless QT_QPA_PLATFORM says otherwise.
RenderCommand RenderToFiles();

}  // namespace tesmara::cli
