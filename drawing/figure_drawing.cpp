#include "drawing/figure_drawing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSvgGenerator>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string_view>

namespace tesmara {

namespace {

// Where things go, in the figure's own units: CSS pixels, 96 to the inch, so that an
// SVG placed in a document shows at the page's size and the PNG is that at its dpi.
struct Spacing {
  static constexpr double Margin = 8;
  static constexpr double LegendLine = 16;    // one line of legend entries
  static constexpr double LegendSymbol = 22;  // the sample line beside a label
  static constexpr double LegendGap = 12;     // between two entries
  static constexpr double CaptionLine = 13;
  static constexpr double RowTitleHeight = 17;
  static constexpr double PanelTitleHeight = 15;
  static constexpr double ColumnGap = 6;
  static constexpr double RowGap = 6;
  static constexpr double HeaderGap = 4;
  static constexpr double PanelAspect = 0.72;  // height to width
  static constexpr double LowestPanel = 110;
  static constexpr double TallestPanel = 190;
};

constexpr double PixelsPerInch = 96;
constexpr double MmPerInch = 25.4;

double Pixels(double mm) {
  return mm / MmPerInch * PixelsPerInch;
}

// Text sizes in pixels: at 96 to the inch, 10 pixels are 7.5 points, what journals
// ask of a figure's smallest text at its printed size.
struct TextSizes {
  static constexpr int Tick = 10;
  static constexpr int AxisTitle = 10;
  static constexpr int Legend = 10;
  static constexpr int Caption = 10;
  static constexpr int RowTitle = 11;
  static constexpr int PanelTitle = 10;
};

const QColor Ink(0x22, 0x22, 0x22);
const QColor Quiet(0x66, 0x66, 0x66);
const QColor GridLine(0xe4, 0xe4, 0xe4);
const QColor AxisLine(0x88, 0x88, 0x88);
const QColor Neutral(0x00, 0x00, 0x00);  // the population's own value

// Okabe and Ito's colours, which people with any common colour-vision deficiency
// tell apart; the markers differ as well, for print in grey. Black stays for the
// population's value.
struct LineStyle {
  QColor Colour;
  QScatterSeries::MarkerShape Shape;
};
const std::array<LineStyle, 7> OkabeIto{{
    {QColor(0x00, 0x72, 0xB2), QScatterSeries::MarkerShapeCircle},
    {QColor(0xD5, 0x5E, 0x00), QScatterSeries::MarkerShapeRectangle},
    {QColor(0x00, 0x9E, 0x73), QScatterSeries::MarkerShapeTriangle},
    {QColor(0xCC, 0x79, 0xA7), QScatterSeries::MarkerShapeRotatedRectangle},
    {QColor(0xE6, 0x9F, 0x00), QScatterSeries::MarkerShapePentagon},
    {QColor(0x56, 0xB4, 0xE9), QScatterSeries::MarkerShapeStar},
    {QColor(0xF0, 0xE4, 0x42), QScatterSeries::MarkerShapeCircle},
}};

// More lines than that are a sweep's ordered values: a sequential scale (viridis,
// short of its pale yellow end) reads in order and stays colour-blind safe.
QColor Viridis(double t) {
  const std::array<QColor, 5> stops{QColor(0x44, 0x01, 0x54), QColor(0x3B, 0x52, 0x8B),
                                    QColor(0x21, 0x91, 0x8C), QColor(0x5E, 0xC9, 0x62),
                                    QColor(0xFD, 0xE7, 0x25)};
  const double at = std::clamp(t, 0.0, 1.0) * (stops.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(at), stops.size() - 2);
  const double f = at - static_cast<double>(i);
  const auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + f * (b - a))); };
  return {mix(stops[i].red(), stops[i + 1].red()), mix(stops[i].green(), stops[i + 1].green()),
          mix(stops[i].blue(), stops[i + 1].blue())};
}

LineStyle StyleOf(int style, std::size_t styles) {
  if (style < 0) return {Neutral, QScatterSeries::MarkerShapeCircle};
  const auto s = static_cast<std::size_t>(style);
  if (styles <= OkabeIto.size()) return OkabeIto[s];
  return {Viridis(0.85 * static_cast<double>(s) / static_cast<double>(styles - 1)),
          OkabeIto[s % OkabeIto.size()].Shape};
}

