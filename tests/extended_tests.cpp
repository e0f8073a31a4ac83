#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "model/extended.h"
#include "model/share_stats.h"
#include "model/wide_arithmetic.h"

namespace tesmara {
namespace {

using Soft = SoftExtended;
constexpr std::uint64_t TopBit = std::uint64_t{1} << 63;
constexpr std::uint64_t AllOnes = ~std::uint64_t{0};

// The x87's register pattern: sign and biased exponent, then the significand.
std::string Pattern(bool negative, std::int32_t exponent, std::uint64_t significand) {
  const unsigned field = significand == 0 ? 0 : static_cast<unsigned>(exponent + 16383);
  char text[40];
  std::snprintf(text, sizeof text, "0x%04x'%016llx", (negative ? 0x8000U : 0U) | field,
                static_cast<unsigned long long>(significand));
  return text;
}

std::string Pattern(Soft x) {
  return Pattern(x.IsNegative(), x.ExponentPart(), x.SignificandPart());
}

// Known answers, worked out by hand from the x87's rounding, that every machine must give:
// where long double is something else there is no hardware to compare with.
TEST(SoftExtended, GivesTheX87sAnswersWorkedOutByHand) {
  const Soft one = 1;
  const Soft oddOne = Soft::FromParts(false, 0, TopBit | 1);  // 1 + 2^-63, the last bit set
  const Soft largest = Soft::FromParts(false, 0, AllOnes);    // 2 - 2^-63
  const Soft smallest = Soft::FromParts(false, Soft::MinExponent, TopBit);  // normal
  const struct {
    const char* what;
    Soft got;
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;
  } cases[] = {
      {"1 / 3 rounds up", one / Soft(3), false, -2, 0xaaaaaaaaaaaaaaab},
      {"-2 / 3 rounds up in magnitude", Soft(-2) / Soft(3), true, -1, 0xaaaaaaaaaaaaaaab},
      {"a tie on an even last bit stays", one + Soft(0x1p-64), false, 0, TopBit},
      {"a tie on an odd last bit goes up", oddOne + Soft(0x1p-64), false, 0, TopBit | 2},
      {"above the tie by a far bit goes up", one + Soft::FromParts(false, -64, TopBit | 1 << 7),
       false, 0, TopBit | 1},
      {"below half an ulp under 1 stays 1", one - Soft(0x1p-100), false, 0, TopBit},
      {"past half an ulp under 1 goes down", one - (Soft(0x1p-65) + Soft(0x1p-100)), false, -1,
       AllOnes},
      {"a carry out of the significand", largest + Soft(0x1p-64), false, 1, TopBit},
      {"cancellation is exact", oddOne - one, false, -63, TopBit},
      {"the square of the largest significand", largest * largest, false, 1, AllOnes - 1},
      {"an exact quotient", Soft(0.75) / Soft(0.375), false, 1, TopBit},
      {"x - x is +0", Soft(0.1) - Soft(0.1), false, 0, 0},
      {"-0 + -0 is -0", Soft(-0.0) + Soft(-0.0), true, 0, 0},
      {"-0 + +0 is +0", Soft(-0.0) + Soft(0.0), false, 0, 0},
      {"a product with zero keeps the signs' product", Soft(-3) * Soft(0.0), true, 0, 0},
      {"the smallest int64 is exact", Soft(std::numeric_limits<std::int64_t>::min()), true, 63,
       TopBit},
      {"the largest uint64 is exact", Soft(AllOnes), false, 63, AllOnes},
      // A zero stays below every other value, however it is made.
      {"the smallest value plus a zero from a double", smallest + Soft(0.0), false,
       Soft::MinExponent, TopBit},
      {"a zero from a double less the smallest value", Soft(-0.0) - smallest, true,
       Soft::MinExponent, TopBit},
      {"a zero product plus the smallest value", Soft(0.0) * Soft(3) + smallest, false,
       Soft::MinExponent, TopBit},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pattern(c.got), Pattern(c.negative, c.exponent, c.significand)) << c.what;
  }

