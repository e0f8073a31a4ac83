#include "cli/render.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <array>
#include <cstdio>
#include <memory>
#include <system_error>

#include "charts/fonts.h"
#include "cli/atomic_file.h"
#include "cli/window_render.h"

namespace tesmara::cli {

namespace {

std::string PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Drops the two notes the toolkit gives about drawing offscreen without a desktop
// session; they say nothing about the images.
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
      text.startsWith(QStringLiteral("This plugin does not support propagateSizeHints"))) {
    return;
  }
  std::fputs(qPrintable(qFormatLogMessage(type, context, text) + QLatin1Char('\n')), stderr);
}

// An application for a program that has none yet; the window needs widgets.
std::unique_ptr<QApplication> EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return nullptr;
  qInstallMessageHandler(QuietOffscreenNotes);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tesmara";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  charts::InstallFontSubstitutions();
  return app;
}

int Render(const RenderRequest& request, std::ostream& out, std::ostream& err) {
  std::error_code error;
  std::filesystem::create_directories(request.Output, error);
  if (error || !std::filesystem::is_directory(request.Output)) {
    err << "tesmara render: cannot use '" << request.Output.string()
        << "' as the output directory (--output takes a writable directory)\n";
    return ExitBadInput;
  }
  constexpr std::array<const char*, 4> Names{"population.png", "perception.png", "process.png",
                                             "window.png"};
  std::array<AtomicFile, 4> files;
  for (std::size_t i = 0; i < Names.size(); ++i) {
    if (const auto problem = files[i].Open(request.Output / Names[i])) {
      err << "tesmara render: " << *problem << " (--output takes a writable directory)\n";
      return ExitBadInput;
    }
  }

  const auto app = EnsureApplication();
  const WindowPicture window = DrawWindowAfterRun(request.Chosen, request.Seed);
  const std::array<const QImage*, 4> images{&window.Panels.GraphPop.Image(),
                                            &window.Panels.GraphPerception.Image(),
                                            &window.Panels.GraphProcess.Image(), &window.Window};
  for (std::size_t i = 0; i < Names.size(); ++i) {
    if (const auto problem = files[i].Commit(PngBytes(*images[i]))) {
      err << "tesmara render: " << *problem << '\n';
      return ExitFailed;
    }
  }
  out << "seed " << request.Seed << ": wrote";
  for (const char* name : Names) out << ' ' << (request.Output / name).string();
  out << '\n';
  return ExitOk;
}

}  // namespace

RenderCommand RenderToFiles() {
  return Render;
}

}  // namespace tesmara::cli
