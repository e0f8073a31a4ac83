/*
 * Decides which figure a plot request means, has it drawn, and turns the outcome into messages and
 * an exit status. A summary goes through PlotSummaryText, which reads it and completes its origin,
 * and WriteFigure, which lays it out, checks it, draws it and delivers the bytes. Fits and
 * analyses go to their own functions, and a planned batch is only checked. Each step returns a
 * problem or nothing; only the command made by PlotToFile writes to the streams.
 */
#include "drawing/plot_command.h"

#include <QApplication>
#include <cmath>

#include "drawing/figure_drawing.h"
#include "drawing/figure_file.h"
#include "drawing/fit_figure.h"
#include "drawing/indices_figure.h"
#include "drawing/offscreen_application.h"
#include "experiment/fit_posterior.h"
#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "experiment/version.h"
#include "model/echoed_text.h"
#include "output/exit_status.h"
#include "output/output.h"

namespace tesmara {

namespace {

// A figure taller than a page is no figure for a paper: refused, saying what would
// make it shorter, rather than drawn.
std::optional<std::string> TooTall(const FigureLayout& figure, const PlotOptions& options) {
  // The layout's height is in units of 96 to the inch, so 960 units are 254 mm.
  const double mm = FigureSize(figure).height() / 96 * 25.4;
  if (mm <= TallestFigureMm) return std::nullopt;
  std::string help = "fewer conditions or statistics (--stats)";
  // The advice depends on the options given: rows stack panels, so the same split as columns is
  // offered first. Where nothing yet splits the conditions, drawing them as lines is offered.
  if (!options.Rows.empty() && options.Columns.empty()) {
    help = "--cols " + options.Rows + " instead of --rows " + options.Rows + ", or " + help;
  } else if (options.X.empty() && options.By.empty() && options.Rows.empty()) {
    help = "--by or --x to draw conditions as lines, or " + help;
  }
  return "the figure would be " + std::to_string(std::lround(mm)) + " mm tall (at most " +
         std::to_string(std::lround(TallestFigureMm)) + ", a page's height): draw it with " + help;
}

// A summary's texts may hold any bytes; an SVG is XML and a PDF's text a font's glyphs, so
// what is drawn is the text as a message echoes it: control bytes and bytes that are no UTF-8
// spelt out, long enough for any title.
void EchoTexts(FigureLayout& figure) {
  constexpr std::size_t LongestText = 1000;
  const auto echo = [](std::string& text) { text = EchoedText(text, LongestText); };
  for (FigureRow& row : figure.Rows) {
    echo(row.Title);
    for (FigurePanel& panel : row.Panels) echo(panel.Title);
  }
  for (LegendEntry& entry : figure.Legend) echo(entry.Label);
  echo(figure.Along.Title);
  for (FigureTick& tick : figure.Along.Ticks) echo(tick.Label);
  echo(figure.Note);
}

// The figure of a summary at hand, written atomically.
std::optional<PlotProblem> WriteFigure(const SummaryTable& summary, const PlotOptions& options,
                                       const std::filesystem::path& output, int dpi,
                                       std::string* drawn, std::vector<std::string>* notices) {
  const auto format = FigureFormatOf(output);
  if (const auto* problem = std::get_if<std::string>(&format)) return PlotProblem{*problem};
  auto layout = LayOutFigure(summary, options);
  if (const auto* problem = std::get_if<std::string>(&layout)) return PlotProblem{*problem};

  FigureLayout& figure = std::get<FigureLayout>(layout);
  // Copied before the checks that can still refuse the figure, so that the notices reach the user
  // along with a refusal.
  if (notices != nullptr) *notices = figure.Notices;
  // Only a PNG has a pixel count that grows with the dpi; the vector formats skip this check.
  if (std::get<FigureFormat>(format) == FigureFormat::Png) {
    if (auto problem = CheckFigurePixels(figure, dpi)) return PlotProblem{*problem};
  }
  // An output that could not be written is bad input, found before the drawing.
  if (const auto problem = CheckOutputFile(output)) return PlotProblem{*problem};

  // Held in a local until the bytes are delivered: where this call made the application, letting
  // it go earlier would take away what the painting runs on.
  const auto app = EnsureOffscreenApplication();
  if (const auto problem = TooTall(figure, options)) return PlotProblem{*problem};
  EchoTexts(figure);
  // Stays empty if encoding fails, which DeliverFigure reports as a failure and not as bad input.
  QByteArray bytes;
  switch (std::get<FigureFormat>(format)) {
    case FigureFormat::Png:
      bytes = FigurePng(figure, dpi);
      break;
    case FigureFormat::Svg:
      bytes = FigureSvg(figure);
      break;
    case FigureFormat::Pdf:
      bytes = FigurePdf(figure);
      break;
  }
  return DeliverFigure(bytes, output, drawn);
}

// What drawing the figure of a planned batch would refuse, found from its layout alone:
// its height does not depend on the data, and its caption is laid out at its longest.
std::optional<PlotProblem> CheckPlannedFigure(FigurePlan plan, const PlotOptions& options) {
  // The plan is a copy, so filling in the version leaves the caller's untouched. It has to be
  // there before the layout, which includes the caption.
  if (plan.Origin.Version.empty()) plan.Origin.Version = TESMARA_VERSION;
  auto layout = LayOutPlannedFigure(plan, options);
  if (const auto* problem = std::get_if<std::string>(&layout)) return PlotProblem{*problem};
  const auto app = EnsureOffscreenApplication();
  if (const auto problem = TooTall(std::get<FigureLayout>(layout), options)) {
    return PlotProblem{*problem};
  }
  return std::nullopt;
}

}  // namespace

// Reads the summary in full first, so that a statistic it lacks can be refused with a list of
// those it holds. Only then is it read again, narrowed to the ones asked for.
std::optional<PlotProblem> PlotSummaryText(std::string_view summary, std::string_view source,
                                           const PlotOptions& options,
                                           const std::filesystem::path& output, int dpi,
                                           const SummaryOrigin& known, StatisticList statistics,
                                           std::string* drawn, std::vector<std::string>* notices) {
  auto table = ReadSummary(summary);
  if (const auto* problem = std::get_if<std::string>(&table)) {
    std::string message(source);
    message += " is not a summary written by tesmara batch (";
    message += *problem;
    message += ')';
    return PlotProblem{message};
  }
  if (!statistics.empty()) {
    const StatisticList held = std::get<SummaryTable>(table).Statistics;
    for (const Statistic& statistic : statistics) {
      if (!held.Contains(statistic.Name)) {
        return PlotProblem{"--stats: " + std::string(source) + " holds no " +
                           std::string(statistic.Name) + " (it holds " + StatisticNames(held) +
                           ")"};
      }
    }
    table = ReadSummary(summary, statistics);
  }
  // Taken only after the second read, because assigning to `table` replaces the summary it holds.
  SummaryTable& read = std::get<SummaryTable>(table);
  // What the summary says about itself wins; `known` fills only the gaps.
  if (read.Origin.Version.empty()) read.Origin.Version = known.Version;
  if (!read.Origin.Seed) read.Origin.Seed = known.Seed;
  return WriteFigure(read, options, output, dpi, drawn, notices);
}

// The command captures nothing and takes everything from the request, so it can be called
// repeatedly. The order of the tests matters: a plan comes before a text in memory, and both
// before the path, which is looked at only when neither is given.
PlotCommand PlotToFile() {
  return [](const PlotRequest& request, std::ostream& out, std::ostream& err) {
    const PlotOptions& options = request.Figure;
    std::optional<PlotProblem> problem;
    std::vector<std::string> notices;
    if (request.Planned != nullptr) {
      problem = CheckPlannedFigure(*request.Planned, options);
    } else if (!request.Text.empty()) {
      // A batch's own summary in CSV names neither: the batch knows them.
      const SummaryOrigin batch{TESMARA_VERSION, request.Seed};
      problem = PlotSummaryText(request.Text, "the batch's summary", options, request.Output,
                                options.Dpi, batch, request.Statistics, request.Drawn, &notices);
    } else if (IsFitFolder(request.Summary)) {
      problem = PlotFitFolder(request.Summary, request.Output, options.WidthMm, options.Dpi,
                              request.Drawn);
    } else {
      // Read once and then told apart by its header. An analysis has to be recognised before the
      // summary reader gets the text, as everything else is taken for a summary.
      const auto text = ReadInput(request.Summary, MaxTextInputBytes);
      if (const auto* unread = std::get_if<InputProblem>(&text)) {
        problem = PlotProblem{unread->Message};
      } else if (IsIndicesText(std::get<std::string>(text))) {
        problem = PlotIndicesText(std::get<std::string>(text), Quoted(request.Summary.string()),
                                  request.Output, options.Dpi, request.Drawn);
      } else {
        // The empty origin means that a file's version and seed come from the file alone; this
        // program's version is not claimed for a summary it may not have written.
        problem = PlotSummaryText(std::get<std::string>(text), Quoted(request.Summary.string()),
                                  options, request.Output, options.Dpi, {}, request.Statistics,
                                  request.Drawn, &notices);
      }
    }
    // Printed before any problem and even when drawing failed. Fits and analyses leave the list
    // empty.
    for (const std::string& notice : notices) {
      err << "tesmara " << request.Command << ": " << notice << '\n';
    }
    if (problem) {
      err << "tesmara " << request.Command << ": " << problem->Message << '\n';
      // Separates input the user can correct from a failure while encoding or writing.
      return problem->BadInput ? ExitBadInput : ExitFailed;
    }
    // Nothing was written to the output when the bytes went into `Drawn` or a plan was merely
    // checked, so neither case claims a file.
    if (request.Drawn == nullptr && request.Planned == nullptr)
      out << "wrote " << request.Output.string() << '\n';
    return ExitOk;
  };
}

}  // namespace tesmara
