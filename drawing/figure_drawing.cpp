#include "drawing/figure_drawing.h"

#include "drawing/figure_file.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string_view>

namespace tesmara {

namespace {

// Where things go, in the figure's own units: CSS pixels, 96 to the inch, so that an
// SVG placed in a document shows at the page's size and the PNG is that at its dpi.
struct Spacing {
  static constexpr double Margin = 8;
  static constexpr double LegendLine = 16;    // one line of legend entries
  static constexpr double LegendSymbol = 28;  // the sample line beside a label, dashes and all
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

double Pixels(double mm) {
  return mm / MmPerInch * FigureUnitsPerInch;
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
// tell apart, each with a marker and a dash pattern of its own for print in grey: eight
// lines at most (the layout refuses more). Their yellow is too pale on white for a line and
// is left out; black, the seventh, is drawn with markers and long and short dashes, apart from
// the population's value, thin and evenly dashed. The second line's dashes are the
// outgroup's where groups share a panel, so that the groups' lines read alike everywhere.
enum class Marker { Circle, Square, Triangle, Diamond, Pentagon, Star, TriangleDown, Hexagon };
struct LineStyle {
  QColor Colour;
  Marker Shape;
  QList<qreal> Dashes;  // in widths of the pen, dash and gap in turn; none: solid
};
const QList<qreal> GroupDashes{3.5, 1.8};  // the outgroup's, where it shares a panel
const std::array<LineStyle, 8> OkabeIto{{
    {QColor(0x00, 0x72, 0xB2), Marker::Circle, {}},
    {QColor(0xD5, 0x5E, 0x00), Marker::Square, GroupDashes},
    {QColor(0x00, 0x9E, 0x73), Marker::Triangle, {1, 1.5}},
    {QColor(0xCC, 0x79, 0xA7), Marker::Diamond, {5, 1.6, 1, 1.6}},
    {QColor(0xE6, 0x9F, 0x00), Marker::Pentagon, {8, 2.4}},
    {QColor(0x56, 0xB4, 0xE9), Marker::Star, {5, 1.6, 1, 1.6, 1, 1.6}},
    {QColor(0x00, 0x00, 0x00), Marker::TriangleDown, {8, 1.6, 3, 1.6}},
    {QColor(0x99, 0x5F, 0x00), Marker::Hexagon, {2, 1.4}},
}};

LineStyle StyleOf(int style) {
  if (style < 0) return {Neutral, Marker::Circle, {}};
  return OkabeIto[static_cast<std::size_t>(style) % OkabeIto.size()];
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

QPen LinePen(const QColor& colour, const QList<qreal>& dashes, double width) {
  QPen pen(colour, width);
  if (!dashes.isEmpty()) {
    pen.setStyle(Qt::CustomDashLine);
    pen.setDashPattern(dashes);
  }
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A line's dashes: where the groups share a panel they are the groups' code (the outgroup
// dashed); elsewhere every line of a panel is a style of its own, and so are its dashes.
const QList<qreal>& DashesOf(const FigureLayout& figure, const LineStyle& style,
                             LinePattern pattern) {
  static const QList<qreal> solid;
  if (figure.GroupsShareAPanel) return pattern == LinePattern::Dashed ? GroupDashes : solid;
  return style.Dashes;
}

// The population's own value: thin short dashes, black, over the data.
QPen PopulationPen(const QColor& colour) {
  QPen pen(colour, 1.2, Qt::CustomDashLine);
  pen.setDashPattern({2.5, 2});
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

void DrawMarker(QPainter& painter, const LineStyle& style, QPointF centre, double size,
                bool hollow);

// What a panel needs of its neighbours' and the figure's: its value axis' title, longest
// form first (none: untitled), whether its place axis is titled, and its size.
struct PanelFrame {
  std::vector<QString> ValueTitles;
  bool PlaceTitle = true;
  double Width = 0;
  double Height = 0;
};

// The marker's size in the figure's units; a star's points need more room to read.
double MarkerSize(const LineStyle& style) {
  return style.Shape == Marker::Star ? 8.5 : 6;
}
constexpr double LargestMarker = 8.5;

// A value axis' tick labels: the fewest decimals that tell the ticks apart, a true minus
// sign, and a power of ten taken out into the axis' title where the numbers would be long
// (0.00012 as 1.2 with "×10⁻⁴").
struct ValueLabels {
  std::vector<std::pair<double, QString>> Ticks;
  int Exponent = 0;
};

QString Superscript(int exponent) {
  static const QString digits =
      QStringLiteral("\u2070\u00b9\u00b2\u00b3\u2074\u2075\u2076\u2077\u2078\u2079");
  QString text = exponent < 0 ? QStringLiteral("\u207b") : QString();
  for (const QChar c : QString::number(std::abs(exponent))) text += digits[c.digitValue()];
  return text;
}

ValueLabels LabelValues(double low, double high, double step) {
  ValueLabels labels;
  double largest = 0;
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
    largest = std::max(largest, std::abs(k * step));
  }
  // Numbers of more than four digits, or of more than three decimals, are written as
  // multiples of a power of ten.
  if (largest >= 1e4 || (largest > 0 && step < 1e-3)) {
    labels.Exponent = static_cast<int>(std::floor(std::log10(largest)));
  }
  const double scale = std::pow(10.0, -labels.Exponent);
  const double scaledStep = step * scale;
  for (double k = std::ceil(low / step - 1e-9); k * step <= high + step * 1e-9; ++k) {
    labels.Ticks.emplace_back(k * step, TickLabel(k * step * scale, scaledStep));
  }
  return labels;
}

// Where a panel's parts go, from the panel's size and the measured extents of its texts:
// nothing is elided, no text lies over another.
class PanelGeometry {
 public:
  PanelGeometry(const FigureLayout& figure, const FigureRow& row, const FigurePanel& panel,
                const PanelFrame& frame)
      : Frame(frame) {
    const QFontMetricsF ticks(FigureFont(TextSizes::Tick));
    const QFontMetricsF titles(FigureFont(TextSizes::AxisTitle));
    const double lineHeight = ticks.height();
    const AxisRange& range =
        (row.OfDifferences ? figure.DifferenceRanges : figure.Ranges)[panel.Statistic];

    // Vertically: half a label above the plot (the top tick's label is centred on its
    // edge), below it the tick, the place labels and the place axis' title.
    const double top = std::ceil(lineHeight / 2) + 1;
    const double bottom =
        TickLength + 2 + lineHeight + (frame.PlaceTitle ? 2 + titles.height() : 0) + 1;
    Plot.setTop(top);
    Plot.setBottom(frame.Height - bottom);
    // Room for the largest marker at either end of the value range, so that no marker or
    // interval's cap is cut by the plot's edge.
    const double pad = (LargestMarker / 2 + 1.5) / std::max(1.0, Plot.height());
    const double span = range.High - range.Low;
    Low = range.Low - pad * span;
    High = range.High + pad * span;

    // Fewer ticks (each second, fifth, ...) while two labels would touch.
    const double needed = lineHeight + 3;
    for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 50.0}) {
      const double step = range.Step * factor;
      Labels = LabelValues(range.Low, range.High, step);
      if (Labels.Ticks.size() <= 2 || Plot.height() * step / (High - Low) >= needed) break;
    }
    double widest = 0;
    for (const auto& [at, label] : Labels.Ticks)
      widest = std::max(widest, ticks.horizontalAdvance(label));

    // The value axis' title, rotated beside the labels: the longest form that fits the
    // plot's height.
    for (const QString& title : frame.ValueTitles) {
      QString full = title;
      if (Labels.Exponent != 0)
        full += QStringLiteral(" (\u00d710") + Superscript(Labels.Exponent) + ')';
      if (titles.horizontalAdvance(full) <= Plot.height() || &title == &frame.ValueTitles.back()) {
        ValueTitle = full;
        if (titles.horizontalAdvance(full) <= Plot.height()) break;
      }
    }
    const double titleRoom = ValueTitle.isEmpty() ? 0 : titles.height() + 3;
    Plot.setLeft(titleRoom + widest + 3 + TickLength);

    // Horizontally: the last place's label may reach past the plot's right end.
    double right = 3;
    const PlaceAxis& along = figure.Along;
    if (!along.Ticks.empty()) {
      const FigureTick& last = along.Ticks.back();
      const double beyond = (along.High - last.At) / (along.High - along.Low);
      const double plotWidth = frame.Width - Plot.left() - right;
      right = std::max(
          right, ticks.horizontalAdvance(PlaceLabel(last.Label)) / 2 + 1 - beyond * plotWidth);
    }
    Plot.setRight(frame.Width - right);
    PlaceTicks = ThinnedPlaceTicks(along, Plot.width(), ticks);
    PlaceTitle = frame.PlaceTitle ? Text(along.Title) : QString();
    // A title longer than the panel is wide would be cut: the parameter's name then.
    if (!PlaceTitle.isEmpty() && titles.horizontalAdvance(PlaceTitle) > frame.Width) {
      PlaceTitle = Text(along.ShortTitle);
    }
    AlongLow = along.Low;
    AlongHigh = along.High;
  }

  static QString PlaceLabel(const std::string& label) {
    // The parameter's text as the summary writes it, with a true minus sign.
    QString text = QString::fromStdString(label);
    if (text.startsWith('-')) text.replace(0, 1, QStringLiteral("\u2212"));
    return text;
  }

  // The place axis' ticks, thinned to every second (third, ...) while their labels would
  // touch.
  static std::vector<std::pair<double, QString>> ThinnedPlaceTicks(const PlaceAxis& axis,
                                                                   double width,
                                                                   const QFontMetricsF& metrics) {
    std::vector<std::pair<double, QString>> all;
    double widest = 0;
    double closest = INFINITY;
    for (const FigureTick& tick : axis.Ticks) {
      const QString label = PlaceLabel(tick.Label);
      widest = std::max(widest, metrics.horizontalAdvance(label));
      if (!all.empty()) closest = std::min(closest, tick.At - all.back().first);
      all.emplace_back(tick.At, label);
    }
    if (all.size() <= 1) return all;
    const double apart = width * closest / (axis.High - axis.Low);
    for (std::size_t every = 1; every < all.size(); ++every) {
      if (static_cast<double>(every) * apart < widest + 6) continue;
      std::vector<std::pair<double, QString>> kept;
      for (std::size_t i = 0; i < all.size(); i += every) kept.push_back(all[i]);
      return kept;
    }
    return {all.front()};
  }

  double X(double value) const {
    return Plot.left() + (value - AlongLow) / (AlongHigh - AlongLow) * Plot.width();
  }
  double Y(double value) const {
    return Plot.bottom() - (value - Low) / (High - Low) * Plot.height();
  }
  QPointF At(double x, double y) const { return {X(x), Y(y)}; }

  // Every text of the panel with the box it takes, in the panel's units.
  std::vector<FigureText> Texts() const {
    std::vector<FigureText> texts;
    const QFontMetricsF ticks(FigureFont(TextSizes::Tick));
    const QFontMetricsF titles(FigureFont(TextSizes::AxisTitle));
    for (const auto& [at, label] : Labels.Ticks) {
      const double width = ticks.horizontalAdvance(label);
      texts.push_back({label, QRectF(Plot.left() - TickLength - 3 - width,
                                     Y(at) - ticks.height() / 2, width, ticks.height())});
    }
    for (const auto& [at, label] : PlaceTicks) {
      const double width = ticks.horizontalAdvance(label);
      texts.push_back({label, QRectF(X(at) - width / 2, Plot.bottom() + TickLength + 2, width,
                                     ticks.height())});
    }
    if (!ValueTitle.isEmpty()) {
      const double length = titles.horizontalAdvance(ValueTitle);
      texts.push_back(
          {ValueTitle, QRectF(0, Plot.center().y() - length / 2, titles.height(), length)});
    }
    if (!PlaceTitle.isEmpty()) {
      // Centred under the plot, but inside the panel: the value axis' labels push the plot
      // to the right, and a title nearly as wide as the panel would reach past it.
      const double width = titles.horizontalAdvance(PlaceTitle);
      const double left =
          std::clamp(Plot.center().x() - width / 2, 0.0, std::max(0.0, Frame.Width - width));
      texts.push_back({PlaceTitle, QRectF(left, Plot.bottom() + TickLength + 2 + ticks.height() + 2,
                                          width, titles.height())});
    }
    return texts;
  }

  static constexpr double TickLength = 3;
  PanelFrame Frame;
  QRectF Plot;
  double Low = 0;
  double High = 1;
  double AlongLow = 0;
  double AlongHigh = 1;
  ValueLabels Labels;
  std::vector<std::pair<double, QString>> PlaceTicks;
  QString ValueTitle;
  QString PlaceTitle;
};

// A panel drawn with a painter whose origin is the panel's top left corner.
class PanelPainter {
 public:
  PanelPainter(const FigureLayout& figure, const FigurePanel& panel, const PanelGeometry& geometry)
      : Figure(figure), Panel(panel), G(geometry) {}

  void Draw(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    DrawAxes(painter);
    painter.save();
    // The value range holds every interval whole; the clip only keeps a dodged point's
    // marker from the axis' labels.
    painter.setClipRect(G.Plot.adjusted(-LargestMarker, 0, LargestMarker, 0));
    // Bottom to top: intervals, lines, points, and the population's value over them
    // all, so that no line hides it.
    for (const FigureSeries& series : Panel.Series) DrawInterval(painter, series);
    for (const FigureSeries& series : Panel.Series) DrawLine(painter, series);
    for (const FigureSeries& series : Panel.Series) DrawPoints(painter, series);
    for (const FigureReference& truth : Panel.References) DrawReference(painter, truth);
    painter.restore();
  }

 private:
  static LineStyle Style(int style) { return StyleOf(style); }

  void DrawAxes(QPainter& painter) const {
    const QRectF& plot = G.Plot;
    painter.setPen(QPen(GridLine, 0.8));
    for (const auto& [at, label] : G.Labels.Ticks) {
      painter.drawLine(QPointF(plot.left(), G.Y(at)), QPointF(plot.right(), G.Y(at)));
    }
    for (const auto& [at, label] : G.PlaceTicks) {
      painter.drawLine(QPointF(G.X(at), plot.top()), QPointF(G.X(at), plot.bottom()));
    }
    painter.setPen(QPen(AxisLine, 1));
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    for (const auto& [at, label] : G.Labels.Ticks) {
      painter.drawLine(QPointF(plot.left() - PanelGeometry::TickLength, G.Y(at)),
                       QPointF(plot.left(), G.Y(at)));
    }
    for (const auto& [at, label] : G.PlaceTicks) {
      painter.drawLine(QPointF(G.X(at), plot.bottom()),
                       QPointF(G.X(at), plot.bottom() + PanelGeometry::TickLength));
    }
    const std::vector<FigureText> texts = G.Texts();
    const QFontMetricsF ticks(FigureFont(TextSizes::Tick));
    painter.setPen(Ink);
    for (const FigureText& text : texts) {
      const bool valueTitle = text.Text == G.ValueTitle && !G.ValueTitle.isEmpty() &&
                              text.Box.width() < text.Box.height();
      const bool title = valueTitle || (text.Text == G.PlaceTitle && !G.PlaceTitle.isEmpty() &&
                                        text.Box.top() > G.Plot.bottom() + ticks.height());
      painter.setFont(FigureFont(title ? TextSizes::AxisTitle : TextSizes::Tick));
      const QFontMetricsF metrics(painter.font());
      if (valueTitle) {
        painter.save();
        painter.translate(text.Box.left() + metrics.ascent(), text.Box.bottom());
        painter.rotate(-90);
        painter.drawText(QPointF(0, 0), text.Text);
        painter.restore();
      } else {
        painter.drawText(QPointF(text.Box.left(), text.Box.top() + metrics.ascent()), text.Text);
      }
    }
  }

  void DrawInterval(QPainter& painter, const FigureSeries& series) const {
    const LineStyle style = Style(series.Style);
    const auto hasInterval = [](const FigurePoint& p) { return p.Low.has_value(); };
    for (const auto& segment : Segments(series.Points, hasInterval)) {
      if (segment.size() == 1 || Figure.IntervalsAsBars) {
        for (const FigurePoint& point : segment) DrawWhisker(painter, point, style.Colour);
        continue;
      }
      QPolygonF band;
      for (const FigurePoint& point : segment) band << G.At(point.X, *point.High);
      // Back along the lows, counting down: clang 14 cannot read the standard library's
      // reversed views, and clang-tidy runs on it.
      for (std::size_t k = segment.size(); k-- > 0;) band << G.At(segment[k].X, *segment[k].Low);
      QColor fill = style.Colour;
      fill.setAlpha(BandAlpha(LinesPerPanel(Figure)));
      painter.setPen(Qt::NoPen);
      painter.setBrush(fill);
      painter.drawPolygon(band);
    }
  }

  // An interval as a bar with caps: a lone place's, as a band needs two, or every one
  // where bands would cover each other.
  void DrawWhisker(QPainter& painter, const FigurePoint& point, const QColor& colour) const {
    const double cap = 2.5;
    const double x = G.X(point.X);
    painter.setPen(QPen(colour, 1.0));
    const double high = G.Y(*point.High);
    const double low = G.Y(*point.Low);
    painter.drawPolyline(QPolygonF{QPointF(x - cap, high), QPointF(x + cap, high), QPointF(x, high),
                                   QPointF(x, low), QPointF(x - cap, low), QPointF(x + cap, low)});
  }

  void DrawReference(QPainter& painter, const FigureReference& truth) const {
    const auto hasValue = [](const FigurePoint& p) { return p.Value.has_value(); };
    // A value of one place alone still spans it, so that it shows.
    const double half = 0.3 * (Figure.Along.High - Figure.Along.Low) /
                        std::max<double>(3, static_cast<double>(truth.Points.size()));
    painter.setPen(PopulationPen(Style(truth.Style).Colour));
    for (const auto& segment : Segments(truth.Points, hasValue)) {
      const double reach = segment.size() == 1 ? half : 0.0;
      QPolygonF line;
      line << G.At(segment.front().X - reach, *segment.front().Value);
      for (const FigurePoint& point : segment) line << G.At(point.X, *point.Value);
      line << G.At(segment.back().X + reach, *segment.back().Value);
      painter.drawPolyline(line);
    }
  }

  void DrawLine(QPainter& painter, const FigureSeries& series) const {
    const auto hasValue = [](const FigurePoint& p) { return p.Value.has_value(); };
    painter.setBrush(Qt::NoBrush);
    const LineStyle style = Style(series.Style);
    painter.setPen(LinePen(style.Colour, DashesOf(Figure, style, series.Pattern), 1.6));
    for (const auto& segment : Segments(series.Points, hasValue)) {
      if (segment.size() < 2) continue;
      QPolygonF line;
      for (const FigurePoint& point : segment) line << G.At(point.X, *point.Value);
      painter.drawPolyline(line);
    }
  }

  void DrawPoints(QPainter& painter, const FigureSeries& series) const {
    const bool marked = Marked(Figure);
    const LineStyle style = Style(series.Style);
    // The outgroup's points are hollow where it shares a panel with the ingroup.
    const bool hollow = series.Pattern == LinePattern::Dashed;
    for (const auto& segment :
         Segments(series.Points, [](const FigurePoint& p) { return p.Value.has_value(); })) {
      // Without markers a lone place would vanish; it keeps its point.
      if (!marked && segment.size() > 1) continue;
      for (const FigurePoint& point : segment) {
        DrawMarker(painter, style, G.At(point.X, *point.Value), MarkerSize(style), hollow);
      }
    }
  }

  const FigureLayout& Figure;
  const FigurePanel& Panel;
  const PanelGeometry& G;
};

// A point's marker, in the plot and in the legend.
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
    case Marker::Square:
      path.addRect(QRectF(centre.x() - r * 0.85, centre.y() - r * 0.85, 1.7 * r, 1.7 * r));
      break;
    case Marker::Diamond:
      polygon(4, 0, 0);
      break;
    case Marker::Triangle:
      polygon(3, 0, 0);
      break;
    case Marker::TriangleDown:
      polygon(3, std::numbers::pi, 0);
      break;
    case Marker::Star:
      polygon(5, 0, 0.45);
      break;
    case Marker::Pentagon:
      polygon(5, 0, 0);
      break;
    case Marker::Hexagon:
      polygon(6, std::numbers::pi / 6, 0);
      break;
    case Marker::Circle:
      path.addEllipse(centre, r, r);
  }
  // No white rim: it would cut the grid lines around every point.
  painter.setPen(hollow ? QPen(style.Colour, 1.2) : QPen(Qt::NoPen));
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
    std::vector<LegendItem> items;
    if (figure.LegendAt != LegendPlace::None) {
      for (const LegendEntry& entry : figure.Legend) {
        items.push_back({LegendItem::Kind::Series, entry, Text(entry.Label), {}});
      }
      items.push_back(
          {LegendItem::Kind::Interval, {}, QStringLiteral("95 % confidence interval"), {}});
      // In a panel of differences the dashed line is zero: both groups come from one
      // population.
      items.push_back({LegendItem::Kind::Population,
                       {},
                       figure.OnlyDifferences ? QStringLiteral("zero: no difference")
                                              : QStringLiteral("population\u2019s own value"),
                       {}});
    }
    const QFontMetricsF metrics(FigureFont(TextSizes::Legend));
    const auto itemWidth = [&](const LegendItem& item) {
      return Spacing::LegendSymbol + 5 + metrics.horizontalAdvance(item.Label);
    };

    std::size_t columns = 1;
    for (const FigureRow& row : figure.Rows) columns = std::max(columns, row.Panels.size());
    const auto n = static_cast<double>(columns);
    // A legend to the right takes a column of its own, as wide as its widest entry.
    double legendColumn = 0;
    if (figure.LegendAt == LegendPlace::Right) {
      for (const LegendItem& item : items) legendColumn = std::max(legendColumn, itemWidth(item));
      legendColumn += Spacing::LegendGap;
    }
    // A figure of many panels grows past the page rather than make them unreadable.
    Width = std::max(Pixels(figure.WidthMm), 2 * Spacing::Margin + legendColumn +
                                                 n * Pixels(NarrowestPanelMm) +
                                                 (n - 1) * Spacing::ColumnGap);
    PanelWidth = (Width - 2 * Spacing::Margin - legendColumn - (n - 1) * Spacing::ColumnGap) / n;
    PanelHeight =
        std::clamp(PanelWidth * Spacing::PanelAspect, Spacing::LowestPanel, Spacing::TallestPanel);

    // Entries side by side, wrapped to as many lines as they need, from `top`.
    const auto flow = [&](double top) {
      QPointF at(Spacing::Margin, top + Spacing::LegendLine / 2);
      for (LegendItem& item : items) {
        const double width = itemWidth(item);
        if (at.x() > Spacing::Margin && at.x() + width > Width - Spacing::Margin) {
          at = QPointF(Spacing::Margin, at.y() + Spacing::LegendLine);
        }
        item.At = at;
        at.rx() += width + Spacing::LegendGap;
      }
      return at.y() + Spacing::LegendLine / 2;
    };

    double top = Spacing::Margin;
    if (figure.LegendAt == LegendPlace::Top) top = flow(top) + Spacing::HeaderGap;
    const double panelsTop = top;
    for (const FigureRow& row : figure.Rows) {
      RowTops.push_back(top);
      const bool titled = std::any_of(row.Panels.begin(), row.Panels.end(),
                                      [](const FigurePanel& p) { return !p.Title.empty(); });
      const double titles = (row.Title.empty() ? 0 : Spacing::RowTitleHeight) +
                            (titled ? Spacing::PanelTitleHeight : 0);
      PanelTops.push_back(top + titles);
      top += titles + PanelHeight + Spacing::RowGap;
    }
    if (figure.LegendAt == LegendPlace::Right) {
      // A column beside the first row's panels, one entry a line.
      double y = (PanelTops.empty() ? panelsTop : PanelTops.front()) + Spacing::LegendLine / 2;
      for (LegendItem& item : items) {
        item.At = QPointF(Width - Spacing::Margin - legendColumn + Spacing::LegendGap, y);
        y += Spacing::LegendLine;
      }
      top = std::max(top, y - Spacing::LegendLine / 2 + Spacing::RowGap);
    } else if (figure.LegendAt == LegendPlace::Bottom) {
      top = flow(top) + Spacing::HeaderGap;
    }
    Legend = std::move(items);
    Caption = Wrapped(Text(figure.Note), QFontMetricsF(FigureFont(TextSizes::Caption)),
                      Width - 2 * Spacing::Margin);
    CaptionTop = top + 2;
    Height =
        CaptionTop + static_cast<double>(Caption.size()) * Spacing::CaptionLine + Spacing::Margin;
  }

