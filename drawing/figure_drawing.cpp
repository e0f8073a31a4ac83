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

namespace tesmara {

namespace {

// Where things go, in the figure's own units (pixels of the SVG, half-pixels of the PNG).
struct Spacing {
  static constexpr double Margin = 12;
  static constexpr double LegendLine = 24;    // one line of legend entries
  static constexpr double LegendSymbol = 26;  // the sample line beside a label
  static constexpr double NoteHeight = 26;    // the note under the legend
  static constexpr double RowTitleHeight = 22;
  static constexpr double PanelWidth = 270;
  static constexpr double PanelHeight = 180;
  static constexpr double ColumnGap = 8;
  static constexpr double RowGap = 6;
};

// Text sizes in pixels at 100 %: legible on a laptop screen and, with the figure
// scaled to a page's width, still about 7 pt in print.
struct TextSizes {
  static constexpr int Tick = 12;
  static constexpr int AxisTitle = 13;
  static constexpr int Legend = 13;
  static constexpr int Note = 12;
  static constexpr int RowTitle = 14;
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
  while (decimals < 4 && std::abs(step * std::pow(10.0, decimals) -
                                  std::round(step * std::pow(10.0, decimals))) > 1e-9) {
    ++decimals;
  }
  if (std::abs(value) < step * 1e-6) value = 0;
  QString text = QString::number(std::abs(value), 'f', decimals);
  return value < 0 ? QStringLiteral("\u2212") + text : text;
}

double PeriodStep(int first, int last) {
  const double raw = std::max(1.0, (last - first) / 6.0);
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double nice : {1.0, 2.0, 5.0}) {
    if (raw <= nice * magnitude) return nice * magnitude;
  }
  return 10 * magnitude;
}

// Bands grow fainter as more of them overlap, so that a sweep's stack stays see-through.
int BandAlpha(std::size_t lines) {
  constexpr std::size_t Alpha = 56;
  return static_cast<int>(lines <= 3 ? Alpha : 3 * Alpha / lines);
}

// Points are marked while they stay apart; a long run is a plain line.
constexpr int MostMarkedPeriods = 30;

// An axis from low to high with a tick, a grid line and a label at every multiple
// of step. The ticks are placed here, as categories whose bounds are the ticks:
// Qt Charts' own dynamic ticks would start at the axis' minimum and label it "-0.0".
QCategoryAxis* MakeAxis(const QString& title, double low, double high, double step) {
  auto* axis = new QCategoryAxis;
  axis->setRange(low, high);
  // The axis draws a tick at its start value too: a hair below the first labelled
  // tick, it falls on that tick instead of marking the corner.
  const double first = std::ceil(low / step - 1e-9);
  axis->setStartValue(first * step - step * 1e-6);
  axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  for (double k = first; k * step <= high + step * 1e-9; ++k) {
    axis->append(TickLabel(k * step, step), k * step);
  }
  axis->setLabelsFont(FigureFont(TextSizes::Tick));
  axis->setLabelsColor(Ink);
  axis->setTitleText(title);
  axis->setTitleFont(FigureFont(TextSizes::AxisTitle));
  axis->setTitleBrush(Ink);
  axis->setGridLineColor(GridLine);
  axis->setLinePenColor(AxisLine);
  return axis;
}

class PanelChart {
 public:
  PanelChart(const FigureLayout& figure, const FigureRow& row, std::size_t statistic)
      : Figure(figure), Chart(new QChart) {
    const FigurePanel& panel = row.Panels[statistic];
    Chart->legend()->hide();
    Chart->setBackgroundRoundness(0);
    Chart->setBackgroundPen(Qt::NoPen);
    Chart->setBackgroundBrush(Qt::white);
    Chart->setMargins(QMargins(0, 2, 6, 0));
    Chart->layout()->setContentsMargins(0, 0, 0, 0);

    const bool fewPeriods = figure.LastPeriod - figure.FirstPeriod < 12;
    const double pad = fewPeriods ? 0.4 : 0.0;
    XAxis = MakeAxis(QStringLiteral("period"), figure.FirstPeriod - pad, figure.LastPeriod + pad,
                     PeriodStep(figure.FirstPeriod, figure.LastPeriod));
    const AxisRange& range =
        (row.OfDifferences ? figure.DifferenceRanges : figure.Ranges)[statistic];
    const std::string_view caption = figure.Statistics[statistic].Caption;
    YAxis = MakeAxis(QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size())),
                     range.Low, range.High, range.Step);
    Chart->addAxis(XAxis, Qt::AlignBottom);
    Chart->addAxis(YAxis, Qt::AlignLeft);

