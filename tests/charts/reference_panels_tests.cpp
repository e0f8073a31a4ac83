// Whole panels, texts included, pixel for pixel against the pictures tesmara render made
// of the same runs: the chart texts come from the glyph table, so they are exact too.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <string>

#include "charts/canvas_image.h"
#include "charts/chart_run_host.h"
#include "charts/colors.h"
#include "model/chosen_parameters.h"
#include "model/run.h"

namespace tesmara::charts {
namespace {

struct ReferenceCase {
  const char* Folder;  // under tests/data/charts: seed-dist-rate
  std::uint32_t Seed;
  Choices Chosen;
};

// One run of each distribution, at three rates.
const ReferenceCase Cases[] = {
    {"42-skew-40", 42, {1, 3}},
    {"1-bell-5", 1, {0, 0}},
    {"99999-bimodal-20", 99999, {2, 2}},
};

// The panels as the window leaves them after a run: started up, the distribution
// chosen, the run performed.
struct TRenderedRun {
  ChartPanels Panels{PaletteSystemColors()};
  ChartRunHost Host{Panels};
  MersenneSource Source;
  ModelRun Run{Host, Source, NoPause};

  explicit TRenderedRun(const ReferenceCase& c) {
    DrawStartUpScreen(Panels);
    DrawGraphPop(Panels.GraphPop, static_cast<std::uint8_t>(c.Chosen.Dist));
    Run.UseParameters(ChosenParameters(c.Chosen));
    Run.UseSeed(c.Seed);
    Run.RunSimulation();
  }
};

// Empty when the pictures agree; else where and how they first differ.
std::string FirstDifference(const QImage& drawn, const QImage& stored) {
  if (drawn.size() != stored.size()) {
    return "drawn " + std::to_string(drawn.width()) + "x" + std::to_string(drawn.height()) +
           ", stored " + std::to_string(stored.width()) + "x" + std::to_string(stored.height());
  }
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      if (drawn.pixel(x, y) != stored.pixel(x, y)) {
        return "first differing pixel at " + std::to_string(x) + ", " + std::to_string(y) +
               ": drawn " + QColor(drawn.pixel(x, y)).name().toStdString() + ", stored " +
               QColor(stored.pixel(x, y)).name().toStdString();
      }
    }
  }
  return {};
}

class ReferencePanelsTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferencePanelsTest, PanelsEqualTheStoredPictures) {
  const TRenderedRun run(GetParam());
  const struct {
    const char* File;
    const TCanvas& Canvas;
  } panels[] = {{"population.png", run.Panels.GraphPop},
                {"perception.png", run.Panels.GraphPerception},
                {"process.png", run.Panels.GraphProcess}};
  for (const auto& panel : panels) {
    const QString path =
        QStringLiteral(TESMARA_CHART_REFERENCES "/%1/%2")
            .arg(QString::fromLatin1(GetParam().Folder), QString::fromLatin1(panel.File));
    const QImage stored(path);
    ASSERT_FALSE(stored.isNull()) << "cannot read " << path.toStdString();
    EXPECT_EQ(
        FirstDifference(CanvasPicture(panel.Canvas), stored.convertToFormat(QImage::Format_RGB32)),
        "")
        << path.toStdString();
  }
}

std::string CaseName(const ::testing::TestParamInfo<ReferenceCase>& info) {
  std::string name = "Seed" + std::string(info.param.Folder);
  for (char& c : name) c = c == '-' ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Runs, ReferencePanelsTest, ::testing::ValuesIn(Cases), CaseName);

}  // namespace
}  // namespace tesmara::charts
