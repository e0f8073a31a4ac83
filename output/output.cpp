#include "output/output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "model/echoed_text.h"
#include "model/number_text.h"
#include "output/interrupt.h"

namespace tesmara {

namespace {

namespace fs = std::filesystem;

// As many links in a row as the kernel itself follows.
constexpr int MaxLinks = 40;

// Appends rather than prepends: GCC 12 misreads `"text" + std::string` under -O2 (-Wrestrict).
std::string CannotWrite(const fs::path& path, const char* reason) {
  std::string text = "cannot write ";
  text += QuotedText(path.string());
  text += ": ";
  text += reason;
  return text;
}

std::string CannotWrite(const fs::path& path, int error) {
  return CannotWrite(path, std::strerror(error));
}

// A descriptor that is closed on every way out; Close says what closing found.
class OwnedDescriptor {
 public:
  OwnedDescriptor() = default;
  explicit OwnedDescriptor(int fd) : Fd(fd) {}
  OwnedDescriptor(OwnedDescriptor&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
  OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
    if (this != &other) {
      Drop();
      Fd = std::exchange(other.Fd, -1);
    }
    return *this;
  }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  ~OwnedDescriptor() { Drop(); }

  int Get() const noexcept { return Fd; }
  bool Valid() const noexcept { return Fd >= 0; }
  // 0, or the error closing reported (a file system may report a lost write only here).
  int Close() noexcept {
    if (Fd < 0) return 0;
    return ::close(std::exchange(Fd, -1)) == 0 ? 0 : errno;
  }

 private:
  void Drop() noexcept {
    if (Fd >= 0) ::close(std::exchange(Fd, -1));
  }
  int Fd = -1;
};

// How often a wait for a pipe looks whether the command has been asked to stop.
constexpr int InterruptPollMs = 50;

// 0, or the error that stopped the write. A pipe opened without blocking (OpenThrough) is
// waited for while its reader is slow, until the command is asked to stop.
int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (InterruptGuard::Pending()) return EINTR;
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, InterruptPollMs);
        continue;
      }
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

fs::path DirectoryOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Where a target's bytes go once its links are followed.
struct Destination {
  enum class Kind {
    File,        // a regular file, new or replaced whole
    Through,     // a device or a pipe: opened and written, never replaced
    Descriptor,  // this program's own descriptor (/dev/stdout, /dev/fd/N): written as it is
  };
  Kind How = Kind::File;
  fs::path Path;
  int Number = -1;      // the descriptor, for Kind::Descriptor
  bool Exists = false;  // a file already there, whose mode and owner the new one keeps
  struct stat Old {};
};

// /proc/<this process>/fd/N (what /dev/stdout and /dev/fd/N lead to): descriptor N.
std::optional<int> OwnDescriptorNumber(const fs::path& path) {
  char* real = ::realpath(DirectoryOf(path).c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  const std::string directory(real);
  std::free(real);
  const std::string process = "/proc/" + std::to_string(::getpid());
  const bool ownTask = directory.rfind(process + "/task/", 0) == 0 && directory.size() > 3 &&
                       directory.ends_with("/fd");
  if (directory != process + "/fd" && !ownTask) return std::nullopt;
  const std::string name = path.filename().string();
  return NumberFromText<int>(name);
}

// Follows the target's links to the file they name.
std::optional<std::string> Resolve(const fs::path& target, Destination& where) {
  if (target.empty()) return std::string("no output file named");
  fs::path path = target;
  for (int hop = 0; hop <= MaxLinks; ++hop) {
    if (!path.has_filename()) return CannotWrite(target, EISDIR);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) return CannotWrite(target, errno);
      where = {Destination::Kind::File, path};  // a new file, also where a dangling link points
      return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) return CannotWrite(target, EISDIR);
    if (S_ISREG(status.st_mode)) {
      where = {Destination::Kind::File, path, -1, true, status};
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) {
      where = {Destination::Kind::Through, path};
      return std::nullopt;
    }
    std::error_code error;
    const fs::path link = fs::read_symlink(path, error);
    if (error) return CannotWrite(target, error.value());
    const fs::path next = link.is_absolute() ? link : path.parent_path() / link;
    for (const fs::path& step : {path, next}) {
      if (const auto number = OwnDescriptorNumber(step)) {
        where = {Destination::Kind::Descriptor, step, *number};
        return std::nullopt;
      }
    }
    // Another process's descriptor may lead to a pipe, whose link names no file.
    struct stat followed {};
    if (::stat(path.c_str(), &followed) == 0 && !S_ISREG(followed.st_mode) &&
        !S_ISDIR(followed.st_mode)) {
      where = {Destination::Kind::Through, path};
      return std::nullopt;
    }
    path = next;
  }
  return CannotWrite(target, ELOOP);
}

