// The real program in a real X server: Xvfb at 24 bits, driven with xdotool,
// watched through screenshots. Skips when those tools are not installed.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <functional>
#include <memory>
#include <vector>

#include "tests/app/qt_printers.h"

namespace tesmara {
namespace {

// Where the window's parts lie in its client area, as laid out.
const QRect GraphPopArea(35, 82, 200, 200);
const QRect GraphPerceptionArea(255, 82, 420, 200);
const QRect GraphProcessArea(35, 302, 640, 200);
const QRect MemoText(42, 523, 185, 68);  // inside the frame, left of and above the scroll bars
const QRect Edit1Text(643, 547, 34, 14);
const QPoint StartButton(565, 540);
const QPoint EndButton(565, 572);
const QPoint SkewItem(300, 565);

const QRgb Navy = qRgb(0, 0, 128);
const QRgb Green = qRgb(0, 128, 0);
const QRgb Teal = qRgb(0, 128, 128);
const QRgb Red = qRgb(255, 0, 0);

bool Contains(const QImage& image, const QRect& area, QRgb colour) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if ((image.pixel(x, y) | 0xFF000000u) == colour) return true;
    }
  }
  return false;
}

bool HasDarkPixels(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 100) return true;
    }
  }
  return false;
}

// Lines of text: bands of rows with dark pixels, separated by blank rows.
int TextLines(const QImage& image, const QRect& area) {
  int lines = 0;
  bool inLine = false;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const bool dark = HasDarkPixels(image, QRect(area.left(), y, area.width(), 1));
    if (dark && !inLine) ++lines;
    inLine = dark;
  }
  return lines;
}

class XSession {
 public:
  // Each process gets the chance to clean up: the server removes its socket,
  // so a machine that runs the suite over and over never runs out of displays.
  ~XSession() {
    for (QProcess* p : {Program.get(), Manager.get(), Server.get()}) {
      if (p == nullptr || p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) {
        p->kill();
        p->waitForFinished(5000);
      }
    }
  }

  static bool ToolsPresent() {
    for (const char* tool : {"Xvfb", "xdotool", "import"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) return false;
    }
    return true;
  }

  // Starts Xvfb on a display it picks itself: the server knows which displays
  // are in use, and a lock file left by a server that died is no reason to skip one.
  bool StartServer() {
    Server = std::make_unique<QProcess>();
    Server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Server->start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                   QStringLiteral("tcp")});
    if (!Server->waitForStarted(5000)) return false;
    QByteArray number;
    WaitFor(
        [&] {
          Server->waitForReadyRead(100);
          number += Server->readAllStandardOutput();
          return number.contains('\n') || Server->state() == QProcess::NotRunning;
        },
        10000);
    bool ok = false;
    const int n = number.trimmed().toInt(&ok);
    if (!ok) return false;
    Display = QStringLiteral(":%1").arg(n);
    return true;
  }

  // Starts openbox and waits until it manages the screen, or returns false.
  bool StartWindowManager() {
    Manager = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), Display);
    Manager->setProcessEnvironment(env);
    Manager->setStandardOutputFile(QProcess::nullDevice());
    Manager->setStandardErrorFile(QProcess::nullDevice());
    Manager->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!Manager->waitForStarted(5000)) return false;
    return WaitFor(
        [&] {
          return Tool(QStringLiteral("xprop"),
                      {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
              .contains("window id");
        },
        30000);
  }

  void StartProgram() {
    Program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), Display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    Program->setProcessEnvironment(env);
    Program->setProcessChannelMode(QProcess::ForwardedChannels);
    Program->start(QStringLiteral(TESMARA_SIM_PROGRAM), {});
  }

  QByteArray Tool(const QString& tool, const QStringList& args, int timeoutMs = 20000) const {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), Display);
    process.setProcessEnvironment(env);
    process.start(tool, args);
    process.waitForFinished(timeoutMs);
    return process.readAllStandardOutput();
  }

  QByteArray XDo(const QStringList& args) const { return Tool(QStringLiteral("xdotool"), args); }

  // The whole screen as it is now.
  QImage Screenshot() const {
    const QByteArray png =
        Tool(QStringLiteral("import"),
             {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
  }

  static bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (timer.elapsed() > timeoutMs) return false;
      QThread::msleep(50);
    }
    return true;
  }

  QString Display;
  std::unique_ptr<QProcess> Server;
  std::unique_ptr<QProcess> Manager;
  std::unique_ptr<QProcess> Program;
};

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { Launch(false); }

  // The server, a window manager if asked for, and the program with its window.
  void Launch(bool windowManager) {
    if (!XSession::ToolsPresent()) GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
    if (windowManager && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
      GTEST_SKIP() << "openbox is not installed";
    }
    ASSERT_TRUE(X.StartServer()) << "Xvfb did not start";
    if (windowManager) {
      ASSERT_TRUE(X.StartWindowManager()) << "openbox did not start";
    }
    X.StartProgram();
    ASSERT_TRUE(X.Program->waitForStarted(10000));
    Window =
        X.XDo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
               QStringLiteral("--name"), QStringLiteral("^Ingroups/Outgroups$")})
            .trimmed()
            .split('\n')
            .value(0);
    ASSERT_FALSE(Window.isEmpty()) << "the window did not appear";
    QDir().mkpath(ShotDir);
  }

  // The client area of the window, cut from a screenshot, saved for a look.
  QImage Shot(const QString& name) {
    const QImage screen = X.Screenshot();
    QImage client = screen.copy(Client);
    client.save(ShotDir + QLatin1Char('/') + name + QStringLiteral(".png"));
    return client;
  }

  void ClickAt(QPoint p) {
    X.XDo({QStringLiteral("mousemove"), QString::number(Client.x() + p.x()),
           QString::number(Client.y() + p.y()), QStringLiteral("click"), QStringLiteral("1")});
  }

  XSession X;
  QByteArray Window;
  QRect Client{176, 36, 733, 658};  // no window manager, so no frame: the client is the window
  const QString ShotDir = QStringLiteral(TESMARA_E2E_SHOTS);
};

