/*
 * Drives the real window by direct calls, in a fixed order: seed, show, choices, run, then the
 * pictures.
 */
#include "drawing/window_render.h"

#include <QCoreApplication>
#include <QPixmap>

#include "app/Tesmara_sima.h"
#include "app/radio_group.h"

namespace tesmara {

WindowPicture DrawWindowAfterRun(Choices choice, std::uint32_t seed) {
  TForm1 window(NoPause);
  window.UseSeed(seed);
  window.show();
  QCoreApplication::processEvents();
  window.DistPop->SetItemIndex(choice.Dist);
  window.OutRate->SetItemIndex(choice.Rate);
  window.BitBtn1Click();
  // Handles events the run left pending before the window is grabbed.
  QCoreApplication::processEvents();
  WindowPicture picture{window.grab().toImage(), window.ChartPanels()};
  return picture;
}

}  // namespace tesmara
