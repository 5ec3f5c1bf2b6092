// The texts and readings of core/charconv.h, one table for both routes: the
// standard library's where it has the conversions, {fmt} and fast_float
// where it does not (the WebAssembly build runs this same table, and the
// native build runs it a second time with PARVOLANE_PORTABLE_CHARCONV). The
// expected texts are C's: printf's %.*g, %.*e and %.*f in the C locale, and
// for the shortest form the shortest round-trip digits laid out fixed or
// scientific, whichever is shorter.

#include "core/charconv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace parvolane {
namespace {

constexpr double Max = std::numeric_limits<double>::max();
constexpr double Min = std::numeric_limits<double>::min();
constexpr double Denorm = std::numeric_limits<double>::denorm_min();
const double Inf = std::numeric_limits<double>::infinity();

std::string Shortest(double value) {
  char buffer[64];
  const std::to_chars_result r = portable::ToChars(buffer, buffer + sizeof buffer, value);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buffer, r.ptr);
}

std::string WithPrecision(double value, std::chars_format format, int precision) {
  char buffer[1200];
  const std::to_chars_result r = portable::ToChars(buffer, buffer + sizeof buffer, value, format, precision);
  EXPECT_EQ(r.ec, std::errc());
  return std::string(buffer, r.ptr);
}

std::uint64_t Bits(double value) { return portable::BitCast<std::uint64_t>(value); }

TEST(Charconv, BitCastGivesTheIeeeBits) {
  EXPECT_EQ(Bits(1.0), 0x3FF0000000000000u);
  EXPECT_EQ(Bits(-0.0), 0x8000000000000000u);
  EXPECT_EQ(Bits(Denorm), 1u);
  EXPECT_EQ(portable::BitCast<double>(std::uint64_t{0x7FEFFFFFFFFFFFFFu}), Max);
  static_assert(portable::BitCast<std::uint64_t>(2.0) == 0x4000000000000000u, "BitCast is constexpr");
}

TEST(Charconv, ShortestTextIsTheShorterLayout) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {0.22360000000000002, "0.22360000000000002"},
      {1e-5, "1e-05"},
      {1e-4, "1e-04"},  // "0.0001" is one byte longer
      {0.001, "0.001"},
      {0.0012, "0.0012"},
      {1.5e-4, "0.00015"},  // a tie ("1.5e-04"): fixed
      {4.2, "4.2"},
      {100000, "1e+05"},  // one byte shorter
      {10000, "10000"},
      {1e15, "1e+15"},
      {123456789012345680000.0, "123456789012345683968"},  // fixed: the exact integer
      {1.234e19, "1.234e+19"},
      {1e22, "1e+22"},
      {-2.5, "-2.5"},
      {-1e-300, "-1e-300"},
      {Max, "1.7976931348623157e+308"},
      {Min, "2.2250738585072014e-308"},
      {Denorm, "5e-324"},
      {0.0, "0"},
      {-0.0, "-0"},
      {Inf, "inf"},
      {-Inf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {1.0 / 3, "0.3333333333333333"},
      {1234.5, "1234.5"},
      {12e3, "12000"},
      {1e3, "1000"},
      {1e10, "1e+10"},
  };
  for (const auto& c : cases) EXPECT_EQ(Shortest(c.value), c.text) << c.text;
}

TEST(Charconv, TextsWithAPrecisionAreCs) {
  using F = std::chars_format;
  const struct {
    double value;
    F format;
    int precision;
    const char* text;
  } cases[] = {
      {0.1, F::general, 17, "0.10000000000000001"},
      {0.05, F::general, 3, "0.05"},
      {1e-5, F::general, 3, "1e-05"},
      {123456, F::general, 3, "1.23e+05"},
      {123456, F::general, 6, "123456"},
      {0.0001234, F::general, 2, "0.00012"},
      {2.5, F::general, 1, "2"},  // to even
      {3.5, F::general, 1, "4"},
      {0.0, F::general, 6, "0"},
      {Inf, F::general, 3, "inf"},
      {-Inf, F::scientific, 3, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), F::fixed, 2, "nan"},
      {0.125, F::fixed, 2, "0.12"},
      {0.375, F::fixed, 2, "0.38"},
      {-0.004, F::fixed, 2, "-0.00"},
      {1e21, F::fixed, 0, "1000000000000000000000"},
      {Denorm, F::scientific, 16, "4.9406564584124654e-324"},
      {9.996e-4, F::scientific, 2, "1.00e-03"},
      {123456, F::scientific, 0, "1e+05"},
      {1e100, F::scientific, 3, "1.000e+100"},
      {0.1, F::fixed, 30, "0.100000000000000005551115123126"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithPrecision(c.value, c.format, c.precision), c.text) << c.text;
  // Every decimal of the smallest subnormal, as the callers' largest buffer holds.
  const std::string tiny = WithPrecision(Denorm, F::fixed, 1074);
  EXPECT_EQ(tiny.size(), 1076u);
  EXPECT_EQ(tiny.substr(0, 330), "0." + std::string(323, '0') + "49406");
}