TEST_F(WindowEndToEnd, RunsShowsItsProgressKeepsItsChartsAndEnds) {
  // Placed and sized as laid out.
  const QByteArray geometry = X.XDo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                     QString::fromLatin1(Window)});
  EXPECT_TRUE(geometry.contains("X=176\n") && geometry.contains("Y=36\n"))
      << geometry.toStdString();
  EXPECT_TRUE(geometry.contains("WIDTH=733\n") && geometry.contains("HEIGHT=658\n"));

  // Before: the initial screen, every panel edged navy, no run's colours.
  XSession::WaitFor([&] { return Contains(Shot(QStringLiteral("1-start")), GraphPopArea, Green); },
                    10000);
  const QImage start = Shot(QStringLiteral("1-start"));
  for (const QRect& panel : {GraphPopArea, GraphPerceptionArea, GraphProcessArea}) {
    EXPECT_EQ(start.pixel(panel.topLeft()) | 0xFF000000u, Navy);
    EXPECT_EQ(start.pixel(panel.bottomLeft()) | 0xFF000000u, Navy);
  }
  EXPECT_EQ(start.pixel(GraphPopArea.topLeft() + QPoint(100, 150)) | 0xFF000000u,
            Green);  // bell, 4
  EXPECT_FALSE(Contains(start, GraphPerceptionArea, Teal));
  EXPECT_FALSE(Contains(start, GraphProcessArea, Red));
  EXPECT_EQ(TextLines(start, MemoText), 0);

  // Enter clicks "Start" (the focus is there); two clicks on "Start" made
  // during that run queue two more runs.
  X.XDo({QStringLiteral("mousemove"), QString::number(Client.x() + 400),
         QString::number(Client.y() + 300)});
  X.XDo({QStringLiteral("key"), QStringLiteral("Return")});
  ClickAt(StartButton);
  ClickAt(StartButton);

  // During: each period's number and charts are on screen before the run ends.
  bool sawProgress = false;
  int during = 0;
  const bool finished = XSession::WaitFor(
      [&] {
        const QImage now = Shot(QStringLiteral("2-during-%1").arg(++during));
        const int lines = TextLines(now, MemoText);
        if (lines == 0 && HasDarkPixels(now, Edit1Text) &&
            Contains(now, GraphPerceptionArea, Teal) && Contains(now, GraphProcessArea, Teal)) {
          sawProgress = true;
        }
        return lines == 3;
      },
      120000);
  ASSERT_TRUE(finished) << "three runs did not end with three lines in the memo";
  EXPECT_TRUE(sawProgress) << "no screenshot caught a run in progress";

  // After: the charts of the last run.
  const QImage after = Shot(QStringLiteral("3-after-runs"));
  EXPECT_TRUE(Contains(after, GraphPerceptionArea, Teal));
  EXPECT_TRUE(Contains(after, GraphProcessArea, Red));
  EXPECT_TRUE(HasDarkPixels(after, Edit1Text));

  // "skew" redraws the population chart only.
  ClickAt(SkewItem);
  ASSERT_TRUE(XSession::WaitFor(
      [&] {
        return (Shot(QStringLiteral("4-skew")).pixel(GraphPopArea.topLeft() + QPoint(40, 130)) |
                0xFF000000u) == Green;  // value 1 is 75 pixels high in skew, 15 in bell
      },
      10000));
  const QImage skew = Shot(QStringLiteral("4-skew"));
  EXPECT_EQ(skew.copy(GraphPerceptionArea), after.copy(GraphPerceptionArea));
  EXPECT_EQ(skew.copy(GraphProcessArea), after.copy(GraphProcessArea));

  // Unmapped and mapped again, the window shows the very same charts.
  X.XDo({QStringLiteral("windowunmap"), QStringLiteral("--sync"), QString::fromLatin1(Window)});
  const QImage gone = Shot(QStringLiteral("5-unmapped"));
  EXPECT_FALSE(Contains(gone, GraphPerceptionArea, Teal));
  X.XDo({QStringLiteral("windowmap"), QStringLiteral("--sync"), QString::fromLatin1(Window)});
  QImage back;
  XSession::WaitFor(
      [&] {
        back = Shot(QStringLiteral("6-mapped-again"));
        return back.copy(GraphPerceptionArea) == skew.copy(GraphPerceptionArea);
      },
      10000);
  for (const QRect& panel : {GraphPopArea, GraphPerceptionArea, GraphProcessArea}) {
    EXPECT_EQ(back.copy(panel), skew.copy(panel));
  }
  EXPECT_EQ(TextLines(back, MemoText), 3);

  // Still responsive: "End" closes the window and ends the program.
  ClickAt(EndButton);
  ASSERT_TRUE(X.Program->waitForFinished(15000)) << "the program did not end on \"End\"";
  EXPECT_EQ(X.Program->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(X.Program->exitCode(), 0);
}

