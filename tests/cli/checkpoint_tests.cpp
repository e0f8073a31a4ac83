#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "cli_harness.h"
#include "experiment/checkpoint_folder.h"
#include "experiment/shard.h"
#include "experiment/version.h"
#include "tests/four_units.h"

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

// A part's text without what records how it was made (the command line and the threads).
std::string UnmadePart(const std::string& text) {
  auto read = ReadPartial(text);
  if (!std::holds_alternative<PartialResult>(read)) return text;
  PartialResult& part = std::get<PartialResult>(read);
  part.CommandLine.clear();
  part.Threads = 0;
  std::ostringstream out;
  WritePartial(part, out);
  return out.str();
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
    if (name == ".tesmara-lock") continue;
    // A FIFO is not opened: that would wait for a writer.
    files.push_back(name + ": " +
                    (entry.is_regular_file() ? ReadFile(entry.path()) : std::string("(special)")));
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

// The hidden files on their way in a folder (not the lock every batch takes).
int HiddenIn(const fs::path& folder) {
  int hidden = 0;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    hidden += name.starts_with(".tesmara-") && name != ".tesmara-lock" ? 1 : 0;
  }
  return hidden;
}

// The real program with these settings added to its environment, killed as KilledWhen
// kills it, and what the kill left.
Killed KillWhen(const std::vector<std::string>& args, const fs::path& folder,
                const std::function<bool()>& ready, const std::vector<std::string>& environment) {
  Killed killed;
  killed.WasRunning = KilledWhen(args, ready, environment);
  killed.Parts = PartsIn(folder);
  return killed;
}

Killed KillAfter(const std::vector<std::string>& args, const fs::path& folder, int parts) {
  return KillWhen(args, folder, [&] { return fs::exists(folder) && PartsIn(folder) >= parts; }, {});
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
      EXPECT_EQ(Unmade(again.Out), Unmade(expected)) << format;
    }
  }
}

// The hidden files a batch killed on a file system without unnamed files leaves in its folder
// (every file on its way has a name there) are removed by the next batch, which then writes
// the bytes of a batch never stopped.
TEST(Checkpoint, WhatAKillLeavesWithoutUnnamedFilesTheNextBatchClearsAway) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's runtime must be the first library loaded";
#endif
  const ScratchDir scratch;
  const fs::path mark = scratch.Path / "fallback-taken";
  const std::vector<std::string> environment = {
      std::string("LD_PRELOAD=") + TESMARA_NO_TMPFILE_PRELOAD,
      "TESMARA_NO_TMPFILE_MARK=" + mark.string()};
  const fs::path folder = scratch.Path / "kept";
  const fs::path rows = scratch.Path / "rows.csv";
  const std::vector<std::string> args = With(
      Settings, {"--format", "csv", "--per-run", rows.string(), "--checkpoint", folder.string()});
  // Killed while a file is on its way, once after each of the first parts.
  int left = 0;
  for (const int parts : {0, 1, 2}) {
    const Killed killed = KillWhen(
        args, folder,
        [&] { return fs::exists(folder) && PartsIn(folder) >= parts && HiddenIn(folder) > 0; },
        environment);
    EXPECT_TRUE(killed.WasRunning);
    left += HiddenIn(folder);
  }
#ifndef TESMARA_PORTABLE_OUTPUT
  if (!fs::exists(mark)) GTEST_SKIP() << "the program was not started with the library preloaded";
#endif
  EXPECT_GT(left, 0) << "no kill left a file on its way";

  const Outcome whole = Call(With(Settings, {"--format", "csv"}));
  const Outcome resumed = Call(args);
  ASSERT_EQ(resumed.Status, 0) << resumed.Err;
  EXPECT_EQ(resumed.Out, whole.Out);
  EXPECT_EQ(HiddenIn(folder), 0);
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
    EXPECT_EQ(UnmadePart(ReadFile(part)), UnmadePart(plain.Out)) << shard;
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

