#pragma once

#include <QWidget>

namespace tesmara {

// A plain panel without caption: its colour, framed by a raised outer and a
// raised inner bevel of 1 pixel each.
class TPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TPanel(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tesmara
