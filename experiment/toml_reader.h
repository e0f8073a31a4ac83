#pragma once

#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tesmara {

// How every table of an experiment file is read: each value checked as its key wants it, a
// bad one thrown as BadSetting naming the file, the line and the key ("exp.toml:3: runs: must
// be a whole number from 1 to ...").
class TomlReader {
 public:
  // `name` is the file as messages name it.
  explicit TomlReader(std::string name) : Name(std::move(name)) {}

  // "exp.toml:7", where a node stands.
  std::string Line(const toml::node& node) const;
  // "exp.toml:7: key".
  std::string Where(const toml::node& node, std::string_view key) const;

  [[noreturn]] void Fail(const toml::node& node, std::string_view key,
                         const std::string& problem) const;

  // The table a key holds; `heading` names it in the message (the key itself when empty).
  const toml::table& Table(const toml::node& node, std::string_view key,
                           std::string_view heading = {}) const;

  // A whole number from min to max. TOML's integers stop at 2^63 - 1, so a larger one
  // (a seed up to 2^64 - 1) is written as a string of digits.
  std::uint64_t Whole(const toml::node& node, std::string_view key, std::uint64_t min,
                      std::uint64_t max) const;

  // A finite number from min to max, whole or not.
  double Real(const toml::node& node, std::string_view key, double min, double max) const;

  bool Flag(const toml::node& node, std::string_view key) const;

  // A string that is not empty.
  std::string Text(const toml::node& node, std::string_view key) const;

  // A value in the words of the command line: a string as written, a number as the shortest
  // decimal that reads back as it; none for any other value.
  static std::optional<std::string> Word(const toml::node& node);

 private:
  std::string Name;
};

}  // namespace tesmara
