#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/Tesmara_sima.h"
#include "app/bevel_panel.h"
#include "app/bit_btn.h"
#include "app/paint_box.h"
#include "app/radio_group.h"
#include "charts/canvas_image.h"
#include "charts/chart_panels.h"
#include "charts/charts.h"
#include "charts/colors.h"
#include "tests/app/qt_printers.h"

namespace tesmara {
namespace {

// The window with a short pause and a fixed seed, watching what a run shows.
class WatchedForm : public TForm1 {
 public:
  WatchedForm() : TForm1(NoPause) { UseSeed(20240601u); }

  int Runs = 0;
  std::vector<std::string> PeriodTexts;  // Edit1 as each period begins
  std::vector<TRunState> Finished;       // each run's record as the run ended
  std::function<void(RunStep, const TRunState&)> OnStep;

  void StepDone(RunStep step, const TRunState& state, std::uint64_t) override {
    if (step == RunStep::InitRun) ++Runs;
    if (step == RunStep::NextPeriod) PeriodTexts.push_back(Edit1->text().toStdString());
    if (step == RunStep::ReportEnd) Finished.push_back(state);
    if (OnStep) OnStep(step, state);
  }
};

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Form.show();
    Form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  }

  static void Press(Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    QTest::keyClick(focused, key);
  }

