// A soak of the real window: a few thousand random clicks, keys, typing and
// resizes on the offscreen platform, runs with a short pause among them, and
// input queued while a run is busy. Whatever the user does, the window must not
// crash and must keep what the user relies on.
//
// The input is drawn from a seeded generator. A failure prints its seed; replay
// it with  TESMARA_SOAK_SEED=<seed> build/bin/soak_tests
// (TESMARA_SOAK_EVENTS=<n> soaks longer or shorter).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFontInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QWindow>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <utility>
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

constexpr std::uint32_t DefaultSeed = 20240611u;
constexpr std::uint32_t DefaultEvents = 4000;
// Long enough to be a real busy wait, short enough for a few hundred runs.
constexpr BusyWait SoakPause{1, 1000};

std::uint32_t FromEnvironment(const char* name, std::uint32_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (*end != '\0') {
    ADD_FAILURE() << name << " is not a number: " << text;
    return fallback;
  }
  return static_cast<std::uint32_t>(value);
}

QString EndLine() {
  return QString::fromLatin1(EndOfJobLine);
}

int EndLines(const QPlainTextEdit& memo) {
  int count = 0;
  for (QTextBlock block = memo.document()->begin(); block.isValid(); block = block.next()) {
    if (block.text() == EndLine()) ++count;
  }
  return count;
}

// Qt takes over a posted event; it must come from the heap.
void Post(QObject* target, std::unique_ptr<QEvent> event) {
  QCoreApplication::postEvent(target, event.release());
}