// The window framed by a real window manager, driven with the keyboard.
class WindowUnderWindowManager : public WindowEndToEnd {
 protected:
  void SetUp() override {
    Launch(true);
    if (IsSkipped()) return;
    // The first frame the manager draws is in place once the window has its final size.
    // Timeouts here are generous: on a busy machine openbox takes its time, and holds
    // the server while it does.
    ASSERT_TRUE(XSession::WaitFor([&] { return ReadClient() && Client.width() < 733; }, 30000))
        << "the window manager did not frame the window";
    // Keys go to the window that has the input focus. A manager that maps a window does not
    // focus it at once, and on a busy machine keys typed before it does go nowhere: each step
    // then waits out its time instead of a moment. The window is made active, and the keys
    // wait until it has the focus.
    ASSERT_TRUE(XSession::WaitFor(
        [&] {
          X.XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                 QString::fromLatin1(Window)});
          return X.XDo({QStringLiteral("getwindowfocus"), QStringLiteral("-f")}).trimmed() ==
                 Window;
        },
        30000))
        << "the window did not get the keyboard focus";
  }

  // Where the client area lies on the screen now, as xwininfo tells it.
  bool ReadClient() {
    const QByteArray info =
        X.Tool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::fromLatin1(Window)});
    const auto field = [&](const char* name) {
      const qsizetype at = info.indexOf(name);
      if (at < 0) return -1;
      const qsizetype start = at + qsizetype(qstrlen(name));
      return info.mid(start, info.indexOf('\n', start) - start).trimmed().toInt();
    };
    const QRect client(field("Absolute upper-left X:"), field("Absolute upper-left Y:"),
                       field("Width:"), field("Height:"));
    if (client.width() <= 0 || client.height() <= 0) return false;
    Client = client;
    return true;
  }

  void Key(const char* key) { X.XDo({QStringLiteral("key"), QString::fromLatin1(key)}); }

  // A button shows the default-button cue: its top edge is drawn in the
  // highlight's blue rather than in grey.
  static bool ShowsCue(const QImage& client, const QRect& button) {
    int blue = 0;
    for (int x = button.left() + 8; x < button.right() - 8; ++x) {
      const QRgb p = client.pixel(x, button.top());
      blue += qBlue(p) - qRed(p) > 60 ? 1 : 0;
    }
    return blue > button.width() / 2;
  }
};

