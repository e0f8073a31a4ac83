/*
 * Runs the command line over the process's arguments and makes sure that escaped exceptions and a
 * failed close of standard output both end in a message and a failing status.
 */
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/drawing_module.h"
#include "output/output.h"

int main(int argc, char** argv) {
  using namespace tesmara;
  using namespace tesmara::cli;
  StandardOutput out;
  // Stays in force when an exception skips the assignment below.
  int status = ExitFailed;
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    status = RunCommandLine(args, out.Stream(), std::cerr, RenderFromModule(), PlotFromModule());
  } catch (const std::bad_alloc&) {
    std::cerr << "tesmara: out of memory; nothing written\n";
  } catch (const std::exception& e) {
    std::cerr << "tesmara: " << e.what() << "; nothing written\n";
  }
  if (const auto problem = out.Close()) {
    std::cerr << "tesmara: " << *problem << '\n';
    // A status that already tells of a failure is kept.
    if (status == ExitOk) status = ExitFailed;
  }
  return status;
}
