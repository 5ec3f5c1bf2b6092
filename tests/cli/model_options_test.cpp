// The companion's options of correlated tests: the JSON keys, the usage
// errors (exit 2) and the input errors (exit 1, nothing on standard output).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"

namespace parvolane {
namespace {

// What one in-process run produced: the status RunCompanion returns and the text it wrote to each
// stream.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the companion in this process, with input as its standard input. With the default empty
// input, a command that reads standard input meets its end at once.
Outcome Companion(std::vector<std::string_view> args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::RunCompanion(args, in, out, err);
  return {status, out.str(), err.str()};
}

// A matrix file that lives as long as the test. CTest runs each case in a
// process of its own, several at once: the process id keeps their files
// apart.
class MatrixFile {
 public:
  // The name joins the temporary directory, the process id and an increasing counter, so two files
  // in one test never share a path.
  explicit MatrixFile(const std::string& text)
      : path_(testing::TempDir() + "/parvolane_matrix_" + std::to_string(getpid()) + "_" +
              std::to_string(counter_++) + ".csv") {
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the constructor returns.
    std::ofstream(path_) << text;
  }
  // The file is removed when the object goes out of scope; the result of std::remove is ignored.
  ~MatrixFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  // Shared by every MatrixFile in the process and never reset.
  static inline int counter_ = 0;
  std::string path_;
};

// Under --rho the JSON gains a dependence object, and levelStdError is present but null.
TEST(ModelOptions, SearchUnderRhoAddsTheModelsKeys) {
  const Outcome run = Companion({"search", "--tests", "10", "--rho", "0.3", "--k-fixed", "6", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  // Compared exactly, so the key must hold 0.1724 as it is written here.
  EXPECT_EQ(j["alphaOpt"], 0.1724);
  EXPECT_TRUE(j["levelStdError"].is_null());
  EXPECT_EQ(j["dependence"], nlohmann::json::parse(R"({"model":"equicorrelation","rho":0.3,"sides":1})"));
}

// A run with --rho 0 must equal the plain run once the keys that only a model adds are removed.
TEST(ModelOptions, RhoZeroKeepsEverySharedKey) {
  const Outcome plain = Companion({"search", "--tests", "12", "--json"});
  const Outcome zero = Companion({"search", "--tests", "12", "--rho", "0", "--json"});
  ASSERT_EQ(zero.status, 0) << zero.err;
  const auto a = nlohmann::json::parse(plain.out);
  auto b = nlohmann::json::parse(zero.out);
  for (const char* key : {"levelStdError", "levelIndependent", "dependence"}) b.erase(key);
  // Comparing the dumped text checks every remaining key and value, including how each number is
  // printed.
  EXPECT_EQ(a.dump(), b.dump());
}

// The number of tests comes from the 3 x 3 matrix, without --tests. The seed is reported as 1
// although none was given.
TEST(ModelOptions, ACorrelationFileGivesTheNumberOfTests) {
  const MatrixFile file("1 0.6 0.1\n0.6 1 0.2\n0.1 0.2 1\n");
  const Outcome run = Companion({"search", "--correlation", file.path(), "--simulations", "5000", "--json"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["nmbTest"], 3);
  // Here levelStdError is filled, unlike the run under --rho above.
  EXPECT_FALSE(j["levelStdError"].is_null());
  EXPECT_EQ(j["dependence"],
            nlohmann::json::parse(R"({"model":"correlation","k":3,"sides":1,"simulations":5000,"seed":1})"));
}

// Each case is an out-of-range value or a combination of options that must be refused as a usage
// error, never as an input error.
TEST(ModelOptions, UsageErrorsExitWithTwo) {
  const MatrixFile varied("1 0.6 0.1\n0.6 1 0.2\n0.1 0.2 1\n");
  const std::vector<std::vector<std::string_view>> cases = {
      {"search", "--rho", "1"},
      {"rules", "--rho", "-0.5"},
      {"search", "--tests", "3", "--correlation", varied.path(), "--simulations", "10"},
      {"search", "--rho", "0.2", "--seed", "3"},
      {"search", "--rho", "0.2", "--meff", "2"},
      {"apply", "--meff-method", "nyholt"},
      {"apply", "--correlation", varied.path(), "--meff-method", "cheverud"},
      {"apply", "--meff", "9"},
      {"apply", "--rows", "--correlation", varied.path()},
  };
  for (const auto& args : cases) {
    // Every case gets the same three p-values, so a refusal cannot come from missing input.
    const Outcome run = Companion(args, "0.01 0.2 0.5\n");
    EXPECT_EQ(run.status, 2) << args[1] << " " << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

// apply --rows takes only --rho: the message names the option given, never
// one the user did not write.
TEST(ModelOptions, RowsNameTheOptionThatDoesNotApply) {
  const MatrixFile varied("1 0.6 0.1\n0.6 1 0.2\n0.1 0.2 1\n");
  const struct {
    std::vector<std::string_view> args;
    const char* named;
  } cases[] = {
      {{"apply", "--rows", "--seed", "5"}, "--seed does not apply to rows"},
      {{"apply", "--rows", "--simulations", "5000"}, "--simulations does not apply to rows"},
      {{"apply", "--rows", "--rho", "0.3", "--seed", "5"}, "--seed does not apply to rows"},
      {{"apply", "--rows", "--meff", "2"}, "--meff does not apply to rows"},
      {{"apply", "--rows", "--correlation", varied.path()}, "--correlation does not apply to rows"},
  };
  for (const auto& c : cases) {
    const Outcome run = Companion(c.args, "s1,s2\n0.01,0.2\n");
    EXPECT_NE(run.err.find(c.named), std::string::npos) << c.args[2] << ": " << run.err;
    // The check that --correlation is absent is skipped only in the case that wrote it.
    if (c.args[2] != "--correlation") {
      EXPECT_EQ(run.err.find("--correlation"), std::string::npos) << run.err;
    }
    // Only a nonzero status is required here, not the exact value.
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.out.empty());
  }
}

// Each matrix is wrong in another way. For example, all off-diagonal entries at -0.9 give a
// smallest eigenvalue of 1 + 2 x (-0.9) = -0.8.
TEST(ModelOptions, BadMatricesExitWithOneAndNameTheEntry) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"1 0.3\n0.4 1\n", "line 2: row 2, column 1"},
      {"1 0.3 0.3\n0.3 1 0.3\n", "square"},
      {"1 -0.9 -0.9\n-0.9 1 -0.9\n-0.9 -0.9 1\n", "smallest eigenvalue"},
      {"1 0.2\n0.2 1\n", "2 x 2 but there are 3 tests"},
  };
  for (const auto& c : cases) {
    const MatrixFile file(c.text);
    // Three p-values, so the 2 x 2 matrix cannot match the number of tests.
    const Outcome run = Companion({"apply", "--correlation", file.path()}, "0.01 0.2 0.5\n");
    EXPECT_EQ(run.status, 1) << c.text;
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }
}

TEST(ModelOptions, ApplyUnderMeffRescalesTheCount) {
  const Outcome run = Companion({"apply", "--meff", "2", "--json"}, "0.01 0.02 0.03 0.9\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["dependence"], nlohmann::json::parse(R"({"model":"meff","method":"user","meff":2})"));
  // Under --meff, wilkinsonP is null and significantScaled is added.
  EXPECT_TRUE(j["wilkinsonP"].is_null());
  EXPECT_TRUE(j.contains("significantScaled"));

  // The text decides on the same scale as the rule: 3 of 4 p-values make
  // round(3 x 2 / 4) = 2 (R's rounding) of 2 effective tests, against k' = 2.
  const Outcome text = Companion({"apply", "--meff", "2"}, "0.01 0.02 0.03 0.9\n");
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  reject when at least 2 of the 2 effective tests are <= alpha' = 0.2236\n"),
            std::string::npos) << text.out;
  EXPECT_NE(text.out.find("which makes 2 of the 2 effective tests.\nDecision: reject the combined null hypothesis "
                          "(2 >= 2).\n"),
            std::string::npos) << text.out;
}

}  // namespace
}  // namespace parvolane
