#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/choices.h"
#include "model/model_parameters.h"

namespace tesmara {

// Bad input in an experiment's settings: one line naming the parameter, the value
// and what is accepted.
class BadSetting : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One value of one parameter, as the model takes it and as the output writes it.
struct ParameterValue {
  std::string Text;      // "bell", "0.1", "0.1/0.2/0.2/0.1/0.1/0.1/0.2", "20"
  double Number = 0.0;   // every parameter but dist: the double nearest to the decimal
  ValueShares Shares{};  // dist
};

// One condition of an experiment: a value of every parameter, in table order.
struct Condition {
  ModelParameters Model;
  std::array<std::string, ParameterCount> Text;

  // One parameter's value as written.
  const std::string& TextOf(ParameterId id) const { return Text[ParameterIndex(id)]; }
  std::string& TextOf(ParameterId id) { return Text[ParameterIndex(id)]; }
};

// The values each parameter takes, in table order.
using ParameterLists = std::array<std::vector<ParameterValue>, ParameterCount>;

// More conditions than this are bad input.
inline constexpr std::size_t MaxConditions = 10'000;

// A value as a message echoes it: one line, control characters and bytes that are no UTF-8
// escaped as \xNN, so a NUL cannot cut the line short, and only a short prefix of a long value.
std::string Echoed(std::string_view value);

// The values of one parameter: a list of values separated by commas, each a value
// or (for numbers) an inclusive range start:stop:step whose values start + i x step
// are computed in decimal, so 0.1:0.3:0.1 gives exactly 0.1, 0.2, 0.3; `all` stands
// for every distribution or rate of the window. `label` names the parameter in
// messages (--forget on the command line, the file, line and key in a file).
std::vector<ParameterValue> ParseValues(ParameterId id, std::string_view text,
                                        const std::string& label);

// Every parameter at its default.
ParameterLists DefaultLists();

// The outgroup's size in persons that a condition's rate and persons give.
int OutSize(const Condition& condition) noexcept;

// The product of the lists in table order, the last parameter varying fastest.
// Checks the number of conditions and every rate against its persons.
std::vector<Condition> ExpandConditions(const ParameterLists& lists);

// Where each parameter's values were given, for a message about a cell: "grid.toml:4" for
// a line of an experiment file, empty for the command line or the default.
using ParameterOrigins = std::array<std::string, ParameterCount>;

// A crossing of the lists: the cells the model can run, in the order of ExpandConditions,
// and those it cannot (a rate that leaves nobody in a group at its persons) when asked to
// leave them out.
struct Crossing {
  std::vector<Condition> Conditions;
  std::vector<Condition> Impossible;
};

// The crossing of the lists. An impossible cell is left out when `skipImpossible`, and
// otherwise refused, naming the cell and where its rate and persons were given; a crossing
// without one possible cell is refused either way.
Crossing CrossConditions(const ParameterLists& lists, bool skipImpossible,
                         const ParameterOrigins& origins = {});

// A cell of a crossing in words, its rate and persons and every parameter that varies:
// "dist skew, rate 5, persons 10".
std::string CellWords(const ParameterLists& lists, const Condition& cell);

// The window's model with its two choices.
Condition ChoicesCondition(Choices chosen);

}  // namespace tesmara
