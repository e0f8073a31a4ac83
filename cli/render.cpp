#include "cli/render.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charts/fonts.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/window_render.h"

namespace tesmara::cli {

namespace {

// The image as PNG; nullopt when it could not be encoded (an empty image, no PNG writer).
std::optional<std::string> PngBytes(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || bytes.isEmpty())
    return std::nullopt;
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
  // Images need no display: whatever the environment names, a display that is missing or
  // refuses the connection must not end the program.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "tesmara";
  static char* argv[] = {name, nullptr};
  auto app = std::make_unique<QApplication>(argc, argv);
  charts::InstallFontSubstitutions();
  return app;
}

int Render(const RenderRequest& request, std::ostream& out, std::ostream& err) {
  constexpr std::array<const char*, 4> Names{"population.png", "perception.png", "process.png",
                                             "window.png"};
  auto problem = CheckOutputDirectory(request.Output);
  for (std::size_t i = 0; !problem && i < Names.size(); ++i) {
    if (std::filesystem::is_directory(request.Output))
      problem = CheckOutputFile(request.Output / Names[i]);
  }
  if (problem) {
    err << "tesmara render: " << *problem << " (--output takes a writable directory)\n";
    return ExitBadInput;
  }

  // From here on, Ctrl-C stops before anything is written.
  const InterruptGuard interrupt;
  const auto app = EnsureApplication();
  const WindowPicture window = DrawWindowAfterRun(request.Chosen, request.Seed);
  const std::array<const QImage*, 4> images{&window.Panels.GraphPop.Image(),
                                            &window.Panels.GraphPerception.Image(),
                                            &window.Panels.GraphProcess.Image(), &window.Window};
  std::vector<OutputText> files;
  for (std::size_t i = 0; i < Names.size(); ++i) {
    auto bytes = PngBytes(*images[i]);
    if (!bytes) {
      err << "tesmara render: cannot encode " << Names[i] << " as PNG; nothing written\n";
      return ExitFailed;
    }
    files.push_back({Names[i], std::move(*bytes)});
  }
  if (interrupt.Requested().load()) {
    err << "tesmara render: interrupted; nothing written\n";
    return interrupt.ExitStatus();
  }
  if ((problem = WriteOutputFilesInto(request.Output, std::move(files)))) {
    err << "tesmara render: " << *problem << "; nothing written\n";
    return ExitFailed;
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
