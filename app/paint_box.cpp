#include "app/paint_box.h"

#include <QPaintEvent>
#include <QPainter>

#include "charts/canvas_image.h"

namespace tesmara {

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent) {
  // The picture covers every pixel, and a larger box only shows more of it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_StaticContents);
  setFocusPolicy(Qt::NoFocus);
}

void TPaintBox::SetPicture(const charts::TCanvas* picture) {
  Shown = picture;
  update();
}

void TPaintBox::paintEvent(QPaintEvent* event) {
  if (Shown == nullptr) return;
  QPainter painter(this);
  const QRect area = event->rect();
  painter.drawImage(area.topLeft(), charts::CanvasView(*Shown), area);
}

}  // namespace tesmara
