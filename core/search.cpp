#include "core/search.h"

namespace parvolane {

Extended ExtendedPower(Extended base, std::int32_t n) {
  if (n == 0) return 1;
  if (base == 0 && n > 0) return 0;
  // |INT32_MIN| does not fit in 32 bits; the exponent is walked unsigned.
  std::uint32_t e = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  Extended r = 1;
  Extended x = base;
  for (;;) {
    const bool bit = (e & 1u) != 0;
    e >>= 1;
    if (bit) {
      r = ExtMul(r, x);
      if (e == 0) break;
    }
    // The last square is never formed, so it cannot overflow on its own.
    x = ExtMul(x, x);
  }
  if (n < 0) r = ExtDiv(1, r);
  return r;
}

double BinomialTail(std::int32_t k, std::int32_t kp, double alphap) {
  double p = 0;
  const Extended oneMinus = ExtSub(1, alphap);  // kept in extended, never rounded to binary64
  for (std::int64_t i = kp; i <= k; ++i) {
    double coef = 1;
    for (std::int64_t j = 1; j <= i; ++j) {
      coef = Dbl(ExtDiv(ExtMul(static_cast<Extended>(k - j + 1), coef), static_cast<Extended>(j)));
    }
    const Extended a = ExtMul(ExtendedPower(alphap, static_cast<std::int32_t>(i)), coef);
    // k - i can exceed the 32-bit range for a very negative k'; the exponent
    // is a 32-bit count, so it wraps as the original integer arithmetic did.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(k - i)));
    const Extended b = ExtendedPower(oneMinus, n);
    p = Dbl(ExtAdd(ExtMul(b, a), p));
  }
  return p;
}

SearchResult SearchOptimum(SearchParams params) {
  FpEnvironmentGuard fpGuard;
  SearchResult best;  // kOpt 0, alphaOpt 0, bestDiff 1

  std::int32_t kLow = 1;
  std::int32_t kHigh = params.nmbTest;
  if (params.kfix != 0) kLow = kHigh = params.kfix;

  // Step 3: the grid bounds. The quotient is truncated in extended: 0.5 /
  // 0.0001 is 4999.99999999999976 there and gives 4999 grid points, where a
  // binary64 quotient would have given 5000.
  std::int32_t mLow = 1;
  std::int32_t mHigh = 0;
  if (params.a1fix == 0) {
    mHigh = TruncateLow32(ExtDiv(0.5L, params.precis));
  } else {
    mLow = mHigh = TruncateLow32(ExtDiv(params.a1fix, params.precis));
  }

  for (std::int64_t kp = kHigh; kp >= kLow; --kp) {
    for (std::int64_t m = mLow; m <= mHigh; ++m) {
      const double alphap = Dbl(ExtMul(static_cast<Extended>(m), params.precis));
      const double p = BinomialTail(params.nmbTest, static_cast<std::int32_t>(kp), alphap);
      const double diff = Dbl(ExtSub(params.alpha, p));
      if (diff > 0 && diff <= best.bestDiff) {
        best.kOpt = static_cast<std::int32_t>(kp);
        best.alphaOpt = alphap;
        best.bestDiff = diff;
      }
    }
  }
  return best;
}

}  // namespace parvolane
