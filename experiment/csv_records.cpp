/*
 * Cuts a CSV text into records in one forward pass, copying the fields out of a view whose
 * characters must outlive the reader. LineText, SkipLine and Next share one position and one line
 * count, so a caller may look at a line, then skip it or read it as a record. Calls must fall
 * between records, where Next leaves the position.
 */
#include "experiment/csv_records.h"

namespace tesmara {

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(ByteOrderMark)) text.remove_prefix(ByteOrderMark.size());
  return text;
}

CsvRecords::CsvRecords(std::string_view text) : Text(WithoutByteOrderMark(text)) {}

std::string_view CsvRecords::LineText() const {
  // On a last line without LF, find gives npos and substr cuts the oversized count at the end of
  // the text.
  std::string_view line = Text.substr(At, Text.find('\n', At) - At);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

void CsvRecords::SkipLine() {
  const std::size_t end = Text.find('\n', At);
  if (end == std::string_view::npos) {
    At = Text.size();
    return;
  }
  At = end + 1;
  ++LineNumber;
}

std::optional<CsvRecord> CsvRecords::Next() {
  while (At < Text.size()) {
    CsvRecord record{std::vector<std::string>(1), LineNumber};
    bool fieldStart = true;
    bool quotedAny = false;
    while (At < Text.size()) {
      const char c = Text[At];
      if (c == '"' && fieldStart) {
        // Kept because line breaks inside the quotes move LineNumber on, and the message must
        // point at the opening quote.
        const std::size_t opened = LineNumber;
        quotedAny = true;
        fieldStart = false;
        for (++At;; ++At) {
          if (At == Text.size()) throw CsvProblem{opened, "a quoted field is not closed"};
          if (Text[At] == '"') {
            // Two quotes stand for one: "a""b" reads as a"b.
            if (At + 1 < Text.size() && Text[At + 1] == '"') {
              record.Fields.back() += '"';
              ++At;
              continue;
            }
            ++At;
            break;
          }
          if (Text[At] == '\n') ++LineNumber;
          record.Fields.back() += Text[At];
        }
        const bool ends = At == Text.size() || Text[At] == ',' || Text[At] == '\n' ||
                          (Text[At] == '\r' && (At + 1 == Text.size() || Text[At + 1] == '\n'));
        if (!ends) throw CsvProblem{LineNumber, "a quoted field has text after its closing quote"};
        continue;
      }
      ++At;
      if (c == ',') {
        record.Fields.emplace_back();
        fieldStart = true;
      } else if (c == '\n') {
        ++LineNumber;
        break;
      } else if (c == '\r' && (At == Text.size() || Text[At] == '\n')) {
        // the CR of a CRLF, or of a last line without LF
      } else {
        record.Fields.back() += c;
        fieldStart = false;
      }
    }
    // The quotedAny flag tells a line holding only "" (one empty field) from an empty line.
    const bool blank = record.Fields.size() == 1 && record.Fields.front().empty() && !quotedAny;
    if (!blank) return record;
  }
  return std::nullopt;
}

}  // namespace tesmara
