/*
 * Writes output to a temporary file in the target's own directory and renames it over the target
 * once the whole text is written, so a reader finds either the old file or the finished one. Open
 * comes first, then zero or more Write calls, then Commit. Failures come back as message strings,
 * and the descriptor and temporary path record what Discard still has to clean up.
 */
#include "cli/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tesmara::cli {

namespace {

// Appends rather than prepends: GCC 12 misreads `"text" + std::string` under -O2 (-Wrestrict).
std::string Problem(const char* what, const std::filesystem::path& path, const char* reason) {
  std::string text(what);
  text += " '";
  text += path.string();
  text += "'";
  text += reason;
  return text;
}

std::string CannotWrite(const std::filesystem::path& path, int error) {
  return Problem("cannot write", path, (std::string(": ") + std::strerror(error)).c_str());
}

}  // namespace

AtomicFile::~AtomicFile() {
  Discard();
}

std::optional<std::string> AtomicFile::Open(const std::filesystem::path& target) {
  Discard();
  std::error_code error;
  // The error_code overload keeps a missing target from throwing; it counts as not a directory.
  if (std::filesystem::is_directory(target, error))
    return Problem("output", target, " is a directory");
  const std::filesystem::path directory =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string hidden = ".";
  hidden += target.filename().string();
  hidden += ".tmp-XXXXXX";
  // For out/a.txt this is out/.a.txt.tmp-XXXXXX; mkstemp replaces the X's in place, so it needs a
  // writable, null-terminated copy.
  const std::string pattern = (directory / hidden).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return CannotWrite(target, errno);
  ::fchmod(fd, 0644);
  Target = target;
  Temporary = name.data();
  Descriptor = fd;
  return std::nullopt;
}

std::optional<std::string> AtomicFile::Commit(const std::string& text) {
  if (auto problem = Write(text)) return problem;
  if (::fsync(Descriptor) != 0 || ::close(Descriptor) != 0) {
    Descriptor = -1;
    const int error = errno;
    Discard();
    return CannotWrite(Target, error);
  }
  Descriptor = -1;
  if (std::rename(Temporary.c_str(), Target.c_str()) != 0) {
    // Saved first, because the unlink in Discard can overwrite errno.
    const int error = errno;
    Discard();
    return CannotWrite(Target, error);
  }
  // The temporary name is gone after the rename, so a later Discard must not unlink it.
  Temporary.clear();
  return std::nullopt;
}

std::optional<std::string> AtomicFile::Write(std::string_view bytes) {
  if (Descriptor < 0) return CannotWrite(Target, EBADF);
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(Descriptor, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = errno;
      Discard();
      return CannotWrite(Target, error);
    }
    // write may accept fewer bytes than asked: with 10 left and 4 taken, the next pass sends the
    // other 6.
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  return std::nullopt;
}

void AtomicFile::Discard() noexcept {
  if (Descriptor >= 0) ::close(Descriptor);
  Descriptor = -1;
  if (!Temporary.empty()) ::unlink(Temporary.c_str());
  Temporary.clear();
}

}  // namespace tesmara::cli
