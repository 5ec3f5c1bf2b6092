// The pictures state the answers they draw: the companion's figure data
// (--plot FILE.json) read against its own --json answer of the same run,
// independence and under each model, on the p-values 0.01, 0.04, 0.3, 0.9
// with the README's 4 x 4 correlation matrix. Figure data, not the drawn
// bytes, so that nothing here depends on the installed Cairo.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cctype>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/cli/run_executable.h"

namespace parvolane {
namespace {

using Json = nlohmann::json;

// The p-values of the apply cases, ascending.
constexpr double Fixture[] = {0.01, 0.04, 0.3, 0.9};

std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The grid's alpha' as the pictures write it: in full, 15 significant digits.
std::string Full(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", value);
  return buffer;
}

// The number text starts the string at `from`; returns it with its value.
double NumberAt(const std::string& text, std::size_t from, std::string* digits = nullptr) {
  std::size_t end = from;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.' ||
                               text[end] == 'e' || text[end] == '-')) {
    ++end;
  }
  double value = std::nan("");
  std::from_chars(text.data() + from, text.data() + end, value);
  if (digits != nullptr) *digits = text.substr(from, end - from);
  return value;
}

// Expects the number written after `marker` in text to be value rounded to
// the digits written: within half a unit of its last significant digit.
void ExpectRounded(const std::string& text, const std::string& marker, double value) {
  const std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos) << "'" << marker << "' in: " << text;
  std::string written;
  const double shown = NumberAt(text, at + marker.size(), &written);
  std::string mantissa = written.substr(0, written.find('e'));
  int significant = 0;
  bool leading = true;
  for (const char c : mantissa) {
    if (c == '.' || (leading && c == '0')) continue;
    leading = false;
    ++significant;
  }
  ASSERT_GT(significant, 0) << text;
  EXPECT_LE(std::abs(shown - value), 0.5 * std::pow(10.0, 1 - significant) * std::abs(value) * 1.0000001)
      << "'" << written << "' after '" << marker << "' does not round " << value << ": " << text;
}

