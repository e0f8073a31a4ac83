/*
 * Turns a two-image picture into a button's icon: the background is made transparent across the
 * whole picture first, then the halves are cut apart and stored under the icon's modes.
 */
#include "app/bit_btn.h"

#include <QIcon>
#include <QPixmap>

namespace tesmara {

QImage WithTransparentBackground(const QImage& picture) {
  QImage result = picture.convertToFormat(QImage::Format_ARGB32);
  // A null picture has no bottom-left pixel to read.
  if (result.isNull()) return result;
  const QRgb see_through = result.pixel(0, result.height() - 1);
  for (int y = 0; y < result.height(); ++y) {
    for (int x = 0; x < result.width(); ++x) {
      if (result.pixel(x, y) == see_through) result.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  return result;
}

TBitBtn::TBitBtn(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
  // Enter clicks the button that has the focus.
  setAutoDefault(true);
}

void TBitBtn::SetGlyph(const QImage& picture) {
  const QImage clear = WithTransparentBackground(picture);
  // A 36-pixel picture gives two 18-pixel halves; an odd width would lose its last column.
  const int half = clear.width() / 2;
  const QPixmap normal = QPixmap::fromImage(clear.copy(0, 0, half, clear.height()));
  const QPixmap disabled = QPixmap::fromImage(clear.copy(half, 0, half, clear.height()));
  QIcon icon;
  for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Selected}) {
    icon.addPixmap(normal, mode);
  }
  icon.addPixmap(disabled, QIcon::Disabled);
  setIcon(icon);
  // Without this the style's own icon size applies and could shrink the picture.
  setIconSize(normal.size());
}

}  // namespace tesmara
