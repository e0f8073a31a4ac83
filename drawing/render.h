#pragma once

#include "drawing/drawing_commands.h"

namespace tesmara {

// `render`: writes population.png, perception.png, process.png and window.png into the
// request's directory, all four from the window's own drawing, all four or none. Makes its own
// QApplication when none exists, always on the offscreen platform.
RenderCommand RenderToFiles();

}  // namespace tesmara
