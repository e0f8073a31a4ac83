#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tesmara {

// A text without the byte-order mark some editors and spreadsheets put before UTF-8.
std::string_view WithoutByteOrderMark(std::string_view text);

// One record of a CSV text: its fields and the line it starts on, for messages.
struct CsvRecord {
  std::vector<std::string> Fields;
  std::size_t Line = 0;
};

// Why a CSV text is no CSV: the line of the fault and the fault in words, for each reader to
// name its file around.
struct CsvProblem {
  std::size_t Line = 0;
  std::string What;
};

// The records of a CSV text as RFC 4180 has them, one at a time: fields separated by
// commas, records by LF or CRLF, a field in double quotes holding commas, line breaks and ""
// for a quote; a leading byte-order mark is no part of the text. Every reader of a CSV input reads
// it through this, so that a file a spreadsheet saved reads the same as one the program wrote.
class CsvRecords {
 public:
  explicit CsvRecords(std::string_view text);

  bool AtEnd() const { return At == Text.size(); }

  // The line the next record starts on.
  std::size_t Line() const { return LineNumber; }

  // The text of that line without its line break, for a reader that skips some lines whole
  // (comments) before it reads their fields.
  std::string_view LineText() const;

  // Moves past that line without reading it as a record.
  void SkipLine();

  // The next record, blank lines skipped (a line with nothing on it; "" is a field); none at
  // the end. Throws CsvProblem for a quoted field that is not closed or has text after its
  // closing quote.
  std::optional<CsvRecord> Next();

 private:
  std::string_view Text;
  std::size_t At = 0;
  std::size_t LineNumber = 1;
};

}  // namespace tesmara