QFont FigureFont(int pixels, bool bold = false) {
  static const QString family =
      QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))
          ? QStringLiteral("Liberation Sans")
          : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  QFont font(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// Enough decimals to tell the ticks apart, no more; a true minus sign, and no
// "-0" where rounding leaves a sign on zero.
QString TickLabel(double value, double step) {
  int decimals = 0;
  while (decimals < 4 &&
         std::abs(step * PowerOfTen(decimals) - std::round(step * PowerOfTen(decimals))) > 1e-9) {
    ++decimals;
  }
  if (std::abs(value) < step * 1e-6) value = 0;
  QString text = QString::number(std::abs(value), 'f', decimals);
  return value < 0 ? QStringLiteral("\u2212") + text : text;
}

// Every panel of a figure has as many lines.
std::size_t LinesPerPanel(const FigureLayout& figure) {
  return figure.Rows.empty() || figure.Rows.front().Panels.empty()
             ? 0
             : figure.Rows.front().Panels.front().Series.size();
}

// Bands grow fainter as more of them overlap, so that a stack of them stays see-through.
int BandAlpha(std::size_t lines) {
  constexpr std::size_t Alpha = 48;
  return static_cast<int>(lines <= 2 ? Alpha : 2 * Alpha / lines);
}

// Points are marked while they stay apart; a long run of periods is a plain line.
constexpr std::size_t MostMarkedPlaces = 30;

bool Marked(const FigureLayout& figure) {
  for (const FigureRow& row : figure.Rows) {
    for (const FigurePanel& panel : row.Panels) {
      for (const FigureSeries& series : panel.Series) {
        return series.Points.size() <= MostMarkedPlaces;
      }
    }
  }
  return true;
}

QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An axis from low to high with a tick, a grid line and a label at each of the ticks.
// The ticks are placed here, as categories whose bounds are the ticks: Qt Charts' own
// dynamic ticks would start at the axis' minimum and label it "-0.0".
QCategoryAxis* MakeAxis(const QString& title, double low, double high,
                        const std::vector<std::pair<double, QString>>& ticks) {
  auto* axis = new QCategoryAxis;
  axis->setRange(low, high);
  // The axis draws a tick at its start value too: a hair below the first labelled
  // tick, it falls on that tick instead of marking the corner.
  const double first = ticks.empty() ? low : ticks.front().first;
  axis->setStartValue(first - (high - low) * 1e-7);
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (const auto& [at, label] : ticks) axis->append(label, at);
  axis->setLabelsFont(FigureFont(TextSizes::Tick));
  axis->setLabelsColor(Ink);
  axis->setTitleText(title);
  axis->setTitleVisible(!title.isEmpty());
  axis->setTitleFont(FigureFont(TextSizes::AxisTitle));
  axis->setTitleBrush(Ink);
  axis->setGridLineColor(GridLine);
  axis->setLinePenColor(AxisLine);
  return axis;
}

// The value axis' ticks, every other one left out while they stand closer than a
// label's height: Qt Charts would cut their labels to "...".
std::vector<std::pair<double, QString>> ValueTicks(const AxisRange& range, double height) {
  const double room = QFontMetricsF(FigureFont(TextSizes::Tick)).height() + 9;
  double step = range.Step;
  std::vector<std::pair<double, QString>> ticks;
  for (;; step *= 2) {
    ticks.clear();
    const double first = std::ceil(range.Low / step - 1e-9);
    for (double k = first; k * step <= range.High + step * 1e-9; ++k) {
      ticks.emplace_back(k * step, TickLabel(k * step, range.Step));
    }
    const double apart = height * step / (range.High - range.Low);
    if (ticks.size() <= 2 || apart >= room) return ticks;
  }
}

// The place axis' ticks, thinned to every second (third, ...) while their labels would
// touch: Qt Charts would cut them to "...".
std::vector<std::pair<double, QString>> PlaceTicks(const PlaceAxis& axis, double width) {
  std::vector<std::pair<double, QString>> all;
  const QFontMetricsF metrics(FigureFont(TextSizes::Tick));
  double widest = 0;
  double closest = INFINITY;
  for (const FigureTick& tick : axis.Ticks) {
    // The parameter's text as the summary writes it, with a true minus sign.
    QString label = QString::fromStdString(tick.Label);
    if (label.startsWith('-')) label.replace(0, 1, QStringLiteral("\u2212"));
    widest = std::max(widest, metrics.horizontalAdvance(label));
    if (!all.empty()) closest = std::min(closest, tick.At - all.back().first);
    all.emplace_back(tick.At, label);
  }
  if (all.size() <= 1) return all;
  const double apart = width * closest / (axis.High - axis.Low);
  for (std::size_t every = 1; every < all.size(); ++every) {
    if (static_cast<double>(every) * apart < widest + 8) continue;
    std::vector<std::pair<double, QString>> kept;
    for (std::size_t i = 0; i < all.size(); i += every) kept.push_back(all[i]);
    return kept;
  }
  return {all.front()};
}

QPen LinePen(const QColor& colour, LinePattern pattern, double width) {
  QPen pen(colour, width);
  if (pattern == LinePattern::Dashed) {
    pen.setStyle(Qt::CustomDashLine);
    pen.setDashPattern({3.5, 1.8});  // in widths of the pen
  }
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// The population's own value: thin short dashes, black, over the data.
QPen PopulationPen(const QColor& colour) {
  QPen pen(colour, 1.2, Qt::CustomDashLine);
  pen.setDashPattern({2.5, 2});
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

// What a panel needs of its neighbours' and the figure's: whether its axes are titled.
struct PanelFrame {
  QString ValueTitle;
  bool PlaceTitle = true;
  double Width = 0;
  double Height = 0;
};

class PanelChart {
 public:
  PanelChart(const FigureLayout& figure, const FigureRow& row, const FigurePanel& panel,
             const PanelFrame& frame)
      : Figure(figure), Chart(new QChart) {
    Chart->legend()->hide();
    Chart->setBackgroundRoundness(0);
    Chart->setBackgroundPen(Qt::NoPen);
    Chart->setBackgroundBrush(Qt::white);
    Chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The top tick's label is centred on the plot's edge and the last place's label on
    // its right end: room for their halves, or the panel's frame cuts them.
    const QFontMetricsF ticks(FigureFont(TextSizes::Tick));
    double right = 2;
    if (!figure.Along.Ticks.empty()) {
      const FigureTick& last = figure.Along.Ticks.back();
      const double beyond = (figure.Along.High - last.At) / (figure.Along.High - figure.Along.Low);
      // The plot takes about three quarters of the panel's width; the rest is the value axis.
      right = std::max(
          right, ticks.horizontalAdvance(Text(last.Label)) / 2 + 2 - beyond * 0.75 * frame.Width);
    }
    Chart->setMargins(QMargins(0, static_cast<int>(std::ceil(ticks.height() / 2)) + 1,
                               static_cast<int>(std::ceil(right)), 0));

    // The plot's width: the panel's, less the value axis' labels and title.
    const double plotWidth = frame.Width - 3.5 * ticks.height() - right;
    XAxis = MakeAxis(frame.PlaceTitle ? Text(figure.Along.Title) : QString(), figure.Along.Low,
                     figure.Along.High, PlaceTicks(figure.Along, plotWidth));
    const AxisRange& range =
        (row.OfDifferences ? figure.DifferenceRanges : figure.Ranges)[panel.Statistic];
    // The plot's height: the panel's, less the place axis' labels and title below it.
    const double plot = frame.Height - 2.5 * ticks.height() - 14;
    // A caption longer than the axis is cut by Qt Charts: the statistic's short name then.
    QString valueTitle = frame.ValueTitle;
    if (QFontMetricsF(FigureFont(TextSizes::AxisTitle)).horizontalAdvance(valueTitle) > plot) {
      valueTitle = Text(figure.Statistics[panel.Statistic].Name);
    }
    YAxis = MakeAxis(valueTitle, range.Low, range.High, ValueTicks(range, plot));
    Chart->addAxis(XAxis, Qt::AlignBottom);
    Chart->addAxis(YAxis, Qt::AlignLeft);

    // Bottom to top: intervals, lines, points, and the population's value over them
    // all, so that no line hides it.
    for (const FigureSeries& series : panel.Series) AddInterval(series);
    for (const FigureSeries& series : panel.Series) AddLine(series);
    for (const FigureSeries& series : panel.Series) AddPoints(series);
    for (const FigureReference& truth : panel.References) AddReference(truth);
  }

  QChart* Take() { return Chart; }

 private:
  void Attach(QAbstractSeries* series) {
    Chart->addSeries(series);
    series->attachAxis(XAxis);
    series->attachAxis(YAxis);
  }

  LineStyle Style(int style) const {
    return StyleOf(style, static_cast<std::size_t>(Figure.Colours));
  }

  void AddInterval(const FigureSeries& series) {
    const LineStyle style = Style(series.Style);
    const auto hasInterval = [](const FigurePoint& p) { return p.Low.has_value(); };
    for (const auto& segment : Segments(series.Points, hasInterval)) {
      if (segment.size() == 1 || Figure.IntervalsAsBars) {
        for (const FigurePoint& point : segment) AddWhisker(point, style.Colour);
        continue;
      }
      auto* band = new QAreaSeries;
      auto* upper = new QLineSeries(band);
      auto* lower = new QLineSeries(band);
      for (const FigurePoint& point : segment) {
        upper->append(point.X, *point.High);
        lower->append(point.X, *point.Low);
      }
      band->setUpperSeries(upper);
      band->setLowerSeries(lower);
      QColor fill = style.Colour;
      fill.setAlpha(BandAlpha(LinesPerPanel(Figure)));
      band->setBrush(fill);
      band->setPen(Qt::NoPen);
      Attach(band);
    }
  }

  // An interval as a bar with caps: a lone place's, as a band needs two, or every one
  // where bands would cover each other.
  void AddWhisker(const FigurePoint& point, const QColor& colour) {
    const double cap = 0.012 * (Figure.Along.High - Figure.Along.Low);
    auto* whisker = new QLineSeries;
    const double x = point.X;
    whisker->append({{x - cap, *point.High},
                     {x + cap, *point.High},
                     {x, *point.High},
                     {x, *point.Low},
                     {x - cap, *point.Low},
                     {x + cap, *point.Low}});
    whisker->setPen(QPen(colour, 1.0));
    Attach(whisker);
  }

  void AddReference(const FigureReference& truth) {
    const auto hasValue = [](const FigurePoint& p) { return p.Value.has_value(); };
    // A value of one place alone still spans it, so that it shows.
    const double half = 0.3 * (Figure.Along.High - Figure.Along.Low) /
                        std::max<double>(3, static_cast<double>(truth.Points.size()));
    for (const auto& segment : Segments(truth.Points, hasValue)) {
      auto* line = new QLineSeries;
      const double reach = segment.size() == 1 ? half : 0.0;
      line->append(segment.front().X - reach, *segment.front().Value);
      for (const FigurePoint& point : segment) line->append(point.X, *point.Value);
      line->append(segment.back().X + reach, *segment.back().Value);
      line->setPen(PopulationPen(Style(truth.Style).Colour));
      Attach(line);
    }
  }

  void AddLine(const FigureSeries& series) {
    const auto hasValue = [](const FigurePoint& p) { return p.Value.has_value(); };
    for (const auto& segment : Segments(series.Points, hasValue)) {
      if (segment.size() < 2) continue;
      auto* line = new QLineSeries;
      for (const FigurePoint& point : segment) line->append(point.X, *point.Value);
      line->setPen(LinePen(Style(series.Style).Colour, series.Pattern, 1.6));
      Attach(line);
    }
  }

  void AddPoints(const FigureSeries& series) {
    const bool marked = Marked(Figure);
    const LineStyle style = Style(series.Style);
    auto* points = new QScatterSeries;
    for (const auto& segment :
         Segments(series.Points, [](const FigurePoint& p) { return p.Value.has_value(); })) {
      // Without markers a lone place would vanish; it keeps its point.
      if (!marked && segment.size() > 1) continue;
      for (const FigurePoint& point : segment) points->append(point.X, *point.Value);
    }
    if (points->count() == 0) {
      delete points;
      return;
    }
    // The outgroup's points are hollow where it shares a panel with the ingroup.
    const bool hollow = series.Pattern == LinePattern::Dashed;
    points->setMarkerShape(style.Shape);
    points->setMarkerSize(style.Shape == QScatterSeries::MarkerShapeStar ? 8.5 : 6);
    points->setColor(hollow ? QColor(Qt::white) : style.Colour);
    points->setBorderColor(hollow ? style.Colour : QColor(Qt::white));
    points->setPen(QPen(hollow ? style.Colour : QColor(Qt::white), hollow ? 1.2 : 0.7));
    Attach(points);
  }

  const FigureLayout& Figure;
  QChart* Chart;
  QCategoryAxis* XAxis = nullptr;
  QCategoryAxis* YAxis = nullptr;
};

// A legend's marker, shaped as Qt Charts shapes the points.
void DrawMarker(QPainter& painter, const LineStyle& style, QPointF centre, double size,
                bool hollow) {
  const double r = size / 2;
  QPainterPath path;
  const auto polygon = [&](int corners, double turn, double inner) {
    QPolygonF shape;
    const int vertices = inner > 0 ? 2 * corners : corners;
    for (int i = 0; i < vertices; ++i) {
      const double radius = (inner > 0 && i % 2 == 1) ? r * inner : r;
      const double angle = turn + 2 * std::numbers::pi * i / vertices;
      shape << centre + QPointF(radius * std::sin(angle), -radius * std::cos(angle));
    }
    path.addPolygon(shape);
    path.closeSubpath();
  };
  switch (style.Shape) {
    case QScatterSeries::MarkerShapeRectangle:
      path.addRect(QRectF(centre.x() - r * 0.85, centre.y() - r * 0.85, 1.7 * r, 1.7 * r));
      break;
    case QScatterSeries::MarkerShapeRotatedRectangle:
      polygon(4, 0, 0);
      break;
    case QScatterSeries::MarkerShapeTriangle:
      polygon(3, 0, 0);
      break;
    case QScatterSeries::MarkerShapeStar:
      polygon(5, 0, 0.45);
      break;
    case QScatterSeries::MarkerShapePentagon:
      polygon(5, 0, 0);
      break;
    default:
      path.addEllipse(centre, r, r);
  }
  painter.setPen(hollow ? QPen(style.Colour, 1.2) : QPen(Qt::white, 0.7));
  painter.setBrush(hollow ? QColor(Qt::white) : style.Colour);
  painter.drawPath(path);
}

// One entry of the figure's legend: a series' style, the interval band or the
// population's value, with its label and where it goes.
struct LegendItem {
  enum class Kind { Series, Interval, Population } What = Kind::Series;
  LegendEntry Entry;
  QString Label;
  QPointF At;  // left end of the symbol, on the line's middle
};

// Words set in lines no wider than `width`.
QStringList Wrapped(const QString& text, const QFontMetricsF& metrics, double width) {
  QStringList lines;
  QString line;
  for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
    const QString longer = line.isEmpty() ? word : line + ' ' + word;
    if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
      lines << line;
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.isEmpty()) lines << line;
  return lines;
}

// The figure's parts placed: the legend wraps to as many lines as it needs, then a
// title and a row of panels per row, then the caption.
class FigureGeometry {
 public:
  explicit FigureGeometry(const FigureLayout& figure) {
    std::size_t columns = 1;
    for (const FigureRow& row : figure.Rows) columns = std::max(columns, row.Panels.size());
    const auto n = static_cast<double>(columns);
    // A figure of many panels grows past the page rather than make them unreadable.
    Width = std::max(Pixels(figure.WidthMm), 2 * Spacing::Margin + n * Pixels(NarrowestPanelMm) +
                                                 (n - 1) * Spacing::ColumnGap);
    PanelWidth = (Width - 2 * Spacing::Margin - (n - 1) * Spacing::ColumnGap) / n;
    PanelHeight =
        std::clamp(PanelWidth * Spacing::PanelAspect, Spacing::LowestPanel, Spacing::TallestPanel);

    std::vector<LegendItem> items;
    for (const LegendEntry& entry : figure.Legend) {
      items.push_back({LegendItem::Kind::Series, entry, Text(entry.Label), {}});
    }
    items.push_back(
        {LegendItem::Kind::Interval, {}, QStringLiteral("95 % confidence interval"), {}});
    items.push_back(
        {LegendItem::Kind::Population, {}, QStringLiteral("population\u2019s own value"), {}});
    const QFontMetricsF metrics(FigureFont(TextSizes::Legend));
    QPointF at(Spacing::Margin, Spacing::Margin + Spacing::LegendLine / 2);
    for (LegendItem& item : items) {
      const double width = Spacing::LegendSymbol + 5 + metrics.horizontalAdvance(item.Label);
      if (at.x() > Spacing::Margin && at.x() + width > Width - Spacing::Margin) {
        at = QPointF(Spacing::Margin, at.y() + Spacing::LegendLine);
      }
      item.At = at;
      at.rx() += width + Spacing::LegendGap;
    }
    Legend = std::move(items);

    double top = at.y() + Spacing::LegendLine / 2 + Spacing::HeaderGap;
    for (const FigureRow& row : figure.Rows) {
      RowTops.push_back(top);
      const bool titled = std::any_of(row.Panels.begin(), row.Panels.end(),
                                      [](const FigurePanel& p) { return !p.Title.empty(); });
      const double titles = (row.Title.empty() ? 0 : Spacing::RowTitleHeight) +
                            (titled ? Spacing::PanelTitleHeight : 0);
      PanelTops.push_back(top + titles);
      top += titles + PanelHeight + Spacing::RowGap;
    }
    Caption = Wrapped(Text(figure.Note), QFontMetricsF(FigureFont(TextSizes::Caption)),
                      Width - 2 * Spacing::Margin);
    CaptionTop = top + 2;
    Height =
        CaptionTop + static_cast<double>(Caption.size()) * Spacing::CaptionLine + Spacing::Margin;
  }

  QSizeF Figure() const { return {Width, Height}; }
  double RowTop(std::size_t row) const { return RowTops[row]; }
  QRectF Panel(std::size_t row, std::size_t column) const {
    return {Spacing::Margin + static_cast<double>(column) * (PanelWidth + Spacing::ColumnGap),
            PanelTops[row], PanelWidth, PanelHeight};
  }

  std::vector<LegendItem> Legend;
  QStringList Caption;
  double CaptionTop = 0;

 private:
  double Width = 0;
  double Height = 0;
  double PanelWidth = 0;
  double PanelHeight = 0;
  std::vector<double> RowTops;
  std::vector<double> PanelTops;
};

// What Qt Charts cannot draw, drawn here: one legend for all the panels, a title over
// each row of panels and over the columns of a grid, and the caption.
void DrawFrame(QPainter& painter, const FigureLayout& figure, const FigureGeometry& geometry) {
  painter.fillRect(QRectF(QPointF(0, 0), geometry.Figure()), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);

  const QFont legendFont = FigureFont(TextSizes::Legend);
  const QFontMetricsF metrics(legendFont);
  painter.setFont(legendFont);
  const bool marked = Marked(figure);
  const double symbol = Spacing::LegendSymbol;
  const auto colours = static_cast<std::size_t>(figure.Colours);
  for (const LegendItem& item : geometry.Legend) {
    const QPointF at = item.At;
    switch (item.What) {
      case LegendItem::Kind::Series: {
        const LineStyle style = item.Entry.Style < 0
                                    ? LineStyle{Quiet, QScatterSeries::MarkerShapeCircle}
                                    : StyleOf(item.Entry.Style, colours);
        if (!figure.IntervalsAsBars && item.Entry.Style >= 0) {
          QColor fill = style.Colour;
          fill.setAlpha(BandAlpha(LinesPerPanel(figure)));
          painter.fillRect(QRectF(at.x(), at.y() - 5, symbol, 10), fill);
        }
        painter.setPen(LinePen(style.Colour, item.Entry.Pattern, 1.6));
        painter.drawLine(at, at + QPointF(symbol, 0));
        if (marked) DrawMarker(painter, style, at + QPointF(symbol / 2, 0), 6, item.Entry.Hollow);
        break;
      }
      case LegendItem::Kind::Interval: {
        if (figure.IntervalsAsBars) {
          painter.setPen(QPen(Quiet, 1.0));
          const double x = at.x() + symbol / 2;
          painter.drawLine(QPointF(x, at.y() - 5), QPointF(x, at.y() + 5));
          painter.drawLine(QPointF(x - 3, at.y() - 5), QPointF(x + 3, at.y() - 5));
          painter.drawLine(QPointF(x - 3, at.y() + 5), QPointF(x + 3, at.y() + 5));
        } else {
          QColor band = Quiet;
          band.setAlpha(70);
          painter.fillRect(QRectF(at.x(), at.y() - 5, symbol, 10), band);
        }
        break;
      }
      case LegendItem::Kind::Population: {
        painter.setPen(PopulationPen(Neutral));
        painter.drawLine(at, at + QPointF(symbol, 0));
        break;
      }
    }
    painter.setPen(Ink);
    painter.drawText(at + QPointF(symbol + 5, (metrics.ascent() - metrics.descent()) / 2),
                     item.Label);
  }

  painter.setFont(FigureFont(TextSizes::RowTitle, true));
  painter.setPen(Ink);
  for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
    if (figure.Rows[r].Title.empty()) continue;
    painter.drawText(QPointF(Spacing::Margin, geometry.RowTop(r) + Spacing::RowTitleHeight - 5),
                     Text(figure.Rows[r].Title));
  }
  painter.setFont(FigureFont(TextSizes::PanelTitle));
  for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
    for (std::size_t c = 0; c < figure.Rows[r].Panels.size(); ++c) {
      const std::string& title = figure.Rows[r].Panels[c].Title;
      if (title.empty()) continue;
      const QRectF panel = geometry.Panel(r, c);
      painter.drawText(QRectF(panel.left(), panel.top() - Spacing::PanelTitleHeight, panel.width(),
                              Spacing::PanelTitleHeight),
                       Qt::AlignHCenter | Qt::AlignVCenter, Text(title));
    }
  }

  const QFont captionFont = FigureFont(TextSizes::Caption);
  painter.setFont(captionFont);
  painter.setPen(Quiet);
  const double ascent = QFontMetricsF(captionFont).ascent();
  for (qsizetype i = 0; i < geometry.Caption.size(); ++i) {
    painter.drawText(QPointF(Spacing::Margin, geometry.CaptionTop + ascent +
                                                  static_cast<double>(i) * Spacing::CaptionLine),
                     geometry.Caption[i]);
  }
}

