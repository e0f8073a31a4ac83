#pragma once

// What the output module asks of the system it runs on, one implementation per kind of
// system: output_posix.cpp (with output_linux.cpp or output_posix_generic.cpp beside it) and
// output_windows.cpp. output.cpp holds what is the same everywhere: the order of the steps,
// the messages and the names of the hidden files. Only the output module includes this.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmara::output_system {

namespace fs = std::filesystem;

// Why a step failed, in the system's words ("No space left on device"), or nullopt.
using Failure = std::optional<std::string>;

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
  std::uint32_t Mode = 0;
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
};

// "cannot write 'PATH': REASON", the one form of every failed write's message.
std::string CannotWrite(const fs::path& path, const std::string& reason);

// The folder a path lies in: "." for a bare file name.
fs::path DirectoryOf(const fs::path& path);

// Follows the target's links to the file they name. The whole message, or nullopt.
std::optional<std::string> Resolve(const fs::path& target, Destination& where);

// What a shell's `>` could not write, and a file that could not be replaced. The whole
// message, or nullopt.
std::optional<std::string> CheckDestination(const fs::path& target, const Destination& where);

// Whether files can be made in this existing directory (and renamed there).
Failure CheckDirectory(const fs::path& directory);

// What makes two names one file: a regular file's device and inode, or the absolute name a
// file not yet there will be made under. Nothing for a device, a pipe or a directory.
struct FileIdentity {
  bool Exists = false;
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::string Name;

  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOf(const fs::path& name);

// Bytes on their way to a file that is written as they come.
class OpenFile {
 public:
  OpenFile() = default;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  virtual ~OpenFile() = default;
  // A pipe whose reader is slow is waited for, until the command is asked to stop.
  virtual Failure Write(std::string_view bytes) = 0;
};

// A device, a pipe or a descriptor, written straight through.
class ThroughFile : public OpenFile {
 public:
  // The last chance to hear of a lost write.
  virtual Failure Close() = 0;
};
std::unique_ptr<ThroughFile> OpenThrough(const Destination& where, Failure& failure);

// The new contents of a regular file, beside it under a hidden name (or none, where the
// system has unnamed files) until they take its name. What it leaves under a hidden name
// when dropped is removed.
class NewFile : public OpenFile {
 public:
  // The contents on the disk.
  virtual Failure Sync() = 0;
  // A hidden name in the file's directory, and closed: ready to take its name.
  virtual Failure Seal() = 0;
  // A second name for the old file, so that it can come back if a later file fails; none
  // where the file system has no hard links.
  virtual void KeepOld() = 0;
  virtual Failure TakeName() = 0;
  // After TakeName, when a later file failed: the old file back, or the new one removed.
  virtual void Undo() = 0;
  // Once every file has its name: the old file's second name removed.
  virtual void Forget() = 0;
  // The directory that holds the file, for the directories' sync.
  virtual const fs::path& Directory() const = 0;
};
// A new file for this destination, with the mode and owner of the file it replaces (a new
// one gets 0666 less the umask).
std::unique_ptr<NewFile> MakeNewFile(const Destination& where, Failure& failure);

// Makes the renames in these directories last (each once).
Failure SyncDirectories(const std::vector<const fs::path*>& directories);

// Makes one directory; `made` is false when it was there already.
Failure MakeDirectory(const fs::path& directory, bool& made);
void RemoveEmptyDirectory(const fs::path& directory);
// Makes a new entry of this directory last, where the system lets it be opened for that.
Failure SyncDirectory(const fs::path& directory);

// Until the token is dropped, no signal stops the program half way through its renames
// (one whose default ends the program arrives right after).
std::shared_ptr<void> HoldSignals();

// This process's number.
std::uint64_t ThisProcess();
// Whether the process of this machine with this number, which wrote `file`, has ended. A
// number can come back for a new process (wine gives every new one the same): where the
// system tells when a process started, one that started after the file was last written
// is not its writer.
bool WriterGone(std::uint64_t process, const fs::path& file);
// The name of this machine (empty where unknown).
std::string MachineName();
// A number from the system's source of randomness, for names nobody else is using.
std::uint64_t RandomBits();

// Standard output: a closed standard descriptor held by a placeholder; writes and the close.
void HoldClosedStandardStreams();
Failure WriteStandardOutput(const char* data, std::size_t size);
Failure CloseStandardOutput();

// A hidden name nobody else is using for a file on its way to `target`'s name in the same
// directory: it names this process and machine, so that what a killed program left behind
// is known as such by the next write to the same file (RemoveStaleTemporaries).
std::string TemporaryName(const fs::path& target);
// Removes from the target's directory the hidden files of the program's own naming that a
// write to the same file left when its process ended before it could (a kill, a crash),
// on this machine. Never another file: not a name of another form, not a directory or a
// link, not a file of a process still running or of another machine.
void RemoveStaleTemporaries(const fs::path& target);

}  // namespace tesmara::output_system
