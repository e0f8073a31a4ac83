#pragma once

#include <QWidget>

#include "charts/canvas.h"

namespace tesmara {

// A drawing panel: shows a retained picture 1:1 and does nothing else. Whatever
// was last drawn into the picture is what every repaint shows, so the window
// system can cover, minimise and restore the window without losing a chart.
class TPaintBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPaintBox(QWidget* parent);

  // The canvas to show; it must outlive the paint box or be replaced first.
  void SetPicture(const charts::TCanvas* picture);
  const charts::TCanvas* Picture() const noexcept { return Shown; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const charts::TCanvas* Shown = nullptr;
};

}  // namespace tesmara
