/*
 * Checks the images the render command writes to its output folder. One test runs the program
 * through Program and compares each panel file with the matching cut-out of window.png from the
 * same run. The other goes through Call and checks panel sizes, and that another distribution
 * changes the population picture.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "cli_harness.h"

namespace tesmara::cli::testing {
namespace {

// QImage equality also looks at the pixel format, so both sides are brought to one format first
// and only colours decide.
QImage Rgb(const QImage& image) {
  return image.convertToFormat(QImage::Format_RGB32);
}

// The panels are the window's own, as it shows them after the run: each is the
// part of window.png where the window has that panel.
TEST(RenderCommand, ThePanelsAreWhatTheWindowShows) {
  const ScratchDir scratch;
  const Outcome outcome = Program("render --dist bimodal --rate 40 --seed 5150 --output " +
                                      Quoted((scratch.Path / "out").string()),
                                  scratch.Path);
  ASSERT_EQ(outcome.Status, 0) << outcome.Err;
  const QImage window((scratch.Path / "out" / "window.png").c_str());
  ASSERT_FALSE(window.isNull());
  // Places are x, y, width and height in window pixels. The lower panel spans both upper ones: 35
  // + 640 = 675 = 255 + 420.
  const struct {
    const char* Name;
    QRect Place;
  } panels[] = {{"population.png", {35, 82, 200, 200}},
                {"perception.png", {255, 82, 420, 200}},
                {"process.png", {35, 302, 640, 200}}};
  for (const auto& panel : panels) {
    const QImage written((scratch.Path / "out" / panel.Name).c_str());
    // An image that fails to load has size 0 by 0, so a missing panel file stops the test here.
    ASSERT_EQ(written.size(), panel.Place.size()) << panel.Name;
    EXPECT_TRUE(Rgb(written) == Rgb(window.copy(panel.Place))) << panel.Name;
  }
}

TEST(RenderCommand, PanelSizesAreTheWindowsAndTheChosenDistributionIsShown) {
  const ScratchDir scratch;
  ASSERT_EQ(Call({"render", "--seed", "1", "--output", scratch.Path.string()}).Status, 0);
  // The second run gets its own folder so that it does not overwrite the first run's
  // population.png, which is read afterwards.
  ASSERT_EQ(Call({"render", "--seed", "1", "--dist", "skew", "--output",
                  (scratch.Path / "skew").string()})
                .Status,
            0);
  const QImage bell((scratch.Path / "population.png").c_str());
  const QImage skew((scratch.Path / "skew" / "population.png").c_str());
  EXPECT_EQ(bell.size(), QSize(200, 200));
  EXPECT_EQ(QImage((scratch.Path / "perception.png").c_str()).size(), QSize(420, 200));
  EXPECT_EQ(QImage((scratch.Path / "process.png").c_str()).size(), QSize(640, 200));
  EXPECT_FALSE(Rgb(bell) == Rgb(skew));
  EXPECT_FALSE(QImage((scratch.Path / "window.png").c_str()).isNull());
}

}  // namespace
}  // namespace tesmara::cli::testing
