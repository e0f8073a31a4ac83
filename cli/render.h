#pragma once

#include "cli/command_line.h"

namespace tesmara::cli {

// `render`: writes population.png, perception.png, process.png and window.png into the
// request's directory, all four from the window's own drawing, all four or none. Makes its own
// QApplication when none exists, always on the offscreen platform.
RenderCommand RenderToFiles();

}  // namespace tesmara::cli
