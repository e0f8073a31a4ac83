#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "experiment/experiment_file.h"
#include "experiment/shard.h"
#include "experiment/summary_table.h"
#include "experiment/sweep.h"

namespace tesmara::cli::testing {
namespace {

namespace fs = std::filesystem;

const fs::path Corpus = fs::path(TESMARA_SOURCE_DIR) / "fuzz" / "corpus";

std::vector<fs::path> SeedsOf(const char* target) {
  std::vector<fs::path> seeds;
  for (const auto& entry : fs::directory_iterator(Corpus / target)) seeds.push_back(entry.path());
  EXPECT_FALSE(seeds.empty()) << target;
  return seeds;
}

// A fuzz target learns from its seeds only what its reader accepts: a seed gone stale (a
// parameter added, a key renamed) would leave the fuzzer knocking at the door. Every seed is
// an input its reader takes; scripts/make-seeds writes them again from the program.
TEST(FuzzSeeds, EverySeedIsAcceptedByItsReader) {
  for (const fs::path& seed : SeedsOf("summary")) {
    // Its last byte picks the figure's options.
    std::string text = ReadFile(seed);
    if (!text.empty()) text.pop_back();
    const auto read = ReadSummary(text);
    const auto* problem = std::get_if<std::string>(&read);
    EXPECT_EQ(problem, nullptr) << seed << ": " << (problem != nullptr ? *problem : "");
  }
  for (const fs::path& seed : SeedsOf("part")) {
    // Parts are separated by a form feed, as the target takes them.
    const std::string text = ReadFile(seed);
    for (std::size_t start = 0; start <= text.size();) {
      const std::size_t end = std::min(text.find('\f', start), text.size());
      const auto read = ReadPartial(std::string_view(text).substr(start, end - start));
      const auto* problem = std::get_if<std::string>(&read);
      EXPECT_EQ(problem, nullptr) << seed << ": " << (problem != nullptr ? *problem : "");
      start = end + 1;
    }
  }
  for (const fs::path& seed : SeedsOf("checkpoint")) {
    // A folder's files, each its name, a line end and its bytes, separated by a form feed;
    // its parts are the program's own.
    const std::string text = ReadFile(seed);
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = std::min(text.find('\f', start), text.size());
      const std::string_view entry = std::string_view(text).substr(start, end - start);
      start = end + 1;
      const std::size_t line = std::min(entry.find('\n'), entry.size());
      if (!entry.substr(0, line).ends_with(".json")) continue;
      const auto read = ReadPartial(entry.substr(std::min(line + 1, entry.size())));
      const auto* problem = std::get_if<std::string>(&read);
      EXPECT_EQ(problem, nullptr) << seed << ": " << (problem != nullptr ? *problem : "");
    }
  }
  for (const fs::path& seed : SeedsOf("experiment")) {
    EXPECT_NO_THROW(ReadExperimentFile(seed)) << seed;
  }
  for (const fs::path& seed : SeedsOf("sweep")) {
    // One line a list, name=values.
    for (const std::string& line : Lines(ReadFile(seed))) {
      if (line.empty()) continue;
      const std::size_t equals = line.find('=');
      const ParameterInfo* info =
          equals == std::string::npos ? nullptr : ParameterNamed(line.substr(0, equals));
      ASSERT_NE(info, nullptr) << seed << ": " << line;
      EXPECT_NO_THROW(ParseValues(info->Id, line.substr(equals + 1), std::string(info->Name)))
          << seed << ": " << line;
    }
  }
}

}  // namespace
}  // namespace tesmara::cli::testing
