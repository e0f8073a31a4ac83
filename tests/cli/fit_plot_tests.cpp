// The figure of a fit's folder: marginals, pairs and the predictive check, drawn from the
// folder `fit` wrote; a folder that is not a whole fit is refused naming its file.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli_harness.h"

namespace tesmara::cli::testing {
namespace {

// Runs `plot` on the folder of a small real fit, so the two commands are checked against each
// other and not against a folder made by hand. SetUp writes three targets, fits them into Fitted
// and fails fatally on a non-zero status, which keeps the test body from running without a fit.
// One test then draws that folder as it is; the other first spoils its posterior.csv.
class FitPlot : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto targets = Scratch.Path / "targets.csv";
    std::ofstream(targets) << "period,group,statistic,value\n5,ingroup,Pd,0.795\n"
                              "5,outgroup,Pd,0.454\n5,outgroup,Levels,2.26\n";
    Fitted = Scratch.Path / "fitted";
    const Outcome fit =
        Call({"fit", "--observed", targets.string(), "--param", "forget=0:0.6", "--param",
              "persons=10,20,40", "--seed", "2", "--runs", "10", "--particles", "40",
              "--generations", "2", "--output", Fitted.string()});
    ASSERT_EQ(fit.Status, 0) << fit.Err;
  }

  ScratchDir Scratch;
  std::filesystem::path Fitted;
};

TEST_F(FitPlot, DrawsAFitsFolderAtThePagesWidthInEveryFormat) {
  const auto png = Scratch.Path / "fit.png";
  const Outcome drawn =
      Call({"plot", Fitted.string(), "--output", png.string(), "--dpi", "100", "--width", "84"});
  ASSERT_EQ(drawn.Status, 0) << drawn.Err;
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  // The width is in millimetres and 25.4 of them make an inch: 84 / 25.4 * 100 is 330.7 pixels, so
  // 330 and 331 both pass.
  EXPECT_NEAR(image.width(), 84 / 25.4 * 100, 1.0);
  EXPECT_GT(image.height(), image.width());  // two rows of pairs and a row of checks
  for (const char* name : {"fit.svg", "fit.pdf"}) {
    SCOPED_TRACE(name);
    const auto path = Scratch.Path / name;
    EXPECT_EQ(Call({"plot", Fitted.string(), "--output", path.string()}).Status, 0);
    EXPECT_GT(std::filesystem::file_size(path), 1000U);
  }
}

TEST_F(FitPlot, RefusesAFolderWhoseParticlesAreNotOfItsFit) {
  const auto posterior = Fitted / "posterior.csv";
  std::string text = ReadFile(posterior);
  // Both names have six letters, and only the first mention of the parameter changes, so the file
  // keeps its size and its numbers.
  text.replace(text.find("forget"), 6, "recall");
  std::ofstream(posterior) << text;
  const auto png = Scratch.Path / "fit.png";
  const Outcome refused = Call({"plot", Fitted.string(), "--output", png.string()});
  EXPECT_EQ(refused.Status, 2);
  EXPECT_NE(refused.Err.find("posterior.csv': its header is not that of the fit beside it"),
            std::string::npos)
      << refused.Err;
  EXPECT_FALSE(std::filesystem::exists(png));
}

}  // namespace
}  // namespace tesmara::cli::testing
