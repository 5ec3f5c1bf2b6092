#pragma once

// The pictures' data as the companion builds it, from the library's answers.

#include <cstdint>
#include <utility>
#include <vector>

#include "api/figure_builders.h"
#include "api/parvolane.h"
#include "plot/pictures.h"

namespace parvolane::plot {

// The search's answer for (alpha, k) at step precis, as the picture takes it.
inline api::SearchAnswer Answer(double alpha, std::int32_t k, double precis) {
  return api::Search({alpha, k, 0, 0, precis});
}

// An answer of (alpha, k, precis) without a rule, whatever the search says.
inline api::SearchAnswer NoRule(double alpha, std::int32_t k, double precis) {
  api::SearchAnswer answer;
  answer.params = {alpha, k, 0, 0, precis};
  return answer;
}

inline LevelCurvesData Curves(const api::SearchAnswer& answer, std::vector<std::int32_t> kps = {}) {
  return api::LevelCurvesOf(answer, DetailAlphaRange, std::move(kps));
}

}  // namespace parvolane::plot
