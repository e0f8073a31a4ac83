/*
 * Checks the named colours against fixed channel values and the application palette, and asks
 * QFontInfo which face a font request really ends up with. Palette and font lookups both need a
 * living QGuiApplication. The palette is shared by the whole process, so the test that changes it
 * also puts it back.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>

#include "charts/colors.h"
#include "charts/fonts.h"

namespace tesmara::charts {
namespace {

TEST(ColorsTest, FixedColoursReadAsBlueGreenRed) {
  struct Case {
    QColor Actual;
    int R, G, B;
  };
  // The last case gives each byte its own value: 0x56, the lowest, is red, 0x34 green and 0x12
  // blue.
  const Case cases[] = {
      {clNavy(), 0, 0, 128},
      {clGreen(), 0, 128, 0},
      {clTeal(), 0, 128, 128},
      {clRed(), 255, 0, 0},
      {clYellow(), 255, 255, 0},
      {clBlack(), 0, 0, 0},
      {ColorFromBgr(0xFF123456u), 0x56, 0x34, 0x12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Actual, QColor(c.R, c.G, c.B)) << c.Actual.name().toStdString();
}

TEST(ColorsTest, SystemColoursFollowThePalette) {
  const QPalette saved = QGuiApplication::palette();
  QPalette palette = saved;
  palette.setColor(QPalette::Base, QColor(1, 2, 3));
  palette.setColor(QPalette::Text, QColor(4, 5, 6));
  QGuiApplication::setPalette(palette);
  // EXPECT rather than ASSERT, as a failure here must not return before the saved palette is
  // restored.
  EXPECT_EQ(clWindow(), QColor(1, 2, 3));
  EXPECT_EQ(clWindowText(), QColor(4, 5, 6));
  QGuiApplication::setPalette(saved);
  // A second read after the restore would catch a colour kept from the first call.
  EXPECT_EQ(clWindow(), saved.color(QPalette::Base));
  // The scroll-bar grey lies between black and white, lighter than mid-grey.
  EXPECT_GT(clScrollBar().lightness(), 128);
  EXPECT_LT(clScrollBar().lightness(), 255);
}

TEST(FontsTest, SubstitutedFacesResolveToInstalledOnes) {
  struct Case {
    const char* Name;
    QString Expected;
  };
  const Case cases[] = {
      {"Times New Roman", QStringLiteral("Liberation Serif")},
      {"ＭＳ Ｐゴシック", QStringLiteral("IPAPGothic")},
      {"ＭＳ ゴシック", QStringLiteral("IPAGothic")},
      {"MS Sans Serif", DefaultSansFamily()},
      {"Arial Black", HeaviestSansFamily()},
  };
  for (const Case& c : cases) {
    // QFontInfo reports the matched face, while the QFont itself would only repeat the requested
    // name.
    const QFontInfo info(MakeFont(QString::fromUtf8(c.Name), 12, {}));
    EXPECT_EQ(info.family().toStdString(), c.Expected.toStdString()) << c.Name;
  }
}

TEST(FontsTest, TimesNewRomanBoldIsLiberationSerifBold) {
  const QFontInfo info(MakeFont(QStringLiteral("Times New Roman"), 12, {TFontStyle::Bold}));
  EXPECT_EQ(info.family(), QStringLiteral("Liberation Serif"));
  EXPECT_EQ(info.styleName(), QStringLiteral("Bold"));
  EXPECT_EQ(info.pixelSize(), 12);
}

// The project's dependencies bring a Black face (weight 900) whose family name
// says nothing of "Sans"; the title takes it over any bold "Sans" family.
TEST(FontsTest, ArialBlackTakesTheHeaviestInstalledFaceWhateverItsName) {
  EXPECT_EQ(HeaviestSansWeight(), QFont::Black) << HeaviestSansFamily().toStdString();
  // No style is passed, so the Black weight must come from the face name alone.
  const QFontInfo info(MakeFont(QStringLiteral("Arial Black"), 19, {}));
  EXPECT_EQ(info.family(), HeaviestSansFamily());
  EXPECT_EQ(info.weight(), QFont::Black);
}

}  // namespace
}  // namespace tesmara::charts
