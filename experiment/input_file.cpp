/*
 * Reads outside input into memory under a size limit and parses JSON under stricter rules than the
 * library's own. ReadInput yields bytes or a one-line problem naming the input; ParseOurJson takes
 * text already in memory, runs JsonTooDeep over it and only then calls the parser. Refusals travel
 * as the second alternative of the returned variant.
 */
#include "experiment/input_file.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "experiment/descriptor_calls.h"
#include "experiment/quoted.h"
#include "model/echoed_text.h"

namespace tesmara {

namespace {

using namespace descriptor_calls;

// Whole multiples of 2^20 are shown in MB, so 67108864 gives "64 MB"; any other size is given
// exactly, in bytes.
std::string SizeText(std::uint64_t bytes) {
  if (bytes % (1ULL << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

// Closes the descriptor on every way out.
struct Descriptor {
  int Fd;
  ~Descriptor() {
    if (Fd >= 0) CloseFile(Fd);
  }
};

}  // namespace

std::variant<std::string, InputProblem> ReadInput(const std::filesystem::path& path,
                                                  std::uint64_t limitBytes) {
  const std::string name = Quoted(path.string());
  const auto failed = [&](const std::string& why) {
    return InputProblem{"cannot read " + name + (why.empty() ? "" : ": " + why)};
  };
  // A FIFO opens once a writer has it, as every reader of one waits.
  const Descriptor file{OpenToRead(path)};
  // In each failure path errno becomes text before the descriptor is closed on return, as closing
  // may change errno.
  if (file.Fd < 0) return failed(std::strerror(errno));
  Status status{};
  if (StatusOf(file.Fd, status) != 0) return failed(std::strerror(errno));
  if (IsDirectory(status)) return failed("a directory");
  const bool regular = IsRegular(status);
  // Only a regular file's size is checked up front; the loop below still counts every byte, so a
  // file that grows while it is read stays within the limit as well.
  if (regular && SizeOf(status) > limitBytes) {
    return InputProblem{name + " is larger than " + SizeText(limitBytes) +
                        ", more than this input can be"};
  }
  std::string bytes;
  if (regular) bytes.reserve(static_cast<std::size_t>(SizeOf(status)));
  char buffer[1 << 16];
  for (;;) {
    const long long got = ReadSome(file.Fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is tried again.
      if (errno == EINTR) continue;
      return failed(std::strerror(errno));
    }
    if (got == 0) break;
    // One byte past the limit tells a stream that is too long from one that just fits.
    if (bytes.size() + static_cast<std::uint64_t>(got) > limitBytes) {
      return InputProblem{name + " goes on beyond " + SizeText(limitBytes) +
                          ", more than this input can be"};
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// Brackets inside strings do not count. With maxDepth 2, "[[1]]" passes and "[[[" is refused at
// its third bracket.
std::optional<std::string> JsonTooDeep(std::string_view text, int maxDepth) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character cannot end the string
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        return "nested deeper than " + std::to_string(maxDepth) + " levels";
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

std::variant<nlohmann::ordered_json, std::string> ParseOurJson(std::string_view text) {
  using Json = nlohmann::ordered_json;
  if (auto deep = JsonTooDeep(text, MaxJsonDepth)) return std::move(*deep);
  struct Repeated {
    std::string Key;
  };
  // Used as a stack: the last set belongs to the innermost open object, so the same key may appear
  // in a parent and its child, or in two sibling objects.
  std::vector<std::set<std::string>> keys;  // of each object still open
  const Json::parser_callback_t noRepeats = [&keys](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == Json::parse_event_t::object_end) {
      keys.pop_back();
    } else if (event == Json::parse_event_t::key && !keys.empty()) {
      std::string key = parsed.get<std::string>();
      // Throwing leaves the parser at once, and the catch below turns it into a message. Repeated
      // is a type of its own, so the handler for the library's exceptions does not take it.
      if (!keys.back().insert(key).second) throw Repeated{std::move(key)};
    }
    // True keeps the parsed element; false would make the library drop it from the result.
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), noRepeats);
  } catch (const Repeated& repeated) {
    return "the key " + Quoted(repeated.Key) + " twice in one object";
  } catch (const Json::exception& e) {
    return "not whole JSON: " + EchoedText(e.what(), LongestLibraryMessage);
  }
}

}  // namespace tesmara
