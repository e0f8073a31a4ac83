#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "model/random_source.h"

namespace tesmara::testing {

// Hands out chosen draws in order, so a test can put a draw exactly on a
// threshold. Running out of script fails the test and yields 0.
class ScriptedSource final : public RandomSource {
 public:
  ScriptedSource() = default;
  ScriptedSource(std::initializer_list<double> draws) : Script(draws) {}

  void Append(std::initializer_list<double> draws) { Script.insert(Script.end(), draws); }
  void Append(std::size_t count, double draw) { Script.insert(Script.end(), count, draw); }
  std::size_t Remaining() const { return Script.size() - Position; }

 protected:
  void Reseed(std::uint32_t) override {}
  std::size_t Generate(std::span<double> out) override {
    if (Position == Script.size()) {
      ADD_FAILURE() << "the scripted source ran out of draws";
      out[0] = 0.0;
      return 1;
    }
    out[0] = Script[Position++];
    return 1;
  }

 private:
  std::vector<double> Script;
  std::size_t Position = 0;
};

}  // namespace tesmara::testing
