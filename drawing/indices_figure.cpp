/*
 * Turns the long CSV of an analysis into a stack of bar panels, one per output. ReadPanels groups
 * the rows into panels and sorts their parameters; Geometry derives the heights from them, and
 * DrawFigure paints the legend and passes each panel its top edge for DrawPanel. ReadPanels skips
 * the first line without looking at it, so a caller has to ask IsIndicesText first. The size is
 * computed before painting, so Geometry::Height and the steps in DrawFigure have to agree.
 */
#include "drawing/indices_figure.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <variant>
#include <vector>

#include "drawing/figure_file.h"
#include "drawing/offscreen_application.h"
#include "experiment/version.h"
#include "model/echoed_text.h"
#include "model/number_text.h"
#include "output/output.h"

namespace tesmara {

namespace {

// The order of these eight columns is what ReadPanels relies on when it takes fields by number:
// f[3] is the index, f[4] the parameter, f[6] the value and f[7] its interval.
constexpr std::string_view IndicesHeader = "stat,group,period,index,parameter,other,value,conf";
constexpr std::size_t MostPanels = 12;
// Counts bars, not parameters: with S1 and ST for each, a panel holds at most 32 parameters.
constexpr std::size_t MostBars = 64;
constexpr double WidthMm = 174;

// One bar: an index of a parameter with its interval's half-width (none for mu, sigma).
struct Bar {
  std::string Parameter;
  std::string Index;
  double Value = 0.0;
  // ReadPanels stores 0 for an empty field, and a width of 0 draws no whisker.
  std::optional<double> Conf;
};

// Bars keep the order of the rows, while Parameters decides which rows are drawn and in what
// order. A parameter enters that list through its ST or mu_star bar.
struct Panel {
  std::string Title;
  // Set from the row that opens the panel; it decides whether the axis reaches to 1 at least and
  // which legend entries appear.
  bool Sobol = true;
  std::vector<std::string> Parameters;  // in the order of the bars, largest first
  std::vector<Bar> Bars;
};

// Splits at every comma, without any quoting. Empty fields are kept, so "a,,b" gives three, and an
// empty line gives one empty field. Carriage returns are dropped, which lets files with either
// line ending through.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields(1);
  for (const char c : line) {
    if (c == ',') {
      fields.emplace_back();
    } else if (c != '\r') {
      fields.back() += c;
    }
  }
  return fields;
}

// The panels of the analysis, or why it cannot be drawn.
std::variant<std::vector<Panel>, std::string> ReadPanels(std::string_view text) {
  std::vector<Panel> panels;
  std::map<std::string, std::size_t> byTitle;
  // `start` is the newline before the row to be read, so the header is passed over. A text without
  // a newline never enters the loop and ends as having no indices.
  std::size_t start = text.find('\n');
  std::size_t line = 1;
  while (start != std::string_view::npos && start + 1 < text.size()) {
    ++line;
    const std::size_t end = text.find('\n', start + 1);
    // Between newlines at 10 and 15 this takes the four characters from 11. A last row without a
    // newline runs to the end of the text.
    const std::string_view row = text.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    start = end;
    if (row.empty() || row == "\r") continue;
    const std::vector<std::string> f = Fields(row);
    const std::string at = "line " + std::to_string(line);
    if (f.size() != 8) return at + " has " + std::to_string(f.size()) + " fields, not 8";
    const std::string& index = f[3];
    // Left out before the numbers are read, so values in these rows are not checked, though their
    // field count is.
    if (index == "S2" || index == "mu" || index == "sigma") continue;  // not drawn
    if (index != "S1" && index != "ST" && index != "mu_star") {
      return at + ": the index '" + EchoedText(index, 40) + "' is not S1, ST or mu_star";
    }
    const auto value = NumberFromText<double>(f[6]);
    // An empty interval counts as 0, whereas text that is no number gives no value and is refused
    // below.
    const auto conf = f[7].empty() ? std::optional<double>(0.0) : NumberFromText<double>(f[7]);
    if (!value || !conf || !std::isfinite(*value) || !std::isfinite(*conf) || *conf < 0) {
      return at + ": the value and its interval are not finite numbers";
    }
    std::string title = f[0];
    // The title is also the key that gathers rows into a panel: a stat "mean" with group "A" and
    // period "2" becomes "mean A period 2".
    if (!f[1].empty()) title += " " + f[1] + " period " + f[2];
    // The value offered is the index the new panel will have, so the push_back below has to follow
    // before `found` is used. For a known title emplace changes nothing and `found` leads to its
    // panel.
    auto [found, fresh] = byTitle.emplace(title, panels.size());
    if (fresh) {
      // Tested before the panel is added, so the twelfth is still accepted and a thirteenth output
      // is refused.
      if (panels.size() == MostPanels) {
        return "more than " + std::to_string(MostPanels) +
               " outputs to draw (choose one with analyze --stat, --group and --period)";
      }
      panels.push_back({title, index != "mu_star", {}, {}});
    }
    Panel& panel = panels[found->second];
    if (panel.Bars.size() == MostBars)
      return at + ": more than " + std::to_string(MostBars) + " bars in a panel";
    panel.Bars.push_back({f[4], index, *value, *conf});
  }
  if (panels.empty()) return std::string("no indices below its header");
  for (Panel& panel : panels) {
    // The parameters by ST or mu*, largest first.
    std::vector<std::pair<double, std::string>> keys;
    for (const Bar& bar : panel.Bars) {
      if (bar.Index == "ST" || bar.Index == "mu_star") keys.emplace_back(-bar.Value, bar.Parameter);
    }
    // The keys are negated values, so ascending order puts the largest first: 0.7 and 0.2 sort as
    // -0.7 and -0.2. Only the keys are compared and the sort is stable, so ties keep the order of
    // the file.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, name] : keys) panel.Parameters.push_back(name);
  }
  return panels;
}

// Asking for the installed families needs a running application, so this may be called only after
// EnsureOffscreenApplication.
QFont Font(int pixels, bool bold = false) {
  QFont font(QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))
                 ? QStringLiteral("Liberation Sans")
                 : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// The geometry of the figure, in pixels of 96 to the inch.
struct Geometry {
  static constexpr double Width = WidthMm / MmPerInch * FigureUnitsPerInch;
  static constexpr double Margin = 10;
  static constexpr double Title = 22;
  static constexpr double Row = 24;   // a parameter's row of bars
  static constexpr double Axis = 26;  // ticks and their labels below a panel
  static constexpr double Legend = 24;
  static constexpr double Labels = 110;  // the parameters' names left of the bars

