#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <set>

#include "app/bit_btn.h"
#include "app/button_pictures.h"
#include "tests/app/qt_printers.h"

namespace tesmara {
namespace {

bool IsGrey(QRgb c) {
  return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
}

std::set<QRgb> ColoursIn(const QImage& picture, int left) {
  std::set<QRgb> colours;
  for (int y = 0; y < PictureHeight; ++y) {
    for (int x = left; x < left + PictureHalf; ++x)
      colours.insert(picture.pixel(x, y) | 0xFF000000u);
  }
  return colours;
}

struct TPictureCase {
  const char* Name;
  QImage (*Make)();
  std::set<QRgb> NormalColours;  // each must appear in the normal image
};

void PrintTo(const TPictureCase& c, std::ostream* out) {
  *out << c.Name;
}

class ButtonPictureTest : public ::testing::TestWithParam<TPictureCase> {};

TEST_P(ButtonPictureTest, TwoImagesOnOliveWithTheDescribedColours) {
  const QImage picture = GetParam().Make();
  ASSERT_EQ(picture.size(), QSize(PictureWidth, PictureHeight));
  const QRgb olive = qRgb(127, 127, 0);
  EXPECT_EQ(picture.pixel(0, PictureHeight - 1) | 0xFF000000u, olive);
  EXPECT_EQ(PictureTransparentColor().rgb(), olive);

  const std::set<QRgb> normal = ColoursIn(picture, 0);
  for (const QRgb colour : GetParam().NormalColours) {
    EXPECT_TRUE(normal.contains(colour)) << std::hex << colour;
  }
  // The disabled image is greys and white on olive, and not empty.
  const std::set<QRgb> disabled = ColoursIn(picture, PictureHalf);
  EXPECT_GT(disabled.size(), 2u);
  for (const QRgb colour : disabled) {
    EXPECT_TRUE(colour == olive || IsGrey(colour)) << std::hex << colour;
  }

  // Olive, and only olive, becomes transparent.
  const QImage clear = WithTransparentBackground(picture);
  for (int y = 0; y < PictureHeight; ++y) {
    for (int x = 0; x < PictureWidth; ++x) {
      const bool isOlive = (picture.pixel(x, y) | 0xFF000000u) == olive;
      EXPECT_EQ(qAlpha(clear.pixel(x, y)), isOlive ? 0 : 255) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, ButtonPictureTest,
    ::testing::Values(
        TPictureCase{"Start", &StartPicture, {qRgb(0, 127, 0), qRgb(0, 255, 0), qRgb(0, 0, 127)}},
        TPictureCase{"End",
                     &EndPicture,
                     {qRgb(0, 0, 127), qRgb(255, 0, 255), qRgb(127, 0, 127), qRgb(0, 255, 255),
                      qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(0, 255, 0)}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The check mark rises to the right: its long arm ends higher than it starts.
TEST(StartPicture, CheckMarkFallsThenRises) {
  const QImage picture = StartPicture();
  const auto topmostGreen = [&](int x) {
    for (int y = 0; y < PictureHeight; ++y) {
      if ((picture.pixel(x, y) | 0xFF000000u) == qRgb(0, 127, 0)) return y;
    }
    return PictureHeight;
  };
  EXPECT_LT(topmostGreen(3), topmostGreen(7));   // the short arm goes down
  EXPECT_LT(topmostGreen(15), topmostGreen(7));  // the long arm comes up higher
  EXPECT_LT(topmostGreen(15), topmostGreen(3));
}

// The picture stands left of the caption, the two centred on the button.
TEST(BitBtn, PictureLeftOfCaptionBothCentred) {
  QWidget host;
  TBitBtn button(QStringLiteral("Start"), &host);
  button.SetGlyph(StartPicture());
  button.setGeometry(0, 0, 75, 25);
  const QImage shot = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int pictureLeft = shot.width(), pictureRight = -1, textLeft = shot.width(), textRight = -1;
  for (int y = 3; y < shot.height() - 3; ++y) {
    for (int x = 3; x < shot.width() - 3; ++x) {
      const QRgb c = shot.pixel(x, y);
      if (qGreen(c) > 100 && qRed(c) < 60 && qBlue(c) < 60) {
        pictureLeft = std::min(pictureLeft, x);
        pictureRight = std::max(pictureRight, x);
      } else if (qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80) {
        textLeft = std::min(textLeft, x);
        textRight = std::max(textRight, x);
      }
    }
  }
  ASSERT_GE(pictureRight, 0);
  ASSERT_GE(textRight, 0);
  EXPECT_LT(pictureRight, textLeft);
  // Left and right margins of the picture-and-caption block differ by little.
  const int leftMargin = pictureLeft;
  const int rightMargin = shot.width() - 1 - textRight;
  EXPECT_LE(std::abs(leftMargin - rightMargin), 4) << leftMargin << " vs " << rightMargin;
}

}  // namespace
}  // namespace tesmara
