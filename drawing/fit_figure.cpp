/*
 * Draws the figure of a fit: a lower triangle of panels over the parameters, then rows of
 * predictive checks, then a caption. PlotFitFolder settles the format, reads the posterior and
 * checks the output before it makes the application and a FitFigure. The constructor works out the
 * whole geometry, so that Size() is known before Draw paints anything. Particles are matched by
 * index throughout: entry i of Fit.Values, of Fit.Simulated and of Fit.Weights belong together, so
 * none of them may be filtered or reordered alone.
 */
#include "drawing/fit_figure.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>

#include "drawing/figure_file.h"
#include "drawing/offscreen_application.h"
#include "experiment/figure_layout.h"
#include "experiment/fit_posterior.h"
#include "model/echoed_text.h"
#include "output/output.h"

namespace tesmara {

namespace {

// Bars in the marginal of an interval parameter and in each check; a parameter with choices has
// one bar per choice instead.
constexpr int Bins = 20;
// Past this many targets the check shows the first ones and says how many it left out.
constexpr std::size_t MostCheckPanels = 12;

// Okabe and Ito's colours: the posterior blue, the observed vermillion, the prior grey.
const QColor Posterior(0x00, 0x72, 0xB2);
const QColor Observed(0xD5, 0x5E, 0x00);
const QColor Prior(0x99, 0x99, 0x99);

// Equal bins from Low to High. Mass stays all zeros where no value carried weight, so whoever
// divides by its largest entry has to allow for 0.
struct Histogram {
  double Low = 0.0;
  double High = 1.0;
  std::vector<double> Mass;  // by bin, summing to 1 over the bins
};

// Sums the weights by bin and then divides by their total. `weights` is read at the index of each
// value and must be at least as long as `values`.
Histogram Weighted(const std::vector<double>& values, const std::vector<double>& weights,
                   double low, double high, int bins) {
  Histogram histogram{low, high, std::vector<double>(static_cast<std::size_t>(bins), 0.0)};
  double total = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // A NaN is left out of the total as well as of the bins, so the remaining bars still sum to 1.
    if (std::isnan(values[i])) continue;
    // With low 2, high 4 and 20 bins, 3.5 lies at 0.75 and goes to bin 15. A range without width
    // has no scale to divide by, so its values go to the middle, bin 10.
    const double at = high > low ? (values[i] - low) / (high - low) : 0.5;
    // A value equal to `high` computes to bin 20 of 20 and is brought back to 19; values outside
    // the range count in the end bins rather than being dropped.
    const auto bin = static_cast<std::size_t>(std::clamp(static_cast<int>(at * bins), 0, bins - 1));
    histogram.Mass[bin] += weights[i];
    total += weights[i];
  }
  if (total > 0) {
    for (double& mass : histogram.Mass) mass /= total;
  }
  return histogram;
}

// Holds the posterior by reference, so the FitPosterior must outlive the figure. The sizes are
// fixed at construction and Draw is const, relying on them to place every panel.
class FitFigure {
 public:
  // At 174 mm the width is 657.6 units. Three parameters give cells of 219.2; six targets go into
  // four columns of 164.4 and two rows, and the height comes to 657.6 + 263.1 + 67.5, about 988
  // units.
  FitFigure(const FitPosterior& fit, double widthMm) : Fit(fit) {
    Width = widthMm / MmPerInch * FigureUnitsPerInch;
    const std::size_t parameters = Fit.Parameters.size();
    Checks = std::min(Fit.Targets.size(), MostCheckPanels);
    // A lone parameter would otherwise get a panel as wide and as tall as the whole figure; with
    // two columns it takes half the width.
    Columns = std::max<std::size_t>(parameters, 2);
    Cell = Width / static_cast<double>(Columns);
    CheckColumns = std::max<std::size_t>(parameters, 4);
    CheckWidth = Width / static_cast<double>(CheckColumns);
    // Rounds up, so that a last row that is only partly filled still gets its height: 5 checks in
    // 4 columns give (5 + 3) / 4 = 2 rows.
    CheckRows = (Checks + CheckColumns - 1) / CheckColumns;
    // Of the five text lines, one is the heading above the checks and 2.2 are the caption at the
    // bottom; the rest is space between them. Draw places its parts by the same amounts, so both
    // must change together.
    Height = Cell * static_cast<double>(parameters) +
             CheckWidth * 0.8 * static_cast<double>(CheckRows) + 5 * TextHeight();
  }