TEST(Charconv, ReadingFollowsTheStandard) {
  const struct {
    const char* text;
    std::errc ec;
    std::size_t used;
    std::uint64_t bits;  // of the value after the call, which starts at -7
  } cases[] = {
      {"0.05", std::errc(), 4, 0x3FA999999999999Au},
      {"1e-310", std::errc(), 6, 0x000012688B70E62Bu},
      {"4.9e-324", std::errc(), 8, 1u},
      {"3e-324", std::errc(), 6, 1u},
      {"2.4703282292062328e-324", std::errc(), 23, 1u},  // above half the smallest subnormal
      {"2e-324", std::errc::result_out_of_range, 6, 0xC01C000000000000u},
      {"1e-400", std::errc::result_out_of_range, 6, 0xC01C000000000000u},
      {"-1e-400", std::errc::result_out_of_range, 7, 0xC01C000000000000u},
      {"1e400", std::errc::result_out_of_range, 5, 0xC01C000000000000u},
      {"1.7976931348623158e308", std::errc(), 22, 0x7FEFFFFFFFFFFFFFu},  // rounds down to the largest
      {"1.7976931348623159e308", std::errc::result_out_of_range, 22, 0xC01C000000000000u},
      {"0e999", std::errc(), 5, 0u},
      {"0.000e-999", std::errc(), 10, 0u},
      {"-0", std::errc(), 2, 0x8000000000000000u},
      {"inf", std::errc(), 3, 0x7FF0000000000000u},
      {"-Infinity", std::errc(), 9, 0xFFF0000000000000u},
      {"1e", std::errc(), 1, 0x3FF0000000000000u},
      {"1e+", std::errc(), 1, 0x3FF0000000000000u},
      {"0x10", std::errc(), 1, 0u},
      {".5", std::errc(), 2, 0x3FE0000000000000u},
      {"5.", std::errc(), 2, 0x4014000000000000u},
      {"12abc", std::errc(), 2, 0x4028000000000000u},
      {"+1", std::errc::invalid_argument, 0, 0xC01C000000000000u},
      {" 1", std::errc::invalid_argument, 0, 0xC01C000000000000u},
      {"", std::errc::invalid_argument, 0, 0xC01C000000000000u},
      {"e5", std::errc::invalid_argument, 0, 0xC01C000000000000u},
      {"9007199254740993", std::errc(), 16, 0x4340000000000000u},  // a tie, to even
      {"0.1000000000000000055511151231257827021181583404541015625", std::errc(), 57, 0x3FB999999999999Au},
  };
  for (const auto& c : cases) {
    double value = -7;
    const std::size_t n = std::strlen(c.text);
    const std::from_chars_result r = portable::FromChars(c.text, c.text + n, value);
    EXPECT_EQ(r.ec, c.ec) << c.text;
    EXPECT_EQ(static_cast<std::size_t>(r.ptr - c.text), c.used) << c.text;
    EXPECT_EQ(Bits(value), c.bits) << c.text;
  }
  double nan = -7;
  const char text[] = "nan(abc)";
  const std::from_chars_result r = portable::FromChars(text, text + 8, nan);
  EXPECT_EQ(r.ptr, text + 8);
  EXPECT_TRUE(std::isnan(nan));
}

TEST(Charconv, ShortestTextReadsBack) {
  // Values across the whole range, each text read back to its bits.
  std::uint64_t bits = 0x0000000000000001u;
  for (int i = 0; i < 4000; ++i) {
    const double value = portable::BitCast<double>(bits);
    const std::string text = Shortest(value);
    double back = 0;
    const std::from_chars_result r = portable::FromChars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(r.ec, std::errc()) << text;
    ASSERT_EQ(Bits(back), bits) << text;
    bits = bits * 3 + 0x9E3779B97F4A7C15u % 0x7FEFFFFFFFFFFFFFu;
    bits %= 0x7FF0000000000000u;
  }
}

}  // namespace
}  // namespace parvolane
