/*
 * Drives the command line as a user would and compares the exit status, the two output texts and
 * the files left on disk with what is expected. Most checks carry the command out inside the test
 * process; one test starts the built program through the shell, to see the status it really exits
 * with. Refusals are kept as tables that pair arguments with a fragment of the message, and a loop
 * puts each row through the same checks. Tests that name files work in a scratch directory, whose
 * listing afterwards shows whether a refused command wrote anything.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "cli_harness.h"
#include "experiment/version.h"

namespace tesmara::cli::testing {
namespace {

// A build without Qt offers run and batch only.
bool WithRender() {
  // Asks the same renderer that Call hands to RunCommandLine, so the drawing cases are left out
  // exactly when the commands would be given an empty one.
  return static_cast<bool>(RenderToFiles());
}

// One refused command line. Args starts at the command, with no program name before it, and
// Mentions is matched as a fragment anywhere in the message, so the rest of the wording may change
// freely.
struct BadCase {
  std::vector<std::string> Args;
  std::string Mentions;  // the message names the problem or what is accepted
};

// Bad input: one line on stderr naming the problem and the accepted values,
// status 2, nothing on stdout and no file.
TEST(CommandLine, BadInputIsOneLineStatusTwoAndNothingWritten) {
  const ScratchDir scratch;
  const std::string out = (scratch.Path / "out.csv").string();
  // A plain file standing where render would need a directory; it is also the one entry the final
  // listing expects.
  const std::string blocker = (scratch.Path / "plain-file").string();
  std::ofstream(blocker) << "not a directory";
  // Several rows sit just past a limit. 0:1:0.0001 includes both ends and so gives 10,001 values
  // where 10,000 are accepted, and 101 x 101 gives 10,201 conditions. The work is runs x persons x
  // periods x conditions: 1000 x 1000 x 1000 x 10,000 is the 10000000000000 in the message. With
  // 281474976710656 (2^48) runs the product passes 64 bits, and the message must show the largest
  // 64-bit number, not a wrapped one. The 30000000 rows are 1000 periods x 10,000 conditions x 3.
  std::vector<BadCase> cases = {
      {{}, "run, batch, merge, seeds"},
      {{"walk"}, "unknown command 'walk'"},
      {{"help", "walk"}, "run, batch, merge, seeds"},
      {{"run", "--dist", "flat"}, "bell, skew, bimodal"},
      {{"run", "--rate", "100"}, "--rate '100': out of range (accepted: a number above 0"},
      // 1% of 20 persons rounds to an outgroup of nobody.
      {{"run", "--rate", "1"}, "an outgroup of 0"},
      // 97.5% of 20 persons rounds to an outgroup of all, with no ingroup left.
      {{"run", "--rate", "97.5"}, "rate '97.5' with persons 20: an outgroup of 20"},
      {{"run", "--persons", "2", "--rate", "75"}, "an outgroup of 2"},
      {{"run", "--dist", "0"}, "bell, skew, bimodal"},
      {{"run", "--forget", "0.1,0.2"}, "a run takes one value"},
      {{"run", "--persons", "1"}, "--persons '1': out of range (accepted: a whole number from 2"},
      {{"run", "--seed", "-1"}, "0 to 4294967295"},
      {{"run", "--seed", "4294967296"}, "0 to 4294967295"},
      {{"run", "--seed", "12abc"}, "0 to 4294967295"},
      {{"run", "--seed", "0x10"}, "0 to 4294967295"},
      {{"run", "extra", "positional"}, "'extra' 'positional'"},
      {{"run", "--format", "xml"}, "text, json, csv"},
      {{"run", "--format", "csv", "--trace"}, "--trace"},
      {{"run", "--colour"}, "--dist"},
      {{"batch", "--runs", "0", "--output", out}, "1 to"},
      {{"batch", "--runs", "-5", "--output", out}, "1 to"},
      {{"batch", "--runs", "1", "--seed", "-1", "--output", out}, "0 to 18446744073709551615"},
      {{"batch", "--runs", "1", "--output", ""}, "--output"},
      {{"batch", "--output", out}, "--runs"},
      {{"batch", "--runs", "10", "--dist", "any", "--output", out}, "bell, skew, bimodal"},
      {{"batch", "--runs", "10", "--rate", "2", "--output", out},
       "the cell rate 2, persons 20 gives an outgroup of 0"},
      {{"batch", "--runs", "10", "--rate", "95,97.5", "--output", out}, "an outgroup of 20"},
      {{"batch", "--runs", "10", "--persons", "2:20:2", "--rate", "95", "--output", out},
       "the cell rate 95, persons 2 gives an outgroup of 2"},
      {{"batch", "--runs", "10", "--forget", "0.1,1.5", "--output", out}, "--forget '1.5'"},
      {{"batch", "--runs", "10", "--forget", "0:1:0.0001", "--output", out}, "10,000"},
      {{"run", "--periods", "19:19:1e-18", "--seed", "1"}, "must be whole"},
      {{"run", "--periods", "20:20:1e-18", "--seed", "1"}, "must be whole"},
      {{"run", "--rate", "60:60:1e-18", "--seed", "1"}, "--rate '60:60:1e-18'"},
      {{"batch", "--runs", "1", "--forget", "0.000001:1:1e-18", "--output", out}, "--forget"},
      {{"batch", "--runs", "1", "--persons", "10:11:0.5", "--output", out}, "must be whole"},
      {{"batch", "--runs", "1", "--periods", "2:3:0.5", "--output", out}, "must be whole"},
      // The work and the summary are known, and refused, before anything runs.
      {{"batch", "--runs", "1000", "--persons", "1000", "--periods", "1000", "--forget",
        "0.0001:1:0.0001", "--output", out},
       "the batch simulates 10000000000000 person-periods, more than --max-work 100000000000"},
      {{"batch", "--runs", "281474976710656", "--persons", "1000", "--periods", "1000", "--forget",
        "0.0001:1:0.0001", "--output", out},
       "18446744073709551615 person-periods"},
      {{"batch", "--runs", "2", "--max-work", "199", "--output", out}, "raise --max-work"},
      {{"batch", "--runs", "1", "--max-work", "0", "--output", out}, "--max-work"},
      {{"batch", "--runs", "1", "--periods", "1000", "--forget", "0.0001:1:0.0001", "--output",
        out},
       "the summary would hold 30000000 rows"},
      {{"batch", "--runs", "10", "--forget", "0.0001:1:0.0001,0", "--output", out}, "10,000"},
      {{"batch", "--runs", "10", "--forget", "0:1:0.01", "--meet_other", "0:1:0.01", "--output",
        out},
       "meet_other 101 x forget 101"},
      // Five lists of 8,192 values: 2^65 conditions, which a product in 64 bits counts as none.
      {{"batch", "--runs", "1", "--meet_extreme", "0.0001:0.8192:0.0001", "--meet_other",
        "0.0001:0.8192:0.0001", "--forget", "0.0001:0.8192:0.0001", "--recall_extreme",
        "0.0001:0.8192:0.0001", "--recall_other", "0.0001:0.8192:0.0001", "--output", out},
       "the sweep gives more than 10,000 conditions (meet_extreme 8192 x meet_other 8192 x forget "
       "8192 x recall_extreme 8192 x recall_other 8192"},
      {{"batch", "--runs", "10", "--experiment", (scratch.Path / "none.toml").string(), "--output",
        out},
       "none.toml"},
      {{"batch", "--runs", "10", "--threads", "0", "--output", out}, "--threads"},
      {{"batch", "--runs", "10", "--format", "xlsx", "--output", out}, "text, json, csv"},
      {{"batch", "--runs", "10", "--output", (scratch.Path / "missing" / "out.csv").string()},
       "--output"},
      {{"batch", "--runs", "10", "--output", scratch.Path.string()}, "directory"},
  };
  // Without a renderer these would be refused for another reason than the one each row expects, so
  // they join the table only when drawing is offered.
  if (WithRender()) {
    cases.insert(
        cases.end(),
        {{{"render"}, "--output"},
         {{"render", "--output", blocker}, "--output"},
         {{"render", "--output", "-"}, "--output"},
         {{"render", "--dist", "flat", "--output", (scratch.Path / "pictures").string()}, "bell"}});
  }
  for (const BadCase& bad : cases) {
    // The arguments joined by spaces, added to the failure messages because one loop serves every
    // row.
    std::string shown;
    for (const auto& arg : bad.Args) shown += arg + ' ';
    const Outcome outcome = Call(bad.Args);
    EXPECT_EQ(outcome.Status, ExitBadInput) << shown;
    EXPECT_TRUE(outcome.Out.empty()) << shown;
    // Has to stop the test when the message is empty: find would then give npos and size() - 1
    // would wrap to the same value, so the one-line check below would pass with nothing printed.
    ASSERT_FALSE(outcome.Err.empty()) << shown;
    // The first newline being the last character proves two things at once: the message is a
    // single line, and that line is ended.
    EXPECT_EQ(outcome.Err.find('\n'), outcome.Err.size() - 1) << shown << outcome.Err;
    EXPECT_NE(outcome.Err.find(bad.Mentions), std::string::npos) << shown << outcome.Err;
    // rfind from position 0 can match only at the start, so this asks for a message that begins
    // with the program's name.
    EXPECT_EQ(outcome.Err.rfind("tesmara", 0), 0U) << outcome.Err;
  }
  // Looked at once, after the whole table: a file left by any row, or a directory made for the
  // missing output path, would show up here.
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{"plain-file"});
}

// An output that is an input, or another output, however it is named, would replace it or
// lose it: refused before anything runs, and every file stays as it was.
TEST(CommandLine, AnOutputThatIsAnInputOrAnotherOutputIsRefused) {
  const ScratchDir scratch;
  const auto at = [&scratch](const char* name) { return (scratch.Path / name).string(); };
  std::ofstream(at("e.toml")) << "runs = 1\nseed = 1\n";
  std::ofstream(at("p1.json")) << "{}";
  std::ofstream(at("p2.json")) << "{}";
  std::ofstream(at("s.svg")) << "period";
  std::filesystem::create_directory(at("sub"));
  // The targets of these links are relative, so they resolve inside the scratch directory and not
  // in the working directory.
  std::filesystem::create_symlink("e.toml", at("link.toml"));
  std::filesystem::create_symlink("p1.json", at("plink"));
  // Points at a file that does not exist yet. Two outputs can thus be the same file before either
  // is there, which asking the disk about existing files would not reveal.
  std::filesystem::create_symlink("new.csv", at("dangling"));
  // A second name for the same file with no link to follow: resolving the path still gives a
  // different name from e.toml.
  std::filesystem::create_hard_link(at("e.toml"), at("hard.toml"));
  // Taken once every file and link is in place. Directory order is unspecified, so the later
  // listings are compared with this one and not with a written list.
  const auto before = scratch.Entries();
  const std::string e = at("e.toml");
  std::vector<BadCase> cases = {
      {{"batch", "--experiment", e, "--output", e}, "--output takes a file of its own"},
      {{"batch", "--experiment", e, "--output", at("sub/../e.toml")},
       "the same file as --experiment"},
      {{"batch", "--experiment", at("link.toml"), "--output", e}, "--output"},
      {{"batch", "--experiment", e, "--output", at("hard.toml")}, "--output"},
      {{"batch", "--experiment", e, "--per-run", at("link.toml")}, "--per-run takes a file"},
      {{"batch", "--experiment", e, "--output", at("o.csv"), "--per-run", at("sub/../o.csv")},
       "--per-run takes a file of its own, not"},
      {{"batch", "--experiment", e, "--output", at("new.csv"), "--per-run", at("dangling")},
       "(the same file as --output"},
      {{"merge", at("p1.json"), at("p2.json"), "--output", at("sub/../p1.json")},
       "(the same file as the part"},
      {{"merge", at("p2.json"), at("p1.json"), "--output", at("plink")}, "--output takes a file"},
  };
  if (WithRender()) {
    cases.push_back({{"batch", "--experiment", e, "--plot", at("link.toml")}, "--plot"});
    cases.push_back({{"plot", at("s.svg"), "--output", at("sub/../s.svg")}, "the summary"});
  }
  for (const BadCase& bad : cases) {
    std::string shown;
    for (const auto& arg : bad.Args) shown += arg + ' ';
    const Outcome outcome = Call(bad.Args);
    EXPECT_EQ(outcome.Status, ExitBadInput) << shown;
    EXPECT_TRUE(outcome.Out.empty()) << shown;
    // An empty message would pass this line, since npos equals the wrapped size() - 1; the
    // fragment looked for next is what catches it.
    EXPECT_EQ(outcome.Err.find('\n'), outcome.Err.size() - 1) << shown << outcome.Err;
    EXPECT_NE(outcome.Err.find(bad.Mentions), std::string::npos) << shown << outcome.Err;
    EXPECT_EQ(scratch.Entries(), before) << shown;
    // The listing cannot show a file emptied or overwritten under its own name, so the inputs'
    // contents are compared too.
    EXPECT_EQ(ReadFile(e), "runs = 1\nseed = 1\n") << shown;
    EXPECT_EQ(ReadFile(at("p1.json")), "{}") << shown;
    EXPECT_EQ(ReadFile(at("s.svg")), "period") << shown;
  }
  // Devices are written through: two outputs to /dev/null do not clash.
  const Outcome nulls =
      Call({"batch", "--experiment", e, "--output", "/dev/null", "--per-run", "/dev/null"});
  // The experiment file supplies runs and seed, so this batch is complete and really runs to its
  // end.
  EXPECT_EQ(nulls.Status, 0) << nulls.Err;
}

// Call cannot show that the status reaches the operating system, so this goes through the built
// program and the shell.
TEST(CommandLine, TheProgramExitsTwoOnBadInput) {
  const ScratchDir scratch;
  const Outcome outcome =
      Program("batch --runs 0 --output " + Quoted((scratch.Path / "x").string()), scratch.Path);
  EXPECT_EQ(outcome.Status, ExitBadInput);
  // Program removes its own stdout.txt and stderr.txt before it returns, so an empty listing means
  // the command left nothing.
  EXPECT_EQ(scratch.Entries(), std::vector<std::string>{});
}

TEST(CommandLine, HelpForEveryCommandAndVersion) {
  std::vector<std::string> commands = {"run", "batch"};
  if (WithRender()) commands.emplace_back("render");
  for (const std::string& command : commands) {
    const Outcome help = Call({command, "--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("tesmara " + command), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("--dist"), std::string::npos) << help.Out;
    // Both ways of asking must print the same text, so the checks above hold for either.
    EXPECT_EQ(Call({"help", command}).Out, help.Out) << command;
  }
  const Outcome overview = Call({"help"});
  EXPECT_EQ(overview.Status, 0);
  EXPECT_EQ(overview.Out, Call({"--help"}).Out);
  for (const char* status : {"Exit status", "0 ", "1 ", "2 ", "128+n"})
    EXPECT_NE(overview.Out.find(status), std::string::npos) << status << '\n' << overview.Out;
  const Outcome version = Call({"--version"});
  EXPECT_EQ(version.Status, 0);
  // The version is joined to the text as adjacent string literals, so TESMARA_VERSION must be
  // defined as a quoted string.
  EXPECT_EQ(version.Out, "tesmara " TESMARA_VERSION "\n");
}

// A name or a value from outside, however it is spelt, is echoed in one line of valid UTF-8:
// a newline, an escape sequence or a byte that is no UTF-8 is spelt out as \xNN, and bytes
// read from a damaged file are too.
TEST(CommandLine, OutsideTextIsEchoedInOneLine) {
  const ScratchDir scratch;
  const auto at = [&](const std::string& name) { return (scratch.Path / name).string(); };
  // The odd characters are in the name of a directory that does not exist, so opening the path
  // fails and the message has to repeat the name.
  const std::string newline = at("no\nsuch") + "/x.csv";
  const std::string binary = at("\xff\x1b[2J") + "/x.csv";
  std::ofstream(at("damaged.json"), std::ios::binary) << "{\"x\": \xff\xfe\n\x01}";
  std::ofstream(at("damaged.toml"), std::ios::binary) << "runs = \xff\n\x1b[2J\n";
  std::ofstream(at("damaged.csv"), std::ios::binary) << "dist,\xff\r\nbell\x01\n";
  // Mentions holds the spelt-out form: the double backslash is one real backslash, so the argument
  // 1, newline, 2 must come back as the six visible characters 1\x0a2.
  const struct {
    std::vector<std::string> Args;
    std::string Mentions;
  } cases[] = {
      {{"batch", "--runs", "1", "--output", newline}, "no\\x0asuch/x.csv"},
      {{"batch", "--runs", "1", "--output", binary}, "\\xff\\x1b[2J/x.csv"},
      {{"batch", "--runs", "1", "--per-run", newline}, "no\\x0asuch/x.csv"},
      {{"batch", "--experiment", newline}, "no\\x0asuch/x.csv"},
      {{"batch", "--experiment", at("damaged.toml")}, "damaged.toml"},
      {{"batch", "--runs", "1", "--forget", "0.1\n0.2"}, "0.1\\x0a0.2"},
      {{"batch", "--runs", "1", "--dist", "bell\xff"}, "bell\\xff"},
      {{"merge", newline}, "no\\x0asuch/x.csv"},
      {{"merge", at("damaged.json")}, "damaged.json"},
      {{"run", "--seed", "1\n2"}, "1\\x0a2"},
      {{"walk\n"}, "walk\\x0a"},
  };
  for (const auto& c : cases) {
    const Outcome refused = Call(c.Args);
    EXPECT_EQ(refused.Status, ExitBadInput) << c.Mentions << ": " << refused.Err;
    EXPECT_EQ(std::count(refused.Err.begin(), refused.Err.end(), '\n'), 1) << refused.Err;
    EXPECT_TRUE(refused.Err.ends_with("\n")) << refused.Err;
    EXPECT_NE(refused.Err.find(c.Mentions), std::string::npos) << refused.Err;
    // Leaves out the closing newline and asks for printable ASCII in the rest, 0x20 to 0x7e, which
    // is narrower than valid UTF-8. A scratch path with other characters would fail here if a
    // message repeated it.
    for (const char byte : refused.Err.substr(0, refused.Err.size() - 1)) {
      // Plain char may be signed, which would make 0xff negative and let it pass as below 0x80.
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b >= 0x20 && b != 0x7f && b < 0x80) << c.Mentions << ": " << refused.Err;
    }
  }
  if (WithRender()) {
    for (const std::string& name : {newline, binary}) {
      const Outcome plot = Call({"plot", name, "--output", at("f.svg")});
      EXPECT_EQ(plot.Status, ExitBadInput);
      EXPECT_EQ(std::count(plot.Err.begin(), plot.Err.end(), '\n'), 1) << plot.Err;
      // Both the damaged summary and the output path could be what is refused, so the check is
      // only for one line with no raw 0xff in it, whichever is named.
      const Outcome damaged = Call({"plot", at("damaged.csv"), "--output", name});
      EXPECT_EQ(std::count(damaged.Err.begin(), damaged.Err.end(), '\n'), 1) << damaged.Err;
      EXPECT_EQ(damaged.Err.find('\xff'), std::string::npos) << damaged.Err;
    }
  }
}

// A seed is read in decimal whatever its leading zeros; "-" is standard output.
TEST(CommandLine, NumbersAreDecimalAndADashIsStandardOutput) {
  // Read as octal, 010 would be seed 8; equal output shows that it was taken as 10.
  EXPECT_EQ(Call({"run", "--seed", "010"}).Out, Call({"run", "--seed", "10"}).Out);
  const std::vector<std::string> batch = {"batch", "--runs", "2", "--seed", "9", "--format", "csv"};
  auto dash = batch;
  dash.insert(dash.end(), {"--output", "-"});
  const Outcome toDash = Call(dash);
  EXPECT_EQ(toDash.Status, 0) << toDash.Err;
  // Leaving --output out must give the same text as the dash, and the fixed seed makes the two
  // batches comparable.
  EXPECT_EQ(toDash.Out, Call(batch).Out);
  // Looks in the working directory, where a dash taken as a file name would have been created.
  EXPECT_FALSE(std::filesystem::exists("-"));
}

}  // namespace
}  // namespace tesmara::cli::testing
