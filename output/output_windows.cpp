// The output module's system calls on Windows. A new file is written beside its target under
// a hidden name, flushed to the disk, and put in the target's place by ReplaceFileW (which
// keeps the replaced file's attributes and security) or, for a new file, MoveFileExW with
// write-through. Devices (NUL, CON) and pipes are written straight through.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <random>
#include <set>
#include <utility>

#include "model/echoed_text.h"
#include "output/file_system.h"

namespace tesmara::output_system {

namespace {

// The system's error in the words the other systems use, so that every message reads the same.
std::string Reason(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return std::strerror(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return std::strerror(ENOSPC);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return std::strerror(EEXIST);
    case ERROR_DIRECTORY:
      return std::strerror(ENOTDIR);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return std::strerror(EPIPE);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "the file is in use by another program";
    default:
      break;
  }
  char text[512] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, error, 0, text, sizeof text, nullptr);
  std::string reason(text, length);
  // One line: the system ends its message with a full stop and a line break.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == ' ' || reason.back() == '.'))
    reason.pop_back();
  if (reason.empty()) reason = "Windows error " + std::to_string(error);
  return reason;
}

std::string LastReason() {
  return Reason(::GetLastError());
}

// A handle that is closed on every way out.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : Handle(handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      Handle = std::exchange(other.Handle, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  ~OwnedHandle() { Close(); }

  HANDLE Get() const noexcept { return Handle; }
  bool Valid() const noexcept { return Handle != INVALID_HANDLE_VALUE && Handle != nullptr; }
  Failure Close() noexcept {
    if (!Valid()) return std::nullopt;
    const BOOL closed = ::CloseHandle(Handle);
    Handle = INVALID_HANDLE_VALUE;
    if (closed == 0) return LastReason();
    return std::nullopt;
  }

 private:
  HANDLE Handle = INVALID_HANDLE_VALUE;
};

Failure WriteAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    DWORD written = 0;
    if (::WriteFile(file, bytes.data(), piece, &written, nullptr) == 0) return LastReason();
    if (written == 0) return std::string(std::strerror(EIO));
    bytes.remove_prefix(written);
  }
  return std::nullopt;
}

// The names that are devices in every folder (NUL, CON, COM1, ... with any extension) and
// the paths of devices and pipes (\\.\...).
bool IsDevice(const fs::path& path) {
  const std::wstring& whole = path.native();
  if (whole.rfind(L"\\\\.\\", 0) == 0 || whole.rfind(L"//./", 0) == 0) return true;
  std::wstring stem = path.filename().native();
  stem = stem.substr(0, stem.find(L'.'));
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  if (stem == L"NUL" || stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"CONOUT$")
    return true;
  return stem.size() == 4 && (stem.rfind(L"COM", 0) == 0 || stem.rfind(L"LPT", 0) == 0) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}

constexpr int FreshNameTries = 100;

fs::path Absolute(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = fs::absolute(path, error);
  return error ? path : absolute.lexically_normal();
}

class WindowsNewFile final : public NewFile {
 public:
  // By absolute names: wine's ReplaceFileW takes no other.
  explicit WindowsNewFile(const Destination& where)
      : Where(where),
        Folder(Absolute(DirectoryOf(where.Path))),
        Target(Folder / where.Path.filename()) {}
  ~WindowsNewFile() override {
    File.Close();
    if (!Fresh.empty()) ::DeleteFileW((Folder / Fresh).c_str());
    if (!Backup.empty()) ::DeleteFileW((Folder / Backup).c_str());
  }

