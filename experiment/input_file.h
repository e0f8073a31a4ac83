#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tesmara {

// What every reader of outside input may hold in memory. An experiment file or a summary
// is a few kilobytes to a few megabytes when written by hand or by `batch`.
inline constexpr std::uint64_t MaxTextInputBytes = 64ULL << 20;
// A part holds, per piece, one cell per period and group: a count and each statistic's
// mean and sum of squares, at most 25 bytes a number. The largest summary `batch` will
// write folds into parts of about its own size; 1 GiB bounds a part of that summary with
// the pieces of its shard's edges to spare.
inline constexpr std::uint64_t MaxPartBytes = 1ULL << 30;

// Why an input was not read, in one line that names it.
struct InputProblem {
  std::string Message;
};

// The bytes of an input: a regular file no larger than `limitBytes`, refused before it is
// read when larger, or a stream (a FIFO, /dev/stdin, a device) read up to the limit and
// refused beyond it. A directory, or anything that cannot be opened, is refused.
std::variant<std::string, InputProblem> ReadInput(const std::filesystem::path& path,
                                                  std::uint64_t limitBytes);

// Why a JSON text is not of the shape our formats use, found without recursion before a
// parser sees it: brackets nested deeper than `maxDepth`; nothing when it is within.
std::optional<std::string> JsonTooDeep(std::string_view text, int maxDepth);

// The parts and summaries nest a few levels; anything deeper is not ours.
inline constexpr int MaxJsonDepth = 8;

// A JSON text parsed as our readers take it: nested no deeper than MaxJsonDepth and with
// no key twice in one object (a reader would silently see only one of them); else why not.
std::variant<nlohmann::ordered_json, std::string> ParseOurJson(std::string_view text);

}  // namespace tesmara