namespace tesmara::cli::testing {
namespace {

namespace fs = std::filesystem;

// Four units of 300 runs, one per rate, at this seed.
std::vector<std::string> FourAt(const std::string& seed) {
  return {"batch", "--runs", "300", "--dist", "bell", "--rate", "all", "--seed", seed};
}
const std::vector<std::string> Four = FourAt("7");

// `text` with `from` written as `to` and its checksum made right: a part crafted to get past
// the checksum, as only someone who means to would make it.
std::string Crafted(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return ResealPart(text);
}

// A folder it cannot trust is refused before the first run, naming the file: nothing is run,
// nothing kept, nothing written, in a moment (a FIFO neither hangs the batch nor is waited
// on). A link within the folder to a part of its own is followed.
TEST(Checkpoint, RefusesAFolderItCannotTrustBeforeTheFirstRun) {
  const ScratchDir scratch;
  const fs::path kept = scratch.Path / "kept";
  const fs::path keptRows = scratch.Path / "rows.csv";
  ASSERT_EQ(
      Call(With(Four, {"--per-run", keptRows.string(), "--checkpoint", kept.string()})).Status, 0);
  const std::string part = ReadFile(kept / "unit-2.json");
  const Outcome otherSplit = Call(With(Four, {"--shard", "2/2"}));
  ASSERT_EQ(otherSplit.Status, 0);
  const std::string shard = R"("shard":[2,4],"units":[1,2])";
  ASSERT_NE(part.find(shard), std::string::npos);

  enum class Put { Bytes, Fifo, LinkOut, LinkIn, Folder };
  struct Case {
    std::string What;
    std::string File;  // in the copy of the folder
    Put How;
    std::string Bytes;
    std::string Named;  // the file the message names, in the copy
    std::string Says;   // empty: accepted
  };
  const Case cases[] = {
      {"a part of another shard split", "unit-2.json", Put::Bytes, otherSplit.Out, "unit-2.json",
       "holds shard 2 of 2, not unit 2 of the 4 this batch has"},
      {"a unit the batch does not have", "unit-1000000.json", Put::Bytes,
       Crafted(part, shard, R"("shard":[1000000,1000000],"units":[4,4])"), "unit-1000000.json",
       "names unit 1000000, but this batch has 4 units"},
      {"a shard past its count", "unit-2.json", Put::Bytes,
       Crafted(part, shard, R"("shard":[100000,4],"units":[1,2])"), "unit-2.json",
       "(no such shard)"},
      {"a shard of a count no batch has", "unit-2.json", Put::Bytes,
       Crafted(part, shard, R"("shard":[5,100000],"units":[1,2])"), "unit-2.json",
       "(its units are not those of its shard)"},
      {"a mean changed", "unit-2.json", Put::Bytes,
       [&] {
         std::string changed = part;
         const std::size_t at = changed.find("[[300,") + 6;
         changed.replace(at, changed.find(',', at) - at, "4.5");
         return changed;
       }(),
       "unit-2.json", "its checksum does not match its content"},
      {"a FIFO for a part", "unit-2.json", Put::Fifo, "", "unit-2.json", "is not a regular file"},
      {"a FIFO for rows", "unit-2.rows.csv", Put::Fifo, "", "unit-2.rows.csv",
       "is not a regular file"},
      {"a folder for a part", "unit-2.json", Put::Folder, "", "unit-2.json",
       "is not a regular file"},
      {"a link out of the folder", "unit-2.json", Put::LinkOut, "", "unit-2.json",
       "is a link out of the folder"},
      {"damaged rows of a unit", "unit-2.rows.csv", Put::Bytes, "", "unit-2.rows.csv",
       "is not the per-run rows that"},
      {"a link to a part in the folder", "unit-2.json", Put::LinkIn, "", "", ""},
  };
  const std::string rows = ReadFile(kept / "unit-2.rows.csv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path copy = scratch.Path / "copy";
    fs::remove_all(copy);
    fs::copy(kept, copy);
    // Units 1 and 4 missing: a batch that ran anything would keep them.
    fs::remove(copy / "unit-1.json");
    fs::remove(copy / "unit-4.json");
    const fs::path file = copy / c.File;
    if (c.How != Put::Bytes || !c.Bytes.empty()) fs::remove(file);
    switch (c.How) {
      case Put::Bytes:
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            << (c.Bytes.empty() ? rows.substr(0, rows.size() - 2) + "x\n" : c.Bytes);
        break;
      case Put::Fifo:
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        break;
      case Put::Folder:
        fs::create_directory(file);
        break;
      case Put::LinkOut:
        fs::create_symlink(kept / c.File, file);
        break;
      case Put::LinkIn:
        fs::copy_file(kept / c.File, copy / "saved.json");
        fs::create_symlink("saved.json", file);
        break;
    }
    const std::vector<std::string> before = Contents(copy);
    const fs::path output = scratch.Path / "summary.csv";
    const fs::path perRun = scratch.Path / "out.csv";
    std::ofstream(output) << "old\n";
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome =
        Call(With(Four, {"--format", "csv", "--output", output.string(), "--per-run",
                         perRun.string(), "--checkpoint", copy.string()}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    if (c.Says.empty()) {
      EXPECT_EQ(outcome.Status, 0) << outcome.Err;
      EXPECT_EQ(ReadFile(perRun), ReadFile(keptRows));
      continue;
    }
    EXPECT_EQ(outcome.Status, ExitBadInput);
    EXPECT_EQ(outcome.Err.rfind("tesmara batch: '" + (copy / c.Named).string() + "'", 0), 0U)
        << outcome.Err;
    EXPECT_NE(outcome.Err.find(c.Says), std::string::npos) << outcome.Err;
    EXPECT_EQ(std::count(outcome.Err.begin(), outcome.Err.end(), '\n'), 1) << outcome.Err;
    EXPECT_EQ(Contents(copy), before);
    EXPECT_EQ(ReadFile(output), "old\n");
    EXPECT_FALSE(fs::exists(perRun));
  }
}

// A part of another experiment is refused saying the first thing that differs.
TEST(Checkpoint, SaysWhatMakesAPartAnotherExperiments) {
  const ScratchDir scratch;
  const fs::path kept = scratch.Path / "kept";
  ASSERT_EQ(Call(With(Four, {"--checkpoint", kept.string()})).Status, 0);
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--persons", "40"}, "(its persons is 20, not 40)"},
      {{"--forget", "0.2"}, "(its forget is 0.1, not 0.2)"},
      {{"--stats", "M,Pd"}, "(its statistics are M, Pd, Var, not M, Pd)"},
  };
  for (const auto& [args, says] : cases) {
    const Outcome outcome = Call(With(With(Four, args), {"--checkpoint", kept.string()}));
    EXPECT_EQ(outcome.Status, ExitBadInput);
    EXPECT_NE(outcome.Err.find("belongs to another experiment " + says), std::string::npos)
        << outcome.Err;
  }
}

// The batch of Four kept in `kept` with its per-run rows (written beside it): its status.
int KeepFourWithRows(const fs::path& scratch, const fs::path& kept) {
  return Call(With(Four,
                   {"--per-run", (scratch / "rows.csv").string(), "--checkpoint", kept.string()}))
      .Status;
}

// No output may be the folder or lie in it, however it is named: the batch is refused before
// it runs, and the folder's files are left alone.
TEST(Checkpoint, NoOutputIsTheFolderOrInIt) {
  const ScratchDir scratch;
  const fs::path kept = scratch.Path / "kept";
  ASSERT_EQ(KeepFourWithRows(scratch.Path, kept), 0);
  fs::create_directory_symlink(kept, scratch.Path / "link");
  const std::vector<std::string> before = Contents(kept);
  const std::string inside = "the folder keeps the batch's own files";
  std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--output", (kept / "unit-1.json").string()}, "--output takes a file outside"},
      {{"--output", (scratch.Path / "link" / "new.csv").string()}, inside},
      {{"--output", (kept / ".." / "kept" / "x.csv").string()}, inside},
      {{"--per-run", (kept / "unit-1.rows.csv").string()}, "--per-run takes a file outside"},
  };
  // A build without Qt draws no figures: it has no --plot.
  if (static_cast<bool>(PlotToFile())) {
    cases.push_back({{"--plot", (kept / "figure.svg").string()}, "--plot takes a file outside"});
    // Refused as no figure's name, or as the folder.
    cases.push_back({{"--plot", kept.string() + "/"}, ""});
  }
  for (const auto& [args, says] : cases) {
    const Outcome outcome = Call(With(With(Four, args), {"--checkpoint", kept.string()}));
    EXPECT_EQ(outcome.Status, ExitBadInput) << args.back();
    EXPECT_NE(outcome.Err.find(says), std::string::npos) << outcome.Err;
    EXPECT_EQ(Contents(kept), before) << args.back();
  }
  const Outcome itself = Call(With(Four, {"--output", (scratch.Path / "fresh").string(),
                                          "--checkpoint", (scratch.Path / "fresh").string()}));
  EXPECT_EQ(itself.Status, ExitBadInput);
  EXPECT_NE(itself.Err.find("(the folder itself)"), std::string::npos) << itself.Err;
  EXPECT_FALSE(fs::exists(scratch.Path / "fresh"));
}

// While a batch holds the folder, a batch of another experiment is refused and one of the same
// experiment (another shard) shares it; the hidden files a killed batch left are removed by the
// next batch that finds the folder free, never under a batch that is using it.
TEST(Checkpoint, OneExperimentAtATimeHoldsTheFolder) {
  const ScratchDir scratch;
  const fs::path folder = scratch.Path / "kept";
  const FourUnits four(300);  // the batch of Four
  fs::create_directory(folder);
  const fs::path leftover = folder / ".tesmara-0123456789ab";
  const fs::path usersOwn = folder / ".tesmara-notes";
  std::ofstream(leftover) << "half a part";
  std::ofstream(usersOwn) << "mine";
  {
    const CheckpointFolder held(folder, four.Options, four.Lists, nullptr);
    EXPECT_FALSE(fs::exists(leftover)) << "the first batch found the folder free";
    std::ofstream(leftover) << "a file on its way";
    const Outcome other = Call(With(FourAt("8"), {"--checkpoint", folder.string()}));
    EXPECT_EQ(other.Status, ExitBadInput);
    EXPECT_EQ(other.Err, "tesmara batch: the folder " + Quoted(folder.string()) +
                             " is in use by a batch of another experiment at this moment; give "
                             "this batch a --checkpoint folder of its own, or start it once that "
                             "one ends\n");
    const Outcome sibling = Call(With(Four, {"--shard", "2/2", "--checkpoint", folder.string()}));
    EXPECT_EQ(sibling.Status, 0) << sibling.Err;
    EXPECT_TRUE(fs::exists(leftover)) << "removed under a batch using the folder";
  }
  const Outcome alone = Call(With(Four, {"--checkpoint", folder.string()}));
  EXPECT_EQ(alone.Status, 0) << alone.Err;
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(ReadFile(usersOwn), "mine");
  // Free again: another experiment may take the folder once its parts are gone.
  for (int unit = 1; unit <= 4; ++unit)
    fs::remove(folder / ("unit-" + std::to_string(unit) + ".json"));
  EXPECT_EQ(Call(With(FourAt("8"), {"--checkpoint", folder.string()})).Status, 0);
}

}  // namespace
}  // namespace tesmara::cli::testing

