// Loaded before the C library (LD_PRELOAD), it makes every directory look like one without
// unnamed files (as on NFS): an open with O_TMPFILE fails with EOPNOTSUPP, so the program takes
// its other way, a hidden name removed on failure. When TESMARA_NO_TMPFILE_MARK names a file,
// that file is made the first time, to show the way was taken.

#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include <unistd.h>

namespace {

using OpenAt = int (*)(int, const char*, int, ...);

int Refused() {
  static bool marked = false;
  if (const char* mark = std::getenv("TESMARA_NO_TMPFILE_MARK"); mark != nullptr && !marked) {
    marked = true;
    static const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, "openat"));
    const int fd = real(AT_FDCWD, mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  errno = EOPNOTSUPP;
  return -1;
}

int Open(const char* name, int directory, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) return Refused();
  const auto real = reinterpret_cast<OpenAt>(::dlsym(RTLD_NEXT, name));
  return real(directory, path, flags, mode);
}

mode_t ModeOf(int flags, va_list& more) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(more, mode_t) : 0;
}

}  // namespace

// NOLINTBEGIN(cert-dcl50-cpp): the C library's own signatures
extern "C" int openat(int directory, const char* path, int flags, ...) {
  va_list more;
  va_start(more, flags);
  const mode_t mode = ModeOf(flags, more);
  va_end(more);
  return Open("openat", directory, path, flags, mode);
}

extern "C" int openat64(int directory, const char* path, int flags, ...) {
  va_list more;
  va_start(more, flags);
  const mode_t mode = ModeOf(flags, more);
  va_end(more);
  return Open("openat64", directory, path, flags, mode);
}
// NOLINTEND(cert-dcl50-cpp)
