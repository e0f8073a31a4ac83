#pragma once

#include <memory>

#include "cli/command_line.h"

class QApplication;

namespace tesmara::cli {

// `render`: writes population.png, perception.png, process.png and window.png into the
// request's directory, all four from the window's own drawing, all four or none. Makes its own
// QApplication when none exists, always on the offscreen platform.
RenderCommand RenderToFiles();

// An application for a drawing command in a program that has none yet, always on the
// offscreen platform; null when there is one already.
std::unique_ptr<QApplication> EnsureOffscreenApplication();

}  // namespace tesmara::cli
