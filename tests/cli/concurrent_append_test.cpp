// Two processes appending to one results file at once, as two researchers'
// scripts (or the window and a script) do: every run either reports success
// and has its whole line in the file, or reports the lock conflict ("Erreur
// E/S 32.") and has written nothing. No line is interleaved, torn or lost.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "results/results_file.h"
#include "tests/cli/run_executable.h"

namespace parvolane {
namespace {

constexpr int RunsPerProcess = 300;

// One writer: RunsPerProcess runs, each with its own k so that every line is
// unique; the runs that succeeded are listed one per line in logPath.
// Returns through the exit status: 0 when every run either succeeded or met
// the lock, 1 otherwise.
[[noreturn]] void Writer(const std::string& alpha, const std::string& file, const std::string& logPath) {
  std::ofstream log(logPath);
  bool allExpected = true;
  for (int k = 2; k < 2 + RunsPerProcess; ++k) {
    Outcome o = RunExecutable({"--alpha", alpha, "--tests", std::to_string(k), "--k-fixed", "1", "--alpha-fixed",
                               "0.5", "--results", file},
                              "C");
    if (o.status == 0) {
      log << k << "\n";
    } else if (!(o.status == 1 && o.out.empty() && o.err == "Erreur E/S 32.\n")) {
      allExpected = false;
      log << "unexpected: status " << o.status << " " << o.err;
    }
  }
  log.close();
  _exit(allExpected ? 0 : 1);
}

TEST(ConcurrentAppend, EveryReportedRunArrivesWholeAndNothingElse) {
  char pattern[] = "/tmp/parvolane-concurrent-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::string file = (dir / "Results.pvl").string();
  const std::string alphas[2] = {"0.05", "0.04"};

  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) Writer(alphas[w], file, (dir / ("log" + std::to_string(w))).string());
  }
  for (pid_t pid : writers) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "a writer met an unexpected outcome";
  }

  std::ifstream in(file, std::ios::binary);
  std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_TRUE(content.starts_with(ActivationHeader)) << "the file was created twice or torn";
  content.erase(0, ActivationHeader.size());

  // Every line in the file, keyed by (alpha, k); each must be whole.
  std::map<std::pair<std::string, int>, int> lines;
  std::istringstream stream(content);
  std::string line;
  while (std::getline(stream, line, '\n')) {
    ASSERT_TRUE(line.ends_with('\r')) << "torn line: " << line;
    std::istringstream cols(line);
    std::string alpha, k, kfix, a1fix, precis, alphaOpt, kOpt;
    std::getline(cols, alpha, '\t');
    std::getline(cols, k, '\t');
    std::getline(cols, kfix, '\t');
    std::getline(cols, a1fix, '\t');
    std::getline(cols, precis, '\t');
    std::getline(cols, alphaOpt, '\t');
    std::getline(cols, kOpt, '\r');
    ASSERT_TRUE(alpha == "0.050000" || alpha == "0.040000") << "interleaved line: " << line;
    ASSERT_EQ(kfix + a1fix + precis, "10.5000000.000100") << "interleaved line: " << line;
    ++lines[std::make_pair(alpha, std::stoi(k))];
  }

  std::size_t reported = 0;
  for (int w = 0; w < 2; ++w) {
    std::ifstream log(dir / ("log" + std::to_string(w)));
    std::string entry;
    int successes = 0;
    while (std::getline(log, entry)) {
      ASSERT_FALSE(entry.starts_with("unexpected")) << entry;
      const std::string alpha = w == 0 ? "0.050000" : "0.040000";
      const std::pair<std::string, int> key(alpha, std::stoi(entry));
      EXPECT_EQ(lines[key], 1) << "run " << alphas[w] << " k=" << entry << " lost or doubled";
      ++successes;
    }
    EXPECT_GT(successes, RunsPerProcess / 2) << "the lock refused most runs of writer " << w;
    reported += static_cast<std::size_t>(successes);
  }
  EXPECT_EQ(lines.size(), reported) << "lines in the file that no run reported";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace parvolane
