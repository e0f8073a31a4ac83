/*
 * Paints a flat panel in its palette's colours with a two-pixel raised edge.
 */
#include "app/bevel_panel.h"

#include <QPainter>

namespace tesmara {

TPanel::TPanel(QWidget* parent) : QWidget(parent) {
  // paintEvent fills every pixel, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().color(QPalette::Window));
  const QColor light = palette().color(QPalette::Light);
  const QColor shadow = palette().color(QPalette::Dark);
  // Two raised rings: light on the top and left, shadow on the bottom and right.
  for (int inset = 0; inset < 2; ++inset) {
    const int left = inset;
    const int top = inset;
    const int right = width() - 1 - inset;
    const int bottom = height() - 1 - inset;
    painter.setPen(light);
    // Ends one pixel short, leaving the corner to the shadow: at width 369 the outer light line
    // stops at x = 367 and the shadow stands at 368.
    painter.drawLine(left, top, right - 1, top);
    painter.drawLine(left, top, left, bottom - 1);
    painter.setPen(shadow);
    painter.drawLine(right, top, right, bottom);
    painter.drawLine(left, bottom, right, bottom);
  }
}

}  // namespace tesmara
