// The Qt side of the canvas: the buffer seen as a QImage, saved as the panels' PNGs are.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "charts/canvas_image.h"
#include "charts/colors.h"
#include "seeded_run.h"

namespace tesmara::charts {
namespace {

using testing::TSeededRun;

// Every colour lands in the QImage as the colour it names, whatever the machine's
// byte order, and the view shares the canvas's pixels.
TEST(CanvasImageTest, ViewShowsTheCanvasColoursWithoutACopy) {
  TCanvas canvas(30, 20, PaletteSystemColors());
  const TColor colours[] = {NavyBgr, GreenBgr, TealBgr, RedBgr, YellowBgr, 0x123456u};
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    canvas.Pen.Color = colours[i];
    canvas.Brush.Color = colours[i];
    canvas.Rectangle(static_cast<int>(i) * 5, 0, static_cast<int>(i) * 5 + 5, 20);
  }
  const QImage view = CanvasView(canvas);
  EXPECT_EQ(view.constBits(), reinterpret_cast<const uchar*>(canvas.Pixels().data()));
  const QImage picture = CanvasPicture(canvas);
  EXPECT_EQ(picture.format(), QImage::Format_RGB32);
  for (std::size_t i = 0; i < std::size(colours); ++i) {
    const int x = static_cast<int>(i) * 5 + 2;
    EXPECT_EQ(view.pixelColor(x, 10), ColorFromBgr(colours[i])) << i;
    EXPECT_EQ(QColor(picture.pixel(x, 10)), ColorFromBgr(colours[i])) << i;
  }
}

TEST(CanvasImageTest, SystemColoursComeFromThePalette) {
  const TSystemColors colours = PaletteSystemColors();
  // A palette may hold finer than 8 bits a channel; pixels hold 8.
  EXPECT_EQ(ColorFromBgr(colours.Window).rgb(), clWindow().rgb());
  EXPECT_EQ(ColorFromBgr(colours.BtnFace).rgb(), clBtnFace().rgb());
  EXPECT_EQ(ColorFromBgr(colours.WindowText).rgb(), clWindowText().rgb());
  EXPECT_EQ(ColorFromBgr(colours.InfoBk).rgb(), clInfoBk().rgb());
  EXPECT_EQ(ColorFromBgr(colours.ScrollBar).rgb(), clScrollBar().rgb());
  const TCanvas canvas(4, 4, colours);
  EXPECT_EQ(CanvasView(canvas).pixel(3, 3), clBtnFace().rgb());
}

TEST(CanvasImageTest, SameSeedSamePicturesWrittenAsPng) {
  const TSeededRun first(PaletteSystemColors());
  const TSeededRun second(PaletteSystemColors());
  const struct {
    const char* File;
    const TCanvas& First;
    const TCanvas& Second;
  } panels[] = {
      {"GraphPop.png", first.Panels.GraphPop, second.Panels.GraphPop},
      {"GraphPerception.png", first.Panels.GraphPerception, second.Panels.GraphPerception},
      {"GraphProcess.png", first.Panels.GraphProcess, second.Panels.GraphProcess}};

  // TESMARA_CHART_PNG_DIR keeps the pictures for a look; otherwise they go to a
  // temporary folder that is removed afterwards.
  QTemporaryDir temporary;
  const QByteArray wanted = qgetenv("TESMARA_CHART_PNG_DIR");
  const QString folder = wanted.isEmpty() ? temporary.path() : QString::fromLocal8Bit(wanted);
  ASSERT_TRUE(QDir().mkpath(folder));
  for (const auto& panel : panels) {
    EXPECT_EQ(panel.First.Pixels(), panel.Second.Pixels()) << panel.File;
    const QString path = QDir(folder).filePath(QString::fromLatin1(panel.File));
    const QImage picture = CanvasPicture(panel.First);
    ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
    const QImage back(path);
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture) << panel.File;
  }
  std::printf("panels of seed %u written to %s\n", testing::SeededRunSeed,
              folder.toLocal8Bit().constData());
}

}  // namespace
}  // namespace tesmara::charts
