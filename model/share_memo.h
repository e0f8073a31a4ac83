#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "share_stats.h"

namespace tesmara {

// What a pure function of a group's shares gave for the latest shares seen in each of a few
// thousand places, found again by the shares' bits: runs of the same condition keep
// meeting the same shares (whole counts over small totals), and working a result out again
// in the model's extended reals costs many times the look-up, the more so where they are
// the software type. The result is the function's own, bit for bit: only its recomputation
// is spared.
template <typename Result>
class ShareMemo {
 public:
  template <typename Work>
  Result Get(const ValueShares& shares, Work work) noexcept {
    std::array<std::uint64_t, ValueCount> key;
    std::uint64_t hash = 0;
    for (int k = 1; k <= ValueCount; ++k) {
      std::memcpy(&key[static_cast<std::size_t>(k - 1)], &shares[k], sizeof(double));
      hash = (hash ^ key[static_cast<std::size_t>(k - 1)]) * 0x9e3779b97f4a7c15U;
    }
    if (Entries.empty()) {
      try {
        Entries.resize(std::size_t{1} << PlaceBits);
      } catch (const std::bad_alloc&) {
        return work(shares);  // no memory for the memo: worked out each time
      }
    }
    Entry& entry = Entries[static_cast<std::size_t>(hash >> (64 - PlaceBits))];
    // The words compared all at once, not by a call to memcmp (a tenth of a batch's time).
    std::uint64_t differ = 0;
    for (std::size_t k = 0; k < key.size(); ++k) differ |= entry.Key[k] ^ key[k];
    if (!entry.Filled || differ != 0) {
      entry.Key = key;
      entry.Value = work(shares);
      entry.Filled = true;
    }
    return entry.Value;
  }

 private:
  static constexpr int PlaceBits = 12;
  struct Entry {
    std::array<std::uint64_t, ValueCount> Key{};
    Result Value{};
    bool Filled = false;
  };
  std::vector<Entry> Entries;  // allocated at the first look-up
};

// M, Pd and Var of shares as a period's step works them out (StatsOfShares<double>), from
// one memo a thread: the batch's workers share nothing, and a statistic worked out from
// the period's shares afterwards (SD) finds them there.
inline ShareStats RememberedStatsOfShares(const ValueShares& shares) noexcept {
  thread_local ShareMemo<ShareStats> memo;
  return memo.Get(shares, [](const ValueShares& s) { return StatsOfShares<double>(s); });
}

}  // namespace tesmara
