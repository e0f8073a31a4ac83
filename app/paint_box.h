#pragma once

#include <QImage>
#include <QWidget>

namespace tesmara {

// A drawing panel: shows a retained picture 1:1 and does nothing else. Whatever
// was last drawn into the picture is what every repaint shows, so the window
// system can cover, minimise and restore the window without losing a chart.
class TPaintBox : public QWidget {
  Q_OBJECT

 public:
  explicit TPaintBox(QWidget* parent);

  // The picture to show; it must outlive the paint box or be replaced first.
  void SetPicture(const QImage* picture);
  const QImage* Picture() const noexcept { return Shown; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage* Shown = nullptr;
};

}  // namespace tesmara
