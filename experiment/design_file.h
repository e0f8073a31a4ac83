#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/design_sample.h"

namespace tesmara {

// A design as a CSV text, as `sample` writes it or a spreadsheet saves it: a header of the
// parameters' names, each once, then one row of values per point (fields may be quoted, lines
// end in LF or CRLF, blank lines are skipped). Each value is one value of its parameter,
// checked as the command line checks it; bad input throws BadSetting naming `name`, the line
// and the column. At most MaxDesignPoints points.
Design ReadDesign(std::string_view text, const std::string& name);

// The same from a file or stream, read as every input is (at most MaxTextInputBytes).
Design ReadDesignFile(const std::filesystem::path& path);

// The numbers of one column of a CSV of outputs, a row per point in file order, as a
// function of a design's points gives them: each a finite number; bad input throws
// BadSetting naming `name`, the line and the column.
std::vector<double> ReadOutputColumn(std::string_view text, const std::string& name,
                                     const std::string& column);

}  // namespace tesmara
