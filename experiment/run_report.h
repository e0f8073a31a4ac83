#pragma once

#include <ostream>

#include "experiment/run_record.h"

namespace tesmara {

// A run written for reading (text), for programs (JSON: one object) or for
// spreadsheets (CSV: one row per period and group). Reals in JSON and CSV read
// back as the same doubles.
void WriteRunText(const RunRecord& run, std::ostream& out);
void WriteRunJson(const RunRecord& run, std::ostream& out);
void WriteRunCsv(const RunRecord& run, std::ostream& out);

}  // namespace tesmara
