#pragma once

#include <cmath>
#include <cstdint>

namespace tesmara {

// Count, mean and sum of squared deviations of a stream of values, updated one
// value at a time (Welford) and merged pairwise (Chan et al.), so that a batch
// never keeps its runs. Merging the same parts in the same order gives the same
// bits, which is what makes a batch's output independent of its threads.
class RunningStats {
 public:
  void Add(double x) noexcept {
    ++N;
    const double delta = x - Mean_;
    Mean_ += delta / static_cast<double>(N);
    M2 += delta * (x - Mean_);
  }

  void Merge(const RunningStats& other) noexcept {
    if (other.N == 0) return;
    if (N == 0) {
      *this = other;
      return;
    }
    const auto n = static_cast<double>(N);
    const auto m = static_cast<double>(other.N);
    const double total = n + m;
    const double delta = other.Mean_ - Mean_;
    Mean_ += delta * (m / total);
    M2 += other.M2 + delta * delta * (n * m / total);
    N += other.N;
  }

  // The state exactly as kept, so that a partial result can be written and read back.
  static RunningStats FromState(std::uint64_t count, double mean, double sumSquares) noexcept {
    RunningStats stats;
    stats.N = count;
    stats.Mean_ = mean;
    stats.M2 = sumSquares;
    return stats;
  }
  double SumSquares() const noexcept { return M2; }

  std::uint64_t Count() const noexcept { return N; }
  double Mean() const noexcept { return Mean_; }
  // Sample standard deviation; needs two values.
  double StdDev() const noexcept {
    return N < 2 ? 0.0 : std::sqrt(M2 / static_cast<double>(N - 1));
  }

 private:
  std::uint64_t N = 0;
  double Mean_ = 0.0;
  double M2 = 0.0;
};

}  // namespace tesmara
