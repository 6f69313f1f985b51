// One row of the table that scripts/bench.sh prints after every benchmark has run: a figure,
// ours, its reference, their ratio (ours over the reference), the goal and whether it is met.
// Each benchmark keeps its own detailed output and adds its rows, one line each:
//   bench-row<TAB>figure<TAB>ours<TAB>reference<TAB>ratio<TAB>goal<TAB>verdict
// where the verdict is "met", "NOT MET", "reported" (a figure without a goal) or "FAILED" (the
// run's result was wrong, so its figure says nothing), and a value that does not apply is "-". bench.sh gathers the
// lines of every benchmark into one table.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace kelvo_bench {

// What a figure must reach: a bound on the ratio ours / reference, or on ours itself.
struct Goal {
  enum Kind { kNone, kRatioAtLeast, kRatioAtMost, kAtLeast, kAtMost };
  Kind kind = kNone;
  double bound = 0;
};
inline Goal RatioAtLeast(double bound) { return {Goal::kRatioAtLeast, bound}; }
inline Goal RatioAtMost(double bound) { return {Goal::kRatioAtMost, bound}; }
inline Goal AtLeast(double bound) { return {Goal::kAtLeast, bound}; }
inline Goal AtMost(double bound) { return {Goal::kAtMost, bound}; }
inline Goal Reported() { return {}; }

// No reference: the row shows "-" there and in the ratio.
constexpr double kNoReference = NAN;

// A number with as many decimals as its size needs: 1234, 123.4, 12.34, 0.0123.
inline std::string Number(double value) {
  if (std::isnan(value)) return "-";
  char text[64];
  const double size = std::fabs(value);
  if (size >= 1000 || size == 0)
    std::snprintf(text, sizeof text, "%.0f", value);
  else if (size >= 100)
    std::snprintf(text, sizeof text, "%.1f", value);
  else if (size >= 1)
    std::snprintf(text, sizeof text, "%.2f", value);
  else
    std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

inline std::string WithUnit(double value, const char* unit) {
  if (std::isnan(value)) return "-";
  return unit && *unit ? Number(value) + " " + unit : Number(value);
}

inline std::string GoalText(const Goal& goal, const char* unit) {
  switch (goal.kind) {
    case Goal::kRatioAtLeast:
      return "ratio >= " + Number(goal.bound);
    case Goal::kRatioAtMost:
      return "ratio <= " + Number(goal.bound);
    case Goal::kAtLeast:
      return ">= " + WithUnit(goal.bound, unit);
    case Goal::kAtMost:
      return "<= " + WithUnit(goal.bound, unit);
    case Goal::kNone:
      break;
  }
  return "-";
}

// Whether `ours` reaches the goal; a ratio goal without a usable reference is not met.
inline bool Meets(const Goal& goal, double ours, double reference) {
  const double ratio = reference > 0 ? ours / reference : NAN;
  switch (goal.kind) {
    case Goal::kRatioAtLeast:
      return ratio >= goal.bound;
    case Goal::kRatioAtMost:
      return ratio <= goal.bound;
    case Goal::kAtLeast:
      return ours >= goal.bound;
    case Goal::kAtMost:
      return ours <= goal.bound;
    case Goal::kNone:
      break;
  }
  return false;
}

// Prints the row of one figure; `ours` and `reference` share `unit`. `valid` false: the run's
// result was wrong, and the row says FAILED whatever it measured.
inline void Row(const char* figure, double ours, double reference, const char* unit, const Goal& goal,
                bool valid = true) {
  const double ratio = reference > 0 && !std::isnan(ours) ? ours / reference : NAN;
  const char* verdict = !valid                         ? "FAILED"
                        : goal.kind == Goal::kNone     ? "reported"
                        : Meets(goal, ours, reference) ? "met"
                                                       : "NOT MET";
  std::printf("bench-row\t%s\t%s\t%s\t%s\t%s\t%s\n", figure, WithUnit(ours, unit).c_str(),
              WithUnit(reference, unit).c_str(), Number(ratio).c_str(), GoalText(goal, unit).c_str(), verdict);
  std::fflush(stdout);
}

}  // namespace kelvo_bench
