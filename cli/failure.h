#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace tesmara::cli {

// Bad input that only a combination of options shows.
struct BadInput {
  std::string Message;
};

// The one form of every complaint about the words typed: the command (none for the
// program as a whole), the problem and what is accepted, on one line. Returns the
// exit status for bad input.
int ReportBadInput(std::ostream& err, const CLI::App* command, const std::string& problem);

// CLI11's complaint about the words typed, in that form.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error,
                     const std::vector<std::string>& args, std::ostream& err);

// The program's commands, in the order its help lists them.
std::string CommandNames(const CLI::App& app);

}  // namespace tesmara::cli
