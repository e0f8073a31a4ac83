#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tesmara::cli {

// A file that appears under its name only when it is complete: the text goes to a
// temporary file beside it, which Commit renames over the name. A file never
// committed is removed, so a failed or interrupted command leaves nothing behind.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  // Creates the temporary file; on failure returns a one-line reason.
  std::optional<std::string> Open(const std::filesystem::path& target);
  // Writes the next bytes; on failure returns a reason and removes the file.
  std::optional<std::string> Write(std::string_view bytes);
  // Writes the rest of the text and renames the file into place; on failure
  // returns a reason.
  std::optional<std::string> Commit(const std::string& text);
  // Removes the temporary file (also done by the destructor).
  void Discard() noexcept;

 private:
  std::filesystem::path Target;
  std::filesystem::path Temporary;
  int Descriptor = -1;
};

}  // namespace tesmara::cli
