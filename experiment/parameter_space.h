#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/sweep.h"
#include "model/model_parameters.h"

namespace tesmara {

// How a design varies one parameter: over an interval from Low to High, or over a list of
// choices. A whole-number parameter's interval holds its whole numbers only, each as likely;
// `dist` is always a list of choices.
struct ParameterRange {
  ParameterId Id = ParameterId::Dist;
  bool Interval = false;
  ParameterValue Low;  // an interval's bounds, as written and as numbers
  ParameterValue High;
  std::vector<ParameterValue> Choices;  // a list's values, in the order given

  const ParameterInfo& Info() const noexcept { return Parameter(Id); }
  // How many values it can take: the choices, or an interval's whole numbers; none (0) for
  // an interval of real numbers.
  std::size_t Levels() const noexcept;
};

// The range of one parameter from the words after its name: "LOW:HIGH" for an interval, or a
// list as the command line takes the parameter's values ("v1,v2", "start:stop:step", "all").
// Each value is checked as the command line checks it, and a range varies: LOW below HIGH, or
// two choices or more, none twice. `label` names it in messages ("--param", "study.toml:7").
ParameterRange ParseRange(ParameterId id, std::string_view values, const std::string& label);

// "NAME=LOW:HIGH" or "NAME=v1,v2,...".
ParameterRange ParseNamedRange(std::string_view text, const std::string& label);

// The value at u, from 0 to 1, of the unit interval spread evenly over the range: an
// interval's LOW + u x (HIGH - LOW), or of n levels the one whose n-th of the unit interval
// holds u (the last for u = 1). What a sampler of the unit cube makes of a coordinate.
ParameterValue ValueAt(const ParameterRange& range, double u);

// The value at level k of a grid of `levels` (2 or more) from LOW to HIGH, k from 0 to
// levels - 1: an interval's LOW + k / (levels - 1) x (HIGH - LOW); of n values the one
// nearest to that place. What a grid or Morris's trajectories take.
ParameterValue GridValue(const ParameterRange& range, std::size_t k, std::size_t levels);

// Where a value lies in the range, from 0 to 1: an interval's (x - LOW) / (HIGH - LOW), or a
// value's place among n values, i / (n - 1); nothing for a value outside the range.
std::optional<double> UnitOf(const ParameterRange& range, const ParameterValue& value);

// The parameters a design varies, each once, in the order given.
class ParameterSpace {
 public:
  ParameterSpace() = default;
  explicit ParameterSpace(std::vector<ParameterRange> ranges);

  // Adds a parameter's range; one given before is refused, naming `label`.
  void Add(ParameterRange range, const std::string& label);

  const std::vector<ParameterRange>& Ranges() const noexcept { return Of; }
  std::size_t Size() const noexcept { return Of.size(); }
  bool Empty() const noexcept { return Of.empty(); }
  // The range of this parameter, or nullptr when the space does not vary it.
  const ParameterRange* Find(ParameterId id) const noexcept;

 private:
  std::vector<ParameterRange> Of;
};

// The space of the words "NAME=..." in order, each named in messages as `label` is.
ParameterSpace ParseSpace(const std::vector<std::string>& texts, const std::string& label);

}  // namespace tesmara
