/*
 * Turns a list of argument words into one command's execution and an exit status. The commands are
 * first registered on a CLI11 app, all sharing one context that carries the streams, the words and
 * the status. A request for help is answered before parsing; otherwise parsing runs the chosen
 * command's callback, and exceptions become messages and a status here.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include "cli/analyze_command.h"
#include "cli/batch_command.h"
#include "cli/failure.h"
#include "cli/fit_command.h"
#include "cli/help_command.h"
#include "cli/merge_command.h"
#include "cli/message_lines.h"
#include "cli/options.h"
#include "cli/plot_command.h"
#include "cli/render_command.h"
#include "cli/run_command.h"
#include "cli/sample_command.h"
#include "cli/seeds_command.h"
#include "experiment/sweep.h"
#include "experiment/version.h"

namespace tesmara::cli {

namespace {

// Parses the words and, through the callback of the command they name, carries it out.
int ParseAndCarryOut(CLI::App& app, const std::vector<std::string>& args, CommandContext& context) {
  // CLI11 derives its help and version exceptions from ParseError, so their handlers must stay
  // ahead of that one, or --version would be reported as an error.
  try {
    // CLI11's vector overload wants the words last first: it pops each off the back as it parses.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    context.Out << app.help();
    return ExitOk;
  } catch (const CLI::CallForAllHelp&) {
    context.Out << app.help("", CLI::AppFormatMode::All);
    return ExitOk;
  } catch (const CLI::CallForVersion& e) {
    context.Out << e.what() << '\n';
    return ExitOk;
  } catch (const CLI::ParseError& e) {
    return ReportParseError(app, e, args, context.Err);
  } catch (const BadInput& bad) {
    // front() needs a parsed subcommand, which holds when a command's callback threw.
    return ReportBadInput(context.Err, app.get_subcommands().front(), bad.Message);
  } catch (const BadSetting& bad) {
    return ReportBadInput(context.Err, app.get_subcommands().front(), bad.what());
  }
  // Starts as ExitOk, so it stays so unless a command changes it.
  return context.Status;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const RenderCommand& render, const PlotCommand& plot) {
  CLI::App app(
      "Seeded runs, batch experiments and chart images of the perceived-distribution "
      "simulation.",
      "tesmara");
  app.set_version_flag("--version", std::string("tesmara ") + TESMARA_VERSION);
  app.require_subcommand(1);
  app.footer(ExitStatusHelp);

  // Every message one line, whatever it carries from outside.
  MessageLines messages(err);
  CommandContext context{out, messages.Stream(), ExitOk, &args};
  SetupRunCommand(app, context);
  SetupBatchCommand(app, context, plot);
  SetupMergeCommand(app, context);
  SetupSeedsCommand(app, context);
  SetupSampleCommand(app, context);
  SetupAnalyzeCommand(app, context);
  SetupFitCommand(app, context);
  // An empty render leaves the command unregistered, so its name is not recognised.
  if (render) SetupRenderCommand(app, context, render);
  if (plot) SetupPlotCommand(app, context, plot);

  // Follows the setup calls because Help is given the app with its commands registered.
  if (AsksForHelp(args)) return Help(app, args, out, messages.Stream());
  return ParseAndCarryOut(app, args, context);
}

}  // namespace tesmara::cli
