#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "experiment/statistics.h"

namespace tesmara {

// One number a calibration is to reproduce: the mean over runs of a statistic of a group in a
// period, as a survey measured it, and optionally its standard error.
struct ObservedTarget {
  int Period = 1;
  int Group = 1;              // 1 ingroup, 2 outgroup, 3 difference (group_words.h)
  std::size_t Statistic = 0;  // its row in StatisticTable
  double Value = 0.0;
  std::optional<double> Sd;  // the standard error of Value; weighs the target when given
  int Line = 0;              // where the file gave it, for messages
};

// At most this many targets: a survey reports a few dozen numbers, and every one is compared
// with every particle's runs.
inline constexpr std::size_t MaxObservedTargets = 1000;

// A target in words: "Pd of the outgroup in period 5".
std::string TargetWords(const ObservedTarget& target);
// Its column in the outputs: "Pd_outgroup_5".
std::string TargetColumn(const ObservedTarget& target);

// Reads a CSV file of targets (quoted fields, CRLF and a byte-order mark as csv_records.h
// reads them): a header naming the columns period, group, statistic and value
// (and optionally sd) in any order, then one target per row; blank lines and lines starting
// with '#' are skipped. `name` is the file's name in messages. A refusal is one line naming
// the file, the line and the field: "targets.csv:3: group: 'out' is not ingroup, outgroup or
// difference".
std::variant<std::vector<ObservedTarget>, std::string> ReadObservedTargets(std::string_view text,
                                                                           const std::string& name);

}  // namespace tesmara