  // Five parameters make 22 + 5 * 24 + 26 = 168. DrawPanel lays out its title, rows and tick
  // labels with the same constants.
  static double PanelHeight(const Panel& panel) {
    return Title + Row * static_cast<double>(panel.Parameters.size()) + Axis;
  }
  // The sum of what DrawFigure steps through: the margins, the legend, each panel with a margin
  // after it, and 14 for the closing line. One panel of five parameters gives 58 + 168 + 10 = 236.
  static double Height(const std::vector<Panel>& panels) {
    double height = 2 * Margin + Legend + 14;
    for (const Panel& panel : panels) height += PanelHeight(panel) + Margin;
    return height;
  }
};

const QColor FirstColour(0x56, 0xB4, 0xE9);  // S1: the lighter blue
const QColor TotalColour(0x00, 0x72, 0xB2);  // ST and mu*: the darker one

// The axis of a panel: from 0 (or below, where an interval reaches below) to 1 for Sobol's
// indices, to the largest mu* and its interval for Morris's.
std::pair<double, double> AxisOf(const Panel& panel) {
  // Starting from 0 keeps 0 on every axis, which DrawPanel needs because its bars begin there. For
  // Sobol's indices an interval of 0.95 ± 0.1 stretches the upper end to 1.05.
  double low = 0.0;
  double high = panel.Sobol ? 1.0 : 0.0;
  for (const Bar& bar : panel.Bars) {
    low = std::min(low, bar.Value - bar.Conf.value_or(0.0));
    high = std::max(high, bar.Value + bar.Conf.value_or(0.0));
  }
  // When every mu* and its interval are 0 the range is empty; it is widened to 1 because positions
  // are divided by it.
  if (!(high > low)) high = low + 1.0;
  return {low, high};
}

// The smallest round step that is at least a fifth of the span, so an axis has about six ticks at
// most. A span of 1.2 needs 0.24; the power of ten below is 0.1, and 0.1 * 2.5 = 0.25 is the first
// to reach it.
double TickStep(double span) {
  const double raw = span / 5;
  double step = 1e-12;
  while (step * 10 <= raw) step *= 10;
  for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (step * factor >= raw) return step * factor;
  }
  return step * 10;
}