  const struct {
    const char* what;
    std::uint64_t significand;  // of a value in [1, 2)
    double rounded;
  } toDouble[] = {
      {"a tie on an even last bit stays", TopBit | 0x400, 1.0},
      {"a tie on an odd last bit goes up", TopBit | 0xc00, 1.0 + 0x1p-51},
      {"just above a tie goes up", TopBit | 0x401, 1.0 + 0x1p-52},
      {"just below a tie goes down", TopBit | 0x3ff, 1.0},
      {"a carry into the exponent", AllOnes, 2.0},
  };
  for (const auto& c : toDouble) {
    EXPECT_EQ(static_cast<double>(Soft::FromParts(false, 0, c.significand)), c.rounded) << c.what;
    EXPECT_EQ(static_cast<double>(Soft::FromParts(true, 0, c.significand)), -c.rounded) << c.what;
  }
}

// The model's sums are constexpr templates; they stay constant expressions over the type.
constexpr ValueShares AroundTwo{{{0.25, 0.5, 0.25, 0, 0, 0, 0}}};
static_assert(MeanOfShares<double>(AroundTwo) == 2.0);
static_assert(MeanOfShares<Extended>(AroundTwo) == 2.0);
static_assert((Soft(1) / Soft(3)).SignificandPart() == 0xaaaaaaaaaaaaaaab);

TEST(SoftExtendedDeathTest, AbortsOutsideTheRangeItHandles) {
  const Soft largest = Soft::FromParts(false, Soft::MaxExponent, AllOnes);
  const Soft smallest = Soft::FromParts(false, Soft::MinExponent, TopBit);
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a NaN", [] { static_cast<void>(Soft(std::numeric_limits<double>::quiet_NaN())); }},
      {"an infinity", [] { static_cast<void>(Soft(-std::numeric_limits<double>::infinity())); }},
      {"a subnormal double", [] { static_cast<void>(Soft(0x1p-1074)); }},
      {"an overflowing product", [&] { static_cast<void>(largest * Soft(2)); }},
      {"an overflowing sum", [&] { static_cast<void>(largest + largest); }},
      {"a sum rounding past the largest",
       [&] {
         static_cast<void>(largest + Soft::FromParts(false, Soft::MaxExponent - 64, TopBit));
       }},
      {"a quotient below the normal range", [&] { static_cast<void>(smallest / Soft(3)); }},
      {"a product below the normal range", [&] { static_cast<void>(smallest * Soft(0.5)); }},
      {"a difference below the normal range",
       [&] {
         static_cast<void>(Soft::FromParts(false, Soft::MinExponent, TopBit | 1) - smallest);
       }},
      {"a division by zero", [] { static_cast<void>(Soft(1) / Soft(0.0)); }},
      {"a double far beyond the largest",
       [] { static_cast<void>(static_cast<double>(Soft::FromParts(false, 5000, TopBit))); }},
      {"a double beyond the largest",
       [] { static_cast<void>(static_cast<double>(Soft::FromParts(false, 1023, AllOnes))); }},
      {"a double below the normal range",
       [] { static_cast<void>(static_cast<double>(Soft::FromParts(false, -1023, AllOnes))); }},
      {"an integer beyond 63 bits",
       [] { static_cast<void>(static_cast<std::int64_t>(Soft(0x1p63))); }},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(c.make(), "outside the range it handles") << c.what;
  }
}

#if defined(__SIZEOF_INT128__)
// The 32-bit machines' wide products and quotients, from halves, against 128-bit integers:
// over random operands and those at the ends of their ranges, where corrections happen.
TEST(WideArithmetic, GivesWhatWideIntegersGive) {
  __extension__ using Wide = unsigned __int128;
  std::uint64_t state = 12345;
  const auto next = [&state] {  // splitmix64
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  };
  const std::uint64_t ends[] = {0,      1,          0xffffffff,  std::uint64_t{1} << 32,
                                TopBit, TopBit + 1, AllOnes - 1, AllOnes};
  for (int i = 0; i < 2'000'000; ++i) {
    const std::uint64_t a = i < 64 ? ends[i % 8] : next() >> (next() % 64);
    const std::uint64_t b = i < 64 ? ends[i / 8] : next() >> (next() % 64);
    const wide::Product product = wide::Multiply(a, b);
    const Wide exact = Wide{a} * b;
    ASSERT_EQ(product.High, static_cast<std::uint64_t>(exact >> 64)) << a << " x " << b;
    ASSERT_EQ(product.Low, static_cast<std::uint64_t>(exact)) << a << " x " << b;

    const std::uint64_t divisor = b | TopBit;
    const std::uint64_t high = i % 3 == 0 ? divisor - 1 - (a & 0xff) % divisor : a % divisor;
    const std::uint64_t low = i % 5 == 0 ? AllOnes : next();
    const wide::Division division = wide::Divide(high, low, divisor);
    const Wide numerator = Wide{high} << 64 | low;
    ASSERT_EQ(division.Quotient, static_cast<std::uint64_t>(numerator / divisor))
        << high << ":" << low << " / " << divisor;
    ASSERT_EQ(division.Remainder, static_cast<std::uint64_t>(numerator % divisor))
        << high << ":" << low << " / " << divisor;
  }
}
#endif

