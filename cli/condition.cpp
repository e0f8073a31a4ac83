/*
 * Turns the words for a distribution or a rate into their index in the name tables, lists the
 * accepted words for messages, and computes the statistics of a population distribution. Words
 * must match exactly; an unknown one gives nullopt.
 */
#include "cli/condition.h"

#include "model/population.h"

namespace tesmara::cli {

namespace {

template <std::size_t N>
std::optional<int> Find(const std::array<std::string_view, N>& names, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<int>(i);
  }
  return std::nullopt;
}

template <std::size_t N>
std::string Join(const std::array<std::string_view, N>& names) {
  std::string out;
  for (const std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

}  // namespace

std::optional<int> ParseDist(std::string_view text) {
  return Find(DistNames, text);
}
std::optional<int> ParseRate(std::string_view text) {
  return Find(RateNames, text);
}
std::string AcceptedDists() {
  return Join(DistNames);
}
std::string AcceptedRates() {
  return Join(RateNames);
}

// Shares sit at indexes 1 to ValueCount. The variance needs a second loop because it uses the
// finished mean. With shares of 0.5 at values 1 and 2, m is 1.5, squares 0.5 and var 0.25, which
// returns {1.5, 0.5, 0.25}.
TrueStats PopulationStats(int dist) {
  const auto& p = PopDist[ValidDist(dist)];
  long double m = 0.0L;
  long double squares = 0.0L;
  for (int k = 1; k <= ValueCount; ++k) {
    m += k * static_cast<long double>(p[k]);
    squares += static_cast<long double>(p[k]) * p[k];
  }
  long double var = 0.0L;
  for (int k = 1; k <= ValueCount; ++k) var += (k - m) * (k - m) * p[k];
  return {static_cast<double>(m), static_cast<double>(1.0L - squares), static_cast<double>(var)};
}

}  // namespace tesmara::cli