// A grid's block of rows begins where its columns are titled.
bool StartsBlock(const FigureRow& row) {
  return std::any_of(row.Panels.begin(), row.Panels.end(),
                     [](const FigurePanel& panel) { return !panel.Title.empty(); });
}

// The panels as charts in a scene that no view shows.
class FigureScene {
 public:
  explicit FigureScene(const FigureLayout& figure) : Figure(figure), Geometry(figure) {
    for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
      const FigureRow& row = figure.Rows[r];
      for (std::size_t c = 0; c < row.Panels.size(); ++c) {
        const QRectF place = Geometry.Panel(r, c);
        PanelFrame frame{Text(figure.Statistics[row.Panels[c].Statistic].Caption), true,
                         place.width(), place.height()};
        if (figure.Grid) {
          // The row's title names the statistic in full: beside the first panel its
          // short name, under the last row of a block the place axis' title.
          frame.ValueTitle =
              c == 0 ? Text(figure.Statistics[row.Panels[c].Statistic].Name) : QString();
          frame.PlaceTitle = r + 1 == figure.Rows.size() || StartsBlock(figure.Rows[r + 1]);
        }
        QChart* chart = PanelChart(figure, row, row.Panels[c], frame).Take();
        Scene.addItem(chart);
        chart->setGeometry(Geometry.Panel(r, c));
        Charts.push_back(chart);
        Places.emplace_back(r, c);
      }
    }
    // The charts lay themselves out when their layout requests are handled.
    QCoreApplication::processEvents();
  }

  std::size_t PanelCount() const { return Charts.size(); }
  QRectF PanelRect(std::size_t i) const { return Charts[i]->geometry(); }
  std::pair<std::size_t, std::size_t> PanelPlace(std::size_t i) const { return Places[i]; }

  void DrawPanel(QPainter& painter, std::size_t i, const QRectF& target) {
    Scene.render(&painter, target, Charts[i]->geometry());
  }

  void Draw(QPainter& painter) {
    DrawFrame(painter, Figure, Geometry);
    for (std::size_t i = 0; i < PanelCount(); ++i) DrawPanel(painter, i, PanelRect(i));
  }

  const FigureLayout& Figure;
  const FigureGeometry Geometry;

 private:
  QGraphicsScene Scene;
  std::vector<QChart*> Charts;                              // owned by the scene
  std::vector<std::pair<std::size_t, std::size_t>> Places;  // row and column of each
};