  QStringList MemoLines() const {
    return Form.Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  // What the panel shows on screen right now.
  static QImage OnScreen(TPaintBox* box) {
    return box->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  static QImage Picture(TPaintBox* box) { return charts::CanvasPicture(*box->Picture()); }

  // The controls and their places in the window's client area.
  std::vector<std::pair<QWidget*, QRect>> Places() const {
    std::vector<std::pair<QWidget*, QRect>> places;
    for (QWidget* control : std::initializer_list<QWidget*>{
             Form.Label1, Form.GraphPop, Form.GraphPerception, Form.GraphProcess, Form.Panel1,
             Form.OutRate, Form.DistPop, Form.BitBtn1, Form.BitBtn2, Form.Memo1, Form.StaticText1,
             Form.Edit1}) {
      const QWidget* client = Form.GraphPop->parentWidget();
      places.emplace_back(control, QRect(control->mapTo(client, QPoint(0, 0)), control->size()));
    }
    return places;
  }

  WatchedForm Form;
};

TEST_F(WindowTest, StartsWithTheLaidOutWindowAndControls) {
  EXPECT_EQ(Form.windowTitle(), QStringLiteral("Ingroups/Outgroups"));
  EXPECT_EQ(Form.frameGeometry(), QRect(176, 36, 733, 658));  // no frame offscreen

  struct TPlace {
    const char* Name;
    QWidget* Control;
    QRect Rect;
  };
  const TPlace places[] = {
      {"GraphPop", Form.GraphPop, {35, 82, 200, 200}},
      {"GraphPerception", Form.GraphPerception, {255, 82, 420, 200}},
      {"GraphProcess", Form.GraphProcess, {35, 302, 640, 200}},
      {"Panel1", Form.Panel1, {256, 520, 369, 89}},
      {"OutRate", Form.OutRate, {392, 536, 120, 50}},
      {"DistPop", Form.DistPop, {264, 536, 120, 50}},
      {"BitBtn1", Form.BitBtn1, {528, 528, 75, 25}},
      {"BitBtn2", Form.BitBtn2, {528, 560, 75, 24}},
      {"Memo1", Form.Memo1, {39, 520, 210, 89}},
      {"Edit1", Form.Edit1, {640, 544, 40, 20}},
  };
  const QWidget* client = Form.GraphPop->parentWidget();
  for (const TPlace& place : places) {
    EXPECT_EQ(QRect(place.Control->mapTo(client, QPoint(0, 0)), place.Control->size()), place.Rect)
        << place.Name;
  }
  // Sized to their text: the laid-out corner, at least the laid-out size.
  EXPECT_EQ(Form.Label1->pos(), QPoint(640, 528));
  EXPECT_GE(Form.Label1->width(), 42);
  EXPECT_EQ(Form.StaticText1->pos(), QPoint(45, 10));
  EXPECT_GE(Form.StaticText1->width(), 643);
  EXPECT_EQ(Form.StaticText1->text(),
            QStringLiteral("Simulation: Perceived Distribution of Ingroups and Ourgroups"));
  EXPECT_EQ(Form.Label1->text(), QStringLiteral("Period"));
  // The buttons lie above the panel they overlap, and the whole layout fits
  // the window without scroll bars.
  EXPECT_EQ(client->childAt(560, 540), Form.BitBtn1);
  const auto* scroller = qobject_cast<QScrollArea*>(Form.centralWidget());
  ASSERT_NE(scroller, nullptr);
  EXPECT_FALSE(scroller->horizontalScrollBar()->isVisible());
  EXPECT_FALSE(scroller->verticalScrollBar()->isVisible());

  EXPECT_EQ(Form.OutRate->Caption(), QStringLiteral("Outgroup Rate"));
  EXPECT_EQ(Form.DistPop->Caption(), QStringLiteral("DistPop"));
  EXPECT_EQ(Form.OutRate->ItemIndex(), 1);
  EXPECT_EQ(Form.DistPop->ItemIndex(), 0);
  EXPECT_EQ(Form.OutRate->Item(0)->text(), QStringLiteral(" 5%"));
  EXPECT_EQ(Form.DistPop->Item(2)->text(), QStringLiteral("bimodal"));
  // Two columns: " 5%" above "10%", "20%" beside " 5%".
  EXPECT_EQ(Form.OutRate->Item(0)->x(), Form.OutRate->Item(1)->x());
  EXPECT_GT(Form.OutRate->Item(1)->y(), Form.OutRate->Item(0)->y());
  EXPECT_EQ(Form.OutRate->Item(2)->y(), Form.OutRate->Item(0)->y());
  EXPECT_GT(Form.OutRate->Item(2)->x(), Form.OutRate->Item(0)->x());

  EXPECT_TRUE(Form.Edit1->text().isEmpty());
  EXPECT_TRUE(Form.Memo1->toPlainText().isEmpty());
  EXPECT_EQ(Form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(Form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(QApplication::focusWidget(), Form.BitBtn1);
  // The program's own icon, at the sizes a task bar or a window switcher takes.
  const QList<QSize> iconSizes = Form.windowIcon().availableSizes();
  EXPECT_TRUE(iconSizes.contains(QSize(16, 16)) && iconSizes.contains(QSize(48, 48)))
      << iconSizes.size();
  const QImage icon = Form.windowIcon().pixmap(48).toImage();
  EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);  // a rounded corner
  EXPECT_EQ(qAlpha(icon.pixel(24, 24)), 255);
}

// Only the button Enter clicks looks like the default: the focused push button,
// or "End" when the focus is on anything else, and again after it had the focus.
TEST_F(WindowTest, DefaultButtonCueFollowsTheFocus) {
  struct TCase {
    const char* Where;
    std::function<QWidget*(WatchedForm&)> Focus;
    bool StartCue;
    bool EndCue;
  };
  const TCase cases[] = {
      {"at start", [](WatchedForm& f) { return f.BitBtn1; }, true, false},
      {"on End", [](WatchedForm& f) { return f.BitBtn2; }, false, true},
      {"on a rate item after End", [](WatchedForm& f) { return f.OutRate->Item(1); }, false, true},
      {"on Start again", [](WatchedForm& f) { return f.BitBtn1; }, true, false},
      {"in Edit1", [](WatchedForm& f) { return f.Edit1; }, false, true},
      {"in Memo1", [](WatchedForm& f) { return f.Memo1; }, false, true},
      {"on End again", [](WatchedForm& f) { return f.BitBtn2; }, false, true},
      {"on a distribution item", [](WatchedForm& f) { return f.DistPop->Item(0); }, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Where);
    c.Focus(Form)->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), c.Focus(Form));
    EXPECT_EQ(Form.BitBtn1->isDefault(), c.StartCue);
    EXPECT_EQ(Form.BitBtn2->isDefault(), c.EndCue);
  }
  // Leaving the window keeps the cue where it was.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_FALSE(Form.BitBtn1->isDefault());
  EXPECT_TRUE(Form.BitBtn2->isDefault());
}

// The first picture is the start-up screen, so every panel's edge is navy, and it
// is what the panels show.
TEST_F(WindowTest, FirstPictureIsTheInitialScreenWithNavyEdges) {
  charts::ChartPanels expected{charts::PaletteSystemColors()};
  charts::DrawStartUpScreen(expected);
  const std::pair<TPaintBox*, const charts::TCanvas*> panels[] = {
      {Form.GraphPop, &expected.GraphPop},
      {Form.GraphPerception, &expected.GraphPerception},
      {Form.GraphProcess, &expected.GraphProcess}};
  for (const auto& [box, canvas] : panels) {
    const QImage want = charts::CanvasPicture(*canvas);
    EXPECT_EQ(Picture(box), want) << box->objectName().toStdString();
    EXPECT_EQ(OnScreen(box), want);
    EXPECT_EQ(QColor(want.pixel(0, 0)), charts::clNavy());
    EXPECT_EQ(QColor(want.pixel(0, box->height() - 1)), charts::clNavy());
  }
}

TEST_F(WindowTest, TabVisitsButtonsSelectedItemsAndTextBoxesInOrder) {
  const std::vector<QWidget*> order{Form.BitBtn1,          Form.BitBtn2, Form.OutRate->Item(1),
                                    Form.DistPop->Item(0), Form.Edit1,   Form.Memo1,
                                    Form.BitBtn1};
  for (std::size_t i = 1; i < order.size(); ++i) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i]) << "after " << i << " Tab presses";
  }
  for (std::size_t i = order.size() - 1; i > 0; --i) {
    Press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), order[i - 1]);
  }
  // Tab enters a group at whichever item is selected now.
  Form.OutRate->SetItemIndex(3);
  Form.DistPop->SetItemIndex(2);
  Form.BitBtn2->setFocus();
  Press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form.OutRate->Item(3));
  Press(Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Form.DistPop->Item(2));
}

