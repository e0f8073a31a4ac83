#pragma once

#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace tesmara {

// Reading and writing doubles in the shortest text that reads back as the same double. The
// standard library's floating-point <charconv> does this exactly, but not every library has
// it (WebAssembly's does not), so the same texts are also made from the C library's correctly
// rounded printf and strtod. Both are always compiled, so the tests hold them to each other.
namespace portable {

// The shortest text that reads back as `value` (finite), in the form std::to_chars gives it:
// fixed or scientific, whichever is shorter (fixed on a tie); or always scientific, "d.ddde+xx".
std::string ShortestText(double value, bool scientific);

// The whole text as a double, in the grammar of std::from_chars: an optional '-', digits with
// an optional point and an optional exponent, or inf, infinity or nan; nullopt for anything
// else and for a value out of the double's range.
std::optional<double> ReadReal(std::string_view text);

}  // namespace portable

// The whole text as a number of type T: digits only (a sign where T has one), nothing
// before or after them, and a value that fits T; nullopt otherwise. Unlike stream or
// strtol reading, "010" is ten and " 1" or "1x" are no numbers.
template <typename T>
std::optional<T> NumberFromText(std::string_view text) noexcept {
#ifndef __cpp_lib_to_chars
  if constexpr (std::is_floating_point_v<T>) {
    static_assert(std::is_same_v<T, double>);
    return portable::ReadReal(text);
  } else
#endif
  {
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
  }
}

// The shortest decimal text that reads back as exactly the same double.
std::string RealText(double value);

// The same in scientific form, "d.ddde+xx".
std::string ScientificRealText(double value);

}  // namespace tesmara