#if TESMARA_X87_LONG_DOUBLE

// Where long double is the x87's, the software type must give the hardware's every bit.

std::string Pattern(double x) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx",
                static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return text;
}

struct Operand {
  bool Negative;
  std::int32_t Exponent;
  std::uint64_t Significand;  // zero for a zero, else with the top bit set

  Soft AsSoft() const { return Soft::FromParts(Negative, Exponent, Significand); }
  long double AsHardware() const {
    const auto field = static_cast<std::uint16_t>((Negative ? 0x8000U : 0U) |
                                                  (Significand == 0 ? 0 : Exponent + 16383));
    long double x = 0.0L;
    std::memcpy(&x, &Significand, sizeof Significand);
    std::memcpy(reinterpret_cast<char*>(&x) + sizeof Significand, &field, sizeof field);
    return x;
  }
  std::string Text() const { return Pattern(Negative, Exponent, Significand); }
};

// The 80 bits of a result, compared before any text is made of them.
struct Bits80 {
  std::uint16_t Field;  // sign and biased exponent
  std::uint64_t Significand;

  friend bool operator==(const Bits80&, const Bits80&) = default;
  std::string Text() const {
    return Pattern((Field & 0x8000U) != 0, static_cast<std::int32_t>(Field & 0x7fffU) - 16383,
                   Significand);
  }
};

Bits80 BitsOf(long double x) {
  Bits80 bits{};
  std::memcpy(&bits.Significand, &x, sizeof bits.Significand);
  std::memcpy(&bits.Field, reinterpret_cast<const char*>(&x) + sizeof bits.Significand,
              sizeof bits.Field);
  return bits;
}

Bits80 BitsOf(Soft x) {
  const unsigned field = x.SignificandPart() == 0 ? 0 : x.ExponentPart() + 16383;
  return {static_cast<std::uint16_t>((x.IsNegative() ? 0x8000U : 0U) | field), x.SignificandPart()};
}

std::string Differ(Bits80 got, Bits80 want, const std::string& operands) {
  return operands + ": " + got.Text() + " instead of " + want.Text();
}

// Operands drawn to meet what breaks such arithmetic: significands of a double's width,
// counts, lone bits and runs of ones (ties and carries), partners close to each other
// (cancellation) or just out of reach (sticky bits), magnitudes of the model's sums and
// squares, zeros and both signs.
class Draws {
 public:
  explicit Draws(std::uint64_t seed) : State(seed) {}

  // A draw from 0..n-1 for n below 2^32, by a product rather than a slow remainder.
  std::uint64_t Below(std::uint64_t n) { return ((Engine() >> 32) * n) >> 32; }
  bool Coin() { return (Engine() & 1) != 0; }

  std::uint64_t Significand() {
    switch (Below(7)) {
      case 0:
        return Engine() | TopBit;
      case 1:  // a double's
        return (Engine() | TopBit) & ~std::uint64_t{0x7ff};
      case 2: {  // a count up to a few million
        const std::uint64_t n = 1 + Below(5'000'000);
        return n << std::countl_zero(n);
      }
      case 3: {  // a few lone bits
        std::uint64_t s = TopBit;
        for (std::uint64_t k = Below(4); k > 0; --k) s |= std::uint64_t{1} << Below(64);
        return s;
      }
      case 4:  // ones at the bottom
        return TopBit | (AllOnes >> Below(64));
      case 5:  // ones from the top
        return AllOnes << Below(64);
      default:  // random bits around a tie of the double's rounding
        return ((Engine() | TopBit) & ~std::uint64_t{0xfff}) | (0x400 + Below(3) - 1);
    }
  }

  // Mostly 1e-21..4e12, as the model's shares, counts and squares; now and then far out.
  std::int32_t Exponent() {
    return Below(16) == 0 ? static_cast<std::int32_t>(Below(601)) - 300
                          : static_cast<std::int32_t>(Below(113)) - 70;
  }

  Operand Any() {
    if (Below(64) == 0) return {Coin(), 0, 0};
    return {Coin(), Exponent(), Significand()};
  }

