#pragma once

#include <QMainWindow>
#include <QSize>
#include <cstdint>
#include <optional>
#include <string>

#include "charts/chart_panels.h"
#include "charts/colors.h"
#include "model/random_source.h"
#include "model/run.h"
#include "model/run_host.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace tesmara {

class TBitBtn;
class TPaintBox;
class TPanel;
class TRadioGroup;

// The main window: the controls of the layout, the three chart panels, and the
// wiring of their events to a run and the charts. It turns its choices into the
// parameters of each run it starts, and is the window side the run shows its
// progress on.
class TForm1 : public QMainWindow, public RunHost {
  Q_OBJECT

 public:
  // The window's outer size, frame included, and its place on the screen.
  static constexpr int OuterWidth = 733;
  static constexpr int OuterHeight = 658;
  static constexpr int Left = 176;
  static constexpr int Top = 36;

  // pause: the busy wait after each period; the program uses FullPause, tests
  // and offscreen drawing a short one or none.
  explicit TForm1(BusyWait pause = FullPause, QWidget* parent = nullptr);
  ~TForm1() override;

  // The seed of the next runs, or nullopt to seed each run from the clock.
  void UseSeed(std::optional<std::uint32_t> seed) { OwnRun.UseSeed(seed); }

  // The chart panels' pictures, as drawn last.
  const charts::ChartPanels& ChartPanels() const noexcept { return Panels; }

  // The controls. CreateControls builds them in stacking order, which differs.
  QLabel* StaticText1 = nullptr;
  TPaintBox* GraphPop = nullptr;
  TPaintBox* GraphPerception = nullptr;
  TPaintBox* GraphProcess = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  TPanel* Panel1 = nullptr;
  TBitBtn* BitBtn1 = nullptr;
  TBitBtn* BitBtn2 = nullptr;
  TRadioGroup* DistPop = nullptr;
  TRadioGroup* OutRate = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;

  // Each drawing routine draws into its panel's picture and puts the panel on
  // screen at once.
  void DrawGraphPop(std::uint8_t d);
  void ClearGraphPerception();
  void ClearGraphProcess();
  void InitialScreen(QObject* sender = nullptr);
  void FormCreate(QObject* sender = nullptr);
  // One whole run with the choices selected now, on the window's thread, without
  // serving the event loop.
  void RunSimulation();
  void BitBtn1Click(QObject* sender = nullptr);
  void BitBtn2Click(QObject* sender = nullptr);
  void DistPopClick(QObject* sender = nullptr);

  // What a run shows on the window.
  void ClearProcessCharts() override;
  void ShowPeriodNumber(const std::string& text) override;
  void ShowPeriodCharts(const TRunState& state) override;
  void AppendMemoLine(const std::string& line) override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void CreateControls(QWidget* client);
  void SetTabOrder();
  void FitOuterSize();
  void ShowDefaultCue();
  void TellClearingSize();

  MersenneSource Source;
  // The window's one run: every "Start" runs it again with the choices made then.
  ModelRun OwnRun;
  charts::ChartPanels Panels{charts::PaletteSystemColors()};
  QScrollArea* Scroller = nullptr;
  bool Shown = false;
  bool OuterSizeFitted = false;
  QMetaObject::Connection FocusWatch;
};

}  // namespace tesmara
