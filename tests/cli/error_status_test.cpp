// One exit status per kind of error, whatever the option or the command: a
// text that is no number is the window's conversion error (status 1) for
// every numeric option, and an answer that cannot be written to standard
// output fails the run (status 1) instead of ending it as a success.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "tests/cli/run_executable.h"

namespace parvolane {
namespace {

std::string LastLine(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const auto at = trimmed.rfind('\n');
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

TEST(ExitStatus, ATextThatIsNoNumberIsTheSameErrorForEveryOption) {
  const struct Case {
    const char* name;
    std::vector<std::string_view> args;
  } cases[] = {
      {"Alpha", {"--alpha", "x"}},
      {"Tests", {"rules", "--tests", "x"}},
      {"Effect", {"rules", "--effect", "x"}},
      {"SinglePower", {"rules", "--single-power", "x"}},
      {"WithEffect", {"rules", "--effect", "1", "--with-effect", "x"}},
      {"Rho", {"rules", "--rho", "x"}},
      {"SearchRho", {"search", "--rho", "x"}},
      {"Simulations", {"rules", "--simulations", "x"}},
      {"Seed", {"rules", "--seed", "x"}},
      {"Meff", {"apply", "--meff", "x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in("0.01 0.04 0.3 0.9\n");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::RunCompanion(c.args, in, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "'x' n'est pas une valeur en virgule flottante correcte.\n");
  }
  // A number outside an option's range stays a usage error.
  for (const std::vector<std::string_view>& args :
       {std::vector<std::string_view>{"rules", "--effect", "-1"}, {"rules", "--seed", "-1"}}) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(cli::RunCompanion(args, in, out, err), 2) << args[1];
  }
}

// A level below the smallest normal double has critical levels among the
// subnormals: the run answers, and no text of another library shows.
TEST(ExitStatus, ARuleOfATinyLevelUnderAModelAnswers) {
  const std::vector<std::string_view> args{"rules", "--tests", "10", "--rho", "0.3", "--alpha", "1e-320", "--json"};
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(cli::RunCompanion(args, in, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  EXPECT_NE(out.str().find("\"alphaCritical\""), std::string::npos) << out.str();
}

class FullDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("parvolane-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "list.txt") << "0.01\n0.04\n0.3\n0.9\n";
    std::ofstream(dir_ / "rows.csv") << "s1,s2,s3\n0.01,0.02,0.5\n0.2,0.3,0.9\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

TEST_F(FullDisk, EveryCommandFailsWhenItsAnswerCannotBeWritten) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::vector<std::string> commands[] = {
      {"search", "--tests", "10"},
      {"--tests", "2", "--tests-to", "40"},
      {"rules", "--tests", "10"},
      {"apply", Path("list.txt")},
      {"apply", "--rows", Path("rows.csv")},
      {"apply", "--rows", "--json", Path("rows.csv")},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const Outcome o = RunExecutable(args, nullptr, "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(LastLine(o.err), "the standard output cannot be written: No space left on device.");
  }
}

}  // namespace
}  // namespace parvolane