  // A partner for a: its equal or opposite, a close neighbour, one whose exponent lies
  // about a significand's width below, or any other.
  Operand PartnerOf(const Operand& a) {
    if (a.Significand == 0) return Any();
    switch (Below(6)) {
      case 0:
        return {Coin(), a.Exponent, a.Significand};
      case 1: {
        std::uint64_t s = a.Significand ^ (Engine() >> (1 + Below(63)));
        return {Coin(), a.Exponent, s | TopBit};
      }
      case 2: {  // just below a power of two when a is one, or just above
        return {Coin(), a.Exponent - static_cast<std::int32_t>(Below(2)),
                Coin() ? AllOnes << Below(8) : TopBit | Below(256)};
      }
      case 3:
        return {Coin(), a.Exponent - 60 - static_cast<std::int32_t>(Below(10)), Significand()};
      case 4:
        return {Coin(), a.Exponent - static_cast<std::int32_t>(Below(140)), Significand()};
      default:
        return Any();
    }
  }

  std::uint64_t Bits() { return Engine(); }

 private:
  // SplitMix64: a fixed seed replays every operand, several times faster than a Mersenne
  // twister, which would take most of the test's time.
  std::uint64_t Engine() {
    std::uint64_t z = State += 0x9e3779b97f4a7c15;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
  }

  std::uint64_t State;
};

// Draws is given to a check, which reports what differed, with the operands.
using Check = std::optional<std::string> (*)(Draws&);

template <typename SoftOp, typename HardOp>
std::optional<std::string> Binary(Draws& draws, SoftOp soft, HardOp hard, bool nonzeroRight) {
  const Operand a = draws.Any();
  Operand b = draws.PartnerOf(a);
  if (nonzeroRight && b.Significand == 0) b = {b.Negative, 0, TopBit};
  const Bits80 got = BitsOf(soft(a.AsSoft(), b.AsSoft()));
  const Bits80 want = BitsOf(static_cast<long double>(hard(a.AsHardware(), b.AsHardware())));
  if (got == want) return std::nullopt;
  return Differ(got, want, a.Text() + ", " + b.Text());
}

std::optional<std::string> CheckSum(Draws& d) {
  return Binary(d, std::plus<>{}, std::plus<>{}, false);
}
// The shorter way for terms that are not negative, zeros among them, against the sum.
std::optional<std::string> CheckSumOfNonNegatives(Draws& d) {
  Operand a = d.Any();
  Operand b = d.PartnerOf(a);
  a.Negative = false;
  b.Negative = false;
  if (d.Below(2) == 0) std::swap(a, b);
  const Bits80 got = BitsOf(SumOfNonNegatives(a.AsSoft(), b.AsSoft()));
  const Bits80 want = BitsOf(a.AsHardware() + b.AsHardware());
  if (got == want) return std::nullopt;
  return Differ(got, want, a.Text() + ", " + b.Text());
}
std::optional<std::string> CheckDifference(Draws& d) {
  return Binary(d, std::minus<>{}, std::minus<>{}, false);
}
std::optional<std::string> CheckProduct(Draws& d) {
  return Binary(d, std::multiplies<>{}, std::multiplies<>{}, false);
}
std::optional<std::string> CheckQuotient(Draws& d) {
  return Binary(d, std::divides<>{}, std::divides<>{}, true);
}

std::optional<std::string> CheckComparisons(Draws& d) {
  const Operand a = d.Any();
  const Operand b = d.PartnerOf(a);
  const Soft x = a.AsSoft();
  const Soft y = b.AsSoft();
  const long double hx = a.AsHardware();
  const long double hy = b.AsHardware();
  const bool soft[] = {x == y, x != y, x<y, x <= y, x> y, x >= y};
  const bool hard[] = {hx == hy, hx != hy, hx<hy, hx <= hy, hx> hy, hx >= hy};
  if (std::equal(std::begin(soft), std::end(soft), std::begin(hard))) return std::nullopt;
  return a.Text() + ", " + b.Text() + ": the comparisons ==, !=, <, <=, >, >= differ";
}

std::optional<std::string> CheckFromDouble(Draws& d) {
  double x = 0.0;
  if (d.Below(64) == 0) {
    x = d.Coin() ? -0.0 : 0.0;
  } else {
    // Any normal double: a random pattern with its exponent field moved off 0 and 0x7ff.
    const std::uint64_t bits = d.Bits();
    const std::uint64_t field = 1 + d.Below(0x7fe);
    x = std::bit_cast<double>((bits & ~(std::uint64_t{0x7ff} << 52)) | field << 52);
  }
  const Bits80 got = BitsOf(Soft(x));
  const Bits80 want = BitsOf(static_cast<long double>(x));
  if (got == want) return std::nullopt;
  return Differ(got, want, Pattern(x));
}

