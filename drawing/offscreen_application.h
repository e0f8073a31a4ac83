#pragma once

#include <memory>

class QApplication;

namespace tesmara {

// An application for a drawing command in a program that has none yet, always on the
// offscreen platform; null when there is one already.
std::unique_ptr<QApplication> EnsureOffscreenApplication();

}  // namespace tesmara
