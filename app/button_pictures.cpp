#include "app/button_pictures.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tesmara {

namespace {

constexpr QRgb Olive = 0xFF7F7F00;
constexpr QRgb DarkGreen = 0xFF007F00;
constexpr QRgb BrightGreen = 0xFF00FF00;
constexpr QRgb Navy = 0xFF00007F;
constexpr QRgb Grey = 0xFF7F7F7F;
constexpr QRgb LightGrey = 0xFFBFBFBF;
constexpr QRgb DarkGrey = 0xFF3F3F3F;
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Black = 0xFF000000;
constexpr QRgb Magenta = 0xFFFF00FF;
constexpr QRgb Purple = 0xFF7F007F;
constexpr QRgb LightCyan = 0xFF00FFFF;

QImage BlankPicture() {
  QImage picture(PictureWidth, PictureHeight, QImage::Format_RGB32);
  picture.fill(Olive);
  return picture;
}

// Which cells of an 18 x 18 image a shape covers.
using PictureShape = std::array<std::array<bool, PictureHalf>, PictureHalf>;

bool Covers(const PictureShape& shape, int x, int y) {
  return x >= 0 && y >= 0 && x < PictureHalf && y < PictureHalf && shape[y][x];
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by) {
  const double dx = bx - ax;
  const double dy = by - ay;
  const double t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(px - (ax + t * dx), py - (ay + t * dy));
}

// A thick stroke: the short arm from the middle of the left edge down to a point
// near the bottom, the long arm from there up to the top right corner.
PictureShape CheckMarkStroke() {
  constexpr double LeftX = 2.0, LeftY = 8.5;
  constexpr double LowX = 6.5, LowY = 13.0;
  constexpr double TopX = 15.5, TopY = 3.0;
  constexpr double HalfThickness = 1.45;
  PictureShape stroke{};
  for (int y = 0; y < PictureHalf; ++y) {
    for (int x = 0; x < PictureHalf; ++x) {
      const double d = std::min(DistanceToSegment(x, y, LeftX, LeftY, LowX, LowY),
                                DistanceToSegment(x, y, LowX, LowY, TopX, TopY));
      stroke[y][x] = d <= HalfThickness;
    }
  }
  return stroke;
}

}  // namespace

QColor PictureTransparentColor() {
  return QColor::fromRgb(Olive);
}

QImage StartPicture() {
  QImage picture = BlankPicture();
  const PictureShape stroke = CheckMarkStroke();
  for (int y = 0; y < PictureHalf; ++y) {
    for (int x = 0; x < PictureHalf; ++x) {
      if (stroke[y][x]) {
        picture.setPixel(x, y, DarkGreen);
      } else if (Covers(stroke, x, y + 1)) {
        picture.setPixel(x, y, BrightGreen);  // the light falls on the upper side
      } else if (Covers(stroke, x, y - 1)) {
        picture.setPixel(x, y, Navy);
      }
    }
  }
  // Disabled: the same mark as a grey outline with a white shadow below right.
  for (int y = 0; y < PictureHalf; ++y) {
    for (int x = 0; x < PictureHalf; ++x) {
      const bool inside = stroke[y][x];
      const bool border = inside && (!Covers(stroke, x - 1, y) || !Covers(stroke, x + 1, y) ||
                                     !Covers(stroke, x, y - 1) || !Covers(stroke, x, y + 1));
      if (border) {
        picture.setPixel(PictureHalf + x, y, Grey);
      } else if (!inside && Covers(stroke, x - 1, y - 1)) {
        picture.setPixel(PictureHalf + x, y, White);
      }
    }
  }
  return picture;
}

QImage EndPicture() {
  QImage picture = BlankPicture();
  struct PictureColours {
    QRgb Frame, Sign, SignBar, DoorA, DoorB, Edge, OpeningA, OpeningB, Floor, FloorEnd, FloorLight;
  };
  constexpr PictureColours Normal{Navy,      Black, BrightGreen, Magenta, Purple, Black,
                                  LightCyan, White, Navy,        Grey,    White};
  constexpr PictureColours Disabled{Grey,      DarkGrey, White, Grey,      LightGrey, DarkGrey,
                                    LightGrey, White,    Grey,  LightGrey, White};

  const auto draw = [&picture](int left, const PictureColours& c) {
    const auto put = [&](int x, int y, QRgb colour) { picture.setPixel(left + x, y, colour); };
    // The sign above the doorway: a black frame round a bright green bar.
    for (int x = 6; x <= 11; ++x) {
      put(x, 0, c.Sign);
      put(x, 2, c.Sign);
    }
    put(6, 1, c.Sign);
    put(11, 1, c.Sign);
    for (int x = 7; x <= 10; ++x) put(x, 1, c.SignBar);
    // The doorway, 10 wide and 13 high, framed.
    constexpr int DoorLeft = 4, DoorRight = 13, DoorTop = 3, DoorBottom = 15;
    for (int x = DoorLeft; x <= DoorRight; ++x) {
      put(x, DoorTop, c.Frame);
      put(x, DoorBottom, c.Frame);
    }
    for (int y = DoorTop; y <= DoorBottom; ++y) {
      put(DoorLeft, y, c.Frame);
      put(DoorRight, y, c.Frame);
    }
    for (int y = DoorTop + 1; y < DoorBottom; ++y) {
      for (int x = DoorLeft + 1; x <= 7; ++x) put(x, y, (x + y) % 2 == 0 ? c.DoorA : c.DoorB);
      put(8, y, c.Edge);
      for (int x = 9; x < DoorRight; ++x) put(x, y, (x + y) % 2 == 0 ? c.OpeningA : c.OpeningB);
    }
    // The floor: navy under the doorway, grey beyond, a white line below.
    for (int x = 1; x <= 16; ++x) {
      put(x, 16, x >= DoorLeft && x <= DoorRight ? c.Floor : c.FloorEnd);
      put(x, 17, c.FloorLight);
    }
  };
  draw(0, Normal);
  draw(PictureHalf, Disabled);
  return picture;
}

}  // namespace tesmara
