#include "app/radio_group.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <algorithm>

namespace tesmara {

namespace {

constexpr int CaptionIndent = 8;  // the caption and the first column start here
constexpr int CaptionPadding = 2;

// Rows in a group are only a little taller than its text, so the round
// indicators are drawn a little smaller than the style's own, to keep them
// from touching one another.
class CompactIndicatorStyle : public QProxyStyle {
 public:
  static constexpr int IndicatorSize = 11;

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    switch (metric) {
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        return IndicatorSize;
      case PM_RadioButtonLabelSpacing:
        return 4;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }
};

}  // namespace

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QWidget(parent), Title(caption), Columns(std::max(1, columns)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  Group.setExclusive(true);
  auto* compact = new CompactIndicatorStyle;  // a proxy of the application's style
  compact->setParent(this);
  for (int i = 0; i < items.size(); ++i) {
    auto* item = new QRadioButton(items.at(i), this);  // owned by the group's widget
    item->setStyle(compact);
    item->installEventFilter(this);
    Group.addButton(item, i);
    Items.push_back(item);
  }
  connect(&Group, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (!checked) return;
    KeepTabOnSelection();
    emit Click();
  });
  KeepTabOnSelection();
}

int TRadioGroup::ItemIndex() const {
  return Group.checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
  if (index < 0 || index >= Count()) return;
  Items.at(static_cast<std::size_t>(index))->setChecked(true);
}

// Only the selected item takes the focus from Tab; the others are reached with
// the arrow keys or the mouse. Before anything is selected, the first item is.
void TRadioGroup::KeepTabOnSelection() {
  const int selected = std::max(0, ItemIndex());
  for (int i = 0; i < Count(); ++i) {
    Items.at(static_cast<std::size_t>(i))
        ->setFocusPolicy(i == selected ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

// The items share the room below the caption in equal rows and columns; each is
// as wide as its indicator and text, at least as tall as its text, centred on
// its row.
void TRadioGroup::ArrangeItems() {
  if (Items.empty()) return;
  const int rows = (Count() + Columns - 1) / Columns;
  const QFontMetrics metrics(font());
  const int top = metrics.height() - 1;
  const int room = std::max(0, height() - top - 3);
  const int columnWidth = (width() - CaptionIndent - 2) / Columns;
  for (int i = 0; i < Count(); ++i) {
    QRadioButton* item = Items.at(static_cast<std::size_t>(i));
    const int row = i % rows;
    const int column = i / rows;
    const int rowTop = top + room * row / rows;
    const int rowBottom = top + room * (row + 1) / rows;
    const int itemHeight = std::max(rowBottom - rowTop, item->sizeHint().height());
    const int centre = (rowTop + rowBottom) / 2;
    const int itemWidth = std::min(columnWidth, item->sizeHint().width());
    item->setGeometry(CaptionIndent + column * columnWidth, centre - itemHeight / 2, itemWidth,
                      itemHeight);
  }
}

// The arrow keys step through the items in their order, not by where they lie
// on the screen, and wrap at the ends.
bool TRadioGroup::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  int step = 0;
  switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
      step = -1;
      break;
    case Qt::Key_Down:
    case Qt::Key_Right:
      step = 1;
      break;
    default:
      return false;
  }
  const auto at = std::find(Items.begin(), Items.end(), watched);
  if (at == Items.end()) return false;
  const int next = (static_cast<int>(at - Items.begin()) + step + Count()) % Count();
  SetItemIndex(next);
  Item(next)->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
  return true;
}

void TRadioGroup::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  ArrangeItems();
}

void TRadioGroup::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) ArrangeItems();
}

// An etched frame from the middle of the caption down, the caption on the
// group's own colour over the frame's top edge.
void TRadioGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor face = palette().color(QPalette::Window);
  painter.fillRect(rect(), face);
  const QFontMetrics metrics(font());
  const int frameTop = metrics.height() / 2;
  const QRect frame(0, frameTop, width() - 1, height() - frameTop - 1);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawRect(frame.adjusted(0, 0, -1, -1));
  painter.setPen(palette().color(QPalette::Light));
  painter.drawRect(frame.adjusted(1, 1, 0, 0));
  if (Title.isEmpty()) return;
  const QRect text(CaptionIndent, 0, metrics.horizontalAdvance(Title) + 2 * CaptionPadding,
                   metrics.height());
  painter.fillRect(text, face);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(text, Qt::AlignCenter, Title);
}

}  // namespace tesmara