std::optional<std::string> CheckDestination(const fs::path& target, const Destination& where) {
  switch (where.How) {
    case Destination::Kind::Descriptor: {
      const int flags = ::fcntl(where.Number, F_GETFL);
      if (flags < 0) return CannotWrite(target, errno);
      if ((flags & O_ACCMODE) == O_RDONLY) return CannotWrite(target, EBADF);
      return std::nullopt;
    }
    case Destination::Kind::Through:
      if (::faccessat(AT_FDCWD, where.Path.c_str(), W_OK, AT_EACCESS) != 0)
        return CannotWrite(target, errno);
      return std::nullopt;
    case Destination::Kind::File:
      break;
  }
  // The new file is made in the directory and renamed over the old one: both need the
  // directory's write permission, and the shell's `>` needs the file's.
  const fs::path directory = DirectoryOf(where.Path);
  struct stat status {};
  if (::stat(directory.c_str(), &status) != 0) return CannotWrite(target, errno);
  if (!S_ISDIR(status.st_mode)) return CannotWrite(target, ENOTDIR);
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return CannotWrite(target, errno);
  if (!where.Exists) return std::nullopt;
  if (::faccessat(AT_FDCWD, where.Path.c_str(), W_OK, AT_EACCESS) != 0)
    return CannotWrite(target, errno);
  const uid_t me = ::geteuid();
  if ((status.st_mode & S_ISVTX) != 0 && me != 0 && where.Old.st_uid != me && status.st_uid != me)
    return CannotWrite(target,
                       "another user's file in a sticky directory (Operation not permitted)");
  return std::nullopt;
}

// A hidden name nobody else is using, for a file about to be renamed.
std::string FreshName() {
  std::random_device device;
  const unsigned long long bits = (static_cast<unsigned long long>(device()) << 32U) ^
                                  static_cast<unsigned long long>(device());
  char name[32];
  std::snprintf(name, sizeof name, ".tesmara-%012llx", bits & 0xFFFF'FFFF'FFFFULL);
  return name;
}

constexpr int FreshNameTries = 100;

// Signals held back while files are being renamed, so that even a signal whose default
// ends the program (SIGQUIT) cannot stop it half way; they arrive right after.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &Previous);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &Previous, nullptr); }

 private:
  sigset_t Previous{};
};

// One regular file on its way: unnamed (or under a hidden name where the file system has no
// unnamed files) until every file is complete. What it leaves under a hidden name is removed.
struct PendingFile {
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile() {
    if (!Fresh.empty()) ::unlinkat(Directory.Get(), Fresh.c_str(), 0);
    if (!Backup.empty()) ::unlinkat(Directory.Get(), Backup.c_str(), 0);
  }

  std::string Name() const { return Where.Path.filename().string(); }

  fs::path Target;  // as the user named it, for messages
  Destination Where;
  OwnedDescriptor Directory;  // the file's directory (O_PATH)
  OwnedDescriptor File;       // the new contents
  std::string Fresh;          // the new file's hidden name, until it is renamed over its name
  std::string Backup;         // a second name of the old file, until every new file is in place
};

