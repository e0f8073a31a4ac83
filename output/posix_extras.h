#pragma once

// What output_posix.cpp asks beyond POSIX: Linux's unnamed files and /proc
// (output_linux.cpp), or POSIX alone (output_posix_generic.cpp, for other systems and for a
// Linux build with TESMARA_PORTABLE_OUTPUT, which the tests run on this machine).

#include <filesystem>
#include <optional>

namespace tesmara::output_system::posix {

// Whether new files first have no name (so that a kill leaves nothing behind).
bool HasUnnamedFiles();

// A descriptor of the directory that new files are made and renamed in, or -1 (errno).
int OpenDirectory(const std::filesystem::path& directory);

// New contents without a name in the directory (mode 0666 less the umask), or -1 with errno
// EOPNOTSUPP where this file system has no unnamed files.
int OpenUnnamed(int directory);

// Gives an unnamed file a name in its directory: 0, or the error (EEXIST: the name is taken).
int NameUnnamed(int file, int directory, const char* name);

// The number of the process's own descriptor that this path leads to (/dev/stdout,
// /dev/fd/N), if it is one.
std::optional<int> OwnDescriptorNumber(const std::filesystem::path& path);

// Brings a file's (or a directory's) contents to the disk: 0, or the error.
int SyncToDisk(int fd);

}  // namespace tesmara::output_system::posix
