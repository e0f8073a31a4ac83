#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tesmara {

// Text from outside the program (a file's name, a value typed, bytes read from a file) as a
// message shows it: always one line of valid UTF-8, whatever the text holds. Control bytes,
// the C1 controls, the Unicode line and paragraph separators and bytes that are not UTF-8 are
// escaped as \xNN (a character \u2028), and a long text is cut to its first `longest` bytes
// of message, at a character's boundary, with "..." after it.
std::string EchoedText(std::string_view text, std::size_t longest);

// The bound of a file's name in a message: long enough for any path a person types.
inline constexpr std::size_t LongestEchoedName = 240;

// The bound of a library's own message (a parser's complaint) within one of ours.
inline constexpr std::size_t LongestLibraryMessage = 400;

// A file's or a value's name as every message shows it: escaped as above, in single quotes.
std::string QuotedText(std::string_view name);

}  // namespace tesmara