  QSizeF Size() const { return {Width, Height}; }

  void Draw(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRectF(QPointF(0, 0), Size()), Qt::white);
    QFont font = painter.font();
    font.setPixelSize(static_cast<int>(FontUnits));
    painter.setFont(font);
    const std::size_t n = Fit.Parameters.size();
    for (std::size_t row = 0; row < n; ++row) {
      // Stopping at the diagonal draws each pair once, with the column's parameter along and the
      // row's parameter up: three parameters give three marginals and three scatters.
      for (std::size_t column = 0; column <= row; ++column) {
        const QRectF cell(Cell * static_cast<double>(column), Cell * static_cast<double>(row), Cell,
                          Cell);
        if (row == column) {
          Marginal(painter, Inner(cell), row);
        } else {
          Scatter(painter, Inner(cell), column, row);
        }
      }
    }
    const double checksTop = Cell * static_cast<double>(n) + TextHeight();
    painter.setPen(Qt::black);
    painter.drawText(QRectF(4, checksTop - TextHeight(), Width - 8, TextHeight()), Qt::AlignLeft,
                     QStringLiteral("Posterior predictive check: the observed value (line) against "
                                    "the means the posterior's particles simulated"));
    for (std::size_t t = 0; t < Checks; ++t) {
      const std::size_t row = t / CheckColumns;  // whole rows of panels
      // Panels fill from the left: with four columns, t = 5 is the second panel of the second row.
      const QRectF cell(CheckWidth * static_cast<double>(t % CheckColumns),
                        checksTop + CheckWidth * 0.8 * static_cast<double>(row), CheckWidth,
                        CheckWidth * 0.8);
      Check(painter, Inner(cell), t);
    }
    std::string caption = Fit.Caption;
    if (Checks < Fit.Targets.size()) {
      caption += "; the check shows " + std::to_string(Checks) + " of " +
                 std::to_string(Fit.Targets.size()) + " targets";
    }
    caption += ". Diagonal: weighted posterior (bars) and prior (dashed); below it, particles.";
    painter.setPen(Qt::black);
    // Placed from the bottom edge up, not after the last check, so it stays within the height the
    // constructor reserved. Text beyond about two lines does not fit there.
    painter.drawText(QRectF(4, Height - 2.2 * TextHeight(), Width - 8, 2.2 * TextHeight()),
                     Qt::AlignLeft | Qt::TextWordWrap, QString::fromStdString(caption));
  }

 private:
  // 7.5 points, the smallest text of every figure, in the figure's units.
  static constexpr double FontUnits = 7.5 / 72 * FigureUnitsPerInch;
  static double TextHeight() { return FontUnits * 1.35; }

  // A panel's plotting area: room for the axis' words below and to the left.
  static QRectF Inner(const QRectF& cell) {
    // The left margin holds the one rotated line Scatter writes; the 2.2 lines below hold the two
    // that AxisWords writes, first the range or choices, then the name.
    return cell.adjusted(TextHeight() + 6, 6, -8, -2.2 * TextHeight());
  }

