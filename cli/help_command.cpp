/*
 * Answers `help` and `help COMMAND` from the registered commands, without a parse.
 */
#include "cli/help_command.h"

#include "cli/failure.h"
#include "output/exit_status.h"

namespace tesmara::cli {

bool AsksForHelp(const std::vector<std::string>& args) {
  return !args.empty() && args.front() == "help";
}

int Help(const CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err) {
  if (args.size() == 1) {
    out << app.help();
    return ExitOk;
  }
  // The size test leaves the list empty for three or more words, so `help run batch` ends in the
  // same complaint as an unknown command.
  const auto named = app.get_subcommands([&args](const CLI::App* command) {
    return args.size() == 2 && command->get_name() == args[1];
  });
  if (named.empty()) {
    return ReportBadInput(err, nullptr,
                          "help takes one command (commands: " + CommandNames(app) + ")");
  }
  out << named.front()->help("tesmara");
  return ExitOk;
}

}  // namespace tesmara::cli
