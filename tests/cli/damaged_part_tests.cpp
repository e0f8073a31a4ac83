#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "cli_harness.h"
#include "experiment/checkpoint_folder.h"
#include "experiment/shard.h"
#include "tests/four_units.h"

namespace tesmara::cli::testing {
namespace {

namespace fs = std::filesystem;

// Four units of 300 runs, one per rate; as the command line gives it and as the engine takes it.
const std::vector<std::string> Batch = {"batch", "--runs", "300", "--dist",   "bell", "--rate",
                                        "all",   "--seed", "7",   "--format", "csv"};

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Written over in place: a flip keeps the length, and a file truncated and written again is
// flushed at its close by some file systems, which a thousand times would make slow.
void Write(const fs::path& path, const std::string& bytes) {
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << "";
  std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << bytes;
}

constexpr int Flips = 1000;

// The bytes with one bit flipped, chosen by `random`.
std::string Flipped(std::string bytes, std::mt19937_64& random) {
  const std::uint64_t bit = random() % (bytes.size() * 8);
  bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1U << (bit % 8)));
  return bytes;
}

// Every single-bit flip of a checkpoint's part is refused as the folder is opened, before
// any run, naming the part; a flip it did not refuse would have to give the bytes of the batch
// never interrupted. In process, against the folder itself, so that a thousand take a moment.
TEST(DamagedParts, EveryBitFlippedInACheckpointPartIsRefusedBeforeAnyRun) {
  const ScratchDir scratch;
  const fs::path kept = scratch.Path / "kept";
  const Outcome whole = Call(With(Batch, {"--checkpoint", kept.string()}));
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  const fs::path target = kept / "unit-2.json";
  const std::string part = ReadFile(target);
  const FourUnits four(300);
  std::mt19937_64 random(27);
  int refused = 0;
  int same = 0;
  for (int i = 0; i < Flips; ++i) {
    Write(target, Flipped(part, random));
    try {
      CheckpointFolder folder(kept, four.Options, four.Lists, nullptr);
      BatchControl control;
      control.Kept = &folder;
      const auto summary = RunBatch(four.Options, control);
      ASSERT_TRUE(summary);
      EXPECT_EQ(SummaryText(Format::Csv, four.Options, four.Lists, *summary), whole.Out) << i;
      ++same;
    } catch (const BadCheckpoint& bad) {
      const std::string message = bad.what();
      EXPECT_EQ(message.rfind(Quoted(target.string()), 0), 0U) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      ++refused;
    }
  }
  EXPECT_EQ(refused + same, Flips);
  EXPECT_EQ(refused, Flips) << "a CRC-32 finds every single flipped bit";

  // The same end to end, a few times: status 2, one line, nothing written.
  const fs::path output = scratch.Path / "summary.csv";
  for (int i = 0; i < 4; ++i) {
    Write(target, Flipped(part, random));
    const Outcome outcome =
        Program("batch --runs 300 --dist bell --rate all --seed 7 --format csv --checkpoint '" +
                    kept.string() + "' --output '" + output.string() + "'",
                scratch.Path);
    EXPECT_EQ(outcome.Status, ExitBadInput) << outcome.Err;
    EXPECT_EQ(outcome.Err.rfind("tesmara batch: " + Quoted(target.string()), 0), 0U) << outcome.Err;
    EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
    EXPECT_FALSE(fs::exists(output));
  }
}

// Every single-bit flip of a shard's part given to the merge is refused, naming the part, or
// merges to the bytes of the batch run whole.
TEST(DamagedParts, EveryBitFlippedInAShardPartIsRefusedByTheMerge) {
  const ScratchDir scratch;
  const Outcome whole = Call(Batch);
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  std::vector<std::string> parts;
  for (const std::string shard : {"1/3", "2/3", "3/3"}) {
    const fs::path path = scratch.Path / ("part-" + shard.substr(0, 1) + ".json");
    // --format is the merge's: a shard is asked for without it.
    const Outcome made = Call({"batch", "--runs", "300", "--dist", "bell", "--rate", "all",
                               "--seed", "7", "--shard", shard, "--output", path.string()});
    ASSERT_EQ(made.Status, 0) << made.Err;
    parts.push_back(path.string());
  }
  const std::string part = ReadFile(parts[1]);
  const fs::path flippedPath = scratch.Path / "flipped.json";
  const std::vector<std::string> files = {parts[0], flippedPath.string(), parts[2]};
  std::mt19937_64 random(2027);
  int refused = 0;
  int same = 0;
  for (int i = 0; i < Flips; ++i) {
    Write(flippedPath, Flipped(part, random));
    const auto merged = MergePartFiles(files);
    if (const auto* reason = std::get_if<std::string>(&merged)) {
      EXPECT_EQ(reason->rfind(Quoted(flippedPath.string()), 0), 0U) << *reason;
      EXPECT_EQ(reason->find('\n'), std::string::npos) << *reason;
      ++refused;
      continue;
    }
    const MergedBatch& batch = std::get<MergedBatch>(merged);
    EXPECT_EQ(SummaryText(Format::Csv, batch.Options, batch.Lists, batch.Summary), whole.Out) << i;
    ++same;
  }
  EXPECT_EQ(refused + same, Flips);
  EXPECT_EQ(refused, Flips) << "a CRC-32 finds every single flipped bit";

  for (int i = 0; i < 4; ++i) {
    Write(flippedPath, Flipped(part, random));
    const Outcome outcome =
        Program("merge '" + files[0] + "' '" + files[1] + "' '" + files[2] + "'", scratch.Path);
    EXPECT_EQ(outcome.Status, ExitBadInput) << outcome.Err;
    EXPECT_EQ(outcome.Err.rfind("tesmara merge: " + Quoted(flippedPath.string()), 0), 0U)
        << outcome.Err;
    EXPECT_EQ(outcome.Out, "");
  }
}

}  // namespace
}  // namespace tesmara::cli::testing