  QSizeF Figure() const { return {Width, Height}; }
  double RowTop(std::size_t row) const { return RowTops[row]; }

  // The texts DrawFrame draws, each with its box.
  std::vector<FigureText> Texts(const FigureLayout& figure) const {
    std::vector<FigureText> texts;
    const auto box = [&](const QString& text, int size, bool bold, QPointF baseline) {
      const QFontMetricsF metrics(FigureFont(size, bold));
      texts.push_back({text, QRectF(baseline.x(), baseline.y() - metrics.ascent(),
                                    metrics.horizontalAdvance(text), metrics.height())});
    };
    const QFontMetricsF legend(FigureFont(TextSizes::Legend));
    for (const LegendItem& item : Legend) {
      box(item.Label, TextSizes::Legend, false,
          item.At + QPointF(Spacing::LegendSymbol + 5, (legend.ascent() - legend.descent()) / 2));
    }
    for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
      if (figure.Rows[r].Title.empty()) continue;
      box(Text(figure.Rows[r].Title), TextSizes::RowTitle, true,
          QPointF(Spacing::Margin, RowTops[r] + Spacing::RowTitleHeight - 5));
    }
    const QFontMetricsF panelTitle(FigureFont(TextSizes::PanelTitle));
    for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
      for (std::size_t c = 0; c < figure.Rows[r].Panels.size(); ++c) {
        const std::string& title = figure.Rows[r].Panels[c].Title;
        if (title.empty()) continue;
        const QRectF panel = Panel(r, c);
        const double width = panelTitle.horizontalAdvance(Text(title));
        texts.push_back({Text(title), QRectF(panel.center().x() - width / 2,
                                             panel.top() - Spacing::PanelTitleHeight / 2 -
                                                 panelTitle.height() / 2,
                                             width, panelTitle.height())});
      }
    }
    const QFontMetricsF caption(FigureFont(TextSizes::Caption));
    for (qsizetype i = 0; i < Caption.size(); ++i) {
      box(Caption[i], TextSizes::Caption, false,
          QPointF(Spacing::Margin,
                  CaptionTop + caption.ascent() + static_cast<double>(i) * Spacing::CaptionLine));
    }
    return texts;
  }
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
  for (const LegendItem& item : geometry.Legend) {
    const QPointF at = item.At;
    switch (item.What) {
      case LegendItem::Kind::Series: {
        const LineStyle style =
            item.Entry.Style < 0 ? LineStyle{Quiet, Marker::Circle, {}} : StyleOf(item.Entry.Style);
        if (!figure.IntervalsAsBars && item.Entry.Style >= 0) {
          QColor fill = style.Colour;
          fill.setAlpha(BandAlpha(LinesPerPanel(figure)));
          painter.fillRect(QRectF(at.x(), at.y() - 5, symbol, 10), fill);
        }
        painter.setPen(LinePen(style.Colour, DashesOf(figure, style, item.Entry.Pattern), 1.6));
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

// The value axis' title of a panel, in the forms from longest to shortest: the caption
// ("Pd (chance to differ)"), the name; for a row of differences the difference itself.
std::vector<QString> ValueTitles(const FigureLayout& figure, const FigureRow& row,
                                 const FigurePanel& panel, bool full) {
  const Statistic& statistic = figure.Statistics[panel.Statistic];
  QString name = Text(statistic.Name);
  QString caption = Text(statistic.Caption);
  if (const auto label = figure.Labels.find(std::string(statistic.Name));
      label != figure.Labels.end()) {
    caption = Text(label->second);
  }
  if (row.OfDifferences) {
    if (caption != Text(statistic.Caption)) {
      return {caption + QStringLiteral(": ingroup \u2212 outgroup"),
              name + QStringLiteral(": in \u2212 out"), QStringLiteral("\u0394") + name};
    }
    return {name + QStringLiteral(": ingroup \u2212 outgroup"),
            name + QStringLiteral(": in \u2212 out"), QStringLiteral("\u0394") + name};
  }
  if (!full) return {name};
  return {caption, name};
}

// The figure's panels, each laid out from its texts' extents, drawn by a painter.
class FigureScene {
 public:
  explicit FigureScene(const FigureLayout& figure) : Figure(figure), Geometry(figure) {
    for (std::size_t r = 0; r < figure.Rows.size(); ++r) {
      const FigureRow& row = figure.Rows[r];
      for (std::size_t c = 0; c < row.Panels.size(); ++c) {
        const QRectF place = Geometry.Panel(r, c);
        PanelFrame frame{ValueTitles(figure, row, row.Panels[c], true), true, place.width(),
                         place.height()};
        if (figure.Grid) {
          // The row's title names the statistic in full: beside the first panel its
          // short name, under the last row of a block the place axis' title.
          frame.ValueTitles =
              c == 0 ? ValueTitles(figure, row, row.Panels[c], false) : std::vector<QString>{};
          frame.PlaceTitle = r + 1 == figure.Rows.size() || StartsBlock(figure.Rows[r + 1]);
        }
        Panels.emplace_back(figure, row, row.Panels[c], frame);
        Rects.push_back(place);
        Places.emplace_back(r, c);
      }
    }
  }

  std::size_t PanelCount() const { return Panels.size(); }
  QRectF PanelRect(std::size_t i) const { return Rects[i]; }
  std::pair<std::size_t, std::size_t> PanelPlace(std::size_t i) const { return Places[i]; }

  // Panel i with its top left corner at `origin`.
  void DrawPanel(QPainter& painter, std::size_t i, QPointF origin) const {
    const auto [r, c] = Places[i];
    painter.save();
    painter.translate(origin);
    PanelPainter(Figure, Figure.Rows[r].Panels[c], Panels[i]).Draw(painter);
    painter.restore();
  }

  void Draw(QPainter& painter) const {
    DrawFrame(painter, Figure, Geometry);
    for (std::size_t i = 0; i < PanelCount(); ++i) DrawPanel(painter, i, Rects[i].topLeft());
  }

  std::vector<FigureInterval> Intervals() const {
    std::vector<FigureInterval> intervals;
    for (std::size_t i = 0; i < PanelCount(); ++i) {
      const auto [r, c] = Places[i];
      const PanelGeometry& g = Panels[i];
      const QPointF origin = Rects[i].topLeft();
      for (const FigureSeries& series : Figure.Rows[r].Panels[c].Series) {
        for (const FigurePoint& point : series.Points) {
          if (!point.Low || !point.High) continue;
          intervals.push_back(
              {QRectF(g.At(point.X, *point.High), g.At(point.X, *point.Low)).translated(origin),
               g.Plot.translated(origin)});
        }
      }
    }
    return intervals;
  }

  std::vector<FigureText> Texts() const {
    std::vector<FigureText> texts = Geometry.Texts(Figure);
    for (std::size_t i = 0; i < PanelCount(); ++i) {
      for (FigureText text : Panels[i].Texts()) {
        text.Box.translate(Rects[i].topLeft());
        texts.push_back(std::move(text));
      }
    }
    return texts;
  }

  const FigureLayout& Figure;
  const FigureGeometry Geometry;

 private:
  std::vector<PanelGeometry> Panels;
  std::vector<QRectF> Rects;
  std::vector<std::pair<std::size_t, std::size_t>> Places;  // row and column of each
};

// What one painter drew as SVG, without the document around it.
QByteArray SvgPart(const QSizeF& size, const FigurePainting& draw) {
  const QByteArray bytes = PaintedSvg(size, QString(), draw);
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

std::vector<FigureText> FigureTexts(const FigureLayout& figure) {
  return FigureScene(figure).Texts();
}

std::vector<FigureInterval> FigureIntervals(const FigureLayout& figure) {
  return FigureScene(figure).Intervals();
}

QSizeF FigureSize(const FigureLayout& figure) {
  return FigureGeometry(figure).Figure();
}

QSize FigurePixels(const FigureLayout& figure, int dpi) {
  const FigureGeometry geometry(figure);
  return (geometry.Figure() * (dpi / FigureUnitsPerInch)).toSize();
}

QByteArray FigurePng(const FigureLayout& figure, int dpi) {
  const FigureScene scene(figure);
  return PaintedPng(scene.Geometry.Figure(), dpi, [&](QPainter& painter) { scene.Draw(painter); });
}

QByteArray FigureSvg(const FigureLayout& figure) {
  FigureScene scene(figure);
  const QSizeF size = scene.Geometry.Figure();
  const auto mm = [](double pixels) {
    return Number(std::round(pixels / FigureUnitsPerInch * MmPerInch * 100) / 100) + "mm";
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
    svg += SvgPart(rect.size(), [&](QPainter& painter) { scene.DrawPanel(painter, i, {0, 0}); });
    svg += "</g>\n";
  }
  svg += "</svg>\n";
  return svg;
}

QByteArray FigurePdf(const FigureLayout& figure) {
  const FigureScene scene(figure);
  return PaintedPdf(scene.Geometry.Figure(), QStringLiteral("tesmara figure"),
                    [&](QPainter& painter) { scene.Draw(painter); });
}

}  // namespace tesmara
