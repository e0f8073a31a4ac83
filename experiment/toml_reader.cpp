/*
 * Reads single values out of parsed TOML nodes, each checked on the way for its type and, where
 * the caller gives bounds, its range. In the checking readers a value that does not fit goes
 * through one failure path, which throws BadSetting with the file's name, the node's line and the
 * key escaped to fit on one line. The only state is the file's name, so calls may come in any
 * order.
 */
#include "experiment/toml_reader.h"

#include <cmath>

#include "experiment/sweep.h"
#include "model/number_text.h"

namespace tesmara {

std::string TomlReader::Line(const toml::node& node) const {
  return Name + ":" + std::to_string(node.source().begin.line);
}

std::string TomlReader::Where(const toml::node& node, std::string_view key) const {
  return Line(node) + ": " + Echoed(key);
}

void TomlReader::Fail(const toml::node& node, std::string_view key,
                      const std::string& problem) const {
  throw BadSetting(Where(node, key) + ": " + problem);
}

const toml::table& TomlReader::Table(const toml::node& node, std::string_view key,
                                     std::string_view heading) const {
  const toml::table* table = node.as_table();
  if (table == nullptr) {
    Fail(node, key, "must be a table [" + std::string(heading.empty() ? key : heading) + "]");
  }
  return *table;
}

std::uint64_t TomlReader::Whole(const toml::node& node, std::string_view key, std::uint64_t min,
                                std::uint64_t max) const {
  std::optional<std::uint64_t> value;
  // value_exact matches the node's own type, so 3.0 is no whole number here. A negative integer
  // leaves `value` empty and fails below like a bad string.
  if (const auto whole = node.value_exact<std::int64_t>()) {
    if (*whole >= 0) value = static_cast<std::uint64_t>(*whole);
  } else if (const auto text = node.value_exact<std::string>()) {
    value = NumberFromText<std::uint64_t>(*text);
  }
  if (!value || *value < min || *value > max) {
    Fail(node, key,
         "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
  }
  return *value;
}

double TomlReader::Real(const toml::node& node, std::string_view key, double min,
                        double max) const {
  std::optional<double> value = node.value_exact<double>();
  if (const auto whole = node.value_exact<std::int64_t>()) value = static_cast<double>(*whole);
  // TOML can write nan and inf; NaN passes both comparisons, so isfinite is what keeps it out.
  if (!value || !std::isfinite(*value) || *value < min || *value > max) {
    Fail(node, key, "must be a number from " + RealText(min) + " to " + RealText(max));
  }
  return *value;
}

bool TomlReader::Flag(const toml::node& node, std::string_view key) const {
  const auto flag = node.value_exact<bool>();
  if (!flag) Fail(node, key, "must be true or false");
  return *flag;
}

std::string TomlReader::Text(const toml::node& node, std::string_view key) const {
  const auto text = node.value_exact<std::string>();
  if (!text || text->empty()) Fail(node, key, "must be a string that is not empty");
  return *text;
}

// Returns none instead of throwing, so the caller words the failure; unlike Text, it lets an empty
// string through.
std::optional<std::string> TomlReader::Word(const toml::node& node) {
  if (const auto text = node.value_exact<std::string>()) return *text;
  if (const auto whole = node.value_exact<std::int64_t>()) return std::to_string(*whole);
  if (const auto real = node.value_exact<double>()) return RealText(*real);
  return std::nullopt;
}

}  // namespace tesmara
