#pragma once

// The few calls on the C library's file descriptors that the readers of outside files make,
// in the form of the system they run on: on Windows the bytes as they are (no line ends
// turned) and the names in UTF-16, as Windows keeps them.

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace tesmara::descriptor_calls {

#ifdef _WIN32
using Status = struct _stat64;
inline int OpenToRead(const std::filesystem::path& path) {
  return ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY);
}
inline int StatusOf(int fd, Status& status) {
  return ::_fstat64(fd, &status);
}
inline long long ReadSome(int fd, char* buffer, std::size_t size) {
  return ::_read(fd, buffer, static_cast<unsigned>(size));
}
inline int CloseFile(int fd) {
  return ::_close(fd);
}
#else
using Status = struct stat;
inline int OpenToRead(const std::filesystem::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}
inline int StatusOf(int fd, Status& status) {
  return ::fstat(fd, &status);
}
inline long long ReadSome(int fd, char* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}
inline int CloseFile(int fd) {
  return ::close(fd);
}
#endif

inline bool IsDirectory(const Status& status) {
  return (status.st_mode & S_IFMT) == S_IFDIR;
}
inline bool IsRegular(const Status& status) {
  return (status.st_mode & S_IFMT) == S_IFREG;
}
inline std::uint64_t SizeOf(const Status& status) {
  return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace tesmara::descriptor_calls