void DrawPanel(QPainter& painter, const Panel& panel, double top) {
  const double left = Geometry::Margin + Geometry::Labels;
  const double right = Geometry::Width - Geometry::Margin - 8;
  painter.setPen(Qt::black);
  painter.setFont(Font(13, true));
  painter.drawText(
      QRectF(Geometry::Margin, top, Geometry::Width - 2 * Geometry::Margin, Geometry::Title),
      Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(panel.Title));
  const double barsTop = top + Geometry::Title;
  const double barsBottom = barsTop + Geometry::Row * static_cast<double>(panel.Parameters.size());
  const auto [low, high] = AxisOf(panel);
  // Maps a value to its place across the panel. The bounds are copied under their own names
  // because a lambda cannot portably capture structured bindings by reference.
  const auto x = [&, low = low, high = high](double v) {
    return left + (v - low) / (high - low) * (right - left);
  };
  // Ticks and light grid lines under the bars.
  const double step = TickStep(high - low);
  painter.setFont(Font(11));
  // Starts at the first multiple of the step inside the axis: from -0.05 with a step of 0.25 that
  // is 0. The small tolerance keeps the last tick when repeated addition has carried it slightly
  // past `high`.
  for (double t = std::ceil(low / step) * step; t <= high + step * 1e-9; t += step) {
    const double at = x(t);
    painter.setPen(QPen(QColor(0xDD, 0xDD, 0xDD), 1));
    painter.drawLine(QPointF(at, barsTop), QPointF(at, barsBottom));
    painter.setPen(Qt::black);
    painter.drawLine(QPointF(at, barsBottom), QPointF(at, barsBottom + 4));
    // Added steps can miss 0 by a tiny remainder, which would be written out as a label; rounding
    // to six decimals below does the same for the other ticks.
    const double shown = std::fabs(t) < step * 1e-9 ? 0.0 : t;
    painter.drawText(QRectF(at - 30, barsBottom + 5, 60, 16), Qt::AlignCenter,
                     QString::fromStdString(RealText(std::round(shown * 1e6) / 1e6)));
  }
  painter.setPen(Qt::black);
  painter.drawLine(QPointF(left, barsBottom), QPointF(right, barsBottom));
  painter.drawLine(QPointF(x(0), barsTop), QPointF(x(0), barsBottom));
  for (std::size_t r = 0; r < panel.Parameters.size(); ++r) {
    const double rowTop = barsTop + Geometry::Row * static_cast<double>(r);
    painter.setPen(Qt::black);
    painter.setFont(Font(12));
    painter.drawText(QRectF(Geometry::Margin, rowTop, Geometry::Labels - 6, Geometry::Row),
                     Qt::AlignRight | Qt::AlignVCenter,
                     QString::fromStdString(panel.Parameters[r]));
    // Pointers into panel.Bars, which stays unchanged while drawing.
    std::vector<const Bar*> bars;
    // Fixes the order within a row, S1 above ST, whatever the order in the file.
    for (const std::string index : {"S1", "ST", "mu_star"}) {
      for (const Bar& bar : panel.Bars) {
        if (bar.Parameter == panel.Parameters[r] && bar.Index == index) bars.push_back(&bar);
      }
    }
    // The bars share 18 units of the row: two get 9 each and are drawn 7 high, with a unit free
    // above and below.
    const double height =
        (Geometry::Row - 6) / static_cast<double>(std::max<std::size_t>(1, bars.size()));
    for (std::size_t b = 0; b < bars.size(); ++b) {
      const Bar& bar = *bars[b];
      const double y = rowTop + 3 + height * static_cast<double>(b);
      const QColor colour = bar.Index == "S1" ? FirstColour : TotalColour;
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour);
      // A negative index runs left from the zero line. The width is at least 1, so that an index
      // of 0 still leaves a mark.
      const double from = x(std::min(0.0, bar.Value));
      const double to = x(std::max(0.0, bar.Value));
      painter.drawRect(QRectF(from, y + 1, std::max(1.0, to - from), height - 2));
      if (bar.Conf && *bar.Conf > 0) {
        painter.setPen(QPen(Qt::black, 1.2));
        const double mid = y + height / 2;
        // Both ends lie on the axis, because AxisOf widened it by the same values.
        const double a = x(bar.Value - *bar.Conf);
        const double c = x(bar.Value + *bar.Conf);
        painter.drawLine(QPointF(a, mid), QPointF(c, mid));
        painter.drawLine(QPointF(a, mid - 3), QPointF(a, mid + 3));
        painter.drawLine(QPointF(c, mid - 3), QPointF(c, mid + 3));
      }
    }
  }
  painter.setBrush(Qt::NoBrush);
}

