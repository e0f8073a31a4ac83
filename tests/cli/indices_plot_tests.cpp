#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

#include "cli_harness.h"

namespace tesmara::cli::testing {
namespace {

constexpr const char* Analysis =
    "stat,group,period,index,parameter,other,value,conf\n"
    "Pd,difference,5,S1,forget,,0.1,0.02\n"
    "Pd,difference,5,ST,forget,,0.15,0.01\n"
    "Pd,difference,5,S1,rate,,0.7,0.05\n"
    "Pd,difference,5,ST,rate,,0.8,0.03\n"
    "Pd,difference,5,S2,forget,rate,0.01,0.01\n";

// A figure of an analysis: its parameters by ST, largest first, each a row of bars.
TEST(IndicesFigure, DrawsTheParametersSortedByTheirTotalIndex) {
  const ScratchDir scratch;
  const auto analysis = scratch.Path / "indices.csv";
  std::ofstream(analysis) << Analysis;
  const auto svg = scratch.Path / "indices.svg";
  const auto drawn = Call({"plot", analysis.string(), "--output", svg.string()});
  ASSERT_EQ(drawn.Status, 0) << drawn.Err;
  const std::string text = ReadFile(svg);
  const auto rate = text.find(">rate<");
  const auto forget = text.find(">forget<");
  ASSERT_NE(rate, std::string::npos);
  ASSERT_NE(forget, std::string::npos);
  EXPECT_LT(rate, forget);
  const auto png = scratch.Path / "indices.png";
  ASSERT_EQ(Call({"plot", analysis.string(), "--output", png.string(), "--dpi", "96"}).Status, 0);
  const QImage image(QString::fromStdString(png.string()));
  EXPECT_EQ(image.width(), 658);  // 174 mm at 96 dots per inch
  // The bars of ST's colour start at 0 and the longest, rate's, ends at 0.8 of the axis
  // (its whisker drawn across it).
  int first = image.width();
  int last = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) != QColor(0x00, 0x72, 0xB2)) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  const double axis = 657.6 - 10 - 8 - 120;  // from the labels to the right margin
  EXPECT_NEAR(first, 120, 2);
  EXPECT_NEAR(last - first, 0.8 * axis, 3);
}

TEST(IndicesFigure, RefusesAnAnalysisItCannotDraw) {
  const ScratchDir scratch;
  const auto analysis = scratch.Path / "indices.csv";
  std::ofstream(analysis) << "stat,group,period,index,parameter,other,value,conf\n"
                             "Pd,difference,5,S7,forget,,0.1,0.02\n";
  const auto refused =
      Call({"plot", analysis.string(), "--output", (scratch.Path / "f.png").string()});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("is not an analysis written by tesmara analyze (line 2: the index "
                             "'S7' is not S1, ST or mu_star)"),
            std::string::npos)
      << refused.Err;
  EXPECT_FALSE(std::filesystem::exists(scratch.Path / "f.png"));
}

}  // namespace
}  // namespace tesmara::cli::testing
