/*
 * Renders one SVG resource into a separate bitmap per size, so small icons are drawn rather than
 * scaled down.
 */
#include "app/program_icon.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace tesmara {

QIcon ProgramIcon() {
  QSvgRenderer picture(QStringLiteral(":/tesmara-sim.svg"));
  QIcon icon;
  // A picture that fails to load yields a null icon.
  if (!picture.isValid()) return icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    picture.render(&painter);
    // Painting must end before the image is converted.
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace tesmara