// 0, or why the new contents could not be written whole.
int WriteUnnamed(PendingFile& file, const std::string& bytes) {
  const fs::path directory = DirectoryOf(file.Where.Path);
  file.Directory = OwnedDescriptor(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!file.Directory.Valid()) return errno;
  file.File = OwnedDescriptor(::openat(file.Directory.Get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC,
                                       S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH));
  if (!file.File.Valid()) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    // No unnamed files here: a hidden name, removed again on any failure.
    for (int tries = 0; !file.File.Valid() && tries < FreshNameTries; ++tries) {
      std::string name = FreshName();
      file.File = OwnedDescriptor(::openat(file.Directory.Get(), name.c_str(),
                                           O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
      if (file.File.Valid())
        file.Fresh = std::move(name);
      else if (errno != EEXIST)
        return errno;
    }
    if (!file.File.Valid()) return EEXIST;
  }
  if (file.Where.Exists) {
    const struct stat& old = file.Where.Old;
    struct stat now {};
    if (::fstat(file.File.Get(), &now) != 0) return errno;
    // Only root can give a file away; the group can be kept by its members.
    if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
      if (::fchown(file.File.Get(), old.st_uid, old.st_gid) != 0)
        (void)::fchown(file.File.Get(), static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(file.File.Get(), old.st_mode & 07777) != 0) return errno;
  }
  if (const int error = WriteAll(file.File.Get(), bytes.data(), bytes.size())) return error;
  if (::fsync(file.File.Get()) != 0) return errno;
  return 0;
}

// Gives an unnamed file a hidden name in its directory.
int NameUnnamed(PendingFile& file) {
  if (!file.Fresh.empty()) return 0;
  const std::string self = "/proc/self/fd/" + std::to_string(file.File.Get());
  for (int tries = 0; tries < FreshNameTries; ++tries) {
    std::string name = FreshName();
    int result =
        ::linkat(AT_FDCWD, self.c_str(), file.Directory.Get(), name.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc, only a privileged program can link a descriptor itself.
    if (result != 0 && errno == ENOENT)
      result = ::linkat(file.File.Get(), "", file.Directory.Get(), name.c_str(), AT_EMPTY_PATH);
    if (result == 0) {
      file.Fresh = std::move(name);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// A second name for the old file, so that it can come back if a later file fails.
void KeepOldFile(PendingFile& file) {
  for (int tries = 0; tries < FreshNameTries; ++tries) {
    std::string name = FreshName();
    if (::linkat(file.Directory.Get(), file.Name().c_str(), file.Directory.Get(), name.c_str(),
                 0) == 0) {
      file.Backup = std::move(name);
      return;
    }
    // A file system without hard links: the old file cannot come back, and the renames that
    // follow are the last step that could fail.
    if (errno != EEXIST) return;
  }
}

// A device, a pipe or a descriptor, opened to be written through. A FIFO is opened without
// waiting for its reader and stays so (this program's own opening of it): the wait is the
// program's, which ends when the command is asked to stop, with EINTR.
int OpenThrough(const Destination& where) {
  if (where.How == Destination::Kind::Descriptor) return ::fcntl(where.Number, F_DUPFD_CLOEXEC, 0);
  struct stat status {};
  const bool fifo = ::stat(where.Path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
  const int flags = O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC;
  if (!fifo) return ::open(where.Path.c_str(), flags);
  for (;;) {
    const int fd = ::open(where.Path.c_str(), flags | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO) return fd;
    if (InterruptGuard::Pending()) {
      errno = EINTR;
      return -1;
    }
    ::poll(nullptr, 0, InterruptPollMs);
  }
}

int WriteThrough(const Destination& where, const std::string& bytes) {
  OwnedDescriptor file(OpenThrough(where));
  if (!file.Valid()) return errno;
  if (const int error = WriteAll(file.Get(), bytes.data(), bytes.size())) return error;
  return file.Close();
}

// Makes the renames in these directories last; 0 or the error.
int SyncDirectories(const std::vector<PendingFile*>& files) {
  std::set<std::pair<dev_t, ino_t>> done;
  for (const PendingFile* file : files) {
    struct stat status {};
    if (::fstat(file->Directory.Get(), &status) != 0) return errno;
    if (!done.insert({status.st_dev, status.st_ino}).second) continue;
    OwnedDescriptor directory(
        ::openat(file->Directory.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without read permission the directory cannot be opened for syncing; the rename stands.
    if (!directory.Valid()) continue;
    if (::fsync(directory.Get()) != 0 && errno != EINVAL) return errno;
    if (const int error = directory.Close()) return error;
  }
  return 0;
}

// What makes two names one file: a regular file's device and inode, or the absolute name a
// file not yet there will be made under. Nothing for a device, a pipe or a directory.
struct FileIdentity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  std::string Name;

  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> IdentityOf(const fs::path& name) {
  fs::path path = name;
  for (int links = 0; links <= MaxLinks; ++links) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) return std::nullopt;
      return FileIdentity{true, info.st_dev, info.st_ino, {}};
    }
    // A link to a file not yet there names the file it will make.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::error_code error;
      const fs::path target = fs::read_symlink(path, error);
      if (error) return std::nullopt;
      path = target.is_absolute() ? target : path.parent_path() / target;
      continue;
    }
    std::error_code error;
    const fs::path full = fs::weakly_canonical(fs::absolute(path, error), error);
    if (error) return std::nullopt;
    return FileIdentity{false, 0, 0, full.lexically_normal().string()};
  }
  return std::nullopt;
}

}  // namespace

struct GrowingOutputFile::Pending {
  PendingFile Regular;
  OwnedDescriptor Through;  // a device, a pipe or a descriptor, written as the bytes come
  bool IsRegular = true;

  int Descriptor() const { return IsRegular ? Regular.File.Get() : Through.Get(); }
};

std::optional<std::string> CheckDistinctFiles(const std::vector<NamedFile>& inputs,
                                              const std::vector<NamedFile>& outputs) {
  std::vector<std::pair<const NamedFile*, FileIdentity>> seen;
  for (const NamedFile& input : inputs) {
    if (auto identity = IdentityOf(input.Path)) seen.emplace_back(&input, std::move(*identity));
  }
  for (const NamedFile& output : outputs) {
    auto identity = IdentityOf(output.Path);
    if (!identity) continue;
    for (const auto& [other, otherIdentity] : seen) {
      if (otherIdentity == *identity) {
        std::string text = output.Role;
        text += " takes a file of its own, not ";
        text += QuotedText(output.Path.string());
        text += " (the same file as ";
        text += other->Role;
        text += ' ';
        text += QuotedText(other->Path.string());
        text += ')';
        return text;
      }
    }
    seen.emplace_back(&output, std::move(*identity));
  }
  return std::nullopt;
}

std::optional<std::string> CheckOutputFile(const fs::path& target) {
  Destination where;
  if (auto problem = Resolve(target, where)) return problem;
  return CheckDestination(target, where);
}

std::optional<std::string> CheckOutputDirectory(const fs::path& directory) {
  if (directory.empty()) return std::string("no output directory named");
  // The directory, or the nearest of its parents that is there, which it will be made in.
  fs::path existing = directory;
  struct stat status {};
  while (::stat(existing.c_str(), &status) != 0) {
    if (errno != ENOENT) return CannotWrite(directory, errno);
    const fs::path parent = DirectoryOf(existing.lexically_normal());
    if (parent == existing) return CannotWrite(directory, ENOENT);
    existing = parent;
  }
  if (!S_ISDIR(status.st_mode)) return CannotWrite(directory, ENOTDIR);
  if (::faccessat(AT_FDCWD, existing.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return CannotWrite(directory, errno);
  return std::nullopt;
}

std::optional<std::string> WriteOutputFiles(const std::vector<OutputText>& files) {
  return CommitOutputFiles(files, {});
}

std::optional<std::string> CommitOutputFiles(const std::vector<OutputText>& files,
                                             const std::vector<GrowingOutputFile*>& grown) {
  // What was grown is complete: a regular file synced and put among the files to rename, a
  // device or a pipe closed, which is its last chance to report a lost write.
  std::vector<std::unique_ptr<GrowingOutputFile::Pending>> grownFiles;
  std::vector<PendingFile*> regular;
  for (GrowingOutputFile* file : grown) {
    if (!file->File) return std::string("no output file open");
    auto taken = std::move(file->File);
    if (!taken->IsRegular) {
      if (const int error = taken->Through.Close())
        return CannotWrite(taken->Regular.Target, error);
      continue;
    }
    if (::fsync(taken->Regular.File.Get()) != 0) return CannotWrite(taken->Regular.Target, errno);
    regular.push_back(&taken->Regular);
    grownFiles.push_back(std::move(taken));
  }
  std::vector<std::unique_ptr<PendingFile>> pending;
  std::vector<std::pair<const OutputText*, Destination>> through;
  for (const OutputText& text : files) {
    Destination where;
    if (auto problem = Resolve(text.Target, where)) return problem;
    if (where.How != Destination::Kind::File) {
      through.emplace_back(&text, where);
      continue;
    }
    auto file = std::make_unique<PendingFile>();
    file->Target = text.Target;
    file->Where = where;
    if (const int error = WriteUnnamed(*file, text.Bytes)) return CannotWrite(text.Target, error);
    regular.push_back(file.get());
    pending.push_back(std::move(file));
  }
  // What cannot be taken back goes first, so that its failure still leaves every file as it was.
  for (const auto& [text, where] : through) {
    if (InterruptGuard::Pending()) return std::string("interrupted");
    if (const int error = WriteThrough(where, text->Bytes)) return CannotWrite(text->Target, error);
  }

  // From here no signal comes between the files: one that came before keeps them all old.
  const SignalsHeld held;
  if (InterruptGuard::Pending()) return std::string("interrupted");
  for (PendingFile* file : regular) {
    if (const int error = NameUnnamed(*file)) return CannotWrite(file->Target, error);
    if (const int error = file->File.Close()) return CannotWrite(file->Target, error);
    if (regular.size() > 1 && file->Where.Exists) KeepOldFile(*file);
  }
  for (std::size_t i = 0; i < regular.size(); ++i) {
    PendingFile& file = *regular[i];
    if (::renameat(file.Directory.Get(), file.Fresh.c_str(), file.Directory.Get(),
                   file.Name().c_str()) != 0) {
      const int error = errno;
      // Puts back what the earlier renames replaced; removes what they made.
      for (std::size_t j = 0; j < i; ++j) {
        PendingFile& done = *regular[j];
        if (!done.Backup.empty()) {
          if (::renameat(done.Directory.Get(), done.Backup.c_str(), done.Directory.Get(),
                         done.Name().c_str()) == 0)
            done.Backup.clear();
        } else if (!done.Where.Exists) {
          ::unlinkat(done.Directory.Get(), done.Name().c_str(), 0);
        }
      }
      return CannotWrite(file.Target, error);
    }
    file.Fresh.clear();
  }
  for (PendingFile* file : regular) {
    if (!file->Backup.empty()) ::unlinkat(file->Directory.Get(), file->Backup.c_str(), 0);
    file->Backup.clear();
  }
  if (const int error = SyncDirectories(regular))
    return CannotWrite(regular.front()->Target, error);
  return std::nullopt;
}

std::optional<std::string> WriteOutputFilesInto(const fs::path& directory,
                                                std::vector<OutputText> files) {
  if (auto problem = CheckOutputDirectory(directory)) return problem;
  fs::path path = directory.lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::vector<fs::path> missing;
  for (struct stat status{}; !path.empty() && ::stat(path.c_str(), &status) != 0;
       path = path.parent_path()) {
    if (errno != ENOENT) return CannotWrite(directory, errno);
    missing.push_back(path);
  }
  std::vector<fs::path> made;
  const auto removeMade = [&made] {
    for (; !made.empty(); made.pop_back()) ::rmdir(made.back().c_str());
  };
  std::reverse(missing.begin(), missing.end());  // outermost first
  for (const fs::path& dir : missing) {
    if (::mkdir(dir.c_str(), 0777) == 0) {
      made.push_back(dir);
    } else if (errno != EEXIST) {
      const int error = errno;
      removeMade();
      return CannotWrite(directory, error);
    }
  }
  for (OutputText& file : files) file.Target = directory / file.Target;
  auto problem = WriteOutputFiles(files);
  if (problem) removeMade();
  return problem;
}

std::optional<std::string> MakeOutputDirectory(const fs::path& directory) {
  if (auto problem = CheckOutputDirectory(directory)) return problem;
  std::vector<fs::path> missing;
  fs::path path = directory.lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  for (struct stat status{}; !path.empty() && ::stat(path.c_str(), &status) != 0;
       path = path.parent_path()) {
    if (errno != ENOENT) return CannotWrite(directory, errno);
    missing.push_back(path);
  }
  std::reverse(missing.begin(), missing.end());  // outermost first
  // What a failure leaves is what was there before: the directories made are removed again.
  std::vector<fs::path> made;
  const auto failed = [&made, &directory](int error) {
    for (; !made.empty(); made.pop_back()) ::rmdir(made.back().c_str());
    return CannotWrite(directory, error);
  };
  for (const fs::path& dir : missing) {
    if (::mkdir(dir.c_str(), 0777) != 0) {
      if (errno == EEXIST) continue;
      return failed(errno);
    }
    made.push_back(dir);
    OwnedDescriptor parent(::open(DirectoryOf(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Without read permission the parent cannot be opened for syncing; the directory stands.
    if (!parent.Valid()) continue;
    if (::fsync(parent.Get()) != 0 && errno != EINVAL) return failed(errno);
    if (const int error = parent.Close()) return failed(error);
  }
  return std::nullopt;
}

GrowingOutputFile::GrowingOutputFile() = default;
GrowingOutputFile::~GrowingOutputFile() = default;

std::optional<std::string> GrowingOutputFile::Open(const fs::path& target) {
  auto file = std::make_unique<Pending>();
  Destination where;
  if (auto problem = Resolve(target, where)) return problem;
  if (auto problem = CheckDestination(target, where)) return problem;
  file->Regular.Target = target;
  file->Regular.Where = where;
  file->IsRegular = where.How == Destination::Kind::File;
  if (file->IsRegular) {
    if (const int error = WriteUnnamed(file->Regular, {})) return CannotWrite(target, error);
  } else {
    file->Through = OwnedDescriptor(OpenThrough(where));
    if (!file->Through.Valid()) return CannotWrite(target, errno);
  }
  File = std::move(file);
  return std::nullopt;
}

std::optional<std::string> GrowingOutputFile::Write(std::string_view bytes) {
  if (!File) return std::string("no output file open");
  if (const int error = WriteAll(File->Descriptor(), bytes.data(), bytes.size())) {
    const fs::path target = File->Regular.Target;
    File.reset();
    return CannotWrite(target, error);
  }
  return std::nullopt;
}

std::optional<std::string> GrowingOutputFile::Commit() {
  return CommitOutputFiles({}, {this});
}

StandardOutput::StandardOutput() : Out(this) {
  // A closed 0, 1 or 2 is held open the wrong way round (stdout read-only), so that using it
  // fails as a closed descriptor would, while no file the program opens can take its number.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
  }
  setp(Buffer.data(), Buffer.data() + Buffer.size());
}

StandardOutput::~StandardOutput() {
  if (!Closed) Drain();
}

bool StandardOutput::Drain() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  if (Error == 0 && size > 0) Error = WriteAll(STDOUT_FILENO, pbase(), size);
  setp(Buffer.data(), Buffer.data() + Buffer.size());
  return Error == 0;
}

int StandardOutput::overflow(int c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int StandardOutput::sync() {
  return Drain() ? 0 : -1;
}

std::optional<std::string> StandardOutput::Close() {
  Drain();
  Closed = true;
  int error = Error;
  // A file system may report a lost write only when the file is closed.
  if (::close(STDOUT_FILENO) != 0 && error == 0) error = errno;
  if (error == 0) return std::nullopt;
  std::string text = "cannot write standard output: ";
  text += std::strerror(error);
  return text;
}

}  // namespace tesmara
