// Loaded before the program (LD_PRELOAD) by the tests of a disk that fails: fsync of a
// directory reports an I/O error, as a file system may when it cannot keep a new entry.
// Regular files are synced as usual, so the failure the program meets is exactly that one.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" int fsync(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EIO;
    return -1;
  }
  using Sync = int (*)(int);
  static const auto real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
  return real(fd);
}
