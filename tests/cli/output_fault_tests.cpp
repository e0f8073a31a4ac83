// The program under the faults a user meets: devices, pipes, links, permissions, full disks,
// closed or broken standard output, signals and resource limits. Each row starts the real
// program as a child process in a directory of its own and checks what the user would check:
// the exit status, the one line on stderr, and every file in the directory afterwards. Each
// row is a test of its own, so that a row this machine cannot set up (it needs root, or the
// drawing commands) shows as skipped rather than passed.

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "cli_harness.h"

extern char** environ;

namespace tesmara::cli::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// How the program is started.
struct Child {
  std::vector<std::string> Args;
  std::vector<std::string> Environment;  // NAME=value, added to or replacing the test's own
  std::vector<int> Ignored;              // signals ignored when the program starts
  enum class Stdout { Captured, File, ReadWrite, Closed, BrokenPipe };
  Stdout Out = Stdout::Captured;
  fs::path OutFile;  // for File (as a shell's `>` opens it) and ReadWrite (as `<>` does)
  bool AsNobody = false;
  mode_t Umask = 022;
  rlim_t AddressSpace = RLIM_INFINITY;
  // Sent once the program is ready for them, each once the program has taken the one before
  // (no longer catches it): a second Ctrl-C comes after the first has been handled.
  std::vector<int> Signals;
  // Processor time the program has spent before the first signal: its runs are under way.
  std::chrono::milliseconds BusyFirst{0};
};

// What the program writes when all goes well, found once for all rows.
enum class Output { BatchCsv, RunText };

// Everything one row sets up.
struct Scene {
  fs::path Dir;  // the row's directory: all the row may touch
  Child Run;
  std::optional<Output> Out;           // what standard output must hold, when that matters
  std::map<std::string, int> Readers;  // read ends of FIFOs in Dir, by name
  std::vector<fs::path> Mounts;        // unmounted afterwards
};

struct Entry {
  Entry(std::string path, char type, mode_t mode = 0,
        std::optional<std::string> content = std::nullopt)
      : Path(std::move(path)), Type(type), Mode(mode), Content(std::move(content)) {}
  Entry(std::string path, char type, mode_t mode, Output output)
      : Path(std::move(path)), Type(type), Mode(mode), Holds(output) {}

  std::string Path;  // relative to the row's directory
  char Type;         // 'f' file, 'd' directory, 'l' link, 'c' character device, 'p' FIFO
  mode_t Mode;       // permission bits; 0: not checked
  std::optional<std::string> Content;  // a file's bytes, a link's target, what a FIFO's reader got
  std::optional<Output> Holds;         // instead of Content: what the program writes
};

struct FaultRow {
  std::string Name;
  std::function<std::string(Scene&)> Prepare;  // returns why the row cannot run here, or ""
  int Status;           // as a shell shows it: 128 + n for a program ended by signal n
  std::string Message;  // part of the one line on stderr; "" for an empty stderr
  std::vector<Entry> After;
};

// A failed row names itself, not the bytes of its functions.
void PrintTo(const FaultRow& row, std::ostream* out) {
  *out << row.Name;
}

// The row's name as a test's: "a FIFO is written through" is AFIFOIsWrittenThrough.
std::string TestName(const ::testing::TestParamInfo<FaultRow>& info) {
  std::string name;
  bool wordStart = true;
  for (const char c : info.param.Name) {
    if (c == '\'') continue;  // "user's" is one word
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      wordStart = true;
      continue;
    }
    name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  return name;
}

struct Ended {
  int Status = -1;
  std::string Out;
  std::string Err;
};

bool CatchesSignal(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    return ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1U) != 0;
  }
  return false;
}

// The processor time a process has spent so far, in user and system mode.
std::chrono::milliseconds ProcessorTime(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // After the command's name in parentheses: the state, fields 4 to 13, then utime and stime.
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  std::string field;
  for (int i = 3; i <= 13; ++i) fields >> field;
  unsigned long long user = 0;
  unsigned long long system = 0;
  fields >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 /
                                   static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK)));
}

