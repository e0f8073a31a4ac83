#include "app/Tesmara_sima.h"

#include <QApplication>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <algorithm>

#include "app/bevel_panel.h"
#include "app/bit_btn.h"
#include "app/button_pictures.h"
#include "app/paint_box.h"
#include "app/program_icon.h"
#include "app/radio_group.h"
#include "charts/charts.h"
#include "charts/colors.h"
#include "charts/fonts.h"
#include "model/choices.h"
#include "model/chosen_parameters.h"

namespace tesmara {

namespace {

using charts::TFontStyle;

const QString PGothic = QStringLiteral("ＭＳ Ｐゴシック");
const QString Gothic = QStringLiteral("ＭＳ ゴシック");

// The window font: the default sans with a 12-pixel character height.
constexpr int WindowFontPixels = 12;

void SetColors(QWidget* widget,
               std::initializer_list<std::pair<QPalette::ColorRole, QColor>> roles) {
  QPalette palette = widget->palette();
  for (const auto& [role, colour] : roles) palette.setColor(role, colour);
  widget->setPalette(palette);
}

QFont ControlFont(const QString& face, int pixels, charts::TFontStyles styles) {
  return charts::MakeFont(face, pixels, styles);
}

// A label that takes the size of its text, but no less than the laid-out size.
void SizeToText(QLabel* label, QSize laidOut) {
  const QSize text = label->sizeHint();
  label->resize(std::max(laidOut.width(), text.width()), std::max(laidOut.height(), text.height()));
}

}  // namespace

TForm1::TForm1(BusyWait pause, QWidget* parent)
    : QMainWindow(parent), OwnRun(*this, Source, pause) {
  setWindowTitle(QStringLiteral("Ingroups/Outgroups"));
  setFont(charts::MakeFont(charts::DefaultSansFamily(), WindowFontPixels, {}));
  SetColors(this, {{QPalette::Window, charts::clBtnFace()},
                   {QPalette::Button, charts::clBtnFace()},
                   {QPalette::WindowText, charts::clWindowText()},
                   {QPalette::Base, charts::clWindow()},
                   {QPalette::Text, charts::clWindowText()}});

  Scroller = new QScrollArea(this);
  Scroller->setFrameShape(QFrame::NoFrame);
  Scroller->setFocusPolicy(Qt::NoFocus);
  Scroller->setWidgetResizable(true);
  auto* client = new QWidget;  // owned by the scroll area once set
  client->setAutoFillBackground(true);
  CreateControls(client);
  // A client area smaller than what the controls cover shows scroll bars
  // instead of moving anything.
  const QRect used = client->childrenRect();
  client->setMinimumSize(used.right() + 1, used.bottom() + 1);
  Scroller->setWidget(client);
  setCentralWidget(Scroller);

  SetTabOrder();
  BitBtn1->setFocus();
  ShowDefaultCue();
  FocusWatch = connect(qApp, &QApplication::focusChanged, this, [this] { ShowDefaultCue(); });
  setWindowIcon(ProgramIcon());

  // Placed at the laid-out spot; the outer size becomes exact once the window
  // system has told us how wide its frame is.
  move(Left, Top);
  resize(OuterWidth, OuterHeight);
  TellClearingSize();
  Panels.SetPanelFont(QFontInfo(font()).pixelSize(), charts::BgrFromColor(charts::clWindowText()));

  FormCreate(this);
}

// The controls go after this, and the focus moves as they go: the cue must no
// longer follow it by then.
TForm1::~TForm1() {
  disconnect(FocusWatch);
}

void TForm1::CreateControls(QWidget* client) {
  const QColor navy = charts::clNavy();

  Label1 = new QLabel(QStringLiteral("Period"), client);
  Label1->setFont(ControlFont(PGothic, 13, {TFontStyle::Bold}));
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setAutoFillBackground(true);
  SetColors(Label1, {{QPalette::Window, charts::clYellow()}, {QPalette::WindowText, navy}});
  Label1->move(640, 528);
  SizeToText(Label1, QSize(42, 13));

  GraphPop = new TPaintBox(client);
  GraphPop->setGeometry(35, 82, charts::GraphPopWidth, charts::GraphPopHeight);
  GraphPop->SetPicture(&Panels.GraphPop);
  GraphPerception = new TPaintBox(client);
  GraphPerception->setGeometry(255, 82, charts::GraphPerceptionWidth,
                               charts::GraphPerceptionHeight);
  GraphPerception->SetPicture(&Panels.GraphPerception);
  GraphProcess = new TPaintBox(client);
  GraphProcess->setGeometry(35, 302, charts::GraphProcessWidth, charts::GraphProcessHeight);
  GraphProcess->SetPicture(&Panels.GraphProcess);

  Panel1 = new TPanel(client);
  Panel1->setGeometry(256, 520, 369, 89);
  SetColors(Panel1, {{QPalette::Window, charts::clScrollBar()}});

  OutRate = new TRadioGroup(QStringLiteral("Outgroup Rate"),
                            ItemLabels(OutgroupRates, &OutgroupRate::Label), 2, Panel1);
  OutRate->setFont(ControlFont(Gothic, 13, {TFontStyle::Bold}));
  SetColors(OutRate, {{QPalette::Window, charts::clBtnFace()}, {QPalette::WindowText, navy}});
  OutRate->setGeometry(136, 16, 120, 50);
  OutRate->SetItemIndex(DefaultOutRate);

  DistPop = new TRadioGroup(QStringLiteral("DistPop"),
                            ItemLabels(Distributions, &Distribution::Name), 1, Panel1);
  DistPop->setFont(ControlFont(PGothic, 13, {TFontStyle::Bold}));
  SetColors(DistPop, {{QPalette::Window, charts::clScrollBar()}, {QPalette::WindowText, navy}});
  DistPop->setGeometry(8, 16, 120, 50);
  DistPop->SetItemIndex(DefaultDist);
  connect(DistPop, &TRadioGroup::Click, this, [this] { DistPopClick(DistPop); });

  const QFont buttonFont = ControlFont(Gothic, 13, {TFontStyle::Bold});
  BitBtn1 = new TBitBtn(QStringLiteral("Start"), client);
  BitBtn1->setFont(buttonFont);
  SetColors(BitBtn1, {{QPalette::ButtonText, charts::clBlack()}});
  BitBtn1->SetGlyph(StartPicture());
  BitBtn1->setGeometry(528, 528, 75, 25);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });

  BitBtn2 = new TBitBtn(QStringLiteral("End"), client);
  BitBtn2->setFont(buttonFont);
  SetColors(BitBtn2, {{QPalette::ButtonText, charts::clBlack()}});
  BitBtn2->SetGlyph(EndPicture());
  BitBtn2->setGeometry(528, 560, 75, 24);
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });

  Memo1 = new QPlainTextEdit(client);
  Memo1->setGeometry(39, 520, 210, 89);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);

  StaticText1 = new QLabel(
      QStringLiteral("Simulation: Perceived Distribution of Ingroups and Ourgroups"), client);
  StaticText1->setFont(ControlFont(QStringLiteral("Arial Black"), 19, {}));
  StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StaticText1->setAutoFillBackground(true);
  SetColors(StaticText1, {{QPalette::Window, charts::clInfoBk()}, {QPalette::WindowText, navy}});
  StaticText1->move(45, 10);
  SizeToText(StaticText1, QSize(643, 31));

  Edit1 = new QLineEdit(client);
  Edit1->setGeometry(640, 544, 40, 20);
}