// What one painter drew as SVG, without the document around it.
QByteArray SvgPart(const QSizeF& size, const std::function<void(QPainter&)>& draw) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  generator.setSize(size.toSize());
  generator.setViewBox(QRectF(QPointF(0, 0), size));
  {
    QPainter painter(&generator);
    draw(painter);
  }
  const qsizetype start = bytes.indexOf('>', bytes.indexOf("<svg")) + 1;
  const qsizetype end = bytes.lastIndexOf("</svg>");
  QByteArray inner = bytes.mid(start, end - start);
  // The generator opens a group at every change of the painter's state, drawn in or
  // not; the empty ones only weigh.
  static const QRegularExpression emptyGroup(QStringLiteral("<g\\b[^>]*>\\s*</g>\\s*"));
  QString text = QString::fromUtf8(inner);
  while (text.contains(emptyGroup)) text.remove(emptyGroup);
  inner = text.toUtf8();
  // The generator's own title and description belong to the whole document.
  for (const char* tag : {"title", "desc"}) {
    const qsizetype open = inner.indexOf(QByteArray("<") + tag + ">");
    const qsizetype close = inner.indexOf(QByteArray("</") + tag + ">");
    if (open >= 0 && close > open)
      inner.remove(open, close - open + qsizetype(std::strlen(tag)) + 3);
  }
  return inner;
}