// Up/Left and Down/Right step through a group's items in their order, wrapping
// at the ends, whatever the columns, and choose the item they step to.
TEST_F(WindowTest, ArrowKeysStepThroughAGroupInOrderAndWrap) {
  struct TCase {
    TRadioGroup* Group;
    int From;
    Qt::Key Key;
    int To;
  };
  const TCase cases[] = {
      {Form.OutRate, 1, Qt::Key_Down, 2},   // " 10%" to "20%", at the top of the next column
      {Form.OutRate, 1, Qt::Key_Right, 2},  // not across to "40%"
      {Form.OutRate, 3, Qt::Key_Down, 0},   // wraps forward
      {Form.OutRate, 3, Qt::Key_Right, 0}, {Form.OutRate, 0, Qt::Key_Up, 3},  // wraps backward
      {Form.OutRate, 2, Qt::Key_Left, 1},  {Form.DistPop, 0, Qt::Key_Down, 1},
      {Form.DistPop, 2, Qt::Key_Down, 0},  {Form.DistPop, 0, Qt::Key_Up, 2},
      {Form.DistPop, 1, Qt::Key_Left, 0},  {Form.DistPop, 0, Qt::Key_Right, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.Group->Caption().toStdString() << " from " << c.From << " key " << c.Key);
    TRadioGroup* other = c.Group == Form.OutRate ? Form.DistPop : Form.OutRate;
    const int otherChoice = other->ItemIndex();
    c.Group->SetItemIndex(c.From);
    c.Group->Item(c.From)->setFocus();
    Press(c.Key);
    EXPECT_EQ(c.Group->ItemIndex(), c.To);
    EXPECT_EQ(QApplication::focusWidget(), c.Group->Item(c.To));
    EXPECT_EQ(other->ItemIndex(), otherChoice);
  }
  // Stepping onto "skew" draws its population chart.
  Form.DistPop->SetItemIndex(0);
  Form.DistPop->Item(0)->setFocus();
  Press(Qt::Key_Down);
  charts::ChartPanels expected{charts::PaletteSystemColors()};
  charts::DrawGraphPop(expected.GraphPop, 0);
  charts::DrawGraphPop(expected.GraphPop, 1);
  EXPECT_EQ(OnScreen(Form.GraphPop), charts::CanvasPicture(expected.GraphPop));
}

