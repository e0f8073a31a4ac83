#pragma once

#include <QButtonGroup>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <string_view>
#include <vector>

namespace tesmara {

// A framed group of radio buttons with a caption, its items laid out in columns
// (filled top to bottom, then left to right). Exactly one item is selected once
// an item has been chosen. Tab enters the group at the selected item; Up and
// Left step to the item before, Down and Right to the item after, in the items'
// order and round from the last to the first, choosing the item they step to.
class TRadioGroup : public QWidget {
  Q_OBJECT

 public:
  TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent);

  // The selected item, -1 while none is.
  int ItemIndex() const;
  // Selects an item; raises Click when that changes the selection.
  void SetItemIndex(int index);

  int Count() const noexcept { return static_cast<int>(Items.size()); }
  QRadioButton* Item(int index) const { return Items.at(static_cast<std::size_t>(index)); }
  QString Caption() const { return Title; }

 signals:
  // The selection has changed, by the mouse, the keyboard or SetItemIndex.
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ArrangeItems();
  void KeepTabOnSelection();

  QString Title;
  int Columns;
  QButtonGroup Group;
  std::vector<QRadioButton*> Items;
};

// The items of a choice: the labels of a table's rows, in the table's order.
template <typename Rows, typename Label>
QStringList ItemLabels(const Rows& rows, Label label) {
  QStringList items;
  for (const auto& row : rows) {
    const std::string_view text = row.*label;
    items.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
  return items;
}

}  // namespace tesmara