    // Bottom to top: intervals, the population's value, lines, points.
    for (const FigureSeries& series : panel.Series) AddInterval(series);
    for (const FigureReference& truth : panel.References) AddReference(truth);
    for (const FigureSeries& series : panel.Series) AddLine(series);
    for (const FigureSeries& series : panel.Series) AddPoints(series);
  }

  QChart* Take() { return Chart; }

 private:
  void Attach(QAbstractSeries* series) {
    Chart->addSeries(series);
    series->attachAxis(XAxis);
    series->attachAxis(YAxis);
  }

  LineStyle Style(int style) const { return StyleOf(style, Figure.Legend.size()); }

  void AddInterval(const FigureSeries& series) {
    const LineStyle style = Style(series.Style);
    const auto hasInterval = [](const FigurePoint& p) { return p.Low.has_value(); };
    for (const auto& segment : Segments(series.Points, hasInterval)) {
      if (segment.size() == 1) {
        AddWhisker(segment.front(), style.Colour);
        continue;
      }
      auto* band = new QAreaSeries;
      auto* upper = new QLineSeries(band);
      auto* lower = new QLineSeries(band);
      for (const FigurePoint& point : segment) {
        upper->append(point.Period, *point.High);
        lower->append(point.Period, *point.Low);
      }
      band->setUpperSeries(upper);
      band->setLowerSeries(lower);
      QColor fill = style.Colour;
      fill.setAlpha(BandAlpha(Figure.Legend.size()));
      band->setBrush(fill);
      band->setPen(Qt::NoPen);
      Attach(band);
    }
  }

  // A lone period's interval: a bar with caps, as a band needs two periods.
  void AddWhisker(const FigurePoint& point, const QColor& colour) {
    const double cap = 0.12 * PeriodStep(Figure.FirstPeriod, Figure.LastPeriod);
    auto* whisker = new QLineSeries;
    const double x = point.Period;
    whisker->append({{x - cap, *point.High},
                     {x + cap, *point.High},
                     {x, *point.High},
                     {x, *point.Low},
                     {x - cap, *point.Low},
                     {x + cap, *point.Low}});
    whisker->setPen(QPen(colour, 1.3));
    Attach(whisker);
  }

  void AddReference(const FigureReference& truth) {
    const auto hasValue = [](const FigurePoint& p) { return p.Value.has_value(); };
    QPen pen(Style(truth.Style).Colour, 1.4, Qt::CustomDashLine);
    pen.setDashPattern({4, 3});
    for (const auto& segment : Segments(truth.Points, hasValue)) {
      auto* line = new QLineSeries;
      // A value of one period alone still spans it, so that it shows.
      const double half = segment.size() == 1 ? 0.3 : 0.0;
      line->append(segment.front().Period - half, *segment.front().Value);
      for (const FigurePoint& point : segment) line->append(point.Period, *point.Value);
      line->append(segment.back().Period + half, *segment.back().Value);
      line->setPen(pen);
      Attach(line);
    }
  }

  void AddLine(const FigureSeries& series) {
    const auto hasValue = [](const FigurePoint& p) { return p.Value.has_value(); };
    for (const auto& segment : Segments(series.Points, hasValue)) {
      if (segment.size() < 2) continue;
      auto* line = new QLineSeries;
      for (const FigurePoint& point : segment) line->append(point.Period, *point.Value);
      line->setPen(QPen(Style(series.Style).Colour, 2.0));
      Attach(line);
    }
  }

  void AddPoints(const FigureSeries& series) {
    const bool marked = Figure.LastPeriod - Figure.FirstPeriod < MostMarkedPeriods;
    const LineStyle style = Style(series.Style);
    auto* points = new QScatterSeries;
    for (const auto& segment :
         Segments(series.Points, [](const FigurePoint& p) { return p.Value.has_value(); })) {
      // Without markers a lone period would vanish; it keeps its point.
      if (!marked && segment.size() > 1) continue;
      for (const FigurePoint& point : segment) points->append(point.Period, *point.Value);
    }
    if (points->count() == 0) {
      delete points;
      return;
    }
    points->setMarkerShape(style.Shape);
    points->setMarkerSize(style.Shape == QScatterSeries::MarkerShapeStar ? 10 : 7);
    points->setColor(style.Colour);
    points->setBorderColor(Qt::white);
    points->setPen(QPen(Qt::white, 0.8));
    Attach(points);
  }

  const FigureLayout& Figure;
  QChart* Chart;
  QCategoryAxis* XAxis = nullptr;
  QCategoryAxis* YAxis = nullptr;
};