// Enter clicks the focused button, makes a new line in the memo, and clicks
// "End" anywhere else. Escape does nothing.
TEST_F(WindowTest, EnterAndEscapeFollowTheFocus) {
  struct TCase {
    const char* Where;
    std::function<void(WatchedForm&)> Focus;
    Qt::Key Key;
    bool Runs;
    bool Closes;
  };
  const TCase cases[] = {
      {"at start", [](WatchedForm&) {}, Qt::Key_Return, true, false},
      {"on Start, keypad Enter", [](WatchedForm& f) { f.BitBtn1->setFocus(); }, Qt::Key_Enter, true,
       false},
      {"after a click on a DistPop item",
       [](WatchedForm& f) { QTest::mouseClick(f.DistPop->Item(1), Qt::LeftButton); },
       Qt::Key_Return, false, true},
      {"on an OutRate item", [](WatchedForm& f) { f.OutRate->Item(1)->setFocus(); }, Qt::Key_Return,
       false, true},
      {"in Edit1", [](WatchedForm& f) { f.Edit1->setFocus(); }, Qt::Key_Return, false, true},
      {"on End", [](WatchedForm& f) { f.BitBtn2->setFocus(); }, Qt::Key_Return, false, true},
      {"in Memo1", [](WatchedForm& f) { f.Memo1->setFocus(); }, Qt::Key_Return, false, false},
      {"Escape on Start", [](WatchedForm&) {}, Qt::Key_Escape, false, false},
      {"Escape in Memo1", [](WatchedForm& f) { f.Memo1->setFocus(); }, Qt::Key_Escape, false,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Where);
    WatchedForm form;  // a second window, beside the fixture's: its end line goes to its own memo
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    c.Focus(form);
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused, c.Key);
    EXPECT_EQ(form.Runs, c.Runs ? 1 : 0);
    EXPECT_EQ(form.Memo1->toPlainText().contains(QStringLiteral("Normal End of Job")), c.Runs);
    EXPECT_EQ(form.isVisible(), !c.Closes);
  }
  EXPECT_TRUE(Form.Memo1->toPlainText().isEmpty());
  // The memo takes Enter as a new line.
  Form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
  Form.Memo1->setFocus();
  QTest::keyClicks(Form.Memo1, QStringLiteral("a"));
  Press(Qt::Key_Return);
  QTest::keyClicks(Form.Memo1, QStringLiteral("b"));
  EXPECT_EQ(Form.Memo1->toPlainText(), QStringLiteral("a\nb"));
  EXPECT_TRUE(Form.isVisible());
}

TEST_F(WindowTest, ChoosingSkewAfterARunRedrawsOnlyThePopulationChart) {
  QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);
  ASSERT_EQ(Form.Runs, 1);
  const QImage perception = Picture(Form.GraphPerception);
  const QImage process = Picture(Form.GraphProcess);
  const QImage population = Picture(Form.GraphPop);

  QTest::mouseClick(Form.DistPop->Item(1), Qt::LeftButton);
  EXPECT_EQ(Form.DistPop->ItemIndex(), 1);
  charts::ChartPanels expected{charts::PaletteSystemColors()};
  charts::DrawGraphPop(expected.GraphPop, 0);
  charts::DrawGraphPop(expected.GraphPop, 1);
  const QImage skew = charts::CanvasPicture(expected.GraphPop);
  EXPECT_NE(Picture(Form.GraphPop), population);
  EXPECT_EQ(OnScreen(Form.GraphPop), skew);
  EXPECT_EQ(OnScreen(Form.GraphPerception), perception);
  EXPECT_EQ(OnScreen(Form.GraphProcess), process);
}

