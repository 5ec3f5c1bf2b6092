/*
 * Rebuilds a search over a count k and a probability step m·precis in extended precision. For each
 * candidate it sums a binomial upper tail, rounding to binary64 at fixed points, and keeps the
 * candidate whose tail lies closest below alpha. Search drives Tail, which uses Power for each
 * term. On x87 hosts each operation is done in long double and checks the status flags, raising
 * ArithmeticError when set. Elsewhere the same steps go through the Ext helpers. LiteralSteps
 * repeats the search with those helpers directly.
 */
#include "tests/core/reference_search.h"

#include <cfenv>
#include <cstdint>

namespace parvolane::reference {
namespace {

#if PARVOLANE_TEST_HAS_X87
// Turns the sticky status flags raised since the last call into the
// program's error. Underflow and inexact are silent by definition.
void Check() {
  // When several flags are raised together, the first test that matches decides the error:
  // division by zero, then invalid, then overflow.
  const int raised = std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
  std::feclearexcept(FE_ALL_EXCEPT);
  if (raised & FE_DIVBYZERO) throw ArithmeticError(ArithmeticKind::DivisionByZero);
  if (raised & FE_INVALID) throw ArithmeticError(ArithmeticKind::InvalidOperation);
  if (raised & FE_OVERFLOW) throw ArithmeticError(ArithmeticKind::Overflow);
}

// The volatile results keep the compiler from moving an operation past the
// flag test that follows it.
long double Mul(long double a, long double b) { volatile long double r = a * b; Check(); return r; }
long double Div(long double a, long double b) { volatile long double r = a / b; Check(); return r; }
long double Add(long double a, long double b) { volatile long double r = a + b; Check(); return r; }
long double Sub(long double a, long double b) { volatile long double r = a - b; Check(); return r; }
double Store(long double x) {
  volatile double d = static_cast<double>(x);
  Check();
  return d;
}

// The hardware conversion raises the invalid flag out of range; the C++ cast
// would be undefined there, so the range is tested the same way the x87
// instruction does.
std::int32_t Trunc(long double q) {
  // A NaN fails both comparisons, so it lands in the invalid case too.
  if (!(q > -9223372036854775809.0L && q < 9223372036854775808.0L)) {
    throw ArithmeticError(ArithmeticKind::InvalidOperation);
  }
  // The value keeps only its low 32 bits. For example, 4294967298 (2^32 + 2) gives 2.
  const auto wide = static_cast<std::int64_t>(q);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide & 0xFFFFFFFF));
}
void ClearFlags() { std::feclearexcept(FE_ALL_EXCEPT); }
#else
Extended Mul(Extended a, Extended b) { return ExtMul(a, b); }
Extended Div(Extended a, Extended b) { return ExtDiv(a, b); }
Extended Add(Extended a, Extended b) { return ExtAdd(a, b); }
Extended Sub(Extended a, Extended b) { return ExtSub(a, b); }
double Store(Extended x) { return Dbl(x); }
std::int32_t Trunc(Extended q) { return TruncateLow32(q); }
void ClearFlags() {}
#endif

}  // namespace

ReferenceExtended Power(ReferenceExtended base, std::int32_t n) {
  // n == 0 gives 1 even for a zero base.
  if (n == 0) return 1;
  if (base == 0 && n > 0) return 0;
  // Widened so that negating -2^31 cannot overflow.
  std::int64_t e = n;
  if (e < 0) e = -e;
  ReferenceExtended r = 1;
  ReferenceExtended x = base;
  while (true) {
    const std::int64_t bit = e % 2;
    e = e / 2;
    if (bit == 1) {
      r = Mul(r, x);
      // Stopping here skips a last squaring that is not needed. That squaring could overflow and
      // throw through Mul. For n = 5: r = x, x becomes x², then x⁴, r becomes x·x⁴, and the loop
      // ends without forming x⁸.
      if (e == 0) break;
      x = Mul(x, x);
    } else {
      x = Mul(x, x);
    }
  }
  // On x87 a zero base with negative n reaches here with r = 0, so Div raises DivisionByZero.
  if (n < 0) r = Div(1, r);
  return r;
}

