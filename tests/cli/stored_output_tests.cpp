#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "experiment/version.h"

namespace tesmara::cli::testing {
namespace {

const std::filesystem::path StoredDir =
    std::filesystem::path(TESMARA_SOURCE_DIR) / "tests" / "data" / "batch-reference";

// One line of cases.txt: the stored file and the arguments that wrote it.
struct StoredBatch {
  std::string Name;
  std::vector<std::string> Args;
};

std::vector<StoredBatch> StoredBatches() {
  std::vector<StoredBatch> batches;
  std::ifstream cases(StoredDir / "cases.txt");
  for (std::string line; std::getline(cases, line);) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream words(line);
    StoredBatch batch;
    words >> batch.Name;
    for (std::string word; words >> word;) batch.Args.push_back(word);
    batches.push_back(batch);
  }
  return batches;
}

// A stored JSON summary names the program's version as VERSION: the version changes with
// every commit, the bytes around it must not.
std::string WithThisVersion(std::string stored) {
  const std::string placeholder = "\"version\": \"VERSION\"";
  if (const auto at = stored.find(placeholder); at != std::string::npos) {
    stored.replace(at, placeholder.size(), "\"version\": \"" TESMARA_VERSION "\"");
  }
  return stored;
}

// Where two texts part, for a failure message short enough to read.
std::string FirstDifference(const std::string& written, const std::string& stored) {
  const std::vector<std::string> a = Lines(written);
  const std::vector<std::string> b = Lines(stored);
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const std::string left = i < a.size() ? a[i] : "(no line)";
    const std::string right = i < b.size() ? b[i] : "(no line)";
    if (left != right) {
      std::string where = "line " + std::to_string(i + 1);
      where += ":\n written " + left;
      where += "\n stored  " + right;
      return where;
    }
  }
  return "line ends differ";
}

// The summaries and per-run rows of seeded batches, over the default grid and over
// sweeps of every parameter, are the bytes the program wrote when they were stored:
// making the model faster must not move a single digit.
TEST(StoredBatches, AreWrittenByteForByteAsStored) {
  const std::vector<StoredBatch> batches = StoredBatches();
  ASSERT_FALSE(batches.empty()) << StoredDir;
  for (const StoredBatch& batch : batches) {
    SCOPED_TRACE(batch.Name);
    const ScratchDir scratch;
    const auto perRun = scratch.Path / batch.Name;
    std::vector<std::string> args = batch.Args;
    for (std::string& arg : args) {
      if (arg == "RUNS") arg = perRun.string();
    }
    const Outcome outcome = Call(args);
    ASSERT_EQ(outcome.Status, 0) << outcome.Err;
    const std::string stored = WithThisVersion(ReadFile(StoredDir / batch.Name));
    ASSERT_FALSE(stored.empty());
    if (batch.Name.ends_with(".gz")) {
      // Compared unpacked: another zlib may pack the same rows differently.
      const std::string rows = Gunzip(ReadFile(perRun));
      const std::string storedRows = Gunzip(stored);
      EXPECT_TRUE(rows == storedRows) << FirstDifference(rows, storedRows);
    } else {
      const std::string written = Unmade(outcome.Out);
      EXPECT_TRUE(written == stored) << FirstDifference(written, stored);
    }
  }
}

}  // namespace
}  // namespace tesmara::cli::testing