std::optional<std::string> CheckFromInteger(Draws& d) {
  // Integers of every width up to 64 bits, signed and not.
  const std::uint64_t bits = d.Bits() >> d.Below(64);
  Bits80 got{};
  Bits80 want{};
  const char* type = "uint64";
  switch (d.Below(3)) {
    case 0: {
      const auto n = static_cast<std::int32_t>(bits);
      got = BitsOf(Soft(n));
      want = BitsOf(static_cast<long double>(n));
      type = "int32";
      break;
    }
    case 1: {
      const auto n = static_cast<std::int64_t>(bits);
      got = BitsOf(Soft(n));
      want = BitsOf(static_cast<long double>(n));
      type = "int64";
      break;
    }
    default:
      got = BitsOf(Soft(bits));
      want = BitsOf(static_cast<long double>(bits));
  }
  if (got == want) return std::nullopt;
  return Differ(got, want,
                std::string(type) + " from the bits " + Pattern(std::bit_cast<double>(bits)));
}

std::optional<std::string> CheckToDouble(Draws& d) {
  Operand a = d.Any();
  // The double's whole normal range now and then, its rounding edges included.
  if (d.Below(8) == 0 && a.Significand != 0) {
    a.Exponent = static_cast<std::int32_t>(d.Below(2046)) - 1022;
    if (a.Exponent == 1023 && a.Significand >= (AllOnes << 10)) a.Significand = TopBit;
  }
  // The double, and the same value kept in the extended form.
  const double got = static_cast<double>(a.AsSoft());
  const double want = static_cast<double>(a.AsHardware());
  const Bits80 kept = BitsOf(RoundedToDouble(a.AsSoft()));
  const Bits80 wantKept = BitsOf(static_cast<long double>(want));
  if (std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want) && kept == wantKept) {
    return std::nullopt;
  }
  return a.Text() + ": " + Pattern(got) + ", kept as " + kept.Text() + ", instead of " +
         Pattern(want);
}

// Floor and the cast to an integer, all RoundHalfEven asks of the type.
std::optional<std::string> CheckFloorAndInteger(Draws& d) {
  // Within 62 bits, where even a floor a step further out still fits an int64.
  Operand a = d.Any();
  if (a.Significand != 0) a.Exponent = static_cast<std::int32_t>(d.Below(68)) - 6;
  const Soft floored = Floor(a.AsSoft());
  const long double hardFloored = std::floor(a.AsHardware());
  const auto whole = static_cast<std::int64_t>(floored);
  const auto hardWhole = static_cast<std::int64_t>(hardFloored);
  if (BitsOf(floored) == BitsOf(hardFloored) && whole == hardWhole) return std::nullopt;
  return a.Text() + ": " + BitsOf(floored).Text() + " as " + std::to_string(whole) +
         " instead of " + BitsOf(hardFloored).Text() + " as " + std::to_string(hardWhole);
}

struct Differential {
  const char* Name;
  Check Run;
  std::uint64_t Seed;  // fixed, so that a failure replays
};

const Differential Differentials[] = {
    {"Sum", CheckSum, 1},
    {"SumOfNonNegatives", CheckSumOfNonNegatives, 10},
    {"Difference", CheckDifference, 2},
    {"Product", CheckProduct, 3},
    {"Quotient", CheckQuotient, 4},
    {"Comparisons", CheckComparisons, 5},
    {"FromDouble", CheckFromDouble, 6},
    {"FromInteger", CheckFromInteger, 7},
    {"ToDouble", CheckToDouble, 8},
    {"FloorAndInteger", CheckFloorAndInteger, 9},
};

void PrintTo(const Differential& differential, std::ostream* out) {
  *out << differential.Name;
}

class SoftExtendedAgainstX87 : public ::testing::TestWithParam<Differential> {};

TEST_P(SoftExtendedAgainstX87, GivesEveryBitOfTheHardware) {
  constexpr int Operations = 10'000'000;
  constexpr std::size_t Shown = 5;
  Draws draws(GetParam().Seed);
  std::vector<std::string> differences;
  for (int i = 0; i < Operations && differences.size() < Shown; ++i) {
    if (auto difference = GetParam().Run(draws)) differences.push_back(*difference);
  }
  for (const std::string& difference : differences) ADD_FAILURE() << difference;
}

INSTANTIATE_TEST_SUITE_P(EveryOperation, SoftExtendedAgainstX87, ::testing::ValuesIn(Differentials),
                         [](const auto& info) { return std::string(info.param.Name); });

#endif

}  // namespace
}  // namespace tesmara
