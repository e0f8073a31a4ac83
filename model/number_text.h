#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tesmara {

// The whole text as a number of type T: digits only (a sign where T has one), nothing
// before or after them, and a value that fits T; nullopt otherwise. Unlike stream or
// strtol reading, "010" is ten and " 1" or "1x" are no numbers.
template <typename T>
std::optional<T> NumberFromText(std::string_view text) noexcept {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The shortest decimal text that reads back as exactly the same double.
std::string RealText(double value);

}  // namespace tesmara
