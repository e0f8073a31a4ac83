// Linux: a new file is made unnamed (O_TMPFILE) and named only when complete, so that a
// killed program leaves nothing; /proc tells which descriptor a path leads to.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "model/number_text.h"
#include "output/posix_extras.h"

namespace tesmara::output_system::posix {

namespace fs = std::filesystem;

bool HasUnnamedFiles() {
  return true;
}

int OpenDirectory(const fs::path& directory) {
  // O_PATH: no read permission is needed to make files in a directory and rename them.
  return ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int OpenUnnamed(int directory) {
  const int fd = ::openat(directory, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
  // What a file system without unnamed files (NFS, older kernels) answers.
  if (fd < 0 && (errno == EISDIR || errno == EINVAL)) errno = EOPNOTSUPP;
  return fd;
}

int NameUnnamed(int file, int directory, const char* name) {
  const std::string self = "/proc/self/fd/" + std::to_string(file);
  int result = ::linkat(AT_FDCWD, self.c_str(), directory, name, AT_SYMLINK_FOLLOW);
  // Without /proc, only a privileged program can link a descriptor itself.
  if (result != 0 && errno == ENOENT) result = ::linkat(file, "", directory, name, AT_EMPTY_PATH);
  return result == 0 ? 0 : errno;
}

// /proc/<this process>/fd/N (what /dev/stdout and /dev/fd/N lead to): descriptor N.
std::optional<int> OwnDescriptorNumber(const fs::path& path) {
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  char* real = ::realpath(directory.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  const std::string found(real);
  std::free(real);
  const std::string process = "/proc/" + std::to_string(::getpid());
  const bool ownTask =
      found.rfind(process + "/task/", 0) == 0 && found.size() > 3 && found.ends_with("/fd");
  if (found != process + "/fd" && !ownTask) return std::nullopt;
  return NumberFromText<int>(path.filename().string());
}

int SyncToDisk(int fd) {
  return ::fsync(fd) == 0 ? 0 : errno;
}

}  // namespace tesmara::output_system::posix