// A legend's marker, shaped as Qt Charts shapes the points.
void DrawMarker(QPainter& painter, const LineStyle& style, QPointF centre, double size) {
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
  painter.setPen(QPen(Qt::white, 0.8));
  painter.setBrush(style.Colour);
  painter.drawPath(path);
}

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// One entry of the figure's legend: a series' style, the interval band or the
// population's value, with its label and where it goes.
struct LegendItem {
  enum class Kind { Series, Band, Population } What = Kind::Series;
  int Style = 0;
  QString Label;
  QPointF At;  // left end of the symbol, on the line's middle
};

// The figure's parts placed: the legend wraps to as many lines as it needs, then
// the note, then a title and a row of panels per row.
class FigureGeometry {
 public:
  explicit FigureGeometry(const FigureLayout& figure) : Rows(figure.Rows.size()) {
    const auto columns = static_cast<double>(figure.Statistics.size());
    Width =
        2 * Spacing::Margin + columns * Spacing::PanelWidth + (columns - 1) * Spacing::ColumnGap;
    std::vector<LegendItem> items;
    for (const LegendEntry& entry : figure.Legend) {
      items.push_back(
          {LegendItem::Kind::Series, entry.Style, QString::fromStdString(entry.Label), {}});
    }
    items.push_back({LegendItem::Kind::Band, 0, QStringLiteral("95 % confidence interval"), {}});
    items.push_back(
        {LegendItem::Kind::Population, 0, QStringLiteral("population\u2019s own value"), {}});
    const QFontMetricsF metrics(FigureFont(TextSizes::Legend));
    QPointF at(Spacing::Margin, Spacing::Margin + Spacing::LegendLine / 2);
    for (LegendItem& item : items) {
      const double width = Spacing::LegendSymbol + 6 + metrics.horizontalAdvance(item.Label);
      if (at.x() > Spacing::Margin && at.x() + width > Width - Spacing::Margin) {
        at = QPointF(Spacing::Margin, at.y() + Spacing::LegendLine);
      }
      item.At = at;
      at.rx() += width + 18;
    }
    Legend = std::move(items);
    HeaderHeight = at.y() + Spacing::LegendLine / 2 + Spacing::NoteHeight;
  }

  QSizeF Figure() const {
    return {Width, HeaderHeight + static_cast<double>(Rows) * RowHeight() + Spacing::Margin};
  }
  double RowTop(std::size_t row) const {
    return HeaderHeight + static_cast<double>(row) * RowHeight();
  }
  QRectF Panel(std::size_t row, std::size_t column) const {
    return {
        Spacing::Margin + static_cast<double>(column) * (Spacing::PanelWidth + Spacing::ColumnGap),
        RowTop(row) + Spacing::RowTitleHeight, Spacing::PanelWidth, Spacing::PanelHeight};
  }
  double NoteBaseline() const { return HeaderHeight - Spacing::NoteHeight + 16; }

  std::vector<LegendItem> Legend;

 private:
  static double RowHeight() {
    return Spacing::RowTitleHeight + Spacing::PanelHeight + Spacing::RowGap;
  }

  std::size_t Rows;
  double Width = 0;
  double HeaderHeight = 0;
};