  // Called after a panel's content so that the outline lies on top. The brush must be cleared
  // first, or drawRect would fill the panel with the last colour and cover what was drawn.
  static void Frame(QPainter& painter, const QRectF& area) {
    painter.setPen(QPen(Qt::black, 0.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(area);
  }

  // Three significant digits, with an exponent where that is shorter: 0.12345 becomes 0.123 and
  // 1234.5 becomes 1.23e+03.
  static QString Short(double value) { return QString::number(value, 'g', 3); }

  // The range's ends below the panel, or each choice below the middle of its place.
  static void AxisWords(QPainter& painter, const QRectF& area, double low, double high,
                        const std::string& name, const std::vector<double>& choices = {}) {
    painter.setPen(Qt::black);
    const QRectF below(area.left(), area.bottom() + 1, area.width(), TextHeight());
    if (choices.empty()) {
      painter.drawText(below, Qt::AlignLeft, Short(low));
      painter.drawText(below, Qt::AlignRight, Short(high));
    } else {
      // Each choice gets an equal share of the width, the same share as its bar in Marginal, so a
      // label stands under the middle of its bar.
      const double step = area.width() / static_cast<double>(choices.size());
      for (std::size_t i = 0; i < choices.size(); ++i) {
        painter.drawText(
            QRectF(area.left() + step * static_cast<double>(i), below.top(), step, TextHeight()),
            Qt::AlignHCenter, Short(choices[i]));
      }
    }
    painter.drawText(QRectF(area.left(), area.bottom() + TextHeight(), area.width(), TextHeight()),
                     Qt::AlignHCenter, QString::fromStdString(EchoedText(name, 60)));
  }

  // A parameter with choices sums its weights per choice, an interval one goes through Weighted
  // over the axis' own range. Both end as masses that sum to 1, so one drawing serves them.
  void Marginal(QPainter& painter, const QRectF& area, std::size_t p) const {
    const FitPosterior::Axis& axis = Fit.Parameters[p];
    std::vector<double> values;
    for (const std::vector<double>& particle : Fit.Values) values.push_back(particle[p]);
    const bool discrete = !axis.Choices.empty();
    const int bins = discrete ? static_cast<int>(axis.Choices.size()) : Bins;
    Histogram histogram;
    if (discrete) {
      histogram = {0, 1, std::vector<double>(axis.Choices.size(), 0.0)};
      double total = 0;
      for (std::size_t i = 0; i < values.size(); ++i) {
        // The match is exact equality of doubles. A value that is none of the choices is skipped
        // in the total too, so the bars still sum to 1.
        const auto at = std::find(axis.Choices.begin(), axis.Choices.end(), values[i]);
        if (at == axis.Choices.end()) continue;
        histogram.Mass[static_cast<std::size_t>(at - axis.Choices.begin())] += Fit.Weights[i];
        total += Fit.Weights[i];
      }
      if (total > 0) {
        for (double& mass : histogram.Mass) mass /= total;
      }
    } else {
      histogram = Weighted(values, Fit.Weights, axis.Low, axis.High, bins);
    }
    // A flat prior gives every bar the same mass: 0.05 for 20 bins, 0.25 for four choices.
    const double prior = 1.0 / bins;
    // Counting the prior keeps the dashed line inside the panel and `top` above 0 even when all
    // masses are 0. With a largest mass of 0.3 the top is 0.33, and that bar fills about 91% of
    // the height.
    const double top =
        std::max(prior, *std::max_element(histogram.Mass.begin(), histogram.Mass.end())) * 1.1;
    const double barWidth = area.width() / bins;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Posterior);
    for (int b = 0; b < bins; ++b) {
      const double h = histogram.Mass[static_cast<std::size_t>(b)] / top * area.height();
      painter.drawRect(
          QRectF(area.left() + barWidth * b + 0.5, area.bottom() - h, barWidth - 1, h));
    }
    painter.setPen(QPen(Prior, 1.2, Qt::DashLine));
    const double y = area.bottom() - prior / top * area.height();
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    Frame(painter, area);
    AxisWords(painter, area, axis.Low, axis.High, axis.Name, axis.Choices);
  }

  void Scatter(QPainter& painter, const QRectF& area, std::size_t x, std::size_t y) const {
    const FitPosterior::Axis& ax = Fit.Parameters[x];
    const FitPosterior::Axis& ay = Fit.Parameters[y];
    // A choice sits at the middle of its bar in the marginal, an interval's value at its place.
    const auto place = [](double v, const FitPosterior::Axis& axis) {
      if (!axis.Choices.empty()) {
        // The second of four choices lands at (1 + 0.5) / 4 = 0.375 of the panel, the middle of
        // its share.
        const auto at = std::find(axis.Choices.begin(), axis.Choices.end(), v);
        return (static_cast<double>(at - axis.Choices.begin()) + 0.5) /
               static_cast<double>(axis.Choices.size());
      }
      return axis.High > axis.Low ? (v - axis.Low) / (axis.High - axis.Low) : 0.5;
    };
    double most = 0;
    for (const double w : Fit.Weights) most = std::max(most, w);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < Fit.Values.size(); ++i) {
      QColor colour = Posterior;
      // The heaviest particle gets an opacity of 0.75, one half as heavy 0.45, and one without
      // weight 0.15, so it still shows. If all weights are 0, all are drawn at 0.75.
      colour.setAlphaF(static_cast<float>(0.15 + 0.6 * (most > 0 ? Fit.Weights[i] / most : 1)));
      painter.setBrush(colour);
      // The painter's y grows downwards, so larger values are subtracted from the bottom edge.
      const QPointF at(area.left() + place(Fit.Values[i][x], ax) * area.width(),
                       area.bottom() - place(Fit.Values[i][y], ay) * area.height());
      painter.drawEllipse(at, 1.6, 1.6);
    }
    Frame(painter, area);
    AxisWords(painter, area, ax.Low, ax.High, ax.Name, ax.Choices);
    // After the turn, x runs up the panel's left edge and negative y lies to its left, hence a
    // rectangle as wide as the area is high. Without restoring, every later panel would be drawn
    // turned.
    painter.save();
    painter.translate(area.left() - 2, area.bottom());
    painter.rotate(-90);
    painter.drawText(QRectF(0, -TextHeight(), area.height(), TextHeight()), Qt::AlignHCenter,
                     QString::fromStdString(EchoedText(ay.Name, 60)) + QStringLiteral(", ") +
                         Short(ay.Low) + QStringLiteral(" to ") + Short(ay.High));
    painter.restore();
  }

