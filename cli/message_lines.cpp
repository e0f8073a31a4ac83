#include "cli/message_lines.h"

#include "model/echoed_text.h"

namespace tesmara::cli {

namespace {

// Longer than any message the program makes; a library's message past it is cut.
constexpr std::size_t LongestMessage = 4096;

}  // namespace

MessageLines::MessageLines(std::ostream& target) : Target(target), Out(this) {}

MessageLines::~MessageLines() {
  if (Line.empty()) return;
  PassOn();
  Target.flush();
}

void MessageLines::PassOn() {
  Target << EchoedText(Line, LongestMessage) << '\n';
  Line.clear();
}

int MessageLines::overflow(int c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char byte = traits_type::to_char_type(c);
  if (byte == '\n') {
    PassOn();
  } else if (Line.size() <= LongestMessage) {
    Line += byte;
  }
  return c;
}

std::streamsize MessageLines::xsputn(const char* text, std::streamsize count) {
  for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(text[i]));
  return count;
}

}  // namespace tesmara::cli
