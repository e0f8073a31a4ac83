#include "experiment/checkpoint_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "experiment/checksum.h"
#include "experiment/descriptor_calls.h"
#include "experiment/input_file.h"
#include "experiment/quoted.h"
#include "experiment/version.h"
#include "model/number_text.h"

namespace tesmara {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PartPrefix = "unit-";
constexpr std::string_view PartSuffix = ".json";
// Held by every batch that uses the folder: shared by the shards of one experiment, alone by
// the one that finds it free. It holds the key of the experiment of those that share it.
constexpr const char* LockName = ".tesmara-lock";
// The one batch that holds the folder alone holds it only as long as it takes to write the
// lock's key; another waits at most this long for it to share.
constexpr auto LockWait = std::chrono::seconds(5);

// The unit a part's file name gives (unit-N.json names unit N - 1, as the part names shard
// N), or none for any other name: the folder may hold the user's own files.
std::optional<std::uint64_t> UnitOfName(std::string_view name) {
  if (!name.starts_with(PartPrefix) || !name.ends_with(PartSuffix)) return std::nullopt;
  const std::string_view digits =
      name.substr(PartPrefix.size(), name.size() - PartPrefix.size() - PartSuffix.size());
  const auto number = NumberFromText<std::uint64_t>(digits);
  if (!number || *number == 0 || std::to_string(*number) != digits) return std::nullopt;
  return *number - 1;
}

std::string PartName(std::uint64_t unit) {
  std::string name(PartPrefix);
  name += std::to_string(unit + 1);
  name += PartSuffix;
  return name;
}

// Closes the descriptor on every way out.
struct Descriptor {
  explicit Descriptor(int fd) : Fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (Fd >= 0) descriptor_calls::CloseFile(Fd);
  }
  int Fd;
};

