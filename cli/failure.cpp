/*
 * Turns complaints about the typed words into one line on the error stream and the exit status for
 * bad input. A CLI11 parse error is first flattened to one line, then given a more telling text
 * where one can be built, and extended by the accepted options or commands. ReportBadInput prints
 * the result, so a parse error and a bad combination of options look alike.
 */
#include "cli/failure.h"

#include <algorithm>

#include "experiment/quoted.h"
#include "output/exit_status.h"

namespace tesmara::cli {

namespace {

std::string OptionNames(const CLI::App& command) {
  std::string names;
  for (const CLI::Option* option : command.get_options()) {
    const std::string name = option->get_name();
    // An empty name would leave a stray ", " in the list.
    if (name.empty()) continue;
    if (!names.empty()) names += ", ";
    names += name;
  }
  return names;
}

// Line breaks become spaces and the spaces at the end are cut, so "a", "b" on two lines give "a
// b".
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The words CLI11 could not place, in the order they were typed.
std::string Unexpected(const std::vector<std::string>& args, std::vector<std::string> extras) {
  // Ordered by first place in args: a word typed twice compares equal, and one not found there
  // goes last.
  std::stable_sort(extras.begin(), extras.end(), [&args](const auto& a, const auto& b) {
    return std::find(args.begin(), args.end(), a) < std::find(args.begin(), args.end(), b);
  });
  std::string words;
  for (const std::string& word : extras) words += (words.empty() ? "" : " ") + Quoted(word);
  return "not expected: " + words;
}

}  // namespace

int ReportBadInput(std::ostream& err, const CLI::App* command, const std::string& problem) {
  err << (command == nullptr ? std::string("tesmara") : "tesmara " + command->get_name()) << ": "
      << problem << '\n';
  return ExitBadInput;
}

int ReportParseError(const CLI::App& app, const CLI::ParseError& error,
                     const std::vector<std::string>& args, std::ostream& err) {
  const auto selected = app.get_subcommands();
  const CLI::App* command = selected.empty() ? nullptr : selected.front();
  // This message is about a value, not a name, so it goes out without the list of accepted
  // options.
  if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
    return ReportBadInput(err, command, OneLine(error.what()));
  }
  std::string problem = OneLine(error.what());
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    problem = Unexpected(args, (command == nullptr ? app : *command).remaining(true));
  }
  if (command == nullptr) {
    // A first word without a leading dash is taken for a mistyped command, which replaces CLI11's
    // own message.
    if (!args.empty() && args.front().rfind('-', 0) != 0) {
      problem = "unknown command " + Quoted(args.front());
    }
    return ReportBadInput(err, nullptr,
                          problem + " (commands: " + CommandNames(app) + "; see tesmara --help)");
  }
  return ReportBadInput(err, command, problem + " (accepted: " + OptionNames(*command) + ")");
}

std::string CommandNames(const CLI::App& app) {
  std::string names;
  // Given a filter, CLI11 lists the defined subcommands instead of the parsed ones.
  for (const CLI::App* command :
       app.get_subcommands([](const CLI::App* command) { return !command->get_name().empty(); })) {
    names += (names.empty() ? "" : ", ") + command->get_name();
  }
  return names;
}

}  // namespace tesmara::cli
