#include "stats/binary128_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace parvolane::binary128 {
namespace {

struct OneArgumentCase {
  const char* function;
  long double x;
  long double expected;
};
struct LgammaCase {
  long double x;
  long double expected;
  int sign;
};
struct PowCase {
  long double x;
  long double y;
  long double expected;
};

#include "binary128_reference.inc"

// The distance in binary128 ulps between two finite values of one sign: the
// difference of their bit patterns read as integers.
__extension__ typedef unsigned __int128 Bits;
long double UlpsApart(long double a, long double b) {
  if (std::signbit(a) != std::signbit(b)) return std::numeric_limits<long double>::infinity();
  Bits x = 0;
  Bits y = 0;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return static_cast<long double>(x > y ? x - y : y - x);
}

long double Call(const std::string& function, long double x) {
  if (function == "Exp") return Exp(x);
  if (function == "Expm1") return Expm1(x);
  if (function == "Log") return Log(x);
  if (function == "Log1p") return Log1p(x);
  if (function == "Log10") return Log10(x);
  if (function == "Log2") return Log2(x);
  if (function == "Erf") return Erf(x);
  if (function == "Erfc") return Erfc(x);
  if (function == "Tgamma") return Tgamma(x);
  if (function == "Sinh") return Sinh(x);
  if (function == "Cosh") return Cosh(x);
  if (function == "Tanh") return Tanh(x);
  if (function == "Asinh") return Asinh(x);
  if (function == "Acosh") return Acosh(x);
  ADD_FAILURE() << "no function " << function;
  return 0;
}

// Each value is one rounding of a 160-bit evaluation, so it is the
// correctly rounded binary128 value or its neighbour: 1 ulp at most
// against mpmath's correctly rounded one. musl's binary64 bodies, which
// these replace, miss by some 2^60 ulps.
constexpr long double Tolerance = 1;

TEST(Binary128Math, MatchesMpmathWithinAnUlp) {
  if (!Applies) GTEST_SKIP() << "long double is not binary128 here";
  for (const OneArgumentCase& c : kOneArgumentCases) {
    EXPECT_LE(UlpsApart(Call(c.function, c.x), c.expected), Tolerance)
        << c.function << "(" << static_cast<double>(c.x) << ")";
  }
  for (const LgammaCase& c : kLgammaCases) {
    int sign = 0;
    EXPECT_LE(UlpsApart(Lgamma(c.x, &sign), c.expected), Tolerance) << "lgamma(" << static_cast<double>(c.x) << ")";
    EXPECT_EQ(sign, c.sign) << static_cast<double>(c.x);
  }
  for (const PowCase& c : kPowCases) {
    EXPECT_LE(UlpsApart(Pow(c.x, c.y), c.expected), Tolerance)
        << "pow(" << static_cast<double>(c.x) << ", " << static_cast<double>(c.y) << ")";
  }
}

// The C standard's special values, where the 160-bit route is not taken.
TEST(Binary128Math, SpecialArgumentsTakeTheStandardValues) {
  constexpr long double inf = std::numeric_limits<long double>::infinity();
  EXPECT_EQ(Exp(-inf), 0);
  EXPECT_EQ(Exp(20000), inf);
  EXPECT_EQ(Log(0), -inf);
  EXPECT_TRUE(std::isnan(Log(-1)));
  EXPECT_EQ(Log1p(-1), -inf);
  EXPECT_TRUE(std::signbit(Expm1(-0.0L)));
  EXPECT_EQ(Expm1(-500), -1);
  EXPECT_EQ(Log2(0x1p-1000L), -1000);
  EXPECT_EQ(Pow(-2, 3), -8);
  EXPECT_TRUE(std::isnan(Pow(-2, 0.5L)));
  EXPECT_EQ(Pow(0.0L, -3), inf);
  EXPECT_EQ(Pow(-0.0L, -3), -inf);
  EXPECT_EQ(Pow(-inf, 3), -inf);
  EXPECT_EQ(Pow(0.5L, inf), 0);
  EXPECT_EQ(Pow(1, std::numeric_limits<long double>::quiet_NaN()), 1);
  EXPECT_EQ(Erfc(-inf), 2);
  int sign = 0;
  EXPECT_EQ(Lgamma(-3, &sign), inf);
  EXPECT_TRUE(std::isnan(Tgamma(-3)));
  EXPECT_EQ(Tgamma(-0.0L), -inf);
  EXPECT_TRUE(std::isnan(Acosh(0.5L)));
}

}  // namespace
}  // namespace parvolane::binary128