void DrawFigure(QPainter& painter, const std::vector<Panel>& panels) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(QRectF(0, 0, Geometry::Width, Geometry::Height(panels)), Qt::white);
  double top = Geometry::Margin;
  // The legend: what the bars are.
  painter.setFont(Font(12));
  double at = Geometry::Margin + Geometry::Labels;
  // Only the kinds present get a legend entry, and the text on the whiskers follows wherever the
  // last entry ended.
  const bool sobol =
      std::any_of(panels.begin(), panels.end(), [](const Panel& p) { return p.Sobol; });
  const bool morris =
      std::any_of(panels.begin(), panels.end(), [](const Panel& p) { return !p.Sobol; });
  std::vector<std::pair<QColor, QString>> entries;
  if (sobol) {
    entries.emplace_back(FirstColour, QStringLiteral("S1 (first order)"));
    entries.emplace_back(TotalColour, QStringLiteral("ST (total)"));
  }
  if (morris) entries.emplace_back(TotalColour, QStringLiteral("\u03bc* (mean |effect|)"));
  for (const auto& [colour, label] : entries) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRect(QRectF(at, top + 6, 14, 12));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(at + 18, top, 150, Geometry::Legend), Qt::AlignLeft | Qt::AlignVCenter,
                     label);
    at += 150;
  }
  painter.drawText(QRectF(at, top, Geometry::Width - at - Geometry::Margin, Geometry::Legend),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("whiskers: 95% bootstrap interval"));
  top += Geometry::Legend;
  for (const Panel& panel : panels) {
    DrawPanel(painter, panel, top);
    top += Geometry::PanelHeight(panel) + Geometry::Margin;
  }
  painter.setFont(Font(10));
  painter.setPen(QColor(0x55, 0x55, 0x55));
  painter.drawText(
      QRectF(Geometry::Margin, top, Geometry::Width - 2 * Geometry::Margin, 14),
      Qt::AlignLeft | Qt::AlignVCenter,
      QStringLiteral("tesmara " TESMARA_VERSION " analyze; parameters sorted by ST or \u03bc*"));
}

}  // namespace

// Only the start is compared, and a text shorter than the header simply does not match.
bool IsIndicesText(std::string_view text) {
  return text.substr(0, IndicesHeader.size()) == IndicesHeader;
}

// The text, the extension and the output file are checked in that order before anything is drawn,
// so a refusal leaves no application behind.
std::optional<PlotProblem> PlotIndicesText(std::string_view text, std::string_view source,
                                           const std::filesystem::path& output, int dpi,
                                           std::string* drawn) {
  auto read = ReadPanels(text);
  if (const auto* problem = std::get_if<std::string>(&read)) {
    return PlotProblem{std::string(source) + " is not an analysis written by tesmara analyze (" +
                       *problem + ")"};
  }
  const auto panels = std::get<std::vector<Panel>>(read);
  const auto format = FigureFormatOf(output);
  if (const auto* problem = std::get_if<std::string>(&format)) return PlotProblem{*problem};
  if (const auto problem = CheckOutputFile(output)) return PlotProblem{*problem};
  const auto app = EnsureOffscreenApplication();
  // Computed from the same panels that are painted, which fixes the canvas before DrawFigure runs.
  const QSizeF size(Geometry::Width, Geometry::Height(panels));
  return DeliverFigure(
      PaintedFigure(std::get<FigureFormat>(format), size, dpi, QStringLiteral("tesmara indices"),
                    [&](QPainter& painter) { DrawFigure(painter, panels); }),
      output, drawn);
}

}  // namespace tesmara
