#pragma once

// What every reader promises, checked after each input: a refusal says why, and
// whatever is accepted is a value the model can run. A broken promise aborts, so the
// fuzzer keeps the input that broke it.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "experiment/sweep.h"
#include "model/model_parameters.h"

namespace tesmara::fuzz {

[[noreturn]] inline void Broken(const char* promise) {
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

inline void Expect(bool holds, const char* promise) {
  if (!holds) Broken(promise);
}

inline void ExpectReason(std::string_view reason) {
  Expect(!reason.empty(), "a refusal says why");
}

inline bool Finite(double x) {
  return std::isfinite(x);
}

// A number of this parameter as the table accepts it.
inline bool InBounds(const ParameterInfo& info, double x) {
  if (!Finite(x)) return false;
  switch (info.Kind) {
    case ParameterKind::Percent:
      return x > info.Min && x < info.Max;
    case ParameterKind::Whole:
      return x >= info.Min && x <= info.Max && x == std::floor(x);
    case ParameterKind::Probability:
    case ParameterKind::Shares:
      return x >= info.Min && x <= info.Max;
  }
  return false;
}

inline void ExpectValue(const ParameterInfo& info, const ParameterValue& value) {
  Expect(!value.Text.empty(), "every value is written");
  if (info.Kind == ParameterKind::Shares) {
    double sum = 0;
    for (int v = 1; v <= ValueCount; ++v) {
      Expect(InBounds(info, value.Shares[v]), "every share is from 0 to 1");
      sum += value.Shares[v];
    }
    Expect(std::fabs(sum - 1.0) < 1e-9, "the shares add up to 1");
    return;
  }
  Expect(InBounds(info, value.Number), "every value is within its parameter's range");
}

inline void ExpectValues(const ParameterInfo& info, const std::vector<ParameterValue>& values) {
  Expect(!values.empty(), "a parameter has a value");
  Expect(values.size() <= MaxConditions, "no more values than conditions allowed");
  for (const ParameterValue& value : values) ExpectValue(info, value);
}

// The conditions as the model takes them.
inline void ExpectConditions(const std::vector<Condition>& conditions) {
  Expect(!conditions.empty() && conditions.size() <= MaxConditions,
         "from one condition up to the limit");
  for (const Condition& condition : conditions) {
    for (const ParameterInfo& info : ParameterTable) {
      const ParameterField& member = info.Member;
      if (member.Whole != nullptr) {
        Expect(InBounds(info, condition.Model.*member.Whole),
               "a condition's whole number in range");
      } else if (member.Real != nullptr) {
        Expect(InBounds(info, condition.Model.*member.Real), "a condition's number in range");
      }
    }
  }
}

}  // namespace tesmara::fuzz
