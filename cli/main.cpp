#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/drawing_module.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tesmara::cli::RunCommandLine(args, std::cout, std::cerr, tesmara::cli::RenderFromModule());
}
