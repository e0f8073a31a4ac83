#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tesmara::cli {

// One setting of the window's two choices: the population's distribution
// (0 bell, 1 skew, 2 bimodal) and the outgroup rate (0 5%, 1 10%, 2 20%, 3 40%),
// as the item indexes the window's radio groups would report.
struct Condition {
  int Dist = 0;
  int Rate = 1;

  friend bool operator==(const Condition&, const Condition&) = default;
};

inline constexpr std::array<std::string_view, 3> DistNames{"bell", "skew", "bimodal"};
inline constexpr std::array<std::string_view, 4> RateNames{"5", "10", "20", "40"};

std::optional<int> ParseDist(std::string_view text);
std::optional<int> ParseRate(std::string_view text);

// "bell, skew, bimodal" and "5, 10, 20, 40": the accepted values, for messages.
std::string AcceptedDists();
std::string AcceptedRates();

// The population's own M, Pd and Var of distribution d, the values a perfect
// observer would perceive.
struct TrueStats {
  double M;
  double Pd;
  double Var;
};
TrueStats PopulationStats(int dist);

}  // namespace tesmara::cli