QByteArray Number(double value) {
  return QByteArray::number(value, 'g', 10);
}

}  // namespace

QSize FigurePixels(const FigureLayout& figure, int dpi) {
  const FigureGeometry geometry(figure);
  return (geometry.Figure() * (dpi / PixelsPerInch)).toSize();
}

QByteArray FigurePng(const FigureLayout& figure, int dpi) {
  const double ratio = dpi / PixelsPerInch;
  FigureScene scene(figure);
  QImage image((scene.Geometry.Figure() * ratio).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  // A document that places the image shows it at the page's size.
  image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / MmPerInch * 1000)));
  image.setDotsPerMeterY(image.dotsPerMeterX());
  {
    QPainter painter(&image);
    scene.Draw(painter);
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray FigureSvg(const FigureLayout& figure) {
  FigureScene scene(figure);
  const QSizeF size = scene.Geometry.Figure();
  const auto mm = [](double pixels) {
    return Number(std::round(pixels / PixelsPerInch * MmPerInch * 100) / 100) + "mm";
  };
  QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + mm(size.width()) +
         "\" height=\"" + mm(size.height()) + "\" viewBox=\"0 0 " + Number(size.width()) + ' ' +
         Number(size.height()) + "\">\n";
  svg += "<g class=\"frame\">" +
         SvgPart(size, [&](QPainter& painter) { DrawFrame(painter, figure, scene.Geometry); }) +
         "</g>\n";
  for (std::size_t i = 0; i < scene.PanelCount(); ++i) {
    const QRectF rect = scene.PanelRect(i);
    const auto [row, column] = scene.PanelPlace(i);
    const FigurePanel& panel = figure.Rows[row].Panels[column];
    const std::string_view name = figure.Statistics[panel.Statistic].Name;
    svg += "<g class=\"panel\" data-row=\"" + QByteArray::number(qulonglong(row)) +
           "\" data-column=\"" + QByteArray::number(qulonglong(column)) + "\" data-statistic=\"" +
           QByteArray(name.data(), static_cast<qsizetype>(name.size())) +
           "\" transform=\"translate(" + Number(rect.x()) + ',' + Number(rect.y()) + ")\">";
    svg += SvgPart(rect.size(), [&](QPainter& painter) {
      scene.DrawPanel(painter, i, QRectF(QPointF(0, 0), rect.size()));
    });
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

QByteArray FigurePdf(const FigureLayout& figure, const QString& creator) {
  FigureScene scene(figure);
  const QSizeF size = scene.Geometry.Figure();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setCreator(creator);
    writer.setTitle(QStringLiteral("tesmara figure"));
    constexpr int Resolution = 1200;  // dots per inch of the page's coordinates
    writer.setResolution(Resolution);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(size / PixelsPerInch * MmPerInch, QPageSize::Millimeter, QString(),
                                 QPageSize::ExactMatch));
    QPainter painter;
    if (!painter.begin(&writer)) return {};
    painter.scale(Resolution / PixelsPerInch, Resolution / PixelsPerInch);
    scene.Draw(painter);
    if (!painter.end()) return {};
  }
  return bytes;
}

}  // namespace tesmara
