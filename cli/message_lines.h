#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace tesmara::cli {

// The program's messages, each line echoed as outside text is (EchoedText): whatever a
// message carries from a file or a library, it reaches the terminal or the log as one line of
// valid UTF-8, no control byte in it and no longer than a screenful. Each line is passed on
// whole at its newline; what is left without one, when the stream ends.
class MessageLines final : private std::streambuf {
 public:
  explicit MessageLines(std::ostream& target);
  MessageLines(const MessageLines&) = delete;
  MessageLines& operator=(const MessageLines&) = delete;
  ~MessageLines() override;

  std::ostream& Stream() noexcept { return Out; }

 private:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  void PassOn();

  std::ostream& Target;
  std::string Line;
  std::ostream Out;
};

}  // namespace tesmara::cli
