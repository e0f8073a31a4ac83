// The sweep parser as the command line feeds it: each line of the input is one
// option, "name=values", the parameter named as its option is (a line naming none is
// passed over); the lists then expand into conditions as a batch would run them. Named,
// not numbered, so that a parameter added to the table leaves every seed meaning what it did.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/promises.h"

using namespace tesmara;
using tesmara::fuzz::Expect;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ParameterLists lists = DefaultLists();
  try {
    std::size_t start = 0;
    while (start < input.size()) {
      const std::size_t end = std::min(input.find('\n', start), input.size());
      const std::string_view line = input.substr(start, end - start);
      start = end + 1;
      const std::size_t equals = line.find('=');
      if (equals == std::string_view::npos) continue;
      const ParameterInfo* named = ParameterNamed(line.substr(0, equals));
      if (named == nullptr) continue;
      const ParameterInfo& info = *named;
      const std::string label = "--" + std::string(info.Name);
      auto values = ParseValues(info.Id, line.substr(equals + 1), label);
      fuzz::ExpectValues(info, values);
      lists[static_cast<std::size_t>(info.Id)] = std::move(values);
    }
    const std::vector<Condition> conditions = ExpandConditions(lists);
    std::size_t product = 1;
    for (const auto& list : lists) product *= list.size();
    Expect(conditions.size() == product, "one condition per combination of values");
    fuzz::ExpectConditions(conditions);
  } catch (const BadSetting& refused) {
    const std::string_view reason = refused.what();
    fuzz::ExpectReason(reason);
    // A refusal quotes the value at fault and what is accepted, never what it made of it.
    Expect(reason.size() <= 2 * input.size() + 1024, "a refusal as short as the input");
  }
  return 0;
}