// Start, End, the selected rate, the selected distribution, the period box, the
// memo, and round again. Unselected radio items take no Tab focus.
void TForm1::SetTabOrder() {
  QList<QWidget*> chain{BitBtn1, BitBtn2};
  for (int i = 0; i < OutRate->Count(); ++i) chain.append(OutRate->Item(i));
  for (int i = 0; i < DistPop->Count(); ++i) chain.append(DistPop->Item(i));
  chain.append(Edit1);
  chain.append(Memo1);
  for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
}

void TForm1::DrawGraphPop(std::uint8_t d) {
  charts::DrawGraphPop(Panels.GraphPop, d);
  GraphPop->repaint();
}

void TForm1::ClearGraphPerception() {
  charts::ClearGraphPerception(Panels.GraphPerception);
  GraphPerception->repaint();
}

void TForm1::ClearGraphProcess() {
  charts::ClearGraphProcess(Panels.GraphProcess);
  GraphProcess->repaint();
}

// Each panel's size is set just before it is drawn; the population chart is
// always the first distribution's, whatever is selected.
void TForm1::InitialScreen(QObject*) {
  GraphPop->resize(charts::GraphPopWidth, charts::GraphPopHeight);
  DrawGraphPop(0);
  GraphPerception->resize(charts::GraphPerceptionWidth, charts::GraphPerceptionHeight);
  ClearGraphPerception();
  GraphProcess->resize(charts::GraphProcessWidth, charts::GraphProcessHeight);
  ClearGraphProcess();
}