Ended Start(const Child& child, const fs::path& dir, const fs::path& side) {
  std::vector<std::string> args = ProgramCommand();
  args.insert(args.end(), child.Args.begin(), child.Args.end());
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& mine : child.Environment) replaced |= mine.rfind(name, 0) == 0;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), child.Environment.begin(), child.Environment.end());
  std::vector<char*> argv;
  std::vector<char*> envp;
  argv.reserve(args.size() + 1);
  envp.reserve(environment.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : environment) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);

  const fs::path outPath = side / "stdout";
  const fs::path errPath = side / "stderr";
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int out = -1;
  switch (child.Out) {
    case Child::Stdout::Captured:
      out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      break;
    case Child::Stdout::File:
      out = ::open(child.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      break;
    case Child::Stdout::ReadWrite:
      out = ::open(child.OutFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      break;
    case Child::Stdout::BrokenPipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) == 0) {
        ::close(ends[0]);  // nobody will ever read
        out = ends[1];
      }
      break;
    }
    case Child::Stdout::Closed:
      break;
  }

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(err, STDERR_FILENO);
    if (out >= 0)
      ::dup2(out, STDOUT_FILENO);
    else
      ::close(STDOUT_FILENO);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
      action.sa_handler = SIG_DFL;
      for (const int ignored : child.Ignored) {
        if (ignored == signal) action.sa_handler = SIG_IGN;
      }
      ::sigaction(signal, &action, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const rlimit space{child.AddressSpace, child.AddressSpace};
    ::setrlimit(RLIMIT_AS, &space);
    ::umask(child.Umask);
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    if (child.AsNobody &&
        (::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0))
      ::_exit(121);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(122);
  }
  if (out >= 0) ::close(out);
  if (err >= 0) ::close(err);

  Ended ended;
  int raw = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::size_t sent = 0;
  while (::waitpid(pid, &raw, WNOHANG) == 0) {
    // The handlers are set up just before the work starts; then the signals go.
    if (sent < child.Signals.size() &&
        (sent == 0 ? CatchesSignal(pid, SIGTERM) && ProcessorTime(pid) >= child.BusyFirst
                   : !CatchesSignal(pid, child.Signals[sent - 1]))) {
      ::kill(pid, child.Signals[sent++]);
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &raw, 0);
      ended.Err = "(killed after 60 s) ";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(raw)) ended.Status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) ended.Status = 128 + WTERMSIG(raw);
  ended.Out = ReadFile(outPath);
  ended.Err += ReadFile(errPath);
  return ended;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n = 0; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  return text;
}

// Everything in the row's directory, as entries (links not followed, mounts entered).
std::map<std::string, Entry> Listing(const Scene& scene) {
  std::map<std::string, Entry> found;
  for (const auto& item : fs::recursive_directory_iterator(scene.Dir)) {
    const std::string path = item.path().lexically_relative(scene.Dir).string();
    struct stat status {};
    ::lstat(item.path().c_str(), &status);
    Entry entry{path, '?', static_cast<mode_t>(status.st_mode & 07777)};
    if (S_ISREG(status.st_mode)) {
      entry.Type = 'f';
      entry.Content = ReadFile(item.path());
    } else if (S_ISDIR(status.st_mode)) {
      entry.Type = 'd';
    } else if (S_ISLNK(status.st_mode)) {
      entry.Type = 'l';
      entry.Content = fs::read_symlink(item.path()).string();
    } else if (S_ISCHR(status.st_mode)) {
      entry.Type = 'c';
    } else if (S_ISFIFO(status.st_mode)) {
      entry.Type = 'p';
      const auto reader = scene.Readers.find(path);
      if (reader != scene.Readers.end()) entry.Content = ReadAll(reader->second);
    }
    found.insert_or_assign(path, entry);
  }
  return found;
}

void WriteText(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path) << text;
  fs::permissions(path, static_cast<fs::perms>(mode));
}

// A link made as /dev/stdout is, kept beside the row's files so that a faulty program
// replaces this one and never the system's.
void StdoutLink(const Scene& scene) {
  fs::create_symlink("/proc/self/fd/1", scene.Dir / "stdout");
}

std::string NeedsRoot(const char* what) {
  return ::geteuid() == 0 ? "" : std::string("needs root to ") + what;
}

// A device made beside the row's files, never in /dev.
std::string MakeDevice(const Scene& scene, const char* name, unsigned minor) {
  if (auto reason = NeedsRoot("make a device"); !reason.empty()) return reason;
  const fs::path path = scene.Dir / name;
  if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, minor)) != 0)
    return std::string("mknod: ") + std::strerror(errno);
  fs::permissions(path, static_cast<fs::perms>(0666));
  const int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return "devices cannot be opened here (nodev?)";
  ::close(fd);
  return "";
}

const std::string OldContents = "old contents\n";

// A small file system at Dir/disk holding these old files (paths below it), then filled up
// to `room` bytes left.
std::string FullDisk(Scene& scene, std::uintmax_t room, const std::vector<std::string>& old = {}) {
  if (auto reason = NeedsRoot("mount a tmpfs"); !reason.empty()) return reason;
  const fs::path disk = scene.Dir / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k,mode=0777") != 0)
    return std::string("mount: ") + std::strerror(errno);
  scene.Mounts.push_back(disk);
  for (const std::string& path : old) {
    fs::create_directories((disk / path).parent_path());
    WriteText(disk / path, OldContents, 0644);
  }
  std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
  const std::string block(512, 'x');
  for (;;) {
    struct statvfs space {};
    ::statvfs(disk.c_str(), &space);
    if (space.f_bavail * space.f_bsize <= room) break;
    if (std::fwrite(block.data(), 1, block.size(), filler) != block.size() ||
        std::fflush(filler) != 0)
      break;
  }
  std::fclose(filler);
  return "";
}

// A batch that writes its CSV summary to `target`.
std::vector<std::string> BatchTo(const std::string& target) {
  return {"batch", "--runs", "3", "--seed", "9", "--format", "csv", "--output", target};
}

