/*
 * Checks portable::ShortestText and portable::ReadReal against std::to_chars and std::from_chars,
 * whose results are the reference. One fixed-seed set of doubles feeds both tests: the first
 * compares the written text in both notations, the second compares what each reader makes of the
 * same text. The reading test takes its texts from a fixed list and from the library's writer, so
 * it does not depend on ShortestText being right.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "model/number_text.h"

namespace tesmara {
namespace {

// With no precision given, to_chars writes the fewest digits that read back to the same double.
// That is at most 24 characters in scientific form, and the plain form is never longer than that,
// so 64 is ample.
std::string LibraryText(double value, bool scientific) {
  char buffer[64];
  const auto written = scientific ? std::to_chars(buffer, buffer + sizeof buffer, value,
                                                  std::chars_format::scientific)
                                  : std::to_chars(buffer, buffer + sizeof buffer, value);
  // to_chars writes no terminating null; the length comes from the returned pointer.
  return std::string(buffer, written.ptr);
}

std::optional<double> LibraryRead(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts a valid prefix, so the whole text must be used up: "1e5x" parses as 1e5 but
  // stops at the x and counts as unreadable. Out of range, as in "1e400", is an error too.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// Doubles of every kind the program writes and some it never does: any bit pattern, the
// decimals of parameters and shares, ratios of small counts, powers of two (whose gap below is
// half the gap above), whole numbers around 2^53, and the edges of fixed against scientific.
std::vector<double> Samples() {
  std::mt19937_64 random(20261216);
  std::vector<double> samples;
  for (int i = 0; i < 20000; ++i) {
    const double value = std::bit_cast<double>(random());
    // An exponent of all ones means infinity or NaN, about one pattern in 2048.
    if (std::isfinite(value)) samples.push_back(value);
  }
  for (int i = 0; i < 10000; ++i) {
    const auto units = static_cast<double>(random() % 10000000);
    samples.push_back(units / std::pow(10.0, static_cast<int>(random() % 12)));
    // Adding 1 keeps the divisor off zero.
    samples.push_back(static_cast<double>(random() % 1000 + 1) /
                      static_cast<double>(random() % 1000 + 1));
    // Shifts of 0 to 63 give whole numbers of every bit length; those too long for 53 bits are
    // rounded by the cast.
    samples.push_back(static_cast<double>(random() >> (random() % 64)));
  }
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    samples.push_back(std::ldexp(1.0, exponent));
    samples.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
  }
  // The plain form takes the shorter notation, and fixed on a tie: 10000 stays "10000", but 100000
  // becomes "1e+05" while 123456 stays fixed.
  for (int power = -30; power <= 30; ++power) {
    samples.push_back(std::pow(10.0, power));
    samples.push_back(1.5 * std::pow(10.0, power));
    samples.push_back(123456.0 * std::pow(10.0, power));
  }
  samples.insert(samples.end(),
                 {0.0, -0.0, std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                  std::numeric_limits<double>::denorm_min(), 9007199254740993.0, 1e23, 5e-324, 0.1,
                  0.3, 2.0 / 3.0});
  // The count is taken first, since the loop grows the vector it reads.
  const std::size_t count = samples.size();
  for (std::size_t i = 0; i < count; i += 8) samples.push_back(-samples[i]);
  return samples;
}

TEST(PortableNumberText, WritesWhatTheLibraryWrites) {
  int failures = 0;
  for (const double value : Samples()) {
    for (const bool scientific : {false, true}) {
      const std::string expected = LibraryText(value, scientific);
      const std::string written = portable::ShortestText(value, scientific);
      // Every mismatch is counted but only the first ten are printed, in hexfloat so that the
      // exact double is known.
      if (written != expected && ++failures <= 10)
        ADD_FAILURE() << std::hexfloat << value << (scientific ? " scientific" : "") << ": library "
                      << expected << ", portable " << written;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(PortableNumberText, ReadsWhatTheLibraryReads) {
  const auto same = [](std::string_view text) {
    const std::optional<double> expected = LibraryRead(text);
    const std::optional<double> read = portable::ReadReal(text);
    // A fatal check, because both values are dereferenced below; it leaves only this lambda, so
    // the remaining texts are still tried.
    ASSERT_EQ(read.has_value(), expected.has_value()) << '"' << text << '"';
    if (!expected) return;
    // NaNs need only both be NaN. All else is compared by bits, which tells -0 from 0 where ==
    // would not.
    if (std::isnan(*expected))
      EXPECT_TRUE(std::isnan(*read)) << text;
    else
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(*expected))
          << text;
  };
  for (const std::string_view text : {"",
                                      "-",
                                      ".",
                                      "-.",
                                      "1.",
                                      ".5",
                                      "-0",
                                      "+1",
                                      " 1",
                                      "1 ",
                                      "1e",
                                      "1e+",
                                      "1E-2",
                                      "1e5x",
                                      "0x1p3",
                                      "1,5",
                                      "00012.50",
                                      "1e400",
                                      "-1e400",
                                      "1e-400",
                                      "inf",
                                      "-INF",
                                      "Infinity",
                                      "infinit",
                                      "nan",
                                      "-NaN",
                                      "--1",
                                      "1..2",
                                      "1e1.5",
                                      "4.9406564584124654e-324",
                                      "2.2250738585072011e-308",
                                      "1.7976931348623157e308",
                                      "0.1000000000000000055511151231257827021181583404541015625",
                                      "9007199254740993",
                                      "123456789012345678901234567890"}) {
    same(text);
  }
  int checked = 0;
  for (const double value : Samples()) {
    // Seven shares no factor with the two or three samples a loop adds per round, so the picks
    // rotate through every kind.
    if (++checked % 7 != 0) continue;
    same(LibraryText(value, false));
    same(LibraryText(value, true));
  }
}

}  // namespace
}  // namespace tesmara
