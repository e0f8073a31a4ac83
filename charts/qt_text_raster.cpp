/*
 * Measures and draws chart texts through Qt. Extent and Draw both build their font with TextFont,
 * so the measured cell fits the drawn glyphs.
 */
#include "charts/qt_text_raster.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>

#include "charts/colors.h"
#include "charts/fonts.h"

namespace tesmara::charts {

namespace {

QFont TextFont(const TCanvas& canvas) {
  QFont font = MakeFont(QString::fromStdString(canvas.Font.Name), canvas.PanelFontPixelHeight(),
                        canvas.Font.Style);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

QString Text(std::string_view text) {
  // Latin-1 maps each byte to one character, and the explicit size means no terminating null is
  // needed.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TSize QtTextRaster::Extent(const TCanvas& canvas, std::string_view text) const {
  const QFontMetrics metrics(TextFont(canvas));
  return TSize{metrics.horizontalAdvance(Text(text)), metrics.height()};
}

void QtTextRaster::Draw(TCanvas& canvas, int x, int y, std::string_view text) const {
  const QFont font = TextFont(canvas);
  const QFontMetrics metrics(font);
  // The image wraps the canvas's own pixels without copying, so painting changes the canvas
  // directly; rows are packed at 4 bytes a pixel.
  QImage picture(reinterpret_cast<uchar*>(PixelsOf(canvas)), canvas.Width(), canvas.Height(),
                 canvas.Width() * 4, QImage::Format_RGBX8888);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::TextAntialiasing, false);
  painter.setFont(font);
  painter.setPen(ColorFromBgr(canvas.PanelFontColor()));
  // drawText takes the baseline, so the ascent moves it down from the cell's top.
  painter.drawText(QPoint(x, y + metrics.ascent()), Text(text));
}

void UseQtTextRaster() {
  // Static, because the raster must outlive every canvas that uses it.
  static const QtTextRaster raster;
  UseTextRaster(raster);
}

}  // namespace tesmara::charts
