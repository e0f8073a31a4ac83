// The output module's system calls on a POSIX system. What Linux adds (unnamed files, /proc)
// is asked of posix_extras.h.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <set>
#include <utility>

#include "model/echoed_text.h"
#include "output/file_system.h"
#include "output/interrupt.h"
#include "output/posix_extras.h"

namespace tesmara::output_system {

namespace {

// As many links in a row as the kernel itself follows.
constexpr int MaxLinks = 40;

std::string Reason(int error) {
  return std::strerror(error);
}

// The module's own form beside this one, which takes the system's error number.
using output_system::CannotWrite;

std::string CannotWrite(const fs::path& path, int error) {
  return CannotWrite(path, Reason(error));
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

Failure Failed(int error) {
  if (error == 0) return std::nullopt;
  return Reason(error);
}

constexpr int FreshNameTries = 100;

// One regular file on its way: unnamed (or under a hidden name where the file system has no
// unnamed files) until every file is complete. What it leaves under a hidden name is removed.
class PosixNewFile final : public NewFile {
 public:
  explicit PosixNewFile(const Destination& where) : Where(where), Folder(DirectoryOf(where.Path)) {}
  ~PosixNewFile() override {
    if (!Fresh.empty()) ::unlinkat(Dir.Get(), Fresh.c_str(), 0);
    if (!Backup.empty()) ::unlinkat(Dir.Get(), Backup.c_str(), 0);
  }

  int Open() {
    Dir = OwnedDescriptor(posix::OpenDirectory(Folder));
    if (!Dir.Valid()) return errno;
    // What a write to this file that was killed left behind goes first.
    RemoveStaleTemporaries(Where.Path);
    File = OwnedDescriptor(posix::OpenUnnamed(Dir.Get()));
    if (!File.Valid()) {
      if (errno != EOPNOTSUPP) return errno;
      // No unnamed files here: a hidden name, removed again on any failure.
      for (int tries = 0; !File.Valid() && tries < FreshNameTries; ++tries) {
        std::string name = TemporaryName(Where.Path);
        File = OwnedDescriptor(
            ::openat(Dir.Get(), name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666));
        if (File.Valid())
          Fresh = std::move(name);
        else if (errno != EEXIST)
          return errno;
      }
      if (!File.Valid()) return EEXIST;
    }
    if (!Where.Exists) return 0;
    struct stat now {};
    if (::fstat(File.Get(), &now) != 0) return errno;
    // Only root can give a file away; the group can be kept by its members.
    const auto owner = static_cast<uid_t>(Where.Owner);
    const auto group = static_cast<gid_t>(Where.Group);
    if (now.st_uid != owner || now.st_gid != group) {
      if (::fchown(File.Get(), owner, group) != 0)
        (void)::fchown(File.Get(), static_cast<uid_t>(-1), group);
    }
    if (::fchmod(File.Get(), static_cast<mode_t>(Where.Mode & 07777)) != 0) return errno;
    return 0;
  }

  Failure Write(std::string_view bytes) override {
    return Failed(WriteAll(File.Get(), bytes.data(), bytes.size()));
  }

  Failure Sync() override { return Failed(posix::SyncToDisk(File.Get())); }

  Failure Seal() override {
    if (Fresh.empty()) {
      for (int tries = 0; Fresh.empty(); ++tries) {
        if (tries == FreshNameTries) return Reason(EEXIST);
        std::string name = TemporaryName(Where.Path);
        const int error = posix::NameUnnamed(File.Get(), Dir.Get(), name.c_str());
        if (error == 0)
          Fresh = std::move(name);
        else if (error != EEXIST)
          return Reason(error);
      }
    }
    return Failed(File.Close());
  }

  void KeepOld() override {
    if (!Where.Exists) return;
    for (int tries = 0; tries < FreshNameTries; ++tries) {
      std::string name = TemporaryName(Where.Path);
      if (::linkat(Dir.Get(), Name().c_str(), Dir.Get(), name.c_str(), 0) == 0) {
        Backup = std::move(name);
        return;
      }
      // A file system without hard links: the old file cannot come back, and the renames
      // that follow are the last step that could fail.
      if (errno != EEXIST) return;
    }
  }

  Failure TakeName() override {
    if (::renameat(Dir.Get(), Fresh.c_str(), Dir.Get(), Name().c_str()) != 0) return Reason(errno);
    Fresh.clear();
    return std::nullopt;
  }

  void Undo() override {
    if (!Backup.empty()) {
      if (::renameat(Dir.Get(), Backup.c_str(), Dir.Get(), Name().c_str()) == 0) Backup.clear();
    } else if (!Where.Exists) {
      ::unlinkat(Dir.Get(), Name().c_str(), 0);
    }
  }

  void Forget() override {
    if (!Backup.empty()) ::unlinkat(Dir.Get(), Backup.c_str(), 0);
    Backup.clear();
  }

  const fs::path& Directory() const override { return Folder; }

 private:
  std::string Name() const { return Where.Path.filename().string(); }

  Destination Where;
  fs::path Folder;
  OwnedDescriptor Dir;   // the file's directory
  OwnedDescriptor File;  // the new contents
  std::string Fresh;     // the new file's hidden name, until it is renamed over its name
  std::string Backup;    // a second name of the old file, until every new file is in place
};

class PosixThroughFile final : public ThroughFile {
 public:
  explicit PosixThroughFile(int fd) : File(fd) {}
  Failure Write(std::string_view bytes) override {
    return Failed(WriteAll(File.Get(), bytes.data(), bytes.size()));
  }
  Failure Close() override { return Failed(File.Close()); }

 private:
  OwnedDescriptor File;
};

// A device, a pipe or a descriptor, opened to be written through. A FIFO is opened without
// waiting for its reader and stays so (this program's own opening of it): the wait is the
// program's, which ends when the command is asked to stop, with EINTR.
int OpenThroughDescriptor(const Destination& where) {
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

Destination FileAt(const fs::path& path, const struct stat* old) {
  Destination where;
  where.Path = path;
  if (old != nullptr) {
    where.Exists = true;
    where.Mode = old->st_mode;
    where.Owner = old->st_uid;
    where.Group = old->st_gid;
  }
  return where;
}

Destination ThroughAt(const fs::path& path) {
  Destination where;
  where.How = Destination::Kind::Through;
  where.Path = path;
  return where;
}

}  // namespace

std::optional<std::string> Resolve(const fs::path& target, Destination& where) {
  if (target.empty()) return std::string("no output file named");
  fs::path path = target;
  for (int hop = 0; hop <= MaxLinks; ++hop) {
    if (!path.has_filename()) return CannotWrite(target, EISDIR);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
      if (errno != ENOENT) return CannotWrite(target, errno);
      where = FileAt(path, nullptr);  // a new file, also where a dangling link points
      return std::nullopt;
    }
    if (S_ISDIR(status.st_mode)) return CannotWrite(target, EISDIR);
    if (S_ISREG(status.st_mode)) {
      where = FileAt(path, &status);
      return std::nullopt;
    }
    if (!S_ISLNK(status.st_mode)) {
      where = ThroughAt(path);
      return std::nullopt;
    }
    std::error_code error;
    const fs::path link = fs::read_symlink(path, error);
    if (error) return CannotWrite(target, error.value());
    const fs::path next = link.is_absolute() ? link : path.parent_path() / link;
    for (const fs::path& step : {path, next}) {
      if (const auto number = posix::OwnDescriptorNumber(step)) {
        where = Destination{Destination::Kind::Descriptor, step, *number};
        return std::nullopt;
      }
    }
    // Another process's descriptor may lead to a pipe, whose link names no file.
    struct stat followed {};
    if (::stat(path.c_str(), &followed) == 0 && !S_ISREG(followed.st_mode) &&
        !S_ISDIR(followed.st_mode)) {
      where = ThroughAt(path);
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
  if ((status.st_mode & S_ISVTX) != 0 && me != 0 && where.Owner != me && status.st_uid != me)
    return CannotWrite(target,
                       "another user's file in a sticky directory (Operation not permitted)");
  return std::nullopt;
}

Failure CheckDirectory(const fs::path& directory) {
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return Reason(errno);
  return std::nullopt;
}

std::optional<FileIdentity> IdentityOf(const fs::path& name) {
  fs::path path = name;
  for (int links = 0; links <= MaxLinks; ++links) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) return std::nullopt;
      return FileIdentity{true,
                          static_cast<std::uint64_t>(info.st_dev),
                          static_cast<std::uint64_t>(info.st_ino),
                          {}};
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

std::unique_ptr<ThroughFile> OpenThrough(const Destination& where, Failure& failure) {
  const int fd = OpenThroughDescriptor(where);
  if (fd < 0) {
    failure = Reason(errno);
    return nullptr;
  }
  failure.reset();
  return std::make_unique<PosixThroughFile>(fd);
}

std::unique_ptr<NewFile> MakeNewFile(const Destination& where, Failure& failure) {
  auto file = std::make_unique<PosixNewFile>(where);
  failure = Failed(file->Open());
  if (failure) return nullptr;
  return file;
}

Failure SyncDirectories(const std::vector<const fs::path*>& directories) {
  std::set<std::pair<dev_t, ino_t>> done;
  for (const fs::path* directory : directories) {
    struct stat status {};
    if (::stat(directory->c_str(), &status) != 0) return Reason(errno);
    if (!done.insert({status.st_dev, status.st_ino}).second) continue;
    if (auto failure = SyncDirectory(*directory)) return failure;
  }
  return std::nullopt;
}

Failure MakeDirectory(const fs::path& directory, bool& made) {
  made = ::mkdir(directory.c_str(), 0777) == 0;
  if (made || errno == EEXIST) return std::nullopt;
  return Reason(errno);
}

void RemoveEmptyDirectory(const fs::path& directory) {
  ::rmdir(directory.c_str());
}

Failure SyncDirectory(const fs::path& directory) {
  OwnedDescriptor opened(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Without read permission the directory cannot be opened for syncing; the entry stands.
  if (!opened.Valid()) return std::nullopt;
  if (const int error = posix::SyncToDisk(opened.Get()); error != 0 && error != EINVAL)
    return Reason(error);
  return Failed(opened.Close());
}

std::shared_ptr<void> HoldSignals() {
  // Signals held back while files are being renamed, so that even a signal whose default
  // ends the program (SIGQUIT) cannot stop it half way; they arrive right after.
  auto previous = std::make_shared<sigset_t>();
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, previous.get());
  return {previous.get(),
          [previous](void*) { pthread_sigmask(SIG_SETMASK, previous.get(), nullptr); }};
}

std::uint64_t ThisProcess() {
  return static_cast<std::uint64_t>(::getpid());
}

// The file of this process's own number is this process's.
bool WriterGone(std::uint64_t process, const fs::path& /*file*/) {
  if (process == ThisProcess()) return false;
  const auto number = static_cast<pid_t>(process);
  if (number <= 0 || static_cast<std::uint64_t>(number) != process) return false;
  // EPERM: there, but another user's.
  return ::kill(number, 0) != 0 && errno == ESRCH;
}

std::string MachineName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::uint64_t RandomBits() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32U) ^ static_cast<std::uint64_t>(device());
}

void HoldClosedStandardStreams() {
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
}

Failure WriteStandardOutput(const char* data, std::size_t size) {
  return Failed(WriteAll(STDOUT_FILENO, data, size));
}

Failure CloseStandardOutput() {
  return ::close(STDOUT_FILENO) == 0 ? std::nullopt : Failure(Reason(errno));
}

}  // namespace tesmara::output_system
