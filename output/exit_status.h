#pragma once

namespace tesmara {

// Exit statuses of the program; 128 + n means stopped by signal n, as a shell reports it.
inline constexpr int ExitOk = 0;
inline constexpr int ExitFailed = 1;    // failed while running or writing (disk full, I/O, memory)
inline constexpr int ExitBadInput = 2;  // bad input, found before anything runs or is written

// The same, for the help text.
inline constexpr const char* ExitStatusHelp =
    "Exit status:\n"
    "  0      done\n"
    "  1      failed while running or writing (disk full, I/O error, out of memory)\n"
    "  2      bad input, found before anything runs and before anything is written\n"
    "  128+n  stopped by signal n (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP)\n";

}  // namespace tesmara