double Tail(std::int32_t k, std::int32_t kp, double alphap) {
  double p = 0;
  // Sums C(k,i)·alphap^i·(1−alphap)^(k−i) for i from kp to k. Each term is rounded to binary64
  // before it is added.
  for (std::int64_t i = kp; i <= k; ++i) {
    double coef = 1;
    // The coefficient is rebuilt from scratch for every i. It is rounded to binary64 after each
    // multiply and divide step.
    for (std::int64_t j = 1; j <= i; ++j) {
      coef = Store(Div(Mul(static_cast<ReferenceExtended>(k - j + 1), coef), static_cast<ReferenceExtended>(j)));
    }
    const ReferenceExtended a = Mul(Power(alphap, static_cast<std::int32_t>(i)), coef);
    const auto exponent = static_cast<std::int32_t>(static_cast<std::uint32_t>((k - i) & 0xFFFFFFFF));
    const ReferenceExtended b = Power(Sub(1, alphap), exponent);
    p = Store(Add(Mul(b, a), p));
  }
  return p;
}

SearchResult Search(SearchParams params) {
  // Flags left over from earlier code would otherwise be blamed on the first operation here.
  ClearFlags();
  SearchResult best{0, 0, 1};
  std::int32_t kLow = params.kfix == 0 ? 1 : params.kfix;
  std::int32_t kHigh = params.kfix == 0 ? params.nmbTest : params.kfix;
  std::int32_t mLow = 1;
  std::int32_t mHigh;
  if (params.a1fix == 0) {
    // For example, precis = 0.01 scans m from 1 to 50.
    mHigh = Trunc(Div(0.5, params.precis));
  } else {
    mLow = Trunc(Div(params.a1fix, params.precis));
    mHigh = mLow;
  }
  for (std::int64_t kp = kHigh; kp >= kLow; --kp) {
    for (std::int64_t m = mLow; m <= mHigh; ++m) {
      const double alphap = Store(Mul(static_cast<ReferenceExtended>(m), params.precis));
      const double p = Tail(params.nmbTest, static_cast<std::int32_t>(kp), alphap);
      const double diff = Store(Sub(params.alpha, p));
      // Because ties replace the current best, the last of the equal candidates wins. That is the
      // one with the smallest k and then the largest m. When no diff is positive, the result stays
      // {0, 0, 1}.
      if (diff > 0 && diff <= best.bestDiff) best = {static_cast<std::int32_t>(kp), alphap, diff};
    }
  }
  return best;
}

SearchResult LiteralSteps(const SearchParams& params) {
  FpEnvironmentGuard guard;
  SearchResult best;
  const std::int32_t kLow = params.kfix == 0 ? 1 : params.kfix;
  const std::int32_t kHigh = params.kfix == 0 ? params.nmbTest : params.kfix;
  const bool scanned = params.a1fix == 0;
  // With a fixed a1fix, mLow and mHigh are both trunc(a1fix / precis), so only one m is tried.
  const std::int32_t mHigh = TruncateLow32(ExtDiv(scanned ? 0.5 : params.a1fix, params.precis));
  const std::int32_t mLow = scanned ? 1 : mHigh;
  for (std::int64_t kp = kHigh; kp >= kLow; --kp) {
    for (std::int64_t m = mLow; m <= mHigh; ++m) {
      const double alphap = Dbl(ExtMul(static_cast<Extended>(m), params.precis));
      const double p = BinomialTail(params.nmbTest, static_cast<std::int32_t>(kp), alphap);
      const double diff = Dbl(ExtSub(params.alpha, p));
      if (diff > 0 && diff <= best.bestDiff) best = {static_cast<std::int32_t>(kp), alphap, diff};
    }
  }
  return best;
}

}  // namespace parvolane::reference
