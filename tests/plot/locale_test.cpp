// The pictures' numbers under a process locale that writes "0,2": a program
// that calls setlocale (the window does) must still get "0.2".

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plot/figure.h"
#include "plot/font_metrics.h"
#include "plot/pictures.h"
#include "plot/render.h"
#include "plot/svg.h"
#include "plot/ticks.h"
#include "tests/plot/answers.h"

namespace parvolane::plot {
namespace {

// Every text of a figure with its numbers, and the ticks' values by bit
// pattern, in one list to compare.
std::vector<std::string> Texts(const Figure& figure) {
  std::vector<std::string> texts = {figure.title};
  for (const Panel& panel : figure.panels) {
    for (const Axis* axis : {&panel.x, &panel.y}) {
      texts.push_back(axis->label);
      for (const Tick& tick : axis->ticks) {
        texts.push_back(tick.label + " @" + std::to_string(std::bit_cast<std::uint64_t>(tick.value)));
      }
    }
    for (const Series& series : panel.series) texts.push_back(series.name);
    for (const ReferenceLine& line : panel.referenceLines) texts.push_back(line.label);
    for (const Highlight& highlight : panel.highlights) texts.push_back(highlight.label);
  }
  return texts;
}

std::vector<std::string> TickLabels(const Figure& figure) {
  std::vector<std::string> labels;
  for (const Panel& panel : figure.panels) {
    for (const Axis* axis : {&panel.x, &panel.y}) {
      for (const Tick& tick : axis->ticks) {
        if (!tick.label.empty()) labels.push_back(tick.label);
      }
    }
  }
  return labels;
}

struct Picture {
  const char* name;
  std::function<Figure()> build;
};

// The builders' numbers in every form: positional and exponent tick labels,
// levels read back to stay below alpha, grid values of many digits.
const Picture Pictures[] = {
    {"level curves", [] { return LevelCurvesFigure(Curves(Answer(0.05, 10, 0.0001))); }},
    {"level curves at a tiny alpha", [] { return LevelCurvesFigure(Curves(NoRule(1e-8, 5, 1e-12))); }},
    {"rules with power",
     [] {
       RulesData data;
       data.k = 4;
       for (std::int32_t kp = 1; kp <= 4; ++kp) data.rows.push_back({kp, 0.0125 * kp, 0.0126 * kp, 0.2 * kp});
       data.delta = 0.5;
       data.withEffect = 4;
       data.stoufferPower = 0.935;
       data.singlePower = 0.126;
       data.recommendedKp = 2;
       data.closestKp = 3;
       return RulesFigure(data);
     }},
    {"p-values with a zero",
     [] {
       PValuesData data;
       data.sorted = {0, 0.0021, 0.0253, 0.3, 0.6};
       data.kOpt = 2;
       data.alphaOpt = 0.0253;
       data.level = 0.04996;
       data.significant = 3;
       data.kthSmallest = 0.0021;
       data.reject = true;
       data.wilkinsonP = 0.00123;
       return PValuesFigure(data);
     }},
};

class FrenchLocale : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
      GTEST_SKIP() << "the fr_FR.UTF-8 locale is not installed (tools/install-deps.sh installs it)";
    }
    // The trap is armed: this locale writes a decimal comma.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

  // Runs make under the C locale, then returns to the French one.
  template <typename Make>
  auto InCLocale(Make make) {
    std::setlocale(LC_ALL, "C");
    auto result = make();
    std::setlocale(LC_ALL, "fr_FR.UTF-8");
    return result;
  }

 private:
  std::string saved_;
};

TEST_F(FrenchLocale, TickLabelsAndValuesAsInTheCLocale) {
  const auto ticks = [] {
    std::vector<std::string> texts;
    for (const AxisTicks& axis : {LinearTicks(0, 1), LinearTicks(0.13, 0.92), LinearTicks(-2.5, 1029, 5, 1),
                                  LogTicks(0.02, 0.3), LogTicks(1e-4, 1), LogTicks(1e-300, 1)}) {
      for (const Tick& tick : axis.ticks) {
        texts.push_back(tick.label + " @" + std::to_string(std::bit_cast<std::uint64_t>(tick.value)));
      }
    }
    for (const double value : {0.0493196, 1.5e-7, 0.0001, 0.18900000000000003, 12345.678, -0.5, 1e300}) {
      for (const int digits : {1, 3, 15, 17}) texts.push_back(FormatNumber(value, digits));
    }
    return texts;
  };
  const std::vector<std::string> inC = InCLocale(ticks);
  EXPECT_EQ(ticks(), inC);
  // The values read back from the labels, not 0 from "0" before a ".".
  EXPECT_EQ(LinearTicks(0, 1).ticks[1].label, "0.2");
  EXPECT_EQ(std::bit_cast<std::uint64_t>(LinearTicks(0, 1).ticks[1].value), std::bit_cast<std::uint64_t>(0.2));
  EXPECT_EQ(FormatNumber(0.0493196, 3), "0.0493");
  EXPECT_EQ(FormatNumber(1.5e-7, 3), "1.5e-7");
  for (const std::string& text : inC) EXPECT_EQ(text.find(','), std::string::npos) << text;
}

TEST_F(FrenchLocale, PictureBuildersWriteTheirNumbersAsInTheCLocale) {
  for (const Picture& picture : Pictures) {
    const Figure inC = InCLocale(picture.build);
    const Figure inFrench = picture.build();
    EXPECT_EQ(Texts(inFrench), Texts(inC)) << picture.name;
    const std::vector<std::string> labels = TickLabels(inFrench);
    EXPECT_FALSE(labels.empty()) << picture.name;
    for (const std::string& label : labels) EXPECT_EQ(label.find(','), std::string::npos) << picture.name;
  }
}

// Cairo writes its own numbers (coordinates, sizes) locale-proof: the SVG is
// the C locale's, but for the serial number Cairo gives each surface.
TEST_F(FrenchLocale, SvgBytesAsInTheCLocale) {
  const auto svg = [] {
    std::string bytes = RenderFigure(Pictures[0].build(), PictureFormat::Svg);
    // Drops the digits after every "surface" (no std::regex: GCC 12 warns
    // inside it in the sanitized build).
    for (std::size_t at = bytes.find("surface"); at != std::string::npos; at = bytes.find("surface", at)) {
      at += 7;
      std::size_t end = at;
      while (end < bytes.size() && bytes[end] >= '0' && bytes[end] <= '9') ++end;
      bytes.erase(at, end - at);
    }
    return bytes;
  };
  const std::string inC = InCLocale(svg);
  EXPECT_TRUE(svg() == inC);
}

// The browser's SVG writes its numbers itself, in the C locale's form.
TEST_F(FrenchLocale, HandWrittenSvgBytesAsInTheCLocale) {
  for (const Picture& picture : Pictures) {
    const auto svg = [&] { return FigureSvg(picture.build(), DejaVuSansMeasure()); };
    const std::string inC = InCLocale(svg);
    EXPECT_TRUE(svg() == inC) << picture.name;
  }
}

}  // namespace
}  // namespace parvolane::plot