void PostClick(QWidget* target, QPoint at) {
  const QPointF local(at);
  const QPointF global = target->mapToGlobal(local);
  Post(target, std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, local, global,
                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  Post(target, std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, local, global,
                                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

void PostKey(QWidget* target, Qt::Key key, const QString& text = {}) {
  Post(target, std::make_unique<QKeyEvent>(QEvent::KeyPress, key, Qt::NoModifier, text));
  Post(target, std::make_unique<QKeyEvent>(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// The window as the user drives it, checking each run as it ends. A run must
// never start inside another: input made during a run waits until it is over.
class SoakForm : public TForm1 {
 public:
  explicit SoakForm(std::uint32_t runSeed) : TForm1(SoakPause) { UseSeed(runSeed); }

  int RunsEnded = 0;
  bool InRun = false;
  // Called after each step of a run; the soak queues input from here.
  std::function<void(RunStep)> DuringRun;

  void StepDone(RunStep step, const TRunState&, std::uint64_t) override {
    if (step == RunStep::InitRun) {
      EXPECT_FALSE(InRun) << "a run started inside another run";
      InRun = true;
      EndLinesBefore = EndLines(*Memo1);
    }
    if (step == RunStep::ReportEnd) {
      InRun = false;
      ++RunsEnded;
      EXPECT_EQ(Edit1->text(), QStringLiteral("5"));
      EXPECT_EQ(EndLines(*Memo1), EndLinesBefore + 1) << "one end line per run";
      EXPECT_EQ(Memo1->document()->lastBlock().text(), EndLine()) << "below anything typed";
      return;
    }
    if (DuringRun) DuringRun(step);
  }

 private:
  int EndLinesBefore = 0;
};

using TPlaces = std::vector<std::pair<const char*, QRect>>;

class Soak {
 public:
  explicit Soak(std::uint32_t seed) : Random(seed) {}

  void Run(std::uint32_t events) {
    OpenWindow();
    if (::testing::Test::HasFailure()) return;
    for (std::uint32_t i = 0; i < events; ++i) {
      ++Events;
      ActionsThisEvent = 0;
      SCOPED_TRACE("event " + std::to_string(i));
      const std::string what = Act();
      SCOPED_TRACE(what);
      QCoreApplication::processEvents();
      if (!Form->isVisible()) {
        ++Closes;
        OpenWindow();
      }
      CheckWindow();
      // The first broken event is the one to replay; what follows it would
      // only repeat the news.
      if (::testing::Test::HasFailure()) return;
    }
  }

  // The user ends the program as usual.
  void ClickEnd() {
    Runs += Form->RunsEnded;
    QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Form->isVisible()) << "\"End\" no longer closes the window";
  }

  int Events = 0;
  int Queued = 0;
  int Runs = 0;
  int Closes = 0;
  int Resizes = 0;

 private:
  std::uint32_t Pick(std::uint32_t n) { return Random() % n; }
  bool Chance(std::uint32_t percent) { return Pick(100) < percent; }
  QPoint PointIn(const QWidget* widget) {
    return {static_cast<int>(Pick(static_cast<std::uint32_t>(std::max(1, widget->width())))),
            static_cast<int>(Pick(static_cast<std::uint32_t>(std::max(1, widget->height()))))};
  }

  // A closed window is put away and a fresh one takes its place, as if the
  // user had started the program again.
  void OpenWindow() {
    if (Form) Runs += Form->RunsEnded;
    Form.reset();
    Form = std::make_unique<SoakForm>(Random());
    Form->DuringRun = [this](RunStep step) { QueueInput(step); };
    Form->show();
    Form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
    Client = Form->GraphPop->parentWidget();
    if (LaidOut.empty()) {
      LaidOut = Places();
      for (std::uint8_t d = 0; d < 3; ++d) {
        charts::ChartPanels expected{charts::PaletteSystemColors()};
        expected.GraphPop.SetPanelFont(QFontInfo(Form->font()).pixelSize(),
                                       charts::BgrFromColor(charts::clWindowText()));
        charts::DrawGraphPop(expected.GraphPop, 0);
        charts::DrawGraphPop(expected.GraphPop, d);
        Population.at(d) = charts::CanvasPicture(expected.GraphPop);
      }
    }
    ShownDist = -1;
  }

  TPlaces Places() const {
    TPlaces places;
    const std::pair<const char*, QWidget*> controls[] = {{"Label1", Form->Label1},
                                                         {"GraphPop", Form->GraphPop},
                                                         {"GraphPerception", Form->GraphPerception},
                                                         {"GraphProcess", Form->GraphProcess},
                                                         {"Panel1", Form->Panel1},
                                                         {"OutRate", Form->OutRate},
                                                         {"DistPop", Form->DistPop},
                                                         {"BitBtn1", Form->BitBtn1},
                                                         {"BitBtn2", Form->BitBtn2},
                                                         {"Memo1", Form->Memo1},
                                                         {"StaticText1", Form->StaticText1},
                                                         {"Edit1", Form->Edit1}};
    for (const auto& [name, control] : controls) {
      places.emplace_back(name, QRect(control->mapTo(Client, QPoint(0, 0)), control->size()));
    }
    return places;
  }

  QWidget* Focused() const {
    QWidget* focused = QApplication::focusWidget();
    return focused != nullptr && focused->window() == Form.get() ? focused : Form.get();
  }

  // One random thing a user does; says what it was.
  std::string Act() {
    const std::uint32_t roll = Pick(100);
    if (roll < 5) {
      QTest::mouseClick(Form->BitBtn1, Qt::LeftButton);
      return "click Start";
    }
    if (roll < 6) {
      QTest::mouseClick(Form->BitBtn2, Qt::LeftButton);
      return "click End";
    }
    if (roll < 14) {
      const int item = static_cast<int>(Pick(4));
      QTest::mouseClick(Form->OutRate->Item(item), Qt::LeftButton, {},
                        PointIn(Form->OutRate->Item(item)));
      return "click OutRate item " + std::to_string(item);
    }
    if (roll < 21) {
      const int item = static_cast<int>(Pick(3));
      QTest::mouseClick(Form->DistPop->Item(item), Qt::LeftButton, {},
                        PointIn(Form->DistPop->Item(item)));
      return "click DistPop item " + std::to_string(item);
    }
    if (roll < 30) return ClickPassive();
    if (roll < 33) {
      QTest::mouseClick(Form->Memo1->viewport(), Qt::LeftButton, {},
                        PointIn(Form->Memo1->viewport()));
      return "click Memo1";
    }
    if (roll < 36) {
      QTest::mouseClick(Form->Edit1, Qt::LeftButton, {}, PointIn(Form->Edit1));
      return "click Edit1";
    }
    if (roll < 42) {
      const QPoint at = PointIn(Form.get());
      QTest::mouseClick(Form->windowHandle(), Qt::LeftButton, {}, at);
      return "click the window at " + std::to_string(at.x()) + "," + std::to_string(at.y());
    }
    if (roll < 78) return PressKey();
    if (roll < 82) return Type(Form->Edit1, "Edit1");
    if (roll < 86) return Type(Form->Memo1, "Memo1");
    if (roll < 96) return Resize();
    QTest::mouseDClick(Form->Memo1->viewport(), Qt::LeftButton, {},
                       PointIn(Form->Memo1->viewport()));
    return "double-click Memo1";
  }

  // The controls that take no input of their own, and the bare client area.
  std::string ClickPassive() {
    const std::pair<const char*, QWidget*> targets[] = {{"Panel1", Form->Panel1},
                                                        {"OutRate's frame", Form->OutRate},
                                                        {"DistPop's frame", Form->DistPop},
                                                        {"Label1", Form->Label1},
                                                        {"StaticText1", Form->StaticText1},
                                                        {"GraphPop", Form->GraphPop},
                                                        {"GraphPerception", Form->GraphPerception},
                                                        {"GraphProcess", Form->GraphProcess}};
    const auto count = static_cast<std::uint32_t>(std::size(targets));
    const std::uint32_t which = Pick(count + 1);
    if (which < count) {
      const auto& [name, widget] = targets[which];
      QTest::mouseClick(widget, Qt::LeftButton, {}, PointIn(widget));
      return std::string("click ") + name;
    }
    for (int tries = 0; tries < 20; ++tries) {
      const QPoint at = PointIn(Client);
      if (Client->childAt(at) != nullptr) continue;
      QTest::mouseClick(Client, Qt::LeftButton, {}, at);
      return "click empty area at " + std::to_string(at.x()) + "," + std::to_string(at.y());
    }
    return "no empty area found";
  }

  std::string PressKey() {
    struct TKey {
      Qt::Key Key;
      const char* Name;
      std::uint32_t Weight;
    };
    static constexpr TKey keys[] = {
        {Qt::Key_Tab, "Tab", 8},       {Qt::Key_Backtab, "Backtab", 5},
        {Qt::Key_Return, "Enter", 2},  {Qt::Key_Enter, "keypad Enter", 1},
        {Qt::Key_Up, "Up", 4},         {Qt::Key_Down, "Down", 4},
        {Qt::Key_Left, "Left", 4},     {Qt::Key_Right, "Right", 4},
        {Qt::Key_Escape, "Escape", 2}, {Qt::Key_Space, "Space", 1}};
    std::uint32_t total = 0;
    for (const TKey& key : keys) total += key.Weight;
    std::uint32_t roll = Pick(total);
    for (const TKey& key : keys) {
      if (roll < key.Weight) {
        QWidget* target = Focused();
        const std::string where = target->objectName().isEmpty()
                                      ? target->metaObject()->className()
                                      : target->objectName().toStdString();
        QTest::keyClick(target, key.Key);
        return std::string("key ") + key.Name + " on " + where;
      }
      roll -= key.Weight;
    }
    return "no key";
  }

  std::string Type(QWidget* target, const char* name) {
    static const QString characters = QStringLiteral("0123456789abcXYZ .,-%\u00e4\u30b4");
    if (Chance(50)) target->setFocus();
    const std::uint32_t length = 1 + Pick(8);
    for (std::uint32_t i = 0; i < length; ++i) {
      const QChar c = characters.at(
          static_cast<qsizetype>(Pick(static_cast<std::uint32_t>(characters.size()))));
      if (c.unicode() < 0x80) {
        QTest::keyClick(target, c.toLatin1());
      } else if (c.unicode() < 0x100) {
        QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(c.toUpper().unicode()),
                            QString(c), Qt::NoModifier);
      } else {
        // Beyond Latin-1 the text comes from an input method, not a key.
        QInputMethodEvent composed;
        composed.setCommitString(QString(c));
        QCoreApplication::sendEvent(target, &composed);
      }
    }
    if (Chance(20)) QTest::keyClick(target, Qt::Key_Backspace);
    if (target == Form->Memo1 && Chance(30)) QTest::keyClick(target, Qt::Key_Return);
    return std::string("type into ") + name;
  }

  // Smaller than the layout, so scroll bars appear; larger; or the laid-out size.
  std::string Resize() {
    ++Resizes;
    const std::uint32_t kind = Pick(3);
    QSize size(TForm1::OuterWidth, TForm1::OuterHeight);
    if (kind == 0)
      size = QSize(240 + static_cast<int>(Pick(440)), 220 + static_cast<int>(Pick(380)));
    if (kind == 1)
      size = QSize(740 + static_cast<int>(Pick(460)), 670 + static_cast<int>(Pick(280)));
    Form->resize(size);
    QCoreApplication::processEvents();
    std::string what =
        "resize to " + std::to_string(size.width()) + "x" + std::to_string(size.height());
    // Input queued by a run may close the window meanwhile.
    if (!Form->isVisible()) return what + ", closed by queued input";
    const auto* scroller = qobject_cast<QScrollArea*>(Form->centralWidget());
    if (scroller != nullptr && kind != 2) {
      EXPECT_EQ(scroller->horizontalScrollBar()->isVisible(), kind == 0)
          << "width " << size.width();
      EXPECT_EQ(scroller->verticalScrollBar()->isVisible(), kind == 0)
          << "height " << size.height();
    }
    return what;
  }

  // Input made while a run is busy; it waits until the run is over. At most a
  // few per event, so queued "Start" clicks cannot chain runs without end.
  void QueueInput(RunStep step) {
    if (step != RunStep::Pause && step != RunStep::ShowPeriod && step != RunStep::NextPeriod)
      return;
    if (ActionsThisEvent >= 3 || !Chance(4)) return;
    ++ActionsThisEvent;
    ++Queued;
    switch (Pick(6)) {
      case 0:
        PostClick(Form->BitBtn1, Form->BitBtn1->rect().center());
        break;
      case 1:
        PostClick(Form->BitBtn2, Form->BitBtn2->rect().center());
        break;
      case 2: {
        QWidget* item = Form->DistPop->Item(static_cast<int>(Pick(3)));
        PostClick(item, item->rect().center());
        break;
      }
      case 3: {
        QWidget* item = Form->OutRate->Item(static_cast<int>(Pick(4)));
        PostClick(item, item->rect().center());
        break;
      }
      case 4:
        PostKey(Focused(), Chance(50) ? Qt::Key_Tab : Qt::Key_Down);
        break;
      default:
        PostKey(Form->Memo1, Qt::Key_A, QStringLiteral("a"));
        break;
    }
  }

  // What holds after any input at all.
  void CheckWindow() {
    EXPECT_FALSE(Form->InRun) << "a run did not finish";
    // Every window has the layout of the first, and keeps it.
    const TPlaces places = Places();
    for (std::size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(places[i].second, LaidOut[i].second) << places[i].first << " moved";
    }
    const int dist = Form->DistPop->ItemIndex();
    ASSERT_GE(dist, 0);
    ASSERT_LT(dist, 3);
    const int rate = Form->OutRate->ItemIndex();
    EXPECT_GE(rate, 0);
    EXPECT_LT(rate, 4);
    const QImage& want = Population.at(static_cast<std::size_t>(dist));
    EXPECT_EQ(charts::CanvasPicture(*Form->GraphPop->Picture()), want)
        << "GraphPop does not hold distribution " << dist;
    if (dist != ShownDist) {
      ShownDist = dist;
      EXPECT_EQ(Form->GraphPop->grab().toImage().convertToFormat(QImage::Format_RGB32), want)
          << "GraphPop does not show distribution " << dist;
    }
  }

  std::mt19937 Random;
  std::unique_ptr<SoakForm> Form;
  QWidget* Client = nullptr;
  TPlaces LaidOut;
  std::array<QImage, 3> Population;
  int ShownDist = -1;
  int ActionsThisEvent = 0;
};

TEST(WindowSoak, RandomInputNeitherCrashesNorBreaksWhatTheUserSees) {
  const std::uint32_t seed = FromEnvironment("TESMARA_SOAK_SEED", DefaultSeed);
  const std::uint32_t events = FromEnvironment("TESMARA_SOAK_EVENTS", DefaultEvents);
  // Printed first, so that even a crash leaves the seed to replay it with.
  std::cout << "soak seed " << seed << " (replay with TESMARA_SOAK_SEED=" << seed << "), " << events
            << " events" << std::endl;
  SCOPED_TRACE("TESMARA_SOAK_SEED=" + std::to_string(seed));

  const auto begin = std::chrono::steady_clock::now();
  Soak soak(seed);
  soak.Run(events);
  if (HasFailure()) return;
  soak.ClickEnd();
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();

  std::cout << soak.Events << " events and " << soak.Queued << " queued during runs; " << soak.Runs
            << " runs, " << soak.Closes << " closes, " << soak.Resizes << " resizes; " << seconds
            << " s" << std::endl;
  // The mix must keep reaching the parts it is meant to shake.
  EXPECT_GT(soak.Runs, 50);
  EXPECT_GT(soak.Closes, 10);
  EXPECT_GT(soak.Queued, 10);
}

}  // namespace
}  // namespace tesmara
