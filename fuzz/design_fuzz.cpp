// The design reader as batch --design feeds it: the input is the design's CSV text. What
// it accepts are points the model takes, at most MaxDesignPoints of them, each with a value
// of every column; the batch's conditions made from them are conditions the model runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "experiment/design_batch.h"
#include "experiment/design_file.h"
#include "fuzz/promises.h"

using namespace tesmara;
using tesmara::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  try {
    const Design design = ReadDesign(input, "design.csv");
    Expect(!design.Points.empty() && design.Points.size() <= MaxDesignPoints,
           "from one point up to the limit");
    Expect(design.Lines.size() == design.Points.size(), "every point has its line");
    for (const auto& point : design.Points) {
      Expect(point.size() == design.Parameters.size(), "a value of every column");
      for (std::size_t i = 0; i < point.size(); ++i) {
        fuzz::ExpectValue(Parameter(design.Parameters[i]), point[i]);
      }
    }
    const DesignConditions conditions = ConditionsOfDesign(design, DefaultLists(), true, "d");
    Expect(conditions.Conditions.size() + conditions.Impossible.size() == design.Points.size(),
           "every point is a condition or left out");
    for (const Condition& condition : conditions.Conditions) {
      const int out = OutSize(condition);
      Expect(out >= 1 && out < condition.Model.Persons, "a condition has both groups");
    }
  } catch (const BadSetting& refused) {
    const std::string_view reason = refused.what();
    fuzz::ExpectReason(reason);
    Expect(reason.size() <= 2 * input.size() + 1024, "a refusal as short as the input");
  }
  return 0;
}
