/*
 * Puts a command's results into place so that regular files change together or, when a step before
 * the end fails, stay as they were. Each one's bytes go to a hidden new file first, and
 * CommitOutputFiles gives the names only after every byte is synced; devices and pipes are written
 * straight through. GrowingOutputFile holds such a file while its bytes arrive, then goes through
 * the same commit. The checks for paths and directories come before any writing, and functions
 * report a problem as a whole message, with nullopt for success. StandardOutput is a separate
 * stream buffer that remembers its first write error until Close.
 */
#include "output/output.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>

#include "model/echoed_text.h"
#include "model/number_text.h"
#include "output/file_system.h"
#include "output/interrupt.h"

namespace tesmara {

namespace {

namespace fs = std::filesystem;
namespace sys = output_system;

using sys::CannotWrite;
using sys::DirectoryOf;

// Whether the path is there, as std::filesystem's own error says (not there is no error).
bool IsThere(const fs::path& path, std::error_code& error) {
  // status() follows links, so a link to nothing counts as not there. Only "no such file" is
  // cleared: for "file/sub", where "file" is a regular file, "not a directory" stays in `error`
  // and the callers report it.
  const fs::file_status status = fs::status(path, error);
  if (error == std::errc::no_such_file_or_directory) error.clear();
  return !error && fs::exists(status);
}

// The hidden names of files on their way: ".tesmara-", then four fields joined by '-': the
// hash of the target's name and of the machine's name (8 hex digits each), the process's
// number (decimal) and 8 random hex digits. The earlier form, 12 random hex digits, is known
// too, as what an older version may have left.
constexpr std::string_view TemporaryPrefix = ".tesmara-";
constexpr std::size_t OldRandomDigits = 12;
constexpr std::size_t HashDigits = 8;
constexpr std::size_t RandomDigits = 8;
// The largest 64-bit number, 18446744073709551615, has 20 digits.
constexpr std::size_t LongestProcessDigits = 20;

// Lower case only, as Hex writes it; an empty field does not pass.
bool AllHex(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
}

// FNV-1a: a short, fixed mark of a name, the same on every machine.
std::uint32_t NameHash(std::string_view name) {
  std::uint32_t hash = 2166136261U;
  for (const char c : name) {
    // The cast gives bytes above 127 the same value whether char is signed or not, which keeps the
    // hash equal across machines.
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  return hash;
}

// Pads with zeros to `digits` but never cuts: Hex(255, 8) is "000000ff", while a value over 32
// bits would come out longer than 8 digits and FieldsOf would refuse the name. The buffer has room
// for the 16 digits of any 64-bit value.
std::string Hex(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// The fields of a hidden name of the present form.
struct TemporaryFields {
  // Both views point into the name given to FieldsOf, so that string must outlive them.
  std::string_view Target;
  std::string_view Machine;
  std::uint64_t Process = 0;
};

// Splits at the first three dashes and leaves the rest to the fourth field, where a further dash
// fails the hex test. ".tesmara-0000002a-000000ff-4711-89abcdef" gives target 0000002a, machine
// 000000ff and process 4711.
std::optional<TemporaryFields> FieldsOf(std::string_view name) {
  if (!name.starts_with(TemporaryPrefix)) return std::nullopt;
  std::string_view rest = name.substr(TemporaryPrefix.size());
  std::string_view fields[4];
  for (int i = 0; i < 4; ++i) {
    const std::size_t dash = i < 3 ? rest.find('-') : rest.size();
    if (dash == std::string_view::npos) return std::nullopt;
    fields[i] = rest.substr(0, dash);
    // The last field has no dash after it, so dash + 1 is past the end there and min holds it
    // back.
    rest.remove_prefix(std::min(rest.size(), dash + 1));
  }
  if (fields[0].size() != HashDigits || !AllHex(fields[0]) || fields[1].size() != HashDigits ||
      !AllHex(fields[1]) || fields[3].size() != RandomDigits || !AllHex(fields[3]) ||
      fields[2].size() > LongestProcessDigits) {
    return std::nullopt;
  }
  const auto process = NumberFromText<std::uint64_t>(fields[2]);
  // The number must turn back into the same text: "0042" is refused, since TemporaryName writes no
  // leading zeros.
  if (!process || std::to_string(*process) != fields[2]) return std::nullopt;
  return TemporaryFields{fields[0], fields[1], *process};
}

std::string MachineMark() {
  // Worked out on the first call only; RemoveStaleTemporaries asks for it again for each name that
  // matches its target.
  static const std::string mark = Hex(NameHash(sys::MachineName()), HashDigits);
  return mark;
}

}  // namespace

// Knows both forms, the earlier one by its length of 9 + 12 = 21 characters.
// RemoveStaleTemporaries takes only the present form, because the earlier one has no process
// number to ask about.
bool IsTemporaryName(std::string_view name) {
  if (FieldsOf(name)) return true;
  return name.starts_with(TemporaryPrefix) &&
         name.size() == TemporaryPrefix.size() + OldRandomDigits &&
         AllHex(name.substr(TemporaryPrefix.size()));
}

namespace output_system {

// Appends rather than prepends: GCC 12 misreads `"text" + std::string` under -O2 (-Wrestrict).
std::string CannotWrite(const fs::path& path, const std::string& reason) {
  std::string text = "cannot write ";
  text += QuotedText(path.string());
  text += ": ";
  text += reason;
  return text;
}

// The root and "." are their own result here, which is what ends the climb in
// CheckOutputDirectory.
fs::path DirectoryOf(const fs::path& path) {
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

std::string TemporaryName(const fs::path& target) {
  std::string name(TemporaryPrefix);
  name += Hex(NameHash(target.filename().string()), HashDigits);
  name += '-';
  name += MachineMark();
  name += '-';
  name += std::to_string(ThisProcess());
  name += '-';
  // The mask keeps 32 bits, so that the field has exactly the 8 digits FieldsOf asks for.
  name += Hex(RandomBits() & 0xFFFF'FFFFULL, RandomDigits);
  return name;
}

void RemoveStaleTemporaries(const fs::path& target) {
  const std::string targetMark = Hex(NameHash(target.filename().string()), HashDigits);
  // Collected first and removed after the loop, because removing entries while a directory is
  // being read may disturb the iteration. Errors of reading or removing only leave files behind;
  // they are not reported.
  std::vector<fs::path> stale;
  std::error_code error;
  for (fs::directory_iterator entry(DirectoryOf(target), error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    const auto fields = FieldsOf(name);
    // The process is asked about last: its number means something only once the machine's mark has
    // matched.
    if (!fields || fields->Target != targetMark || fields->Machine != MachineMark() ||
        !WriterGone(fields->Process, entry->path())) {
      continue;
    }
    std::error_code kind;
    // Only a file of the program's own: a regular file, not a link someone put there.
    if (fs::symlink_status(entry->path(), kind).type() == fs::file_type::regular && !kind)
      stale.push_back(entry->path());
  }
  for (const fs::path& path : stale) fs::remove(path, error);
}

}  // namespace output_system

// After a successful Open exactly one of Regular and Through is set, and File() relies on it.
// Dropping this object drops an uncommitted new file too.
struct GrowingOutputFile::Pending {
  fs::path Target;  // as the user named it, for messages
  std::unique_ptr<sys::NewFile> Regular;
  std::unique_ptr<sys::ThroughFile> Through;  // a device, a pipe or a descriptor

  sys::OpenFile& File() const {
    if (Regular) return *Regular;
    return *Through;
  }
};

std::optional<std::string> CheckDistinctFiles(const std::vector<NamedFile>& inputs,
                                              const std::vector<NamedFile>& outputs) {
  // Inputs are entered without being compared, so two inputs may be one file; each output is
  // compared with all inputs and the outputs before it. Names without an identity, such as
  // devices, are passed over and may repeat. The pointers refer to elements of the caller's
  // vectors.
  std::vector<std::pair<const NamedFile*, sys::FileIdentity>> seen;
  for (const NamedFile& input : inputs) {
    if (auto identity = sys::IdentityOf(input.Path))
      seen.emplace_back(&input, std::move(*identity));
  }
  for (const NamedFile& output : outputs) {
    auto identity = sys::IdentityOf(output.Path);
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
  sys::Destination where;
  if (auto problem = sys::Resolve(target, where)) return problem;
  return sys::CheckDestination(target, where);
}

std::optional<std::string> CheckOutputDirectory(const fs::path& directory) {
  if (directory.empty()) return std::string("no output directory named");
  // The directory, or the nearest of its parents that is there, which it will be made in.
  fs::path existing = directory;
  // For "a/b/c" with only "a" there, this tries "a/b/c", "a/b" and "a". The normal form takes out
  // ".." first, as the parent of "a/.." would otherwise be "a", a step down instead of up.
  for (;;) {
    std::error_code error;
    if (IsThere(existing, error)) break;
    if (error) return CannotWrite(directory, error.message());
    const fs::path parent = DirectoryOf(existing.lexically_normal());
    if (parent == existing) {
      return CannotWrite(directory,
                         std::make_error_code(std::errc::no_such_file_or_directory).message());
    }
    existing = parent;
  }
  std::error_code error;
  if (!fs::is_directory(existing, error)) {
    return CannotWrite(directory, std::make_error_code(std::errc::not_a_directory).message());
  }
  if (auto reason = sys::CheckDirectory(existing)) return CannotWrite(directory, *reason);
  return std::nullopt;
}

std::optional<std::string> WriteOutputFiles(const std::vector<OutputText>& files) {
  return CommitOutputFiles(files, {});
}

// The order matters: regular files are written and synced under hidden names, then devices and
// pipes are written, then the names are taken. Any return before the renames drops `regular`, and
// with it the hidden files, so the old files remain.
std::optional<std::string> CommitOutputFiles(const std::vector<OutputText>& files,
                                             const std::vector<GrowingOutputFile*>& grown) {
  struct Regular {
    fs::path Target;
    std::unique_ptr<sys::NewFile> File;
  };
  // What was grown is complete: a regular file synced and put among the files to rename, a
  // device or a pipe closed, which is its last chance to report a lost write.
  std::vector<Regular> regular;
  for (GrowingOutputFile* file : grown) {
    // Empty when nothing was opened, when a Write failed and dropped the file, or when it was
    // committed already.
    if (!file->File) return std::string("no output file open");
    // Moved out, so that a file can be committed once only and is dropped if its sync or close
    // fails.
    const std::unique_ptr<GrowingOutputFile::Pending> taken = std::move(file->File);
    if (!taken->Regular) {
      if (auto reason = taken->Through->Close()) return CannotWrite(taken->Target, *reason);
      continue;
    }
    if (auto reason = taken->Regular->Sync()) return CannotWrite(taken->Target, *reason);
    regular.push_back({taken->Target, std::move(taken->Regular)});
  }
  std::vector<std::pair<const OutputText*, sys::Destination>> through;
  for (const OutputText& text : files) {
    sys::Destination where;
    if (auto problem = sys::Resolve(text.Target, where)) return problem;
    if (where.How != sys::Destination::Kind::File) {
      through.emplace_back(&text, where);
      continue;
    }
    sys::Failure failure;
    auto file = sys::MakeNewFile(where, failure);
    // `file` is used only while `failure` is empty; the first failed step skips the others.
    if (!failure) failure = file->Write(text.Bytes);
    if (!failure) failure = file->Sync();
    if (failure) return CannotWrite(text.Target, *failure);
    regular.push_back({text.Target, std::move(file)});
  }
  // What cannot be taken back goes first, so that its failure still leaves every file as it was.
  for (const auto& [text, where] : through) {
    if (InterruptGuard::Pending()) return std::string("interrupted");
    sys::Failure failure;
    auto file = sys::OpenThrough(where, failure);
    if (!failure) failure = file->Write(text->Bytes);
    if (!failure) failure = file->Close();
    if (failure) return CannotWrite(text->Target, *failure);
  }

  // From here no signal comes between the files: one that came before keeps them all old.
  const std::shared_ptr<void> held = sys::HoldSignals();
  // Asked after the signals are held: asked before, a signal arriving between the two steps would
  // go unnoticed.
  if (InterruptGuard::Pending()) return std::string("interrupted");
  for (Regular& file : regular) {
    // All files are sealed before the first rename, so a failure here has no rename to undo. A
    // single file needs no second name for the old one, as no later file can fail after it.
    if (auto reason = file.File->Seal()) return CannotWrite(file.Target, *reason);
    if (regular.size() > 1) file.File->KeepOld();
  }
  // If the third of three renames fails, i is 2 and files 0 and 1 are undone; the third never took
  // its name.
  for (std::size_t i = 0; i < regular.size(); ++i) {
    if (auto reason = regular[i].File->TakeName()) {
      // Puts back what the earlier renames replaced; removes what they made.
      for (std::size_t j = 0; j < i; ++j) regular[j].File->Undo();
      return CannotWrite(regular[i].Target, *reason);
    }
  }
  // Forget gives up the way back, so it waits until every rename has succeeded. A failed directory
  // sync after it is reported with the new files already in place.
  std::vector<const fs::path*> directories;
  for (Regular& file : regular) {
    file.File->Forget();
    directories.push_back(&file.File->Directory());
  }
  if (auto reason = sys::SyncDirectories(directories))
    return CannotWrite(regular.front().Target, *reason);
  return std::nullopt;
}

namespace {

// The directories of `directory` that are not there yet, outermost first.
std::optional<std::string> MissingDirectories(const fs::path& directory,
                                              std::vector<fs::path>& missing) {
  fs::path path = directory.lexically_normal();
  // "a/b/" ends in an empty file name; without this step "a/b/" and "a/b" would both be listed.
  if (!path.has_filename()) path = path.parent_path();
  // A relative path ends when its parent is empty, an absolute one at the root, its own parent.
  // With only "a" there, "a/b/c" collects "a/b/c" and "a/b", turned round below so that each
  // parent is made before its child.
  for (; !path.empty(); path = path.parent_path()) {
    std::error_code error;
    if (IsThere(path, error)) break;
    if (error) return CannotWrite(directory, error.message());
    missing.push_back(path);
    if (path == path.parent_path()) break;
  }
  std::reverse(missing.begin(), missing.end());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> WriteOutputFilesInto(const fs::path& directory,
                                                std::vector<OutputText> files) {
  if (auto problem = CheckOutputDirectory(directory)) return problem;
  std::vector<fs::path> missing;
  if (auto problem = MissingDirectories(directory, missing)) return problem;
  std::vector<fs::path> made;
  // Goes from the innermost outwards, since a parent is empty only once its child is gone.
  const auto removeMade = [&made] {
    for (; !made.empty(); made.pop_back()) sys::RemoveEmptyDirectory(made.back());
  };
  for (const fs::path& dir : missing) {
    bool madeNow = false;
    if (auto reason = sys::MakeDirectory(dir, madeNow)) {
      removeMade();
      return CannotWrite(directory, *reason);
    }
    // A directory that another program made in the meantime is not ours to remove.
    if (madeNow) made.push_back(dir);
  }
  for (OutputText& file : files) file.Target = directory / file.Target;
  auto problem = WriteOutputFiles(files);
  // The commit has dropped its hidden files by the time it returns, so they do not keep these
  // directories from being empty.
  if (problem) removeMade();
  return problem;
}

std::optional<std::string> MakeOutputDirectory(const fs::path& directory) {
  if (auto problem = CheckOutputDirectory(directory)) return problem;
  std::vector<fs::path> missing;
  if (auto problem = MissingDirectories(directory, missing)) return problem;
  // What a failure leaves is what was there before: the directories made are removed again.
  std::vector<fs::path> made;
  const auto failed = [&made, &directory](const std::string& reason) {
    for (; !made.empty(); made.pop_back()) sys::RemoveEmptyDirectory(made.back());
    return CannotWrite(directory, reason);
  };
  for (const fs::path& dir : missing) {
    bool madeNow = false;
    if (auto reason = sys::MakeDirectory(dir, madeNow)) return failed(*reason);
    if (!madeNow) continue;
    // Listed before the sync, so that a failed sync removes this directory too. The sync is of the
    // parent, which holds the new entry.
    made.push_back(dir);
    if (auto reason = sys::SyncDirectory(DirectoryOf(dir))) return failed(*reason);
  }
  return std::nullopt;
}

// Defined here, where Pending is a complete type, as the unique_ptr needs to destroy it.
GrowingOutputFile::GrowingOutputFile() = default;
GrowingOutputFile::~GrowingOutputFile() = default;

std::optional<std::string> GrowingOutputFile::Open(const fs::path& target) {
  auto file = std::make_unique<Pending>();
  sys::Destination where;
  if (auto problem = sys::Resolve(target, where)) return problem;
  if (auto problem = sys::CheckDestination(target, where)) return problem;
  file->Target = target;
  sys::Failure failure;
  if (where.How == sys::Destination::Kind::File)
    file->Regular = sys::MakeNewFile(where, failure);
  else
    file->Through = sys::OpenThrough(where, failure);
  if (failure) return CannotWrite(target, *failure);
  // Set only once everything has succeeded: a failed Open leaves the member as it was, and a
  // successful one drops a file still open.
  File = std::move(file);
  return std::nullopt;
}

std::optional<std::string> GrowingOutputFile::Write(std::string_view bytes) {
  if (!File) return std::string("no output file open");
  if (auto reason = File->File().Write(bytes)) {
    // Copied first, because the reset destroys the Pending that owns it. After the reset, Write
    // and Commit answer "no output file open", so a file with missing bytes cannot be committed.
    const fs::path target = File->Target;
    File.reset();
    return CannotWrite(target, *reason);
  }
  return std::nullopt;
}

std::optional<std::string> GrowingOutputFile::Commit() {
  return CommitOutputFiles({}, {this});
}

StandardOutput::StandardOutput() : Out(this) {
  // Comes before any output: on POSIX a newly opened file takes the lowest free descriptor, and
  // with standard output closed it could receive the text meant for it.
  output_system::HoldClosedStandardStreams();
  setp(Buffer.data(), Buffer.data() + Buffer.size());
}

StandardOutput::~StandardOutput() {
  // An error found here has nobody to go to; a caller who wants to hear of it calls Close.
  if (!Closed) Drain();
}

// After the first error nothing more is written, but the buffer is still emptied, so later output
// is discarded and each call returns false.
bool StandardOutput::Drain() {
  const auto size = static_cast<std::size_t>(pptr() - pbase());
  if (!Error && size > 0) Error = output_system::WriteStandardOutput(pbase(), size);
  setp(Buffer.data(), Buffer.data() + Buffer.size());
  return !Error;
}

// Called with the character that found no room, which goes in after the drain. With eof there is
// none to store, and not_eof turns the result into another value, since returning eof would mean
// failure.
int StandardOutput::overflow(int c) {
  if (!Drain()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

// A flush of the stream ends up here; -1 makes the stream set its badbit.
int StandardOutput::sync() {
  return Drain() ? 0 : -1;
}

std::optional<std::string> StandardOutput::Close() {
  Drain();
  // Keeps the destructor from writing again after the close.
  Closed = true;
  // A file system may report a lost write only when the file is closed.
  auto closing = output_system::CloseStandardOutput();
  // The write error wins over the close error, as it came first.
  const auto& error = Error ? Error : closing;
  if (!error) return std::nullopt;
  return "cannot write standard output: " + *error;
}

}  // namespace tesmara
