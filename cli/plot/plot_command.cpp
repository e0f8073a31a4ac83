/*
 * Turns a batch summary into a PNG or SVG file. PlotSummaryFile reads the summary from disk and
 * passes its text to PlotSummaryText, which parses it into a table for WriteFigure; a caller that
 * already holds the text or the table can enter at the later step. Each step hands back an
 * optional problem, where nullopt means success, and PlotSummaryFile alone turns that into a
 * message and an exit status. The checks of a request come before the Qt application is made, so a
 * request refused by them never starts the toolkit.
 */
#include "cli/plot/plot_command.h"

#include <QApplication>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "cli/exit_status.h"
#include "cli/output.h"
#include "cli/plot/figure_drawing.h"

namespace tesmara::cli {

namespace {

// Built by appending: GCC 12 misreads `"text" + std::string` (-Wrestrict).
std::string Quoted(const std::filesystem::path& path) {
  std::string text("'");
  text += path.string();
  text += '\'';
  return text;
}

std::string Named(const char* what, const std::filesystem::path& path) {
  std::string text(what);
  text += ' ';
  text += Quoted(path);
  return text;
}

enum class FigureFormat { Png, Svg };

// The extension is lowered first, so "Figure.PNG" gives ".png" and is accepted. A name without an
// extension gives an empty text, matches neither case and returns nullopt.
std::optional<FigureFormat> FormatOf(const std::filesystem::path& output) {
  std::string extension = output.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".png") return FigureFormat::Png;
  if (extension == ".svg") return FigureFormat::Svg;
  return std::nullopt;
}

// Drops the toolkit's note that a machine without a desktop session has no runtime
// directory; it says nothing about the figure.
void QuietRuntimeNote(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
  std::fputs(qPrintable(qFormatLogMessage(type, context, text) + QLatin1Char('\n')), stderr);
}

// The figure needs an application but never a display: plotting on a machine
// without one is the usual case.
std::unique_ptr<QApplication> EnsureOffscreenApplication() {
  // Null here means that the program already has an application, which stays its owner's to
  // destroy.
  if (QCoreApplication::instance() != nullptr) return nullptr;
  qInstallMessageHandler(QuietRuntimeNote);
  // Qt picks its platform while the application is constructed, so this must be set before the
  // QApplication below.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
  // outlast this function; hence the statics.
  static int argc = 1;
  static char name[] = "tesmara";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QApplication>(argc, argv);
}

// Returns the problem, or nullopt once `text` holds the bytes; on a problem `text` is left as it
// was.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path, std::string& text) {
  std::error_code error;
  // On Linux a directory can be opened as a stream and fails only when read, so it is told apart
  // first. With the error code the query does not throw: if it fails, it answers false and the
  // open below reports the trouble.
  if (std::filesystem::is_directory(path, error))
    return Named("cannot read", path) + ": a directory";
  std::ifstream file(path, std::ios::binary);
  if (!file) return Named("cannot read", path);
  std::ostringstream bytes;
  // An empty file sets the fail bit of `bytes`, not of `file`, so it goes on as an empty text for
  // ReadSummary to judge.
  bytes << file.rdbuf();
  if (file.bad()) return Named("cannot read", path);
  text = bytes.str();
  return std::nullopt;
}

}  // namespace

std::optional<PlotProblem> WriteFigure(const SummaryTable& summary, const PlotOptions& options,
                                       const std::filesystem::path& output) {
  const auto format = FormatOf(output);
  if (!format) {
    return PlotProblem{Named("the figure's name must end in .png or .svg, not", output)};
  }
  // The layout is either a figure or the text of a problem; past the next check std::get can rely
  // on the figure.
  auto layout = LayOutFigure(summary, options);
  if (const auto* problem = std::get_if<std::string>(&layout)) return PlotProblem{*problem};

  // An output that could not be written is bad input, found before the drawing.
  if (const auto problem = CheckOutputFile(output)) return PlotProblem{*problem};

  // Held to the end of the function, since the fonts and charts used in drawing need a living
  // application.
  const auto app = EnsureOffscreenApplication();
  const FigureLayout& figure = std::get<FigureLayout>(layout);
  const QByteArray bytes = *format == FigureFormat::Png ? FigurePng(figure) : FigureSvg(figure);
  if (const auto problem = WriteOutputFiles({{output, bytes.toStdString()}})) {
    // The false marks a failure of the writing, which PlotSummaryFile reports as ExitFailed; the
    // problems returned above keep BadInput true and give ExitBadInput.
    return PlotProblem{*problem, false};
  }
  return std::nullopt;
}

std::optional<PlotProblem> PlotSummaryText(std::string_view summary, std::string_view source,
                                           const PlotOptions& options,
                                           const std::filesystem::path& output) {
  auto table = ReadSummary(summary);
  if (const auto* problem = std::get_if<std::string>(&table)) {
    std::string message(source);
    message += " is not a summary written by tesmara batch (";
    message += *problem;
    message += ')';
    return PlotProblem{message};
  }
  return WriteFigure(std::get<SummaryTable>(table), options, output);
}

int PlotSummaryFile(const PlotRequest& request, std::ostream& out, std::ostream& err) {
  std::string text;
  std::optional<PlotProblem> problem;
  if (const auto unread = ReadWholeFile(request.Summary, text)) {
    problem = PlotProblem{*unread};
  } else {
    problem = PlotSummaryText(text, Quoted(request.Summary), request.Options, request.Output);
  }
  if (problem) {
    err << "tesmara plot: " << problem->Message << '\n';
    return problem->BadInput ? ExitBadInput : ExitFailed;
  }
  out << "wrote " << request.Output.string() << '\n';
  return ExitOk;
}

}  // namespace tesmara::cli
