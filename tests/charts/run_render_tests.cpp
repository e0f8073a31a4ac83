#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <set>

#include "charts/chart_run_host.h"
#include "charts/colors.h"
#include "model/run.h"
#include "pixels.h"

namespace tesmara::charts {
namespace {

constexpr std::uint32_t Seed = 20240601u;

// Panels after the window's start-up and one
// seeded run of bimodal at 20 %.
struct TSeededRun {
  TChartPanels Panels;
  ChartRunHost Host{Panels, {2, 2}};
  MersenneSource Source;
  TRun Run{Host, Source, NoPause};

  TSeededRun() {
    DrawStartUpScreen(Panels);
    DrawGraphPop(Panels.GraphPop, 2);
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

TEST(SeededRunTest, FinalPeriodsDotsLieWhereTheStatisticsSay) {
  const TSeededRun run;
  const TRunState& state = run.Run.State();
  const QImage& image = run.Panels.GraphProcess.Image();
  struct Kind {
    const TStatSeries& Series;
    int Scale;
  };
  const Kind kinds[] = {{state.StatM, 15}, {state.StatPd, 100}, {state.StatVar, 10}};
  for (int kind = 0; kind < 3; ++kind) {
    if (state.NoData[2][5]) continue;
    const int x = 220 * kind + 20 + 40 * 4;
    const int y =
        180 - RoundHalfEven(static_cast<long double>(kinds[kind].Series[2][5]) * kinds[kind].Scale);
    EXPECT_EQ(testing::Px(image, x, y), clRed().rgb()) << "kind " << kind + 1;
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
