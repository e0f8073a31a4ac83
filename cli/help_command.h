#pragma once

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace tesmara::cli {

// `tesmara help` and `tesmara help COMMAND` are --help in other words. They are read
// before CLI11 parses, so that `help` is no command of its own in the list of commands.
bool AsksForHelp(const std::vector<std::string>& args);
int Help(const CLI::App& app, const std::vector<std::string>& args, std::ostream& out,
         std::ostream& err);

}  // namespace tesmara::cli