std::string Read(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CompanionRun {
  Json answer;
  Json figure;
  std::vector<std::string> title;
};

class FigureAnswers : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() /
              ("parvolane-figure-answers-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    std::ofstream values(folder_ / "p.txt");
    for (const double p : Fixture) values << p << "\n";
    // The README's matrix: correlations of four endpoints.
    std::ofstream(folder_ / "R.csv") << "1,.6,.3,.1\n.6,1,.4,.2\n.3,.4,1,.5\n.1,.2,.5,1\n";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string In(const std::string& name) const { return (folder_ / name).string(); }

  // Runs the companion with args, --json and --plot into a JSON figure; the
  // arguments "p.txt" and "R.csv" name the fixture's files.
  CompanionRun Companion(std::vector<std::string> args) const {
    for (std::string& arg : args) {
      if (arg == "p.txt" || arg == "R.csv") arg = In(arg);
    }
    const std::string figurePath = In("figure.json");
    std::filesystem::remove(figurePath);
    args.insert(args.end(), {"--json", "--plot", figurePath});
    const Outcome outcome = RunExecutable(args, "C.UTF-8");
    CompanionRun run;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    if (outcome.status != 0) return run;
    run.answer = Json::parse(outcome.out);
    run.figure = Json::parse(Read(figurePath));
    for (const Json& line : run.figure.at("title")) run.title.push_back(line.get<std::string>());
    return run;
  }

  std::filesystem::path folder_;
};

// The series of a panel by name; null when there is none.
const Json* Series(const Json& panel, const std::string& name) {
  for (const Json& series : panel.at("series")) {
    if (series.at("name") == name) return &series;
  }
  return nullptr;
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  bool model;  // the title's last line names the model
};

// search: the optimum ringed at the answer's rule and level, its curve
// marked there, the title's rule and level the answer's.
TEST_F(FigureAnswers, LevelCurvesStateTheSearchsAnswer) {
  const Case cases[] = {
      {"Independent", {"search", "--tests", "10"}, false},
      {"EquicorrelatedLevelsNotTheBinomialOnes", {"search", "--tests", "10", "--rho", "0.3"}, true},
      {"SimulatedLevelsFromTheAnswersDraws", {"search", "--correlation", "R.csv"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompanionRun run = Companion(c.args);
    if (HasFailure()) return;
    const Json& a = run.answer;
    const auto kOpt = a.at("kOpt").get<std::int32_t>();
    const double alphaOpt = a.at("alphaOpt").get<double>();
    const double level = a.at("level").get<double>();
    ASSERT_EQ(run.title.size(), c.model ? 3u : 2u);
    const std::string rule = "k′ = " + std::to_string(kOpt) + ", α′ = " + Full(alphaOpt);
    EXPECT_EQ(run.title[1].rfind("Best rule below α = 0.05 on the grid of step 1e-4: " + rule + ", level ", 0), 0u)
        << run.title[1];
    ExpectRounded(run.title[1], ", level ", level);
    if (a.contains("levelStdError") && a.at("levelStdError").is_number()) ExpectRounded(run.title[1], "s.e. ", a.at("levelStdError").get<double>());
    if (c.model) {
      EXPECT_EQ(run.title[2].rfind("Dependence: ", 0), 0u) << run.title[2];
    }

    const Json& panel = run.figure.at("panels").at(0);
    ASSERT_EQ(panel.at("highlights").size(), 1u);
    const Json& ring = panel.at("highlights").at(0);
    EXPECT_EQ(ring.at("label"), rule);
    EXPECT_EQ(Bits(ring.at("at").at(0).get<double>()), Bits(alphaOpt));
    EXPECT_EQ(Bits(ring.at("at").at(1).get<double>()), Bits(level));
    const Json* curve = Series(panel, "k′ = " + std::to_string(kOpt));
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->at("marks").size(), 1u);
    EXPECT_EQ(Bits(curve->at("marks").at(0).at(0).get<double>()), Bits(alphaOpt));
    EXPECT_EQ(Bits(curve->at("marks").at(0).at(1).get<double>()), Bits(level));
  }
}

// apply: the title's decision is the answer's, and the count it states is
// the one the decision was taken on.
TEST_F(FigureAnswers, PValuesStateTheDecisionTaken) {
  const Case cases[] = {
      {"Independent", {"apply", "p.txt"}, false},
      {"Equicorrelated", {"apply", "--rho", "0.3", "p.txt"}, true},
      {"SimulatedMatrix", {"apply", "--correlation", "R.csv", "p.txt"}, true},
      {"EffectiveNumberGiven", {"apply", "--meff", "3", "p.txt"}, true},
      {"EffectiveNumberOfTheMatrix", {"apply", "--correlation", "R.csv", "--meff-method", "nyholt", "p.txt"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompanionRun run = Companion(c.args);
    if (HasFailure()) return;
    const Json& a = run.answer;
    const auto kOpt = a.at("kOpt").get<std::int32_t>();
    const double alphaOpt = a.at("alphaOpt").get<double>();
    const bool reject = a.at("reject").get<bool>();
    const std::string k = std::to_string(a.at("k").get<std::int32_t>());
    ASSERT_EQ(run.title.size(), c.model ? 3u : 2u);
    std::string decision = std::string(reject ? "Rejected" : "Not rejected") + ": " +
                           std::to_string(a.at("significant").get<std::int32_t>()) + " of " + k + " p-values ≤ " +
                           Full(alphaOpt);
    std::string tests = k + " tests";
    std::int32_t decided = a.at("significant").get<std::int32_t>();
    if (a.contains("significantScaled")) {
      const std::string m = std::to_string(a.at("dependence").at("meff").get<std::int32_t>());
      decided = a.at("significantScaled").get<std::int32_t>();
      decision += " count as " + std::to_string(decided) + " of " + m + " effective tests";
      tests = m + " effective tests";
    }
    EXPECT_EQ(reject, decided >= kOpt);
    EXPECT_EQ(run.title[0], decision + " (at least " + std::to_string(kOpt) + " needed)");
    EXPECT_EQ(run.title[1].rfind("Rule for α = 0.05: at least " + std::to_string(kOpt) + " of " + tests +
                                     " significant at α′ = " + Full(alphaOpt) + ", overall level ",
                                 0),
              0u)
        << run.title[1];
    ExpectRounded(run.title[1], ", overall level ", a.at("level").get<double>());
    if (a.at("wilkinsonP").is_number()) {
      ExpectRounded(run.title[1], "Wilkinson p = ", a.at("wilkinsonP").get<double>());
    } else {
      EXPECT_EQ(run.title[1].find("Wilkinson"), std::string::npos) << run.title[1];
    }
    if (c.model) {
      EXPECT_EQ(run.title[2].rfind("Dependence: ", 0), 0u) << run.title[2];
    }

    const Json& panel = run.figure.at("panels").at(0);
    const Json& ring = panel.at("highlights").at(0);
    const double kthSmallest = Fixture[kOpt - 1];
    EXPECT_EQ(Bits(ring.at("at").at(1).get<double>()), Bits(kthSmallest));
    ExpectRounded(ring.at("label").get<std::string>(), "smallest p = ", kthSmallest);
    EXPECT_EQ(Bits(panel.at("referenceLines").at(0).at("value").get<double>()), Bits(alphaOpt));
  }
}

// rules: every row's grid rule and critical level drawn as the answer has them.
TEST_F(FigureAnswers, RulesDrawTheAnswersRows) {
  const Case cases[] = {
      {"Independent", {"rules", "--tests", "6"}, false},
      {"Equicorrelated", {"rules", "--tests", "6", "--rho", "0.3"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompanionRun run = Companion(c.args);
    if (HasFailure()) return;
    ASSERT_EQ(run.title.size(), c.model ? 2u : 1u);
    if (c.model) {
      EXPECT_EQ(run.title[1].rfind("Dependence: ", 0), 0u) << run.title[1];
    }
    const Json& panel = run.figure.at("panels").at(0);
    const Json* grid = Series(panel, "α′ of the grid rule (level below α)");
    const Json* critical = Series(panel, "exact α′ with level α");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(critical, nullptr);
    const Json& rows = run.answer.at("rules");
    std::size_t mark = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const Json& row = rows.at(i);
      const Json& line = critical->at("line").at(i);
      EXPECT_EQ(line.at(0).get<double>(), row.at("kp").get<double>());
      if (row.at("alphaCritical").is_number()) {
        EXPECT_EQ(Bits(line.at(1).get<double>()), Bits(row.at("alphaCritical").get<double>()));
      }
      if (row.at("kOpt").get<std::int32_t>() == 0) continue;
      ASSERT_LT(mark, grid->at("marks").size());
      EXPECT_EQ(Bits(grid->at("marks").at(mark).at(1).get<double>()), Bits(row.at("alphaOpt").get<double>()));
      ++mark;
    }
    EXPECT_EQ(mark, grid->at("marks").size());
  }
}

}  // namespace
}  // namespace parvolane
