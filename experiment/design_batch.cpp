/*
 * Turns the points of a design into conditions a batch can run. ConditionsOfDesign lays each
 * point's values over the base lists, has DesignCell build the condition, and sorts it by whether
 * its outgroup leaves somebody on both sides. Places in the results are paired: Points goes with
 * Conditions, and the impossible points have their own matching vectors.
 */
#include "experiment/design_batch.h"

#include <algorithm>
#include <unordered_set>

namespace tesmara {

namespace {

bool Possible(const Condition& condition) {
  // Both groups need at least one member: with 10 persons, outgroups of 1 to 9 pass, while 0 and
  // 10 don't.
  const int size = OutSize(condition);
  return size >= 1 && size <= condition.Model.Persons - 1;
}

}  // namespace

Condition DesignCell(const ParameterLists& lists) {
  Condition condition;
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    const ParameterInfo& info = ParameterTable[i];
    // Each list must hold at least one value, as only the first is read.
    const ParameterValue& value = lists[i].front();
    // A parameter is stored either as shares or as a number; a null Shares member marks the
    // numeric ones.
    if (info.Member.Shares != nullptr) {
      condition.Model.*info.Member.Shares = value.Shares;
    } else {
      SetNumber(condition.Model, info, value.Number);
    }
    condition.Text[i] = value.Text;
  }
  return condition;
}

DesignConditions ConditionsOfDesign(const Design& design, const ParameterLists& base,
                                    bool skipImpossible, const std::string& name) {
  std::array<bool, ParameterCount> varied{};
  for (const ParameterId id : design.Parameters) varied[static_cast<std::size_t>(id)] = true;
  ParameterLists lists = base;
  for (std::size_t i = 0; i < ParameterCount; ++i) {
    // A list for a varied parameter may have any length, since the points overwrite it. For the
    // others an empty list is refused just like one of several values.
    if (varied[i] || base[i].size() == 1) continue;
    throw BadSetting(std::string(ParameterTable[i].Name) + ": " + std::to_string(base[i].size()) +
                     " values beside the design " + name +
                     " (accepted: one value of each parameter the design does not vary)");
  }
  DesignConditions out;
  std::array<std::unordered_set<std::string>, ParameterCount> seen;
  for (std::size_t p = 0; p < design.Points.size(); ++p) {
    for (std::size_t k = 0; k < design.Parameters.size(); ++k) {
      // The lists are reused from point to point without a reset: each point sets the same varied
      // parameters, so nothing of the previous point remains.
      lists[static_cast<std::size_t>(design.Parameters[k])] = {design.Points[p][k]};
    }
    // A design without recorded line numbers is named by its name alone.
    const std::string line =
        p < design.Lines.size() ? name + ":" + std::to_string(design.Lines[p]) : name;
    Condition condition = DesignCell(lists);
    if (!Possible(condition)) {
      const Condition& impossible = condition;
      if (!skipImpossible) {
        throw BadSetting(line + ": the point " + std::to_string(p) + " (rate " +
                         impossible.TextOf(ParameterId::Rate) + ", persons " +
                         impossible.TextOf(ParameterId::Persons) + ") gives an outgroup of " +
                         std::to_string(OutSize(impossible)) +
                         " (accepted: " + std::string(Parameter(ParameterId::Rate).Accepted) +
                         "; --skip-impossible runs the other points)");
      }
      out.Impossible.push_back(impossible);
      out.ImpossiblePoints.push_back(p);
      out.ImpossibleLines.push_back(line);
      continue;
    }
    // Only possible points reach this, so a value found solely in impossible ones stays out of
    // Lists. Values are told apart by their text: rates 5, 10, 5 over three points give the list
    // 5, 10.
    for (std::size_t i = 0; i < ParameterCount; ++i) {
      if (seen[i].insert(condition.Text[i]).second) {
        out.Lists[i].push_back(lists[i].front());
      }
    }
    out.Conditions.push_back(std::move(condition));
    out.Points.push_back(p);
  }
  // With skipImpossible off, an impossible point has already thrown above.
  if (out.Conditions.empty()) {
    throw BadSetting(name + ": every point of the design is impossible; the first, at " +
                     out.ImpossibleLines.front() + ", gives an outgroup of " +
                     std::to_string(OutSize(out.Impossible.front())) +
                     " (accepted: " + std::string(Parameter(ParameterId::Rate).Accepted) + ")");
  }
  return out;
}

}  // namespace tesmara