// What Qt Charts cannot draw, drawn here: one legend for all the panels, and a
// title over each row of panels.
void DrawFrame(QPainter& painter, const FigureLayout& figure, const FigureGeometry& geometry) {
  painter.fillRect(QRectF(QPointF(0, 0), geometry.Figure()), Qt::white);
  painter.setRenderHint(QPainter::Antialiasing);

  const QFont legendFont = FigureFont(TextSizes::Legend);
  const QFontMetricsF metrics(legendFont);
  painter.setFont(legendFont);
  const bool marked = figure.LastPeriod - figure.FirstPeriod < MostMarkedPeriods;
  const double symbol = Spacing::LegendSymbol;
  for (const LegendItem& item : geometry.Legend) {
    const QPointF at = item.At;
    switch (item.What) {
      case LegendItem::Kind::Series: {
        const LineStyle style = StyleOf(item.Style, figure.Legend.size());
        QColor fill = style.Colour;
        fill.setAlpha(BandAlpha(figure.Legend.size()));
        painter.fillRect(QRectF(at.x(), at.y() - 6, symbol, 12), fill);
        painter.setPen(QPen(style.Colour, 2.0));
        painter.drawLine(at, at + QPointF(symbol, 0));
        if (marked) DrawMarker(painter, style, at + QPointF(symbol / 2, 0), 7);
        break;
      }
      case LegendItem::Kind::Band: {
        QColor band = Quiet;
        band.setAlpha(70);
        painter.fillRect(QRectF(at.x(), at.y() - 6, symbol, 12), band);
        break;
      }
      case LegendItem::Kind::Population: {
        QPen dashed(Neutral, 1.4, Qt::CustomDashLine);
        dashed.setDashPattern({4, 3});
        painter.setPen(dashed);
        painter.drawLine(at, at + QPointF(symbol, 0));
        break;
      }
    }
    painter.setPen(Ink);
    painter.drawText(at + QPointF(symbol + 6, (metrics.ascent() - metrics.descent()) / 2),
                     item.Label);
  }

  painter.setFont(FigureFont(TextSizes::Note));
  painter.setPen(Quiet);
  painter.drawText(QPointF(Spacing::Margin, geometry.NoteBaseline()), Text(figure.Note));

  painter.setFont(FigureFont(TextSizes::RowTitle, true));
  painter.setPen(Ink);
  for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
    painter.drawText(QPointF(Spacing::Margin, geometry.RowTop(r) + Spacing::RowTitleHeight - 6),
                     Text(figure.Rows[r].Title));
  }
}

// The panels as charts in a scene that no view shows.
class FigureScene {
 public:
  explicit FigureScene(const FigureLayout& figure) : Figure(figure), Geometry(figure) {
    for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
      for (std::size_t s = 0; s < figure.Statistics.size(); ++s) {
        QChart* chart = PanelChart(figure, figure.Rows[r], s).Take();
        Scene.addItem(chart);
        chart->setGeometry(Geometry.Panel(r, s));
        Charts.push_back(chart);
      }
    }
    // The charts lay themselves out when their layout requests are handled.
    QCoreApplication::processEvents();
  }

  std::size_t PanelCount() const { return Charts.size(); }
  QRectF PanelRect(std::size_t i) const { return Charts[i]->geometry(); }

  void DrawPanel(QPainter& painter, std::size_t i, const QRectF& target) {
    Scene.render(&painter, target, Charts[i]->geometry());
  }

  const FigureLayout& Figure;
  const FigureGeometry Geometry;

 private:
  QGraphicsScene Scene;
  std::vector<QChart*> Charts;  // owned by the scene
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

QByteArray FigurePng(const FigureLayout& figure) {
  constexpr double Ratio = 2;
  FigureScene scene(figure);
  const QSizeF size = scene.Geometry.Figure();
  QImage image((size * Ratio).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(Ratio);
  // 192 dots per inch: a document that places the image shows it at its size.
  image.setDotsPerMeterX(static_cast<int>(std::lround(96 * Ratio / 0.0254)));
  image.setDotsPerMeterY(image.dotsPerMeterX());
  {
    QPainter painter(&image);
    DrawFrame(painter, figure, scene.Geometry);
    for (std::size_t i = 0; i < scene.PanelCount(); ++i) {
      scene.DrawPanel(painter, i, scene.PanelRect(i));
    }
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
  QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         Number(size.width()) + "\" height=\"" + Number(size.height()) + "\" viewBox=\"0 0 " +
         Number(size.width()) + ' ' + Number(size.height()) + "\">\n";
  svg += "<g class=\"frame\">" +
         SvgPart(size, [&](QPainter& painter) { DrawFrame(painter, figure, scene.Geometry); }) +
         "</g>\n";
  for (std::size_t i = 0; i < scene.PanelCount(); ++i) {
    const QRectF rect = scene.PanelRect(i);
    const std::size_t row = i / figure.Statistics.size();
    const std::string_view name = figure.Statistics[i % figure.Statistics.size()].Name;
    svg += "<g class=\"panel\" data-row=\"" + QByteArray::number(qulonglong(row)) +
           "\" data-statistic=\"" + QByteArray(name.data(), static_cast<qsizetype>(name.size())) +
           "\" transform=\"translate(" + Number(rect.x()) + ',' + Number(rect.y()) + ")\">";
    svg += SvgPart(rect.size(), [&](QPainter& painter) {
      scene.DrawPanel(painter, i, QRectF(QPointF(0, 0), rect.size()));
    });
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace tesmara