// Covering, minimising and restoring repaint the window: each panel shows what
// was last drawn on it, never the initial screen again.
TEST_F(WindowTest, RepaintsKeepTheChartsOfARun) {
  QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);
  QTest::mouseClick(Form.DistPop->Item(1), Qt::LeftButton);
  const QImage population = Picture(Form.GraphPop);
  const QImage perception = Picture(Form.GraphPerception);
  const QImage process = Picture(Form.GraphProcess);
  charts::ChartPanels initial{charts::PaletteSystemColors()};
  charts::DrawStartUpScreen(initial);
  ASSERT_NE(perception, charts::CanvasPicture(initial.GraphPerception));

  Form.showMinimized();
  QTest::qWait(20);
  Form.showNormal();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.repaint();
  Form.hide();
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.GraphPop->repaint();
  QCoreApplication::processEvents();

  EXPECT_EQ(Picture(Form.GraphPop), population);
  EXPECT_EQ(Picture(Form.GraphPerception), perception);
  EXPECT_EQ(Picture(Form.GraphProcess), process);
  EXPECT_EQ(OnScreen(Form.GraphPop), population);
  EXPECT_EQ(OnScreen(Form.GraphPerception), perception);
  EXPECT_EQ(OnScreen(Form.GraphProcess), process);
  EXPECT_EQ(Form.Edit1->text(), QStringLiteral("5"));
  EXPECT_EQ(MemoLines().size(), 1);
}

// The choices are read once, when "Start" is clicked: a choice made during a run
// (as a queued click would, if the run let it) does not reach that run, and
// applies from the next. Both runs match those of a window whose choices were
// made before each "Start".
TEST_F(WindowTest, ChoicesAreReadOncePerRunAndApplyFromTheNextRun) {
  Form.OutRate->SetItemIndex(3);
  Form.DistPop->SetItemIndex(2);
  std::vector<std::vector<int>> outgroups;  // the outgroup's size in each period of each run
  Form.OnStep = [&](RunStep step, const TRunState& state) {
    if (step == RunStep::InitRun) outgroups.emplace_back();
    if (step == RunStep::MakePopulation) {
      int size = 0;
      for (const TPerson& person : state.People) size += person.Group == Outgroup;
      outgroups.back().push_back(size);
    }
    if (step == RunStep::NextPeriod && state.Period == 3 && Form.Runs == 1) {
      Form.OutRate->SetItemIndex(0);
      Form.DistPop->SetItemIndex(0);
    }
  };
  QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);
  QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(outgroups, (std::vector<std::vector<int>>{{8, 8, 8, 8, 8}, {1, 1, 1, 1, 1}}));

  WatchedForm chosenBefore;
  for (const Choices chosen : {Choices{2, 3}, Choices{0, 0}}) {
    chosenBefore.DistPop->SetItemIndex(chosen.Dist);
    chosenBefore.OutRate->SetItemIndex(chosen.Rate);
    chosenBefore.BitBtn1->click();
  }
  ASSERT_EQ(Form.Finished.size(), 2U);
  ASSERT_EQ(chosenBefore.Finished.size(), 2U);
  for (std::size_t run = 0; run < 2; ++run) {
    SCOPED_TRACE(::testing::Message() << "run " << run + 1);
    const TRunState& got = Form.Finished[run];
    const TRunState& want = chosenBefore.Finished[run];
    EXPECT_EQ(got.OutSize, want.OutSize);
    EXPECT_EQ(got.MemCount, want.MemCount);
    EXPECT_TRUE(got.Memory == want.Memory);
    EXPECT_TRUE(got.StatM == want.StatM);
    EXPECT_TRUE(got.StatPd == want.StatPd);
    EXPECT_TRUE(got.StatVar == want.StatVar);
    EXPECT_TRUE(got.NoData == want.NoData);
  }
}

