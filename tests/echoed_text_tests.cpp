#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/echoed_text.h"

namespace tesmara {
namespace {

// Valid UTF-8 with no control character, no C1 control and no line separator in it.
bool OnePrintableLine(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return false;
    if (c < 0x80) continue;
    // Every multi-byte character the echo keeps is one it did not escape: read it back.
    int length = (c & 0xe0U) == 0xc0U ? 2 : (c & 0xf0U) == 0xe0U ? 3 : (c & 0xf8U) == 0xf0U ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (int k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0U) != 0x80U) return false;
    }
    if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0) return false;
    if (text.compare(i, 3, "\u2028") == 0 || text.compare(i, 3, "\u2029") == 0) return false;
    i += length - 1;
  }
  return true;
}

TEST(EchoedText, EscapesWhatBreaksALineAndKeepsTheRest) {
  const struct {
    std::string Text;
    std::string Echo;
  } cases[] = {
      {"results/summary.csv", "results/summary.csv"},
      {"no\nsuch/x.csv", "no\\x0asuch/x.csv"},
      {std::string("0.\0005", 4), "0.\\x005"},
      {"tab\there\r", "tab\\x09here\\x0d"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"c1 \xc2\x85 next", "c1 \\x85 next"},
      {"line\xe2\x80\xa8sep", "line\\u2028sep"},
      {"lone \xff\xfe", "lone \\xff\\xfe"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"past \xf4\x90\x80\x80", "past \\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EchoedText(c.Text, 100), c.Echo) << c.Echo;
    EXPECT_EQ(QuotedText(c.Text), "'" + c.Echo + "'");
  }
}

// A long text is cut to its bound, never inside a character or an escape, and says so.
TEST(EchoedText, ALongTextIsCutAtACharacter) {
  EXPECT_EQ(EchoedText("abcdefgh", 8), "abcdefgh");
  EXPECT_EQ(EchoedText("abcdefghi", 8), "abcdefgh...");
  EXPECT_EQ(EchoedText("abcdef\xc3\xa9z", 7), "abcdef...");
  EXPECT_EQ(EchoedText("abcdef\n", 8), "abcdef...");
  EXPECT_EQ(QuotedText(std::string(1000, 'a')).size(), 2 + LongestEchoedName + 3);
}

// Whatever bytes come, the echo is one printable line, within its bound, and echoing it
// again changes nothing: a message that quotes a message stays as it was.
TEST(EchoedText, AnyBytesGiveOnePrintableLine) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 2000; ++trial) {
    std::string bytes(random() % 40, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    const std::string echo = EchoedText(bytes, 60);
    EXPECT_TRUE(OnePrintableLine(echo)) << echo;
    EXPECT_LE(echo.size(), 63U);
    if (!echo.ends_with("...")) {
      EXPECT_EQ(EchoedText(echo, 1000), echo);
    }
  }
}

}  // namespace
}  // namespace tesmara
