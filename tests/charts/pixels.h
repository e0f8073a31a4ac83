#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <set>
#include <string>
#include <vector>

namespace tesmara::charts::testing {

inline QRgb Px(const QImage& image, int x, int y) {
  return image.pixel(x, y) | 0xFF000000u;
}

inline std::string Name(QRgb rgb) {
  return QColor(rgb).name().toStdString();
}

// Every colour that occurs in the image.
inline std::set<QRgb> ColoursOf(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(Px(image, x, y));
  }
  return colours;
}

// The pixels of one colour lying outside every one of the boxes.
inline std::vector<QPoint> StrayPixels(const QImage& image, QRgb colour,
                                       const std::vector<QRect>& boxes) {
  std::vector<QPoint> stray;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (Px(image, x, y) != colour) continue;
      bool inBox = false;
      for (const QRect& box : boxes) inBox = inBox || box.contains(x, y);
      if (!inBox) stray.emplace_back(x, y);
    }
  }
  return stray;
}

// The first row of `area` holding a pixel of `colour`, or -1.
inline int FirstRowWith(const QImage& image, QRgb colour, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (image.pixel(x, y) == colour) return y;
    }
  }
  return -1;
}

inline int CountIn(const QImage& image, QRgb colour, const QRect& area) {
  int n = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
    for (int x = clipped.left(); x <= clipped.right(); ++x) n += Px(image, x, y) == colour ? 1 : 0;
  }
  return n;
}

// The height of the bar standing on the baseline with its left outline at x:
// the rows from the baseline up that carry the bar's outline colour.
inline int BarHeightAt(const QImage& image, int x, QRgb outline) {
  int y = 179;
  while (y >= 0 && Px(image, x, y) == outline) --y;
  return 179 - y;
}

}  // namespace tesmara::charts::testing