  Failure Open() {
    // What a write to this file that was killed left behind goes first.
    RemoveStaleTemporaries(Where.Path);
    for (int tries = 0; tries < FreshNameTries; ++tries) {
      std::string name = TemporaryName(Where.Path);
      File = OwnedHandle(::CreateFileW((Folder / name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                                       CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
      if (File.Valid()) {
        Fresh = std::move(name);
        return std::nullopt;
      }
      const DWORD error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Reason(error);
    }
    return Reason(ERROR_FILE_EXISTS);
  }

  Failure Write(std::string_view bytes) override { return WriteAll(File.Get(), bytes); }

  Failure Sync() override {
    if (::FlushFileBuffers(File.Get()) == 0) return LastReason();
    return std::nullopt;
  }

  Failure Seal() override {
    // Hidden only on its way: a new file that takes its name is an ordinary one.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (::SetFileInformationByHandle(File.Get(), FileBasicInfo, &basic, sizeof basic) == 0)
      return LastReason();
    return File.Close();
  }

  void KeepOld() override {
    if (!Where.Exists) return;
    for (int tries = 0; tries < FreshNameTries; ++tries) {
      std::string name = TemporaryName(Where.Path);
      if (::CreateHardLinkW((Folder / name).c_str(), Target.c_str(), nullptr) != 0) {
        Backup = std::move(name);
        return;
      }
      // A file system without hard links (FAT): the old file cannot come back.
      if (::GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
  }

  Failure TakeName() override {
    const fs::path fresh = Folder / Fresh;
    BOOL done = 0;
    if (Where.Exists) {
      done = ::ReplaceFileW(Target.c_str(), fresh.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr);
    } else {
      done = ::MoveFileExW(fresh.c_str(), Target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (done == 0) return LastReason();
    Fresh.clear();
    return std::nullopt;
  }

  void Undo() override {
    if (!Backup.empty()) {
      if (::MoveFileExW((Folder / Backup).c_str(), Target.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        Backup.clear();
    } else if (!Where.Exists) {
      ::DeleteFileW(Target.c_str());
    }
  }

  void Forget() override {
    if (!Backup.empty()) ::DeleteFileW((Folder / Backup).c_str());
    Backup.clear();
  }

  const fs::path& Directory() const override { return Folder; }

 private:
  Destination Where;
  fs::path Folder;
  fs::path Target;
  OwnedHandle File;
  std::string Fresh;   // the new file's hidden name, until it takes its target's name
  std::string Backup;  // a second name of the old file, until every new file is in place
};

class WindowsThroughFile final : public ThroughFile {
 public:
  explicit WindowsThroughFile(HANDLE handle) : File(handle) {}
  Failure Write(std::string_view bytes) override { return WriteAll(File.Get(), bytes); }
  Failure Close() override { return File.Close(); }

 private:
  OwnedHandle File;
};

// A probe that the directory takes new files: one made and gone again at once.
Failure CanMakeFilesIn(const fs::path& directory, const fs::path& like) {
  const fs::path probe = directory / TemporaryName(like);
  OwnedHandle file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!file.Valid()) return LastReason();
  return file.Close();
}

}  // namespace

std::optional<std::string> Resolve(const fs::path& target, Destination& where) {
  if (target.empty()) return std::string("no output file named");
  where = Destination{};
  if (IsDevice(target)) {
    where.How = Destination::Kind::Through;
    where.Path = target;
    return std::nullopt;
  }
  fs::path path = target;
  std::error_code error;
  // A link is followed to the file it names, which is replaced.
  for (int hop = 0; hop <= 40 && fs::is_symlink(path, error); ++hop) {
    const fs::path link = fs::read_symlink(path, error);
    if (error) return CannotWrite(target, error.message());
    path = link.is_absolute() ? link : path.parent_path() / link;
  }
  if (!path.has_filename()) return CannotWrite(target, std::strerror(EISDIR));
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  where.Path = path;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD failure = ::GetLastError();
    if (failure != ERROR_FILE_NOT_FOUND && failure != ERROR_PATH_NOT_FOUND)
      return CannotWrite(target, Reason(failure));
    return std::nullopt;  // a new file
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return CannotWrite(target, std::strerror(EISDIR));
  where.Exists = true;
  where.Mode = attributes;
  return std::nullopt;
}

std::optional<std::string> CheckDestination(const fs::path& target, const Destination& where) {
  if (where.How != Destination::Kind::File) {
    OwnedHandle file(::CreateFileW(where.Path.c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
    if (!file.Valid()) return CannotWrite(target, LastReason());
    return std::nullopt;
  }
  const fs::path directory = DirectoryOf(where.Path);
  const DWORD attributes = ::GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return CannotWrite(target, LastReason());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return CannotWrite(target, std::strerror(ENOTDIR));
  if (where.Exists && (where.Mode & FILE_ATTRIBUTE_READONLY) != 0)
    return CannotWrite(target, std::strerror(EACCES));
  if (auto reason = CanMakeFilesIn(directory, where.Path)) return CannotWrite(target, *reason);
  return std::nullopt;
}

Failure CheckDirectory(const fs::path& directory) {
  return CanMakeFilesIn(directory, directory / "probe");
}

std::optional<FileIdentity> IdentityOf(const fs::path& name) {
  if (IsDevice(name)) return std::nullopt;
  OwnedHandle file(::CreateFileW(name.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (file.Valid()) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.Get(), &info) == 0) return std::nullopt;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK) return std::nullopt;
    const std::uint64_t index =
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow;
    return FileIdentity{true, info.dwVolumeSerialNumber, index, {}};
  }
  std::error_code error;
  const fs::path full = fs::weakly_canonical(fs::absolute(name, error), error);
  if (error) return std::nullopt;
  // Names differ by case alone on Windows only in what they show.
  std::wstring folded = full.lexically_normal().native();
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return FileIdentity{false, 0, 0, fs::path(folded).string()};
}

std::unique_ptr<ThroughFile> OpenThrough(const Destination& where, Failure& failure) {
  HANDLE handle =
      ::CreateFileW(where.Path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failure = LastReason();
    return nullptr;
  }
  failure.reset();
  return std::make_unique<WindowsThroughFile>(handle);
}

std::unique_ptr<NewFile> MakeNewFile(const Destination& where, Failure& failure) {
  auto file = std::make_unique<WindowsNewFile>(where);
  failure = file->Open();
  if (failure) return nullptr;
  return file;
}

// A directory's entries last once the renames that made them were written through.
Failure SyncDirectories(const std::vector<const fs::path*>& /*directories*/) {
  return std::nullopt;
}

Failure MakeDirectory(const fs::path& directory, bool& made) {
  made = ::CreateDirectoryW(directory.c_str(), nullptr) != 0;
  if (made || ::GetLastError() == ERROR_ALREADY_EXISTS) return std::nullopt;
  return LastReason();
}

void RemoveEmptyDirectory(const fs::path& directory) {
  ::RemoveDirectoryW(directory.c_str());
}

Failure SyncDirectory(const fs::path& /*directory*/) {
  return std::nullopt;
}

// The console's events come on a thread of their own and only set the command's flags:
// nothing stops the renames half way.
std::shared_ptr<void> HoldSignals() {
  return {};
}

std::uint64_t ThisProcess() {
  return ::GetCurrentProcessId();
}

bool WriterGone(std::uint64_t process, const fs::path& file) {
  if (process == 0 || process > 0xFFFF'FFFFULL) return false;
  WIN32_FILE_ATTRIBUTE_DATA written{};
  if (::GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &written) == 0) return false;
  const bool me = process == ::GetCurrentProcessId();
  OwnedHandle opened;
  if (!me) {
    opened = OwnedHandle(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                       static_cast<DWORD>(process)));
    // No such process; any other failure (another user's) says it is there.
    if (!opened.Valid()) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  }
  const HANDLE handle = me ? ::GetCurrentProcess() : opened.Get();
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (::GetProcessTimes(handle, &created, &exited, &kernel, &user) != 0 &&
      ::CompareFileTime(&created, &written.ftLastWriteTime) > 0)
    return true;
  return !me && ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

std::string MachineName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (::GetComputerNameA(name, &size) == 0) return {};
  return std::string(name, size);
}

std::uint64_t RandomBits() {
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32U) ^ static_cast<std::uint64_t>(device());
}

void HoldClosedStandardStreams() {
  // Bytes as they are: the C library would turn every line end into CR LF.
  ::_setmode(1, _O_BINARY);
}

Failure WriteStandardOutput(const char* data, std::size_t size) {
  while (size > 0) {
    const unsigned piece = static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30U));
    const int written = ::_write(1, data, piece);
    if (written < 0) return std::string(std::strerror(errno));
    if (written == 0) return std::string(std::strerror(EIO));
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return std::nullopt;
}

Failure CloseStandardOutput() {
  if (::_close(1) != 0 && errno != EBADF) return std::string(std::strerror(errno));
  return std::nullopt;
}

}  // namespace tesmara::output_system