std::string SystemError(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// The folder's own calls, in the form of the system: on Windows the folder is reached by its
// name, and its lock is a lock of the lock file's first byte (LockFileEx).
#ifdef _WIN32

int OpenFolder(const fs::path& folder) {
  std::error_code error;
  if (fs::is_directory(folder, error)) return 0;
  errno = error ? error.value() : ENOTDIR;
  return -1;
}

void CloseFolder(int /*directory*/) {}

// A link is not opened unless `follow`: ELOOP, as O_NOFOLLOW says it.
int OpenInFolder(int /*directory*/, const fs::path& folder, const std::string& name, bool follow) {
  std::error_code error;
  if (!follow && fs::is_symlink(fs::symlink_status(folder / name, error))) {
    errno = ELOOP;
    return -1;
  }
  return descriptor_calls::OpenToRead(folder / name);
}

int OpenLockFile(int directory, const fs::path& folder, const char* name) {
  std::error_code error;
  if (fs::is_symlink(fs::symlink_status(folder / name, error))) {
    errno = ELOOP;
    return -1;
  }
  (void)directory;
  return ::_wopen((folder / name).c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}

// The C library gives the system's handle of its descriptor as an integer.
HANDLE HandleOf(int fd) {
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

bool TryLock(int fd, bool alone) {
  OVERLAPPED at{};
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (alone ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (::LockFileEx(HandleOf(fd), flags, 0, 1, 0, &at) != 0) return true;
  errno = EAGAIN;
  return false;
}

// A shared lock taken over the held one; the first unlock then gives up the exclusive one,
// so that the folder is never free in between.
bool ShareLock(int fd) {
  if (!TryLock(fd, false)) return false;
  OVERLAPPED at{};
  return ::UnlockFileEx(HandleOf(fd), 0, 1, 0, &at) != 0;
}

bool WriteKey(int fd, const std::string& key) {
  return ::_lseeki64(fd, 0, SEEK_SET) == 0 &&
         ::_write(fd, key.data(), static_cast<unsigned>(key.size())) ==
             static_cast<int>(key.size()) &&
         ::_chsize_s(fd, static_cast<long long>(key.size())) == 0;
}

std::string KeyIn(int fd) {
  char key[64] = {};
  if (::_lseeki64(fd, 0, SEEK_SET) != 0) return {};
  const int got = ::_read(fd, key, sizeof key - 1);
  return got > 0 ? std::string(key, static_cast<std::size_t>(got)) : std::string();
}

std::vector<std::string> NamesIn(int /*directory*/, const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  return names;
}

// Only a file of the program's own: a regular file, not a link someone put there.
void RemoveRegular(int /*directory*/, const fs::path& folder, const std::string& name) {
  std::error_code error;
  if (fs::symlink_status(folder / name, error).type() == fs::file_type::regular)
    fs::remove(folder / name, error);
}

#else

int OpenFolder(const fs::path& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void CloseFolder(int directory) {
  ::close(directory);
}

// Opening never waits: a FIFO without a writer opens at once, and is then refused. A link is
// not opened unless `follow` (ELOOP).
int OpenInFolder(int directory, const fs::path& /*folder*/, const std::string& name, bool follow) {
  return ::openat(directory, name.c_str(),
                  O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

int OpenLockFile(int directory, const fs::path& /*folder*/, const char* name) {
  return ::openat(directory, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
}

// One lock over the whole lock file, on the open file itself (not the process), so that two
// batches in one process exclude each other as two processes do.
bool TryLock(int fd, bool alone) {
  struct flock lock {};
  lock.l_type = alone ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The lock held alone becomes shared in one step.
bool ShareLock(int fd) {
  return TryLock(fd, false);
}

// Written over, then cut to its length.
bool WriteKey(int fd, const std::string& key) {
  return ::pwrite(fd, key.data(), key.size(), 0) == static_cast<ssize_t>(key.size()) &&
         ::ftruncate(fd, static_cast<off_t>(key.size())) == 0;
}

// The key written in the lock file, or empty.
std::string KeyIn(int fd) {
  char key[64] = {};
  const ssize_t got = ::pread(fd, key, sizeof key - 1, 0);
  return got > 0 ? std::string(key, static_cast<std::size_t>(got)) : std::string();
}

std::vector<std::string> NamesIn(int directory, const fs::path& /*folder*/) {
  std::vector<std::string> names;
  const int listed = ::dup(directory);
  if (listed < 0) return names;
  DIR* entries = ::fdopendir(listed);
  if (entries == nullptr) {
    ::close(listed);
    return names;
  }
  while (const dirent* entry = ::readdir(entries)) names.emplace_back(entry->d_name);
  ::closedir(entries);
  return names;
}

// Only a file of the program's own: a regular file, not a link someone put there.
void RemoveRegular(int directory, const fs::path& /*folder*/, const std::string& name) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(status.st_mode)) {
    ::unlinkat(directory, name.c_str(), 0);
  }
}

#endif

// A file of the folder, opened for reading only if it is a regular file: a FIFO would block
// the batch, a device never end, and a link could lead anywhere. A link to a regular file in
// the folder itself is followed. Throws BadCheckpoint naming it.
int OpenRegular(int directory, const fs::path& folder, const std::string& name) {
  const std::string shown = Quoted((folder / name).string());
  int fd = OpenInFolder(directory, folder, name, false);
  if (fd < 0 && errno == ELOOP) {
    std::error_code error;
    const fs::path target = fs::canonical(folder / name, error);
    const fs::path home = fs::canonical(folder, error);
    if (error || target.parent_path() != home) {
      throw BadCheckpoint(shown +
                          " is a link out of the folder; only the batch's own files are "
                          "read (remove it to run its unit again)");
    }
    fd = OpenInFolder(directory, folder, name, true);
  }
  if (fd < 0) throw BadCheckpoint("cannot read " + shown + ": " + SystemError(errno));
  descriptor_calls::Status status{};
  if (descriptor_calls::StatusOf(fd, status) != 0 || !descriptor_calls::IsRegular(status)) {
    descriptor_calls::CloseFile(fd);
    throw BadCheckpoint(shown +
                        " is not a regular file (a FIFO, a device or a folder); remove it to run "
                        "its unit again");
  }
  return fd;
}

// The whole of a regular file open at `fd`, up to `limit` bytes.
std::string ReadAll(int fd, const std::string& shown, std::uint64_t limit) {
  descriptor_calls::Status status{};
  if (descriptor_calls::StatusOf(fd, status) != 0) throw BadCheckpoint("cannot read " + shown);
  if (descriptor_calls::SizeOf(status) > limit) {
    throw BadCheckpoint(shown + " is larger than a part can be");
  }
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(descriptor_calls::SizeOf(status)));
  char buffer[1 << 16];
  for (;;) {
    const long long got = descriptor_calls::ReadSome(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw BadCheckpoint("cannot read " + shown + ": " + SystemError(errno));
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::uint64_t>(got) > limit) {
      throw BadCheckpoint(shown + " is larger than a part can be");
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

bool Within(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> CheckOutsideCheckpoint(const fs::path& folder, const std::string& role,
                                                  const std::vector<NamedFile>& outputs) {
  std::error_code error;
  const fs::path home = fs::weakly_canonical(fs::absolute(folder, error), error);
  if (error) return std::nullopt;  // the folder's own check names what is wrong with it
  for (const NamedFile& output : outputs) {
    if (output.Path.empty() || output.Path == "-") continue;
    const fs::path where = fs::weakly_canonical(fs::absolute(output.Path, error), error);
    if (error || !Within(where, home)) continue;
    std::string text = output.Role;
    text += " takes a file outside the ";
    text += role;
    text += " folder, not ";
    text += Quoted(output.Path.string());
    text += where == home ? " (the folder itself)" : " (the folder keeps the batch's own files)";
    return text;
  }
  return std::nullopt;
}

CheckpointFolder::CheckpointFolder(fs::path folder, const BatchOptions& options,
                                   const ParameterLists& lists, const PerRunSink* perRun,
                                   std::uint64_t blockRuns)
    : Folder(std::move(folder)),
      Layout(options.Runs, options.Conditions.size(), blockRuns),
      WantsRows(perRun != nullptr) {
  // Once for every unit: a design's digest goes over all its points.
  Experiment = ExperimentPart(options, lists, Layout.BlockRuns());
  if (perRun != nullptr) {
    RowsKind = perRun->Shares ? "rows-shares.csv" : "rows.csv";
    if (perRun->Gzip) RowsKind += ".gz";
  }
  if (const auto problem = MakeOutputDirectory(Folder)) {
    throw BadCheckpoint(*problem + " (--checkpoint takes a folder it can write in)");
  }
  Directory = OpenFolder(Folder);
  if (Directory < 0) {
    throw BadCheckpoint("cannot read the folder " + Quoted(Folder.string()) + ": " +
                        SystemError(errno));
  }
  try {
    Lock();
    if (Alone) RemoveLeftovers();
    CheckEntries();
  } catch (...) {
    if (LockFile >= 0) descriptor_calls::CloseFile(LockFile);
    CloseFolder(Directory);
    throw;
  }
}

CheckpointFolder::~CheckpointFolder() {
  // Closing the lock file gives up the lock.
  if (LockFile >= 0) descriptor_calls::CloseFile(LockFile);
  if (Directory >= 0) CloseFolder(Directory);
}

void CheckpointFolder::Lock() {
  const std::string shown = Quoted(Folder.string());
  LockFile = OpenLockFile(Directory, Folder, LockName);
  descriptor_calls::Status status{};
  if (LockFile < 0 || descriptor_calls::StatusOf(LockFile, status) != 0 ||
      !descriptor_calls::IsRegular(status)) {
    throw BadCheckpoint("cannot lock the folder " + shown + " (" + LockName + " in it is " +
                        (LockFile < 0 ? SystemError(errno) : std::string("no regular file")) + ")");
  }
  const std::string key = ExperimentKey(Experiment) + "\n";
  if (TryLock(LockFile, true)) {
    // Nobody else uses the folder: it is this experiment's now. The lock then becomes shared
    // in one step, so that no other batch can take it alone in between.
    Alone = true;
    // A key is always as long as another.
    if (!WriteKey(LockFile, key) || !ShareLock(LockFile)) {
      throw BadCheckpoint("cannot lock the folder " + shown + ": " + SystemError(errno));
    }
    return;
  }
  if (errno != EAGAIN && errno != EACCES) {
    throw BadCheckpoint("cannot lock the folder " + shown + ": " + SystemError(errno));
  }
  // Held by others: shared, unless one of them is writing its key at this moment.
  const auto deadline = std::chrono::steady_clock::now() + LockWait;
  while (!TryLock(LockFile, false)) {
    if (std::chrono::steady_clock::now() > deadline) {
      throw BadCheckpoint("the folder " + shown +
                          " is held by another batch that does not let go; give this batch a "
                          "--checkpoint folder of its own");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (KeyIn(LockFile) != key) {
    throw BadCheckpoint("the folder " + shown +
                        " is in use by a batch of another experiment at this moment; give this "
                        "batch a --checkpoint folder of its own, or start it once that one ends");
  }
}

void CheckpointFolder::RemoveLeftovers() const {
  for (const std::string& name : NamesIn(Directory, Folder)) {
    if (IsTemporaryName(name)) RemoveRegular(Directory, Folder, name);
  }
}

void CheckpointFolder::CheckEntries() {
  std::vector<std::uint64_t> units;
  std::error_code error;
  fs::directory_iterator entries(Folder, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    const auto unit = UnitOfName(name);
    if (!unit) continue;
    if (*unit >= Layout.Units()) {
      throw BadCheckpoint(Quoted((Folder / name).string()) + " names unit " +
                          std::to_string(*unit + 1) + ", but this batch has " +
                          std::to_string(Layout.Units()) +
                          " units: it belongs to another batch; give this batch a --checkpoint "
                          "folder of its own");
    }
    units.push_back(*unit);
  }
  if (error) {
    throw BadCheckpoint("cannot read the folder " + Quoted(Folder.string()) + ": " +
                        error.message());
  }
  for (const std::uint64_t unit : units) {
    HeldUnit held;
    const PartialResult part = Load(unit, &held.PartCrc);
    if (!WantsRows) {
      Held[unit] = held;
    } else if (part.Rows && part.Rows->File == RowsName(unit)) {
      // Kept with the rows this batch writes; a unit kept without them, or with others, is
      // run again.
      const RowsRead rows = ReadRows(unit, nullptr);
      std::string what = Quoted((Folder / part.Rows->File).string());
      what += " is not the ";
      if (rows.Bytes != part.Rows->Bytes) {
        what += std::to_string(part.Rows->Bytes);
        what += " bytes of ";
      }
      what += "per-run rows that ";
      what += Quoted(PartPath(unit).string());
      what += " kept; remove both to run their unit again";
      if (rows.Bytes != part.Rows->Bytes || rows.Crc != part.Rows->Crc32) throw BadCheckpoint(what);
      held.Rows = part.Rows;
      Held[unit] = held;
    }
  }
}

std::uint64_t CheckpointFolder::HeldIn(UnitRange range) const {
  std::uint64_t held = 0;
  for (auto at = Held.lower_bound(range.First); at != Held.end() && at->first < range.Last; ++at) {
    ++held;
  }
  return held;
}

fs::path CheckpointFolder::PartPath(std::uint64_t unit) const {
  return Folder / PartName(unit);
}

std::string CheckpointFolder::RowsName(std::uint64_t unit) const {
  std::string name(PartPrefix);
  name += std::to_string(unit + 1);
  name += '.';
  name += RowsKind;
  return name;
}

PartialResult CheckpointFolder::Load(std::uint64_t unit, std::uint32_t* crc) const {
  const std::string name = PartName(unit);
  const std::string shown = Quoted((Folder / name).string());
  const Descriptor file(OpenRegular(Directory, Folder, name));
  const std::string text = ReadAll(file.Fd, shown, MaxPartBytes);
  auto read = ReadPartial(text);
  if (auto* reason = std::get_if<std::string>(&read)) {
    throw BadCheckpoint(shown + " is not a whole part of tesmara batch (" + *reason +
                        "); remove it to run its unit again");
  }
  PartialResult& part = std::get<PartialResult>(read);
  if (part.Version != TESMARA_VERSION) {
    throw BadCheckpoint(shown + " was written by tesmara " + part.Version + ", this is " +
                        TESMARA_VERSION +
                        " (finish a batch with the version that began it, or give --checkpoint a "
                        "new folder)");
  }
  if (part.Arithmetic != ThisArithmetic()) {
    throw BadCheckpoint(shown + " was computed with " + ArithmeticWords(part.Arithmetic) +
                        ", this program computes with " + ArithmeticWords(ThisArithmetic()) +
                        " (finish a batch on machines of the arithmetic that began it)");
  }
  if (const std::string difference = ExperimentDifference(part, Experiment); !difference.empty()) {
    throw BadCheckpoint(shown + " belongs to another experiment (" + difference +
                        "); give this batch a --checkpoint folder of its own");
  }
  if (part.Shard != ShardSpec{unit + 1, Layout.Units()} ||
      part.Units != UnitRange{unit, unit + 1} || part.BlockRuns != Layout.BlockRuns()) {
    throw BadCheckpoint(shown + " holds shard " + std::to_string(part.Shard.Index) + " of " +
                        std::to_string(part.Shard.Count) + ", not unit " +
                        std::to_string(unit + 1) + " of the " + std::to_string(Layout.Units()) +
                        " this batch has, as its name says; remove it to run its unit again");
  }
  // A design's unit holds its own point, which the digest alone does not vouch for.
  for (std::size_t k = 0; k < part.Options.Points.size(); ++k) {
    const std::size_t c = part.FirstCondition + k;
    if (part.Options.Points[k] != Experiment.Options.Points[c] ||
        part.Options.Conditions[k].Text != Experiment.Options.Conditions[c].Text) {
      throw BadCheckpoint(shown + " holds point " + std::to_string(part.Options.Points[k]) +
                          " with other values than this batch's design; remove it to run its "
                          "unit again");
    }
  }
  // The seal is the last eight hex digits before the closing brace.
  if (crc != nullptr) {
    const std::string_view hex = std::string_view(text).substr(text.size() - 11, 8);
    *crc = static_cast<std::uint32_t>(std::stoul(std::string(hex), nullptr, 16));
  }
  return std::move(part);
}

CheckpointFolder::RowsRead CheckpointFolder::ReadRows(std::uint64_t unit,
                                                      const PerRunSink* perRun) const {
  const std::string name = RowsName(unit);
  const std::string shown = Quoted((Folder / name).string());
  const Descriptor file(OpenRegular(Directory, Folder, name));
  // The rows go on piece by piece: a unit's rows can be large.
  std::string piece(std::size_t{1} << 20U, '\0');
  RowsRead read;
  for (;;) {
    const long long got = descriptor_calls::ReadSome(file.Fd, piece.data(), piece.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      throw BadCheckpoint("cannot read " + shown + ": " + SystemError(errno));
    }
    if (got == 0) break;
    const std::string_view bytes(piece.data(), static_cast<std::size_t>(got));
    read.Bytes += bytes.size();
    read.Crc = Crc32(read.Crc, bytes);
    if (perRun != nullptr && !perRun->Write(std::string(bytes))) {
      read.Written = false;
      break;
    }
  }
  return read;
}

bool CheckpointFolder::Holds(std::uint64_t unit) const {
  return Held.contains(unit);
}

std::optional<ConditionSummary> CheckpointFolder::Recall(std::uint64_t unit,
                                                         const PerRunSink* perRun) {
  const HeldUnit& held = Held.at(unit);
  std::uint32_t crc = 0;
  PartialResult part = Load(unit, &crc);
  const std::string changed = " changed while the batch ran; remove it to run its unit again";
  if (crc != held.PartCrc) throw BadCheckpoint(Quoted(PartPath(unit).string()) + changed);
  if (perRun != nullptr) {
    if (!held.Rows || part.Rows != held.Rows) {
      throw BadCheckpoint(Quoted(PartPath(unit).string()) +
                          " no longer keeps its unit's per-run rows");
    }
    const RowsRead rows = ReadRows(unit, perRun);
    if (!rows.Written) return std::nullopt;
    if (rows.Bytes != held.Rows->Bytes || rows.Crc != held.Rows->Crc32) {
      throw BadCheckpoint(Quoted((Folder / held.Rows->File).string()) +
                          " is not the per-run rows that " + Quoted(PartPath(unit).string()) +
                          " kept; it" + changed);
    }
  }
  return std::move(part.Pieces.front().Summary);
}

void CheckpointFolder::KeepRows(std::uint64_t unit, const std::string& bytes) {
  if (RowsUnit != unit) {
    if (const auto problem = UnitRows.Open(Folder / RowsName(unit)))
      throw CheckpointFailure{*problem};
    RowsUnit = unit;
    RowsBytes = 0;
    RowsCrc = 0;
  }
  if (const auto problem = UnitRows.Write(bytes)) throw CheckpointFailure{*problem};
  RowsBytes += bytes.size();
  RowsCrc = Crc32(RowsCrc, bytes);
}

void CheckpointFolder::Keep(std::uint64_t unit, const ConditionSummary& summary) {
  PartialResult part = UnitPart(Experiment, unit, summary);
  if (WantsRows) {
    if (RowsUnit != unit) KeepRows(unit, {});  // a unit without rows still has its file
    // The rows are in place before the part that vouches for them.
    if (const auto problem = UnitRows.Commit()) throw CheckpointFailure{*problem};
    RowsUnit.reset();
    part.Rows = KeptRows{RowsName(unit), RowsBytes, RowsCrc};
  }
  std::ostringstream text;
  WritePartial(part, text);
  if (const auto problem = WriteOutputFiles({{PartPath(unit), text.str()}})) {
    throw CheckpointFailure{*problem};
  }
}

}  // namespace tesmara