// A merge of the one part of BatchTo's batch, at `part`, that writes its CSV summary (the
// batch's bytes) to `target`; the part is made first.
std::string MergeTo(Scene& scene, const std::string& part, const std::string& target) {
  const Outcome made = Call({"batch", "--runs", "3", "--seed", "9", "--shard", "1/1", "--output",
                             (scene.Dir / part).string()});
  if (made.Status != 0) return "the part was not made: " + made.Err;
  scene.Run.Args = {"merge", part, "--format", "csv", "--output", target};
  return "";
}

// A batch that would run for an hour: the row ends it early, or it must never start.
std::vector<std::string> LongBatchTo(const std::string& target) {
  return {"batch", "--runs", "1000000000", "--seed", "9", "--output", target};
}

// The longest name the file system under the scratch directories allows.
std::string LongName() {
  return std::string(static_cast<std::size_t>(::pathconf("/tmp", _PC_NAME_MAX)), 'n');
}

// A file of `scene`'s directory made a mount point: the same file bound over it, so that it
// reads as before but cannot be renamed over.
std::string MountPoint(Scene& scene, const std::string& path) {
  if (auto reason = NeedsRoot("bind-mount a file"); !reason.empty()) return reason;
  const fs::path file = scene.Dir / path;
  if (::mount(file.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return std::string("mount: ") + std::strerror(errno);
  scene.Mounts.push_back(file);
  return "";
}

const std::vector<FaultRow> FaultRows = {
    // Regular files: made whole, links followed, modes kept.
    {"a new file gets 0666 less the umask",
     [](Scene& s) {
       s.Run.Umask = 077;
       s.Run.Args = BatchTo("new.csv");
       return "";
     },
     0,
     "",
     {{"new.csv", 'f', 0600, Output::BatchCsv}}},
    {"a replaced file keeps its mode",
     [](Scene& s) {
       WriteText(s.Dir / "old.csv", OldContents, 0640);
       s.Run.Args = BatchTo("old.csv");
       return "";
     },
     0,
     "",
     {{"old.csv", 'f', 0640, Output::BatchCsv}}},
    {"a link is followed and kept",
     [](Scene& s) {
       fs::create_directory(s.Dir / "data");
       WriteText(s.Dir / "data" / "real.csv", OldContents, 0604);
       fs::create_symlink("data/real.csv", s.Dir / "link.csv");
       s.Run.Args = BatchTo("link.csv");
       return "";
     },
     0,
     "",
     {{"data", 'd'},
      {"data/real.csv", 'f', 0604, Output::BatchCsv},
      {"link.csv", 'l', 0, "data/real.csv"}}},
    {"a dangling link gets its file",
     [](Scene& s) {
       fs::create_symlink("made.csv", s.Dir / "link.csv");
       s.Run.Args = BatchTo("link.csv");
       return "";
     },
     0,
     "",
     {{"link.csv", 'l', 0, "made.csv"}, {"made.csv", 'f', 0644, Output::BatchCsv}}},
    {"the longest name the file system allows",
     [](Scene& s) {
       s.Run.Args = BatchTo(LongName());
       return "";
     },
     0,
     "",
     {{LongName(), 'f', 0644, Output::BatchCsv}}},
    // Targets that are not regular files are written straight through.
    {"a FIFO is written through",
     [](Scene& s) {
       ::mkfifo((s.Dir / "fifo").c_str(), 0600);
       s.Readers["fifo"] = ::open((s.Dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       s.Run.Args = BatchTo("fifo");
       return "";
     },
     0,
     "",
     {{"fifo", 'p', 0600, Output::BatchCsv}}},
    {"a device is written through, never replaced",
     [](Scene& s) {
       s.Run.Args = BatchTo("null");
       return MakeDevice(s, "null", 3);
     },
     0,
     "",
     {{"null", 'c', 0666}}},
    {"a full device reports its error",
     [](Scene& s) {
       s.Run.Args = BatchTo("full");
       return MakeDevice(s, "full", 7);
     },
     1,
     "No space left on device",
     {{"full", 'c', 0666}}},
    {"/dev/stdout is standard output",
     [](Scene& s) {
       StdoutLink(s);
       s.Run.Args = BatchTo("stdout");
       s.Out = Output::BatchCsv;
       return "";
     },
     0,
     "",
     {{"stdout", 'l', 0, "/proc/self/fd/1"}}},
    {"/dev/stdout opened for reading and writing",
     [](Scene& s) {
       StdoutLink(s);
       s.Run.Out = Child::Stdout::ReadWrite;
       s.Run.OutFile = s.Dir / "out.csv";
       s.Run.Args = BatchTo("stdout");
       return "";
     },
     0,
     "",
     {{"stdout", 'l', 0, "/proc/self/fd/1"}, {"out.csv", 'f', 0, Output::BatchCsv}}},
    // Refused before the first run: what a shell's `>` could not write.
    {"/dev/stdout when standard output is closed",
     [](Scene& s) {
       StdoutLink(s);
       s.Run.Out = Child::Stdout::Closed;
       s.Run.Args = LongBatchTo("stdout");
       return "";
     },
     2,
     "Bad file descriptor",
     {{"stdout", 'l', 0, "/proc/self/fd/1"}}},
    {"a directory",
     [](Scene& s) {
       fs::create_directory(s.Dir / "sub");
       s.Run.Args = LongBatchTo("sub");
       return "";
     },
     2,
     "Is a directory",
     {{"sub", 'd'}}},
    {"a missing directory",
     [](Scene& s) {
       s.Run.Args = LongBatchTo("missing/out.csv");
       return "";
     },
     2,
     "No such file or directory",
     {}},
    {"a read-only file",
     [](Scene& s) {
       WriteText(s.Dir / "ro.csv", OldContents, 0444);
       s.Run.AsNobody = ::geteuid() == 0;
       s.Run.Args = LongBatchTo("ro.csv");
       return "";
     },
     2,
     "Permission denied",
     {{"ro.csv", 'f', 0444, OldContents}}},
    {"a directory without write permission",
     [](Scene& s) {
       fs::create_directory(s.Dir / "locked");
       fs::permissions(s.Dir / "locked", static_cast<fs::perms>(0555));
       s.Run.AsNobody = ::geteuid() == 0;
       s.Run.Args = LongBatchTo("locked/out.csv");
       return "";
     },
     2,
     "Permission denied",
     {{"locked", 'd', 0555}}},
    {"another user's file in a sticky directory",
     [](Scene& s) {
       fs::create_directory(s.Dir / "shared");
       fs::permissions(s.Dir / "shared", static_cast<fs::perms>(01777));
       WriteText(s.Dir / "shared" / "theirs.csv", OldContents, 0666);
       s.Run.AsNobody = true;
       s.Run.Args = LongBatchTo("shared/theirs.csv");
       return NeedsRoot("own a file as another user");
     },
     2,
     "sticky",
     {{"shared", 'd', 01777}, {"shared/theirs.csv", 'f', 0666, OldContents}}},
    // A sticky directory still lets the file's owner and its own owner replace a file.
    {"another user's file in the user's own sticky directory",
     [](Scene& s) {
       if (auto reason = NeedsRoot("give a directory away"); !reason.empty()) return reason;
       fs::create_directory(s.Dir / "mine");
       fs::permissions(s.Dir / "mine", static_cast<fs::perms>(01777));
       if (::chown((s.Dir / "mine").c_str(), Nobody, NoGroup) != 0)
         return std::string("chown: ") + std::strerror(errno);
       WriteText(s.Dir / "mine" / "theirs.csv", OldContents, 0666);
       s.Run.AsNobody = true;
       s.Run.Args = BatchTo("mine/theirs.csv");
       return std::string();
     },
     0,
     "",
     {{"mine", 'd', 01777}, {"mine/theirs.csv", 'f', 0666, Output::BatchCsv}}},
    {"the user's own file in another user's sticky directory",
     [](Scene& s) {
       if (auto reason = NeedsRoot("give a file away"); !reason.empty()) return reason;
       fs::create_directory(s.Dir / "shared");
       fs::permissions(s.Dir / "shared", static_cast<fs::perms>(01777));
       WriteText(s.Dir / "shared" / "mine.csv", OldContents, 0640);
       if (::chown((s.Dir / "shared" / "mine.csv").c_str(), Nobody, NoGroup) != 0)
         return std::string("chown: ") + std::strerror(errno);
       s.Run.AsNobody = true;
       s.Run.Args = BatchTo("shared/mine.csv");
       return std::string();
     },
     0,
     "",
     {{"shared", 'd', 01777}, {"shared/mine.csv", 'f', 0640, Output::BatchCsv}}},
    // A full disk: nothing cut, nothing new, the old file kept.
    {"a full disk, new file",
     [](Scene& s) {
       s.Run.Args = BatchTo("disk/new.csv");
       return FullDisk(s, 0);
     },
     1,
     "No space left on device",
     {{"disk", 'd'}, {"disk/filler", 'f'}}},
    {"a full disk, replaced file",
     [](Scene& s) {
       s.Run.Args = BatchTo("disk/old.csv");
       return FullDisk(s, 0, {"old.csv"});
     },
     1,
     "No space left on device",
     {{"disk", 'd'}, {"disk/filler", 'f'}, {"disk/old.csv", 'f', 0644, OldContents}}},
    // Standard output.
    {"standard output on a full disk",
     [](Scene& s) {
       s.Run.Args = {"run", "--seed", "1"};
       s.Run.Out = Child::Stdout::File;
       s.Run.OutFile = s.Dir / "disk" / "out.txt";
       return FullDisk(s, 0);
     },
     1,
     "cannot write standard output: No space left on device",
     {{"disk", 'd'}, {"disk/filler", 'f'}, {"disk/out.txt", 'f', 0644, ""}}},
    {"standard output on a full device",
     [](Scene& s) {
       s.Run.Args = {"run", "--seed", "1"};
       s.Run.Out = Child::Stdout::File;
       s.Run.OutFile = s.Dir / "full";
       return MakeDevice(s, "full", 7);
     },
     1,
     "cannot write standard output: No space left on device",
     {{"full", 'c', 0666}}},
    {"standard output closed",
     [](Scene& s) {
       s.Run.Args = {"run", "--seed", "1"};
       s.Run.Out = Child::Stdout::Closed;
       return "";
     },
     1,
     "cannot write standard output: Bad file descriptor",
     {}},
    {"a broken pipe with SIGPIPE ignored",
     [](Scene& s) {
       s.Run.Args = {"run", "--seed", "1"};
       s.Run.Out = Child::Stdout::BrokenPipe;
       s.Run.Ignored = {SIGPIPE};
       return "";
     },
     1,
     "cannot write standard output: Broken pipe",
     {}},
    {"standard output written whole",
     [](Scene& s) {
       s.Run.Args = {"run", "--seed", "1"};
       s.Out = Output::RunText;
       return "";
     },
     0,
     "",
     {}},
    // Signals: ignored ones stay ignored, handled ones stop the batch with 128 + n.
    {"nohup: SIGHUP stays ignored",
     [](Scene& s) {
       s.Run.Ignored = {SIGHUP};
       s.Run.Signals = {SIGHUP};
       s.Run.Args = {"batch", "--runs", "20000", "--seed", "9", "--output", "out.txt"};
       return "";
     },
     0,
     "",
     {{"out.txt", 'f', 0644}}},
    {"a script's background job: SIGINT and SIGQUIT stay ignored",
     [](Scene& s) {
       s.Run.Ignored = {SIGINT, SIGQUIT};
       s.Run.Signals = {SIGINT, SIGQUIT};
       s.Run.Args = {"batch", "--runs", "20000", "--seed", "9", "--output", "out.txt"};
       return "";
     },
     0,
     "",
     {{"out.txt", 'f', 0644}}},
    {"Ctrl-C stops the batch",
     [](Scene& s) {
       s.Run.Signals = {SIGINT};
       s.Run.Args = LongBatchTo("out.txt");
       return "";
     },
     128 + SIGINT,
     "interrupted; nothing written",
     {}},
    {"a second Ctrl-C ends a slow stop at once",
     [](Scene& s) {
       // A thousand persons over a thousand periods: once runs are under way, the stop waits
       // for them long enough for the user to lose patience.
       s.Run.Signals = {SIGINT, SIGINT};
       s.Run.BusyFirst = std::chrono::milliseconds(200);
       s.Run.Args = {
           "batch",     "--runs", "1000000000", "--seed",           "9",        "--persons", "1000",
           "--periods", "1000",   "--max-work", "1000000000000000", "--output", "out.txt"};
       return "";
     },
     128 + SIGINT,
     "",
     {}},
    {"SIGTERM stops the batch",
     [](Scene& s) {
       s.Run.Signals = {SIGTERM};
       s.Run.Args = LongBatchTo("out.txt");
       return "";
     },
     128 + SIGTERM,
     "interrupted; nothing written",
     {}},
    {"SIGHUP stops the batch",
     [](Scene& s) {
       s.Run.Signals = {SIGHUP};
       s.Run.Args = LongBatchTo("out.txt");
       return "";
     },
     128 + SIGHUP,
     "interrupted; nothing written",
     {}},
    // Once the runs are done, a signal still keeps every output as it was: here the batch
    // waits for a reader of its FIFO that never comes.
    {"SIGTERM while waiting for a FIFO's reader keeps every output",
     [](Scene& s) {
       ::mkfifo((s.Dir / "fifo").c_str(), 0600);
       WriteText(s.Dir / "runs.csv", OldContents, 0644);
       s.Run.Signals = {SIGTERM};
       s.Run.Args = {"batch",    "--runs", "3",         "--seed",  "9",
                     "--output", "fifo",   "--per-run", "runs.csv"};
       return "";
     },
     128 + SIGTERM,
     "interrupted; nothing written",
     {{"fifo", 'p', 0600}, {"runs.csv", 'f', 0644, OldContents}}},
    // A directory's fsync is what makes a new entry outlast a crash; its failure is said.
    {"a new checkpoint folder that cannot be synced",
     []([[maybe_unused]] Scene& s) {
#ifdef TESMARA_FAILING_FSYNC
       // A sanitizer's runtime wants to be loaded first; here it comes second.
       const char* asan = std::getenv("ASAN_OPTIONS");
       s.Run.Environment = {"LD_PRELOAD=" TESMARA_FAILING_FSYNC, std::string("ASAN_OPTIONS=") +
                                                                     (asan != nullptr ? asan : "") +
                                                                     ":verify_asan_link_order=0"};
       s.Run.Args = {"batch",        "--runs", "2",        "--seed", "1",
                     "--checkpoint", "new/ck", "--output", "s.csv"};
       return "";
#else
       return "a cross build's program is started by another machine's loader";
#endif
     },
     2,
     "cannot write 'new/ck': Input/output error (--checkpoint takes a folder it can write in)",
     {}},
    {"SIGKILL leaves nothing behind",
     [](Scene& s) {
       s.Run.Signals = {SIGKILL};
       s.Run.Args = LongBatchTo("out.txt");
       return "";
     },
     128 + SIGKILL,
     "",
     {}},
    {"SIGQUIT leaves nothing behind",
     [](Scene& s) {
       s.Run.Signals = {SIGQUIT};
       s.Run.Args = LongBatchTo("out.txt");
       return "";
     },
     128 + SIGQUIT,
     "",
     {}},
    // Resource limits.
    {"no memory for the worker threads",
     [](Scene& s) {
       s.Run.AddressSpace = rlim_t{200'000} * 1024;
       s.Run.Args = {"batch", "--runs", "100000", "--threads", "64", "--output", "u.csv"};
#if defined(__SANITIZE_ADDRESS__)
       return "AddressSanitizer reserves more address space than the limit allows";
#else
       return "";
#endif
     },
     1,
     "cannot start worker thread",
     {}},
    // render: all four images or none, on any display.
    {"render needs no display",
     [](Scene& s) {
       s.Run.Environment = {"QT_QPA_PLATFORM=xcb", "DISPLAY=:4711"};
       s.Run.Args = {"render", "--seed", "1", "--output", "shots"};
       return "";
     },
     0,
     "",
     {{"shots", 'd'},
      {"shots/perception.png", 'f', 0644},
      {"shots/population.png", 'f', 0644},
      {"shots/process.png", 'f', 0644},
      {"shots/window.png", 'f', 0644}}},
    {"render stopped by Ctrl-C writes nothing",
     [](Scene& s) {
       s.Run.Signals = {SIGINT};
       s.Run.Args = {"render", "--seed", "1", "--output", "shots"};
       return "";
     },
     128 + SIGINT,
     "interrupted; nothing written",
     {}},
    {"render on a full disk keeps the old images",
     [](Scene& s) {
       s.Run.Args = {"render", "--seed", "1", "--output", "disk/shots"};
       // Room for the three panels, not for the window.
       return FullDisk(s, std::uintmax_t{24} * 1024,
                       {"shots/population.png", "shots/perception.png", "shots/process.png",
                        "shots/window.png"});
     },
     1,
     "No space left on device",
     {{"disk", 'd'},
      {"disk/filler", 'f'},
      {"disk/shots", 'd'},
      {"disk/shots/perception.png", 'f', 0644, OldContents},
      {"disk/shots/population.png", 'f', 0644, OldContents},
      {"disk/shots/process.png", 'f', 0644, OldContents},
      {"disk/shots/window.png", 'f', 0644, OldContents}}},
    // The third image cannot take its name: the two before it are taken back.
    {"render whose rename fails keeps the old images",
     [](Scene& s) {
       s.Run.Args = {"render", "--seed", "1", "--output", "shots"};
       fs::create_directory(s.Dir / "shots");
       for (const char* name : {"population.png", "perception.png", "process.png", "window.png"})
         WriteText(s.Dir / "shots" / name, OldContents, 0644);
       return MountPoint(s, "shots/process.png");
     },
     1,
     "Device or resource busy",
     {{"shots", 'd'},
      {"shots/perception.png", 'f', 0644, OldContents},
      {"shots/population.png", 'f', 0644, OldContents},
      {"shots/process.png", 'f', 0644, OldContents},
      {"shots/window.png", 'f', 0644, OldContents}}},
    {"render whose rename fails leaves no new image",
     [](Scene& s) {
       s.Run.Args = {"render", "--seed", "1", "--output", "shots"};
       fs::create_directory(s.Dir / "shots");
       WriteText(s.Dir / "shots" / "process.png", OldContents, 0644);
       return MountPoint(s, "shots/process.png");
     },
     1,
     "Device or resource busy",
     {{"shots", 'd'}, {"shots/process.png", 'f', 0644, OldContents}}},
    // A merge writes its summary as the rows are made, and still replaces the file only once
    // it is whole.
    {"merge to a new file",
     [](Scene& s) { return MergeTo(s, "part.json", "merged.csv"); },
     0,
     "",
     {{"part.json", 'f'}, {"merged.csv", 'f', 0644, Output::BatchCsv}}},
    {"merge on a full disk keeps the old summary",
     [](Scene& s) {
       if (auto skip = FullDisk(s, 0, {"old.csv"}); !skip.empty()) return skip;
       return MergeTo(s, "part.json", "disk/old.csv");
     },
     1,
     "No space left on device",
     {{"part.json", 'f'},
      {"disk", 'd'},
      {"disk/filler", 'f'},
      {"disk/old.csv", 'f', 0644, OldContents}}},
    {"merge to a FIFO is written through",
     [](Scene& s) {
       ::mkfifo((s.Dir / "fifo").c_str(), 0600);
       s.Readers["fifo"] = ::open((s.Dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
       return MergeTo(s, "part.json", "fifo");
     },
     0,
     "",
     {{"part.json", 'f'}, {"fifo", 'p', 0600, Output::BatchCsv}}},
    {"merge to a full device reports its error",
     [](Scene& s) {
       if (auto skip = MakeDevice(s, "full", 7); !skip.empty()) return skip;
       return MergeTo(s, "part.json", "full");
     },
     1,
     "No space left on device",
     {{"part.json", 'f'}, {"full", 'c', 0666}}},
};

// Each row starts the program in a directory of its own, under a scratch directory that
// rows run as another user can reach.
class OutputFaults : public ::testing::TestWithParam<FaultRow> {
 protected:
  static void SetUpTestSuite() {
    Written[Output::BatchCsv] =
        Call({"batch", "--runs", "3", "--seed", "9", "--format", "csv"}).Out;
    Written[Output::RunText] = Call({"run", "--seed", "1"}).Out;
  }

  void SetUp() override {
    scene.Dir = scratch.Path / "row";
    fs::create_directory(scene.Dir);
    fs::permissions(scratch.Path, static_cast<fs::perms>(0755));
    fs::permissions(scene.Dir, static_cast<fs::perms>(0777));
  }

  // Also after a row that skipped itself half way through its preparation.
  void TearDown() override {
    for (const auto& [name, fd] : scene.Readers) ::close(fd);
    for (std::size_t i = scene.Mounts.size(); i-- > 0;) ::umount(scene.Mounts[i].c_str());
    if (!fs::exists(scene.Dir)) return;
    for (const auto& item : fs::recursive_directory_iterator(scene.Dir)) {
      std::error_code ignored;
      if (item.is_directory(ignored) && !item.is_symlink(ignored))
        fs::permissions(item.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }

  static std::map<Output, std::string> Written;
  const ScratchDir scratch;
  const ScratchDir side;  // the program's captured stdout and stderr
  Scene scene;
};

std::map<Output, std::string> OutputFaults::Written;

TEST_P(OutputFaults, EndWithTheirStatusTheirLineAndTheirFiles) {
  const FaultRow& row = GetParam();
  std::string skip = row.Prepare(scene);
  if (skip.empty() && !scene.Run.Args.empty() && scene.Run.Args.front() == "render" &&
      !RenderToFiles()) {
    skip = "built without the drawing commands";
  }
  if (!skip.empty()) GTEST_SKIP() << skip;

  const Ended ended = Start(scene.Run, scene.Dir, side.Path);
  EXPECT_EQ(ended.Status, row.Status) << ended.Err;
  if (row.Message.empty()) {
    EXPECT_EQ(ended.Err, "");
  } else {
    EXPECT_NE(ended.Err.find(row.Message), std::string::npos) << ended.Err;
    EXPECT_EQ(std::count(ended.Err.begin(), ended.Err.end(), '\n'), 1) << ended.Err;
    EXPECT_EQ(ended.Err.rfind("tesmara", 0), 0U) << ended.Err;
  }
  if (scene.Out) {
    EXPECT_EQ(ended.Out, Written.at(*scene.Out));
  }

  auto found = Listing(scene);
  for (const Entry& expected : row.After) {
    SCOPED_TRACE(expected.Path);
    const auto it = found.find(expected.Path);
    if (it == found.end()) {
      ADD_FAILURE() << "missing";
      continue;
    }
    EXPECT_EQ(it->second.Type, expected.Type);
    if (expected.Mode != 0) {
      EXPECT_EQ(it->second.Mode, expected.Mode);
    }
    if (expected.Holds) {
      EXPECT_EQ(it->second.Content, Written.at(*expected.Holds));
    } else if (expected.Content) {
      EXPECT_EQ(it->second.Content, expected.Content);
    } else if (expected.Type == 'f') {
      EXPECT_FALSE(it->second.Content->empty());
    }
    found.erase(it);
  }
  for (const auto& [path, entry] : found) ADD_FAILURE() << "left behind: " << path;
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputFaults, ::testing::ValuesIn(FaultRows), TestName);

// A signal at a random moment of a batch, whatever it is doing then (starting, running,
// writing its per-run rows, committing): it ends with 128 + n and every output as it was, or,
// for a signal after the outputs are in place, with 0 and every output new. Never a mixture,
// never a temporary file left, never a signal lost.
TEST(BatchSignals, ASignalAtAnyMomentKeepsEveryOutputOrGivesThemAll) {
  const ScratchDir scratch;
  const fs::path dir = scratch.Path;
  std::vector<std::string> args = ProgramCommand();
  for (const char* word : {"batch", "--runs", "20000", "--seed", "3", "--format", "csv", "--output",
                           "s.csv", "--per-run", "runs.csv"})
    args.emplace_back(word);
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::mt19937 random(27);
  constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};
  int stopped = 0;
  for (int trial = 0; trial < 30; ++trial) {
    for (const char* name : {"s.csv", "runs.csv"}) WriteText(dir / name, OldContents, 0644);
    const int signal = Signals[trial % 3];
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      if (::chdir(dir.c_str()) != 0) ::_exit(120);
      ::execv(argv[0], argv.data());
      ::_exit(122);
    }
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 60'000));
    ::kill(pid, signal);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    const std::string summary = ReadFile(dir / "s.csv");
    const std::string rows = ReadFile(dir / "runs.csv");
    if (status == 0) {
      EXPECT_EQ(summary.rfind("dist,", 0), 0U) << trial;
      EXPECT_EQ(rows.rfind("run,", 0), 0U) << trial;
    } else {
      ++stopped;
      EXPECT_EQ(status, 128 + signal) << trial;
      EXPECT_EQ(summary, OldContents) << trial;
      EXPECT_EQ(rows, OldContents) << trial;
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"runs.csv", "s.csv"})) << trial;
  }
  EXPECT_GT(stopped, 0);
}

// The names of the hidden files on their way in a directory.
std::vector<std::string> HiddenNames(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tesmara-")) names.push_back(name);
  }
  return names;
}

// Where files on their way have a hidden name from the start (a file system without unnamed
// files, or a system without them), a SIGKILL leaves the per-run file's beside it. The next
// write to the same file takes away such files of a process that has ended, and nothing
// else: not a user's file of a like name, not a directory or a link, not the file of a
// process still running, of another machine or of another file.
TEST(OutputLeftovers, TheNextWriteToTheFileTakesAwayWhatAKilledOneLeftAndNothingElse) {
#if defined(__SANITIZE_ADDRESS__) && !defined(TESMARA_PORTABLE_OUTPUT)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  const ScratchDir scratch;
  const fs::path dir = scratch.Path / "out";
  fs::create_directory(dir);
  const fs::path mark = scratch.Path / "fallback-taken";
  const bool killed =
      KilledWhen({"batch", "--runs", "1000000000", "--seed", "9", "--per-run",
                  (dir / "rows.csv").string(), "--output", (dir / "s.csv").string()},
                 [&] { return !HiddenNames(dir).empty(); },
                 {std::string("LD_PRELOAD=") + TESMARA_NO_TMPFILE_PRELOAD,
                  "TESMARA_NO_TMPFILE_MARK=" + mark.string()});
  ASSERT_TRUE(killed) << "the batch ended before it was killed";
#ifndef TESMARA_PORTABLE_OUTPUT
  if (!fs::exists(mark)) GTEST_SKIP() << "the program was not started with the library preloaded";
#endif
  const std::vector<std::string> left = HiddenNames(dir);
  ASSERT_EQ(left.size(), 1U) << "the kill left no file on its way";

  // The left name's fields: ".tesmara", the file's mark, the machine's, the process, random.
  std::vector<std::string> fields;
  std::istringstream split(left.front());
  for (std::string field; std::getline(split, field, '-');) fields.push_back(field);
  ASSERT_EQ(fields.size(), 5U) << left.front();
  const auto with = [&fields](std::size_t which, const std::string& value) {
    std::vector<std::string> changed = fields;
    changed[which] = value;
    std::string name = changed[0];
    for (std::size_t i = 1; i < changed.size(); ++i) name += "-" + changed[i];
    return name;
  };
  const auto other = [](const std::string& hex) {
    std::string changed = hex;
    changed[0] = changed[0] == '0' ? '1' : '0';
    return changed;
  };
  const std::string secondStale = with(4, other(fields[4]));
  // The test's own parent runs as long as it does.
  const std::string running = with(3, std::to_string(::getppid()));
  const std::string otherMachine = with(2, other(fields[2]));
  const std::string otherFile = with(1, other(fields[1]));
  const std::string folder = with(4, "0000aaaa");
  const std::string link = with(4, "0000bbbb");
  const std::string users = ".tesmara-notes";
  for (const std::string& name : {secondStale, running, otherMachine, otherFile, users})
    WriteText(dir / name, OldContents, 0644);
  fs::create_directory(dir / folder);
  WriteText(dir / "mine.csv", OldContents, 0644);
  fs::create_symlink("mine.csv", dir / link);

  const Outcome again = Call({"batch", "--runs", "3", "--seed", "9", "--format", "csv", "--per-run",
                              (dir / "rows.csv").string()});
  ASSERT_EQ(again.Status, 0) << again.Err;
  std::vector<std::string> after;
  for (const auto& entry : fs::directory_iterator(dir))
    after.push_back(entry.path().filename().string());
  std::sort(after.begin(), after.end());
  std::vector<std::string> kept = {running, otherMachine, otherFile,  folder,
                                   link,    users,        "mine.csv", "rows.csv"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(after, kept);
  EXPECT_EQ(ReadFile(dir / "mine.csv"), OldContents);
  EXPECT_EQ(ReadFile(dir / running), OldContents);
}

}  // namespace
}  // namespace tesmara::cli::testing
