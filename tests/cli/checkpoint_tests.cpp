#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <thread>

#include "cli_harness.h"
#include "experiment/shard.h"
#include "experiment/version.h"

namespace tesmara::cli::testing {
namespace {

namespace fs = std::filesystem;

// Six units, one per condition, fast and slow in turn (20 and 800 persons): a batch killed
// once k parts are there is killed inside the slow unit that follows them.
const std::vector<std::string> Settings = {"batch", "--runs",    "600",    "--dist",
                                           "all",   "--persons", "20,800", "--seed",
                                           "77",    "--threads", "2"};
constexpr int Units = 6;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

bool IsPartName(const std::string& name) {
  return name.starts_with("unit-") && name.ends_with(".json");
}

int PartsIn(const fs::path& folder) {
  int parts = 0;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    parts += IsPartName(entry->path().filename().string()) ? 1 : 0;
  }
  return parts;
}

// The files of a folder, by name, with their bytes; the lock every batch takes is left out.
std::vector<std::string> Contents(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != ".tesmara-lock") files.push_back(name + ": " + ReadFile(entry.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The real program, killed with SIGKILL once its checkpoint folder holds `parts` parts
// (for none: once the folder is there). What the kill left: the parts then present, and
// whether the program was still running to be killed.
struct Killed {
  int Parts = 0;
  bool WasRunning = false;
};

Killed KillAfter(const std::vector<std::string>& args, const fs::path& folder, int parts) {
  std::vector<std::string> words = With(ProgramCommand(), args);
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) ::_exit(120);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  EXPECT_GT(pid, 0);
  Killed killed;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if ((fs::exists(folder) && PartsIn(folder) >= parts) ||
        std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  killed.WasRunning = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  killed.Parts = PartsIn(folder);
  return killed;
}

// A batch killed at any point and started again with its folder writes, byte for byte, the
// summary and the per-run file of the batch never stopped: every unit is either recalled
// whole, its rows in their place, or run again from its first run.
TEST(Checkpoint, AKilledBatchStartedAgainWritesTheBytesOfOneNeverStopped) {
  const ScratchDir scratch;
  const fs::path wholeRows = scratch.Path / "whole.csv.gz";
  const Outcome whole = Call(With(Settings, {"--format", "csv", "--per-run", wholeRows.string()}));
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  std::map<std::string, std::string> wholeIn;
  for (const std::string format : {"json", "text"}) {
    const Outcome summary = Call(With(Settings, {"--format", format}));
    ASSERT_EQ(summary.Status, 0) << summary.Err;
    wholeIn[format] = summary.Out;
  }

  for (const int parts : {0, 1, 3, Units - 1}) {
    SCOPED_TRACE("killed after " + std::to_string(parts) + " parts");
    const fs::path folder = scratch.Path / ("kept-" + std::to_string(parts));
    const fs::path rows = scratch.Path / ("rows-" + std::to_string(parts) + ".csv.gz");
    const fs::path summary = scratch.Path / ("summary-" + std::to_string(parts) + ".csv");
    const std::vector<std::string> args =
        With(Settings, {"--format", "csv", "--output", summary.string(), "--per-run", rows.string(),
                        "--checkpoint", folder.string()});
    const Killed killed = KillAfter(args, folder, parts);
    EXPECT_TRUE(killed.WasRunning) << "the batch ended before it was killed";
    EXPECT_GE(killed.Parts, parts);
    EXPECT_FALSE(fs::exists(summary));
    EXPECT_FALSE(fs::exists(rows));

    const Outcome resumed = Call(args);
    ASSERT_EQ(resumed.Status, 0) << resumed.Err;
    EXPECT_EQ(resumed.Err, killed.Parts == 0
                               ? ""
                               : "tesmara batch: " + std::to_string(killed.Parts) + " of " +
                                     std::to_string(Units) + " units finished before, kept in " +
                                     Quoted(folder.string()) + "\n");
    EXPECT_EQ(ReadFile(summary), whole.Out);
    EXPECT_TRUE(ReadFile(rows) == ReadFile(wholeRows)) << "the per-run files differ";
    EXPECT_EQ(PartsIn(folder), Units);
    // Every unit is kept now: the other formats come from the parts alone.
    for (const auto& [format, expected] : wholeIn) {
      const Outcome again =
          Call(With(Settings, {"--format", format, "--checkpoint", folder.string()}));
      ASSERT_EQ(again.Status, 0) << again.Err;
      EXPECT_EQ(again.Out, expected) << format;
    }
  }
}

// The folder's parts are those the merge takes, and shards may share one folder: a batch
// started after them recalls every unit. Rows are kept by their kind: a unit kept without
// per-run rows, or with other ones, runs again when the batch asks for them.
TEST(Checkpoint, ItsPartsServeTheMergeAShardAndOtherPerRunFiles) {
  const ScratchDir scratch;
  const std::vector<std::string> settings = {"batch",  "--runs", "40",     "--dist", "all",
                                             "--rate", "all",    "--seed", "3"};
  const fs::path plainRows = scratch.Path / "whole.csv";
  const Outcome whole = Call(With(settings, {"--format", "csv", "--per-run", plainRows.string()}));
  ASSERT_EQ(whole.Status, 0) << whole.Err;
  const fs::path folder = scratch.Path / "kept" / "deeper";  // made with its parent

  for (const std::string shard : {"2/3", "1/3", "3/3"}) {
    const fs::path part = scratch.Path / ("part-" + shard.substr(0, 1) + ".json");
    const Outcome kept = Call(With(
        settings, {"--shard", shard, "--output", part.string(), "--checkpoint", folder.string()}));
    ASSERT_EQ(kept.Status, 0) << kept.Err;
    const Outcome plain = Call(With(settings, {"--shard", shard}));
    EXPECT_EQ(ReadFile(part), plain.Out) << shard;
  }
  std::vector<std::string> merge = {"merge", "--format", "csv"};
  for (int unit = 1; unit <= 12; ++unit) {
    merge.push_back((folder / ("unit-" + std::to_string(unit) + ".json")).string());
  }
  const Outcome merged = Call(merge);
  ASSERT_EQ(merged.Status, 0) << merged.Err;
  EXPECT_EQ(merged.Out, whole.Out);

  const Outcome recalled =
      Call(With(settings, {"--format", "csv", "--checkpoint", folder.string()}));
  ASSERT_EQ(recalled.Status, 0) << recalled.Err;
  EXPECT_EQ(recalled.Out, whole.Out);
  EXPECT_EQ(recalled.Err, "tesmara batch: 12 of 12 units finished before, kept in " +
                              Quoted(folder.string()) + "\n");

  // None has rows yet; then every one has rows of this kind.
  for (const std::string& said :
       {std::string(), "tesmara batch: 12 of 12 units finished before, kept in " +
                           Quoted(folder.string()) + "\n"}) {
    const fs::path rows = scratch.Path / "rows.csv";
    const Outcome withRows = Call(With(settings, {"--format", "csv", "--per-run", rows.string(),
                                                  "--checkpoint", folder.string()}));
    ASSERT_EQ(withRows.Status, 0) << withRows.Err;
    EXPECT_EQ(withRows.Out, whole.Out);
    EXPECT_EQ(withRows.Err, said);
    EXPECT_TRUE(ReadFile(rows) == ReadFile(plainRows)) << "the per-run files differ";
  }
}

// A folder that is not this batch's is turned down before any run, naming the file at fault,
// and left as it was: nothing of another experiment or version is mixed in, nothing damaged
// is taken for a finished unit.
TEST(Checkpoint, TurnsDownAFolderThatIsNotThisBatchs) {
  const ScratchDir scratch;
  const std::vector<std::string> settings = {"batch", "--runs", "30", "--dist", "all"};
  const std::vector<std::string> seed = {"--seed", "5"};
  const fs::path kept = scratch.Path / "kept";
  const fs::path keptRows = scratch.Path / "rows.csv.gz";
  ASSERT_EQ(Call(With(With(settings, seed),
                      {"--per-run", keptRows.string(), "--checkpoint", kept.string()}))
                .Status,
            0);
  const std::string part = ReadFile(kept / "unit-2.json");
  const std::string rows = ReadFile(kept / "unit-2.rows.csv.gz");
  ASSERT_NE(part.find(TESMARA_VERSION), std::string::npos);

  const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const auto flipped = [](std::string text) {  // one bit in the middle, the length kept
    text[text.size() / 2] = static_cast<char>(text[text.size() / 2] ^ 1);
    return text;
  };
  struct Case {
    std::string What;
    std::vector<std::string> Args;  // after the settings, and the seed unless they give one
    std::string File;               // written over in the copy of the folder
    std::string Bytes;
    std::string Named;  // the start of the file's name the message names
    std::string Says;
  };
  const Case cases[] = {
      {"another seed", {"--seed", "6"}, "", "", "unit-", "belongs to another experiment"},
      {"other parameters", {"--forget", "0.2"}, "", "", "unit-", "belongs to another experiment"},
      {"other statistics", {"--stats", "M,Pd"}, "", "", "unit-", "belongs to another experiment"},
      {"another version",
       {},
       "unit-2.json",
       ResealPart(replaced(part, TESMARA_VERSION, "1.0.0")),
       "unit-2.json",
       "was written by tesmara 1.0.0, this is " + std::string(TESMARA_VERSION)},
      {"a cut part",
       {},
       "unit-2.json",
       part.substr(0, part.size() / 2),
       "unit-2.json",
       "is not a whole part of tesmara batch"},
      {"junk", {}, "unit-3.json", "not a part\n", "unit-3.json", "is not a whole part"},
      {"another unit's part",
       {},
       "unit-3.json",
       part,
       "unit-3.json",
       "holds shard 2 of 3, not unit 3 of the 3 this batch has, as its name says"},
      {"cut rows",
       {"--per-run", (scratch.Path / "out.csv.gz").string()},
       "unit-2.rows.csv.gz",
       rows.substr(0, rows.size() - 1),
       "unit-2.rows.csv.gz",
       "is not the " + std::to_string(rows.size()) + " bytes of per-run rows that"},
      {"changed rows",
       {"--per-run", (scratch.Path / "out.csv.gz").string()},
       "unit-2.rows.csv.gz",
       flipped(rows),
       "unit-2.rows.csv.gz",
       "is not the per-run rows that " + Quoted((scratch.Path / "copy" / "unit-2.json").string())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path copy = scratch.Path / "copy";
    fs::remove_all(copy);
    fs::copy(kept, copy);
    if (!c.File.empty()) {
      std::ofstream(copy / c.File, std::ios::binary | std::ios::trunc) << c.Bytes;
    }
    const std::vector<std::string> before = Contents(copy);
    const fs::path output = scratch.Path / "summary.csv";
    std::vector<std::string> args = With(settings, c.Args);
    if (std::find(c.Args.begin(), c.Args.end(), "--seed") == c.Args.end()) args = With(args, seed);
    const Outcome outcome =
        Call(With(args, {"--output", output.string(), "--checkpoint", copy.string()}));
    EXPECT_EQ(outcome.Status, ExitBadInput);
    EXPECT_NE(outcome.Err.find("tesmara batch: '" + (copy / c.Named).string()), std::string::npos)
        << outcome.Err;
    EXPECT_NE(outcome.Err.find(c.Says), std::string::npos) << outcome.Err;
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(Contents(copy), before);
  }

  const Outcome unseeded = Call({"batch", "--runs", "30", "--checkpoint", kept.string()});
  EXPECT_EQ(unseeded.Status, ExitBadInput);
  EXPECT_EQ(unseeded.Err,
            "tesmara batch: --checkpoint needs --seed S (or seed in --experiment): a batch "
            "started again must draw the same runs\n");
}

}  // namespace
}  // namespace tesmara::cli::testing
