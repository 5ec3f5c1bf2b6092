#pragma once

// Design by power: how likely each binomial rule is to detect a real effect.
// (Being written; the declarations below are the agreed shape.)

#include <cstdint>

namespace parvolane {

// k one-sided z-tests; withEffect of them have Z ~ N(delta, 1), the rest
// are null.
struct EffectModel {
  std::int32_t k = 0;
  std::int32_t withEffect = 0;
  double delta = 0;
};

}  // namespace parvolane
