#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <set>

#include "charts/chart_run_host.h"
#include "charts/colors.h"
#include "model/chosen_parameters.h"
#include "model/run.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

constexpr std::uint32_t Seed = 20240601u;

// Panels after the window's start-up and one
// seeded run of bimodal at 20 %.
struct TSeededRun {
  ChartPanels Panels;
  ChartRunHost Host{Panels};
  MersenneSource Source;
  ModelRun Run{Host, Source, NoPause};

  TSeededRun() {
    DrawStartUpScreen(Panels);
    DrawGraphPop(Panels.GraphPop, 2);
    Run.UseParameters(ChosenParameters({2, 2}));
    Run.UseSeed(Seed);
    Run.RunSimulation();
  }
};

TEST(SeededRunTest, PanelsUseOnlyTheColoursInPlay) {
  const TSeededRun run;
  EXPECT_EQ(run.Host.PeriodText(), "5");
  EXPECT_EQ(run.Host.MemoLines(), std::vector<std::string>{EndOfJobLine});
  const QRgb window = clWindow().rgb();
  const QRgb navy = clNavy().rgb();
  const QRgb ink = clWindowText().rgb();
  using Set = std::set<QRgb>;
  EXPECT_EQ(testing::ColoursOf(run.Panels.GraphPop.Image()),
            (Set{window, navy, ink, clGreen().rgb()}));
  const Set results{window, navy, ink, clTeal().rgb(), clRed().rgb()};
  EXPECT_EQ(testing::ColoursOf(run.Panels.GraphPerception.Image()), results);
  EXPECT_EQ(testing::ColoursOf(run.Panels.GraphProcess.Image()), results);
}

// Where the first ink of one label per chart lies, pinned: a label drawn a
// pixel off stays inside its text box, so only its ink shows the slip.
TEST(StartUpScreenTest, LabelsStartOnTheirRows) {
  ChartPanels panels;
  DrawStartUpScreen(panels);
  const QRgb ink = clWindowText().rgb();
  const struct {
    const char* Label;
    const TCanvas& Canvas;
    QRect Area;
    int FirstRow;
  } labels[] = {{"population digit 1", panels.GraphPop, {37, 181, 12, 19}, 188},
                {"perception digit 1", panels.GraphPerception, {37, 181, 12, 19}, 188},
                {"process time", panels.GraphProcess, {100, 181, 30, 19}, 184}};
  for (const auto& label : labels) {
    EXPECT_EQ(testing::FirstRowWith(label.Canvas.Image(), ink, label.Area), label.FirstRow)
        << label.Label;
  }
}

// The fifth period's dots, pinned: the outgroup's M 3.5 (x 15 = 52.5) and Var 6.25
// (x 10 = 62.5) go to the even rows; the ingroup's M 4.1163, Pd 0.7377, Var 7.0330.
TEST(SeededRunTest, FinalPeriodsDotsLieWhereTheStatisticsSay) {
  const TSeededRun run;
  const QImage& image = run.Panels.GraphProcess.Image();
  const struct {
    int X, Y;
    QColor Colour;
  } dots[] = {{180, 118, clTeal()}, {400, 106, clTeal()}, {620, 110, clTeal()},
              {180, 128, clRed()},  {400, 110, clRed()},  {620, 118, clRed()}};
  for (const auto& dot : dots) {
    EXPECT_EQ(testing::Px(image, dot.X, dot.Y), dot.Colour.rgb()) << dot.X << "," << dot.Y;
    // The dot covers the four columns and rows from two before the point.
    EXPECT_EQ(testing::Px(image, dot.X - 2, dot.Y), dot.Colour.rgb()) << dot.X << "," << dot.Y;
    EXPECT_EQ(testing::Px(image, dot.X, dot.Y + 1), dot.Colour.rgb()) << dot.X << "," << dot.Y;
  }
}

TEST(SeededRunTest, SameSeedSamePicturesWrittenAsPng) {
  const TSeededRun first;
  const TSeededRun second;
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
    EXPECT_EQ(panel.First.Image(), panel.Second.Image()) << panel.File;
    const QString path = QDir(folder).filePath(QString::fromLatin1(panel.File));
    ASSERT_TRUE(panel.First.Image().save(path, "PNG")) << path.toStdString();
    const QImage back(path);
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), panel.First.Image()) << panel.File;
  }
  std::printf("panels of seed %u written to %s\n", Seed, folder.toLocal8Bit().constData());
}

}  // namespace
}  // namespace tesmara::charts
