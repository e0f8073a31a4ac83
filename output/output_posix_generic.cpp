// POSIX alone (macOS, the BSDs, and a Linux build that asks for it): every new file has a
// hidden name beside its target from the start; the standard streams' paths are known by
// their names; a Mac's fsync is made to reach the disk.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "model/number_text.h"
#include "output/posix_extras.h"

namespace tesmara::output_system::posix {

namespace fs = std::filesystem;

bool HasUnnamedFiles() {
  return false;
}

int OpenDirectory(const fs::path& directory) {
#ifdef O_SEARCH
  return ::open(directory.c_str(), O_SEARCH | O_DIRECTORY | O_CLOEXEC);
#else
  return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

int OpenUnnamed(int /*directory*/) {
  errno = EOPNOTSUPP;
  return -1;
}

int NameUnnamed(int /*file*/, int /*directory*/, const char* /*name*/) {
  return EOPNOTSUPP;
}

// The names that lead to a descriptor of the process itself wherever they exist: /dev/fd/N
// with /dev/stdin, /dev/stdout and /dev/stderr, and Linux's /proc/self/fd/N.
std::optional<int> OwnDescriptorNumber(const fs::path& path) {
  const std::string name = path.lexically_normal().string();
  if (name == "/dev/stdin") return 0;
  if (name == "/dev/stdout") return 1;
  if (name == "/dev/stderr") return 2;
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (name.starts_with(folder)) return NumberFromText<int>(name.substr(folder.size()));
  }
  return std::nullopt;
}

int SyncToDisk(int fd) {
#ifdef F_FULLFSYNC
  // A Mac's fsync leaves the bytes in the drive's cache; this empties the cache too. Some
  // file systems (network ones) do not know it: fsync is then what they offer.
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;
#endif
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace tesmara::output_system::posix