TEST_F(WindowTest, EachRunCountsPeriodsToFiveAndAddsOneEndLineBelowTheMemo) {
  Form.Memo1->setFocus();
  QTest::keyClicks(Form.Memo1, QStringLiteral("notes"));
  for (int run = 0; run < 3; ++run) QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);

  EXPECT_EQ(Form.Runs, 3);
  EXPECT_EQ(Form.Edit1->text(), QStringLiteral("5"));
  const std::vector<std::string> once{"1", "2", "3", "4", "5"};
  std::vector<std::string> thrice;
  for (int run = 0; run < 3; ++run) thrice.insert(thrice.end(), once.begin(), once.end());
  EXPECT_EQ(Form.PeriodTexts, thrice);
  EXPECT_EQ(MemoLines(), (QStringList{QStringLiteral("notes"), QStringLiteral("Normal End of Job"),
                                      QStringLiteral("Normal End of Job"),
                                      QStringLiteral("Normal End of Job")}));
  EXPECT_EQ(QApplication::focusWidget(), Form.BitBtn1);
}

// Input made during a run waits in the queue; the run never serves it.
TEST_F(WindowTest, ClicksMadeDuringARunAreHandledAfterItInOrder) {
  const auto postClick = [](QWidget* target) {
    const QPointF centre = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(centre);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QCoreApplication::postEvent(
          target, new QMouseEvent(type, centre, global, Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier));
    }
  };
  int runsSeenInside = -1;
  Form.OnStep = [&](RunStep step, const TRunState& state) {
    if (Form.Runs == 1 && step == RunStep::Pause && state.Period == 2) {
      postClick(Form.BitBtn1);
      postClick(Form.BitBtn2);
    }
    if (Form.Runs == 1 && step == RunStep::ReportEnd) runsSeenInside = Form.Runs;
  };
  QTest::mouseClick(Form.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(runsSeenInside, 1);
  EXPECT_EQ(Form.Runs, 1);
  EXPECT_TRUE(Form.isVisible());

  QCoreApplication::processEvents();
  EXPECT_EQ(Form.Runs, 2);  // "Start" first ...
  EXPECT_EQ(MemoLines().size(), 2);
  EXPECT_FALSE(Form.isVisible());  // ... then "End"
}

// Scroll bars appear only when the client area is smaller than what the
// controls cover, never at the default size under a heavy window frame.
TEST_F(WindowTest, ResizingMovesNoControlAndScrollsOnlyWhenControlsDoNotFit) {
  const auto before = Places();
  QRect covered;
  for (const auto& place : before) covered |= place.second;
  const QSize extent(covered.right() + 1, covered.bottom() + 1);
  const auto* scroller = qobject_cast<QScrollArea*>(Form.centralWidget());
  ASSERT_NE(scroller, nullptr);
  struct TCase {
    QSize Size;
    bool Horizontal;
    bool Vertical;
  };
  const TCase cases[] = {
      {{300, 200}, true, true},
      {{717, 619}, false, false},  // 733 x 658 with 8-px borders and a 31-px title bar
      {extent, false, false},
      {{extent.width() - 1, 900}, true, false},
      {{1100, extent.height() - 1}, false, true},
      {{1100, 900}, false, false},
      {Form.size(), false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Size.width() << " x " << c.Size.height());
    Form.resize(c.Size);
    QCoreApplication::processEvents();
    ASSERT_EQ(Form.centralWidget()->size(), c.Size);
    EXPECT_EQ(scroller->horizontalScrollBar()->isVisible(), c.Horizontal);
    EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), c.Vertical);
    const auto after = Places();
    for (std::size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(after[i].second, before[i].second) << i;
    if (!c.Horizontal && !c.Vertical) {
      EXPECT_EQ(Form.ChartPanels().GraphPerception.ClearingSize(),
                (charts::TSize{Form.frameGeometry().width(), Form.frameGeometry().height()}));
    }
  }
  EXPECT_EQ(Form.GraphPop->size(), QSize(200, 200));
  EXPECT_EQ(Form.GraphPerception->size(), QSize(420, 200));
  EXPECT_EQ(Form.GraphProcess->size(), QSize(640, 200));
}

}  // namespace
}  // namespace tesmara
