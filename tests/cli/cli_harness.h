#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/command_line.h"
#include "drawing/plot_command.h"
#include "drawing/render.h"
#include "experiment/group_words.h"
#include "model/model_parameters.h"

namespace tesmara::cli::testing {

// A JSON summary without what records how it was made (the command line and the threads),
// which differ between batches that give the same numbers; any other text as it is.
inline std::string Unmade(const std::string& text) {
  if (text.empty() || text.front() != '{') return text;
  auto document = nlohmann::ordered_json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return text;
  document.erase("command_line");
  document.erase("threads");
  return document.dump(2) + '\n';
}

// What a command printed and how it ended.
struct Outcome {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// The command line carried out in this process.
inline Outcome Call(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.Status = RunCommandLine(args, out, err, RenderToFiles(), PlotToFile());
  outcome.Out = out.str();
  outcome.Err = err.str();
  return outcome;
}

// A directory of its own for one test, removed afterwards.
class ScratchDir {
 public:
  // In `base`: the temporary directory, unless a test needs one in memory.
  explicit ScratchDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
#ifdef _WIN32
    // Windows has no mkdtemp: a name made unique by a random part, taken when it is free.
    std::random_device random;
    for (;;) {
      Path = base / ("tesmara-cli-" + std::to_string(random()) + std::to_string(random()));
      if (std::filesystem::create_directory(Path)) break;
    }
#else
    std::string pattern = (base / "tesmara-cli-XXXXXX").string();
    Path = ::mkdtemp(pattern.data());
#endif
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(Path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::filesystem::path Path;
};

inline std::string ReadFile(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (file == nullptr) return {};
  std::string text;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) text.append(buffer.data(), n);
  std::fclose(file);
  return text;
}

// The parameters' columns of every output, in the table's order: the one place the tests
// take them from, so that a parameter added to the table changes no expected header.
inline std::string ParameterColumns() {
  std::string columns;
  for (const ParameterInfo& parameter : ParameterTable) {
    if (!columns.empty()) columns += ',';
    columns += parameter.Name;
  }
  return columns;
}

inline std::string Quoted(const std::string& text) {
  return "'" + text + "'";
}

// The words that start the real program. A cross build's program is another machine's: the
// emulator that CTest runs the tests under comes first.
inline std::vector<std::string> ProgramCommand() {
  return {TESMARA_CLI_EMULATOR TESMARA_CLI_PROGRAM};
}

#ifndef _WIN32
// The real program with these settings added to its environment, its stdout and stderr
// thrown away, killed with SIGKILL once `ready` says so (or after a minute); whether it was
// still running to be killed.
inline bool KilledWhen(const std::vector<std::string>& args, const std::function<bool()>& ready,
                       const std::vector<std::string>& environment = {}) {
  std::vector<std::string> words = ProgramCommand();
  words.insert(words.end(), args.begin(), args.end());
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
    for (const std::string& setting : environment) {
      const std::size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    ::execv(argv[0], argv.data());
    ::_exit(122);
  }
  EXPECT_GT(pid, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (ready() || std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
#endif

// The real program, run through the shell with stdout and stderr kept in files.
inline Outcome Program(const std::string& arguments, const std::filesystem::path& scratch) {
  const auto out = scratch / "stdout.txt";
  const auto err = scratch / "stderr.txt";
  std::string command;
  for (const std::string& word : ProgramCommand()) command += Quoted(word) + " ";
  command += arguments + " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
  const int raw = std::system(command.c_str());
  Outcome outcome;
#ifdef _WIN32
  outcome.Status = raw;  // Windows gives the exit status itself
#else
  outcome.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  outcome.Out = ReadFile(out);
  outcome.Err = ReadFile(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return outcome;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) fields.push_back(field);
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

// A CSV text read by its header: each cell is found by its column's name, so that a
// column moved or added elsewhere changes no test.
class CsvTable {
 public:
  explicit CsvTable(const std::string& text) {
    const std::vector<std::string> lines = Lines(text);
    if (lines.empty()) {
      ADD_FAILURE() << "no header";
      return;
    }
    Header = Fields(lines.front());
    for (std::size_t i = 1; i < lines.size(); ++i) {
      Rows.push_back(Fields(lines[i]));
      EXPECT_EQ(Rows.back().size(), Header.size()) << "line " << i + 1 << ": " << lines[i];
      Rows.back().resize(Header.size());
    }
  }

  // One row below the header; its cells by name.
  class Row {
   public:
    Row(const CsvTable& table, std::size_t index) : Table(table), Index(index) {}
    const std::string& operator[](const std::string& column) const {
      return Table.Rows.at(Index).at(Table.Column(column));
    }

   private:
    const CsvTable& Table;
    std::size_t Index;
  };

  std::size_t Size() const { return Rows.size(); }
  Row operator[](std::size_t row) const { return {*this, row}; }

  std::size_t Column(const std::string& name) const {
    const auto found = std::find(Header.begin(), Header.end(), name);
    if (found == Header.end()) ADD_FAILURE() << "no column '" << name << "'";
    return static_cast<std::size_t>(found - Header.begin());
  }

  std::vector<std::string> Header;
  std::vector<std::vector<std::string>> Rows;
};

// The group column of `run --format csv`, group by group (1 the ingroup, 2 the outgroup).
inline std::string RunCsvGroup(int group) {
  return std::string(Groups[group].Word);
}

// The column of a run's CSV with the share of value v (1..7) recalled: p1 .. p7. (Appended,
// not `"p" + text`, which GCC 12 misreads under -O2.)
inline std::string ShareColumn(int value) {
  std::string name = "p";
  name += std::to_string(value);
  return name;
}

inline int RunCsvGroupNumber(const std::string& cell) {
  for (int group = 1; group <= 2; ++group) {
    if (cell == RunCsvGroup(group)) return group;
  }
  ADD_FAILURE() << "group '" << cell << "'";
  return 1;
}

// The text of every gzip member in `bytes`, one after another.
inline std::string Gunzip(const std::string& bytes) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 32), Z_OK);
  std::string out;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  char buffer[65536];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    const int status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (status == Z_STREAM_END) {
      if (stream.avail_in == 0) break;
      inflateReset(&stream);  // the next member
      continue;
    }
    if (status != Z_OK) {
      ADD_FAILURE() << "not gzip: " << status;
      break;
    }
  }
  inflateEnd(&stream);
  return out;
}

}  // namespace tesmara::cli::testing
