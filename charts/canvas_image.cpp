#include "charts/canvas_image.h"

namespace tesmara::charts {

QImage CanvasView(const TCanvas& canvas) {
  // The pixels' bytes are R, G, B, A in memory: Format_RGBX8888 on any machine.
  return QImage(reinterpret_cast<const uchar*>(canvas.Pixels().data()), canvas.Width(),
                canvas.Height(), qsizetype{canvas.Width()} * 4, QImage::Format_RGBX8888);
}

QImage CanvasPicture(const TCanvas& canvas) {
  return CanvasView(canvas).convertToFormat(QImage::Format_RGB32);
}

}  // namespace tesmara::charts
