// The experiment file reader, and the conditions its lists expand into.

#include <cstddef>
#include <cstdint>

#include "experiment/experiment_file.h"
#include "fuzz/promises.h"
#include "fuzz/scratch_file.h"

using namespace tesmara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::ScratchFile("experiment.toml", data, size);
  try {
    const ExperimentFile file = ReadExperimentFile(path);
    if (file.Runs) fuzz::Expect(*file.Runs >= 1, "at least one run");
    ParameterLists lists = DefaultLists();
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      // A parameter the file leaves out keeps its default list, so the crossing still has a value
      // of each one.
      if (!file.Lists[i]) continue;
      fuzz::ExpectValues(ParameterTable[i], *file.Lists[i]);
      lists[i] = *file.Lists[i];
    }
    // Lists that pass one by one can still be refused together, for too many conditions or a rate
    // that fails at its persons.
    fuzz::ExpectConditions(ExpandConditions(lists));
  } catch (const BadSetting& refused) {
    fuzz::ExpectReason(refused.what());
  }
  return 0;
}