void TForm1::FormCreate(QObject*) {
  InitialScreen(this);
}

// The choices are read here, once: a run cannot see a choice made while it is
// under way, and one made between runs applies to the next.
void TForm1::RunSimulation() {
  OwnRun.UseParameters(ChosenParameters({DistPop->ItemIndex(), OutRate->ItemIndex()}));
  OwnRun.RunSimulation();
}

void TForm1::BitBtn1Click(QObject*) {
  RunSimulation();
}

void TForm1::BitBtn2Click(QObject*) {
  close();
}

void TForm1::DistPopClick(QObject*) {
  DrawGraphPop(static_cast<std::uint8_t>(std::max(0, DistPop->ItemIndex())));
}

void TForm1::ClearProcessCharts() {
  ClearGraphProcess();
}

// The number must be on screen before the period's work begins, and the event
// loop does not run during a run: paint it now.
void TForm1::ShowPeriodNumber(const std::string& text) {
  Edit1->setText(QString::fromStdString(text));
  Edit1->repaint();
}

void TForm1::ShowPeriodCharts(const TRunState& state) {
  charts::ShowPeriod(Panels.GraphPerception, Panels.GraphProcess, state);
  GraphPerception->repaint();
  GraphProcess->repaint();
}

void TForm1::AppendMemoLine(const std::string& line) {
  Memo1->appendPlainText(QString::fromStdString(line));
}

// The focused push button shows the default-button cue, since Enter clicks it;
// with the focus anywhere else, "End" shows it, the button Enter clicks then.
// The window's own focus child counts, so the cue stays while it is inactive.
void TForm1::ShowDefaultCue() {
  QWidget* focused = focusWidget();
  const bool onButton = focused == BitBtn1 || focused == BitBtn2;
  BitBtn1->setDefault(focused == BitBtn1);
  BitBtn2->setDefault(!onButton || focused == BitBtn2);
}

// Enter that no focused control takes (a radio item, the period box) clicks
// "End", the default button. Escape does nothing.
void TForm1::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    BitBtn2->click();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// The first showing draws the initial screen once more, now that every panel's
// pen is navy; after that the panels keep what was drawn on them.
void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!Shown) {
    Shown = true;
    InitialScreen(this);
  }
  FitOuterSize();
}

void TForm1::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  FitOuterSize();
  TellClearingSize();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FitOuterSize();
  TellClearingSize();
}

// A window manager may tell the frame's size only once the window is active.
void TForm1::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) FitOuterSize();
}

// The laid-out size includes the frame; once the frame's size is known, the
// client area gives up that much. Without a frame the client is the whole size.
void TForm1::FitOuterSize() {
  if (OuterSizeFitted || !isWindow()) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.width() <= 0 && frame.height() <= 0) return;
  OuterSizeFitted = true;
  resize(OuterWidth - frame.width(), OuterHeight - frame.height());
}

// The charts clear their panels out to the window's outer size.
void TForm1::TellClearingSize() {
  Panels.SetClearingSize({frameGeometry().width(), frameGeometry().height()});
}

}  // namespace tesmara