// Heavy frames (8-px borders, a 31-px title bar) leave a 717 x 619 client area
// of the 733 x 658 window: every control fits, so no scroll bar shows.
TEST_F(WindowUnderWindowManager, ShowsItsIconAndNoScrollBarsAt717By619) {
  const QByteArray icon =
      X.Tool(QStringLiteral("xprop"),
             {QStringLiteral("-id"), QString::fromLatin1(Window), QStringLiteral("_NET_WM_ICON")});
  EXPECT_TRUE(icon.contains("_NET_WM_ICON(CARDINAL) =") && icon.contains("Icon (48 x 48)"))
      << icon.left(200).toStdString();

  X.XDo({QStringLiteral("windowsize"), QString::fromLatin1(Window), QStringLiteral("717"),
         QStringLiteral("619")});
  ASSERT_TRUE(
      XSession::WaitFor([&] { return ReadClient() && Client.size() == QSize(717, 619); }, 20000));
  QImage client;
  ASSERT_TRUE(XSession::WaitFor(
      [&] {
        client = Shot(QStringLiteral("wm-717x619"));
        return (client.pixel(GraphPopArea.topLeft() + QPoint(100, 150)) | 0xFF000000u) == Green;
      },
      20000));
  // Right of the controls and below them lies the bare window face, where a
  // scroll bar would be drawn.
  const QRgb face = client.pixel(5, 300);
  const QRect rightStrip(696, 50, 717 - 696, 619 - 50);
  const QRect bottomStrip(0, 611, 717, 619 - 611);
  for (const QRect& strip : {rightStrip, bottomStrip}) {
    int other = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y) {
      for (int x = strip.left(); x <= strip.right(); ++x) other += client.pixel(x, y) != face;
    }
    EXPECT_EQ(other, 0) << "at " << strip.x() << ", " << strip.y();
  }
}

TEST_F(WindowUnderWindowManager, DefaultButtonCueFollowsTheFocus) {
  const QRect start(528, 528, 75, 25);
  const QRect end(528, 560, 75, 24);
  struct RunStep {
    const char* Key;  // pressed before the look, nullptr for none
    const char* Name;
    bool StartCue;
    bool EndCue;
  };
  const RunStep steps[] = {
      {nullptr, "cue-1-start", true, false},
      {"Tab", "cue-2-end", false, true},
      {"Tab", "cue-3-rate-item", false, true},
      {"shift+Tab", "cue-4-end-again", false, true},
      {"shift+Tab", "cue-5-start-again", true, false},
  };
  for (const RunStep& step : steps) {
    SCOPED_TRACE(step.Name);
    if (step.Key != nullptr) Key(step.Key);
    QImage client;
    EXPECT_TRUE(XSession::WaitFor(
        [&] {
          client = Shot(QString::fromLatin1(step.Name));
          return ShowsCue(client, start) == step.StartCue && ShowsCue(client, end) == step.EndCue;
        },
        20000))
        << "Start " << ShowsCue(client, start) << ", End " << ShowsCue(client, end);
  }
}

// Tab reaches "bell"; Up wraps to "bimodal", Down wraps back to "bell" and goes
// on to "skew", each redrawing the population chart.
TEST_F(WindowUnderWindowManager, ArrowKeysStepAndWrapInTheDistributionGroup) {
  // Value 1 stands tall in skew and bimodal, value 7 only in bimodal.
  const QPoint valueOne = GraphPopArea.topLeft() + QPoint(40, 130);
  const QPoint valueSeven = GraphPopArea.topLeft() + QPoint(160, 130);
  for (int i = 0; i < 3; ++i) Key("Tab");
  struct RunStep {
    const char* Key;
    const char* Shown;
    bool One, Seven;
  };
  const RunStep steps[] = {
      {"Up", "bimodal", true, true},
      {"Down", "bell", false, false},
      {"Down", "skew", true, false},
      {"Left", "bell", false, false},
  };
  int n = 0;
  for (const RunStep& step : steps) {
    SCOPED_TRACE(::testing::Message() << step.Key << " to " << step.Shown);
    Key(step.Key);
    EXPECT_TRUE(XSession::WaitFor(
        [&] {
          const QImage client = Shot(QStringLiteral("arrows-%1-%2").arg(++n).arg(step.Shown));
          return ((client.pixel(valueOne) | 0xFF000000u) == Green) == step.One &&
                 ((client.pixel(valueSeven) | 0xFF000000u) == Green) == step.Seven;
        },
        20000));
  }
}

}  // namespace
}  // namespace tesmara
