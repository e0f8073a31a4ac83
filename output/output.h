#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace tesmara {

// Everything the program writes goes through here, so that nothing is ever lost or cut
// without a message: files are saved as an editor saves them, standard output is checked.

// The new contents of one file.
struct OutputText {
  std::filesystem::path Target;
  std::string Bytes;
};

// Refuses, before any work is done, a file the program could not write when done: what a
// shell's `>` could not write (a read-only file, a missing or unwritable directory) and a file
// it could not replace (another user's file in a sticky directory). One line, or nullopt.
std::optional<std::string> CheckOutputFile(const std::filesystem::path& target);

// The same for a directory of outputs, which is created when missing.
std::optional<std::string> CheckOutputDirectory(const std::filesystem::path& directory);

// A file the program reads or writes, with the words that name it in a message.
struct NamedFile {
  std::string Role;  // "--output", "--experiment", "the part"
  std::filesystem::path Path;
};

// Refuses, before any work is done, an output that is an input or another output: one regular
// file however it is named (links followed, compared by device and inode), or one name for a
// file not there yet. Devices and pipes are written through, so two outputs to /dev/null do not
// clash. One line naming both, or nullopt.
std::optional<std::string> CheckDistinctFiles(const std::vector<NamedFile>& inputs,
                                              const std::vector<NamedFile>& outputs);

// Writes every file or none. A regular file, or a new one, is written unnamed in its
// directory, synced, and renamed over its name once every file is complete; a replaced file
// keeps its mode, a new one gets 0666 less the umask. A link is followed and kept. A device,
// a pipe or a descriptor (/dev/stdout) is written straight through. On failure the files
// keep what they held before and nothing new is left; the reason comes back in one line.
std::optional<std::string> WriteOutputFiles(const std::vector<OutputText>& files);

// Whether a file's name is one the program gives a file on its way to its name (hidden, in
// the target's directory), which a killed program may have left behind.
bool IsTemporaryName(std::string_view name);

class GrowingOutputFile;

// A command's outputs committed together at its end: these files' new contents and the files
// grown as it ran (each opened and written, not yet committed), saved as WriteOutputFiles
// saves a file. No file takes its new name before all are complete, and none does once the
// command has been asked to stop (InterruptGuard): a signal that came before, or any failure,
// leaves every file as it was (what a pipe or a device has received stays received). One
// line ("interrupted" for a signal), or nullopt.
std::optional<std::string> CommitOutputFiles(const std::vector<OutputText>& files,
                                             const std::vector<GrowingOutputFile*>& grown);

// Makes a directory that is to keep outputs across runs of the program, with its missing
// parents, each synced into its parent so that it outlasts a crash. One line, or nullopt.
std::optional<std::string> MakeOutputDirectory(const std::filesystem::path& directory);

// Writes the files (named relative to `directory`) into the directory, which is made first
// when missing and removed again when the files cannot be written.
std::optional<std::string> WriteOutputFilesInto(const std::filesystem::path& directory,
                                                std::vector<OutputText> files);

// One file written piece by piece as a long batch produces it, saved as WriteOutputFiles saves
// a file: nothing appears under its name before Commit, and a file never committed leaves
// nothing behind. Memory does not grow with what is written.
class GrowingOutputFile {
 public:
  GrowingOutputFile();
  GrowingOutputFile(const GrowingOutputFile&) = delete;
  GrowingOutputFile& operator=(const GrowingOutputFile&) = delete;
  ~GrowingOutputFile();

  // Each returns nullopt, or why the file cannot be written in one line.
  std::optional<std::string> Open(const std::filesystem::path& target);
  std::optional<std::string> Write(std::string_view bytes);
  std::optional<std::string> Commit();

 private:
  friend std::optional<std::string> CommitOutputFiles(const std::vector<OutputText>&,
                                                      const std::vector<GrowingOutputFile*>&);
  struct Pending;
  std::unique_ptr<Pending> File;
};

// Standard output whose every write is checked. Made at the program's start: a closed
// standard descriptor is held by a placeholder, so no file the program opens can take its
// number and receive the output meant for it (writing to a closed stdout still fails).
class StandardOutput final : private std::streambuf {
 public:
  StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  ~StandardOutput() override;

  std::ostream& Stream() noexcept { return Out; }

  // Flushes and closes standard output; one line when anything written was lost.
  std::optional<std::string> Close();

 private:
  int overflow(int c) override;
  int sync() override;
  bool Drain();

  std::array<char, 1 << 16> Buffer{};
  std::optional<std::string> Error;  // why the first failed write failed
  bool Closed = false;
  std::ostream Out;
};

}  // namespace tesmara