  void Check(QPainter& painter, const QRectF& area, std::size_t t) const {
    const FitPosterior::Target& target = Fit.Targets[t];
    std::vector<double> means;
    double low = target.Observed;
    double high = target.Observed;
    for (const std::vector<double>& particle : Fit.Simulated) {
      // NaN means are kept here so that the list stays in step with Fit.Weights; Weighted skips
      // them, and the range below ignores them.
      means.push_back(particle[t]);
      if (!std::isnan(particle[t])) {
        low = std::min(low, particle[t]);
        high = std::max(high, particle[t]);
      }
    }
    // The padding keeps the observed line off the frame: values from 8 to 12 give an axis from 7.8
    // to 12.2. When all values are equal, 0.5 on either side gives the range a width to divide by.
    const double pad = high > low ? 0.05 * (high - low) : 0.5;
    low -= pad;
    high += pad;
    const Histogram histogram = Weighted(means, Fit.Weights, low, high, Bins);
    // Unlike in Marginal there is no prior to hold this above 0: without any weight it is 0, which
    // the bars below test for.
    const double top = *std::max_element(histogram.Mass.begin(), histogram.Mass.end()) * 1.1;
    const double barWidth = area.width() / Bins;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Posterior);
    for (int b = 0; b < Bins; ++b) {
      const double h =
          top > 0 ? histogram.Mass[static_cast<std::size_t>(b)] / top * area.height() : 0;
      painter.drawRect(
          QRectF(area.left() + barWidth * b + 0.5, area.bottom() - h, barWidth - 1, h));
    }
    painter.setPen(QPen(Observed, 1.8));
    const double x = area.left() + (target.Observed - low) / (high - low) * area.width();
    painter.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    Frame(painter, area);
    AxisWords(painter, area, low, high, target.Column);
  }

  const FitPosterior& Fit;
  double Width = 0;
  double Height = 0;
  double Cell = 0;
  std::size_t Columns = 1;
  std::size_t Checks = 0;
  std::size_t CheckColumns = 1;
  double CheckWidth = 0;
  std::size_t CheckRows = 0;
};

}  // namespace

// Problems with the output's extension, the folder or the output file are returned before anything
// is drawn. `read` owns the posterior that the figure refers to, so it has to live until
// DeliverFigure returns.
std::optional<PlotProblem> PlotFitFolder(const std::filesystem::path& folder,
                                         const std::filesystem::path& output, double widthMm,
                                         int dpi, std::string* drawn) {
  const auto format = FigureFormatOf(output);
  if (const auto* problem = std::get_if<std::string>(&format)) return PlotProblem{*problem};
  auto read = ReadFitPosterior(folder);
  if (const auto* problem = std::get_if<std::string>(&read)) return PlotProblem{*problem};
  if (const auto problem = CheckOutputFile(output)) return PlotProblem{*problem};
  const auto app = EnsureOffscreenApplication();
  const FitFigure figure(std::get<FitPosterior>(read), widthMm);
  return DeliverFigure(PaintedFigure(std::get<FigureFormat>(format), figure.Size(), dpi,
                                     QStringLiteral("tesmara fit"),
                                     [&](QPainter& painter) { figure.Draw(painter); }),
                       output, drawn);
}

}  // namespace tesmara
