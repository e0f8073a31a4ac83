#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "experiment/parameter_space.h"
#include "experiment/sweep.h"

namespace tesmara {

// How a design spreads its points over the parameter space.
enum class DesignMethod : std::uint8_t { Lhs, Sobol, Morris, Grid };

struct DesignMethodInfo {
  DesignMethod Method;
  std::string_view Name;  // on the command line and in an experiment file
  std::string_view Meaning;
};

inline constexpr std::array<DesignMethodInfo, 4> DesignMethods{{
    {DesignMethod::Lhs, "lhs", "a Latin hypercube of N points"},
    {DesignMethod::Sobol, "sobol",
     "Saltelli's scheme over a Sobol' sequence: N groups of A, A_B^(i) (and B_A^(i)), B"},
    {DesignMethod::Morris, "morris", "N trajectories of Morris's one-at-a-time steps"},
    {DesignMethod::Grid, "grid", "the full product of the levels, as batch crosses lists"},
}};

std::optional<DesignMethod> DesignMethodNamed(std::string_view name) noexcept;
std::string_view DesignMethodName(DesignMethod method) noexcept;

// A design of more points than this is bad input: its summary alone would fill memory.
inline constexpr std::uint64_t MaxDesignPoints = 1'000'000;

struct SampleOptions {
  DesignMethod Method = DesignMethod::Lhs;
  std::uint64_t N = 0;           // lhs: points; sobol: groups (a power of 2 keeps its balance);
                                 // morris: trajectories
  std::uint64_t Seed = 0;        // lhs, morris, a scrambled sobol
  bool Scrambled = false;        // sobol: Owen-scrambled with the seed
  bool SecondOrder = false;      // sobol: the groups hold B_A^(i) too, for S2
  std::size_t Levels = 4;        // morris: p, even; grid: the levels of an interval
  std::uint64_t Candidates = 0;  // morris: choose N of this many trajectories, spread out
};

// A design as an experiment file describes it: the space and the sampler's settings.
struct DesignStudy {
  ParameterSpace Space;
  SampleOptions Options;
  std::string Origin;  // "study.toml:9", where [design] begins, for messages
};

// The points of a design, each a value of every parameter the space varies, in its order.
struct Design {
  std::vector<ParameterId> Parameters;
  std::vector<std::vector<ParameterValue>> Points;
  std::vector<std::size_t> Lines;  // read from a file: the line of each point
};

// How many rows a group of Saltelli's scheme has: A, A_B^(1..d), B_A^(1..d) with the second
// order, B.
std::size_t SaltelliGroupRows(std::size_t parameters, bool secondOrder) noexcept;

// The design of the space by the method; the options are checked (a one-line BadSetting
// naming the option): N from 1, the levels, the number of points the design gives.
Design SampleDesign(const ParameterSpace& space, const SampleOptions& options);

// The points of a design that the model cannot run, by their place (from 0): a rate that
// leaves nobody in a group at the point's persons, or at `persons` where it does not vary it.
std::vector<std::size_t> ImpossiblePoints(const Design& design, int persons);

// The design as a CSV text: a header of the parameters' names, then a row per point.
std::string DesignCsv(const Design& design);

}  // namespace tesmara