namespace tesmara::cli::testing {
namespace {

namespace fs = std::filesystem;

// What changes in the folder after it was checked is refused when its unit is recalled,
// naming the file, and a FIFO put in place of a unit's rows is refused at once, not waited on.
TEST(Checkpoint, ARecallRefusesWhatChangedSinceTheFolderWasChecked) {
  const ScratchDir scratch;
  const fs::path kept = scratch.Path / "kept";
  ASSERT_EQ(KeepFourWithRows(scratch.Path, kept), 0);
  const FourUnits four(300);  // the batch of Four
  std::string rows;
  const PerRunSink perRun{false, [&rows](const std::string& bytes) {
                            rows += bytes;
                            return true;
                          }};
  CheckpointFolder folder(kept, four.Options, four.Lists, &perRun);
  ASSERT_TRUE(folder.Holds(0) && folder.Holds(1) && folder.Holds(2));
  const auto refusal = [&](std::uint64_t unit) {
    try {
      folder.Recall(unit, &perRun);
    } catch (const BadCheckpoint& bad) {
      return std::string(bad.what());
    }
    return std::string("recalled");
  };

  // A part edited and resealed: whole, but not what was checked.
  const std::string part = ReadFile(kept / "unit-1.json");
  std::ofstream(kept / "unit-1.json", std::ios::binary | std::ios::trunc)
      << ResealPart(part.substr(0, part.rfind("\"crc32\"")) + " ");
  EXPECT_EQ(refusal(0), Quoted((kept / "unit-1.json").string()) +
                            " changed while the batch ran; remove it to run its unit again");

  std::string unitRows = ReadFile(kept / "unit-2.rows.csv");
  unitRows.back() = 'x';
  std::ofstream(kept / "unit-2.rows.csv", std::ios::binary | std::ios::trunc) << unitRows;
  EXPECT_NE(refusal(1).find("unit-2.rows.csv' is not the per-run rows that"), std::string::npos);

  fs::remove(kept / "unit-3.rows.csv");
  ASSERT_EQ(::mkfifo((kept / "unit-3.rows.csv").c_str(), 0600), 0);
  EXPECT_EQ(refusal(2), Quoted((kept / "unit-3.rows.csv").string()) +
                            " is not a regular file (a FIFO, a device or a folder); remove it to "
                            "run its unit again");
}

}  // namespace
}  // namespace tesmara::cli::testing
