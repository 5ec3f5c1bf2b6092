// apply --rows --adjust end to end: every row's adjustedP is the adjustment
// of the whole table's column (R's p.adjust, or AdaFilter's procedure on the
// rows' own selection and filter p-values) to the bit, across the reading
// batches and the spool's blocks; and the spool never has a name, even while
// the run is under way or when it is ended by SIGTERM.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/companion.h"
#include "stats/adjust.h"
#include "tests/cli/run_executable.h"

namespace parvolane {
namespace {

using nlohmann::json;

std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }
constexpr double Missing = std::numeric_limits<double>::quiet_NaN();

// A gene table with one cell in eight missing, so that some rows have too
// few p-values for the rule and others differ in their count; rows come in
// more than one of the reader's batches and the spool's blocks.
std::string GeneTable(std::size_t rows, unsigned seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> uniform(0, 1);
  std::ostringstream table;
  table << "gene,s1,s2,s3,s4,s5\n";
  table.precision(17);
  for (std::size_t r = 0; r < rows; ++r) {
    table << 'g' << r;
    for (int c = 0; c < 5; ++c) {
      table << ',';
      // A few repeated values make ties in the adjusted column.
      if (random() % 8 != 0) table << (random() % 50 == 0 ? 0.01 : uniform(random));
    }
    table << '\n';
  }
  return table.str();
}

std::vector<json> JsonRows(const std::vector<std::string_view>& args, const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::RunCompanion(args, in, out, err);
  EXPECT_EQ(status, 0) << err.str();
  std::vector<json> rows;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
  return rows;
}

double Number(const json& value) { return value.is_null() ? Missing : value.get<double>(); }

TEST(AdjustedRows, EachRowHasTheWholeColumnsAdjustment) {
  // BH over more rows than a spool block holds; the others on fewer.
  const std::string large = GeneTable(70000, 5);
  const std::string small = GeneTable(9000, 8);
  for (const char* method : {"bonferroni", "holm", "bh", "by"}) {
    SCOPED_TRACE(method);
    const std::string& table = std::string_view(method) == "bh" ? large : small;
    const std::vector<json> rows =
        JsonRows({"apply", "--rows", "--replicated", "2", "--pc-method", "simes", "--adjust", method, "--target", "0.2",
                  "--json", "-"},
                 table);
    std::vector<double> pcP;
    for (const json& row : rows) pcP.push_back(Number(row["pcP"]));
    const std::vector<double> expected = AdjustPValues(pcP, *ParseAdjustMethod(method));
    std::size_t missing = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (std::isnan(expected[i])) {
        ++missing;
        EXPECT_TRUE(rows[i]["adjustedP"].is_null() && rows[i]["selected"].is_null()) << i;
        continue;
      }
      ASSERT_EQ(Bits(Number(rows[i]["adjustedP"])), Bits(expected[i])) << "row " << i;
      EXPECT_EQ(rows[i]["selected"].get<bool>(), expected[i] <= 0.2) << i;
    }
    EXPECT_GT(missing, 0u);  // rows with fewer than 2 p-values
  }
}

TEST(AdjustedRows, AdaFilterUsesEachRowsSelectionAndFilter) {
  const std::string table = GeneTable(9000, 6);
  for (const char* method : {"adafilter-bonferroni", "adafilter-bh"}) {
    SCOPED_TRACE(method);
    const std::vector<json> rows =
        JsonRows({"apply", "--rows", "--replicated", "3", "--adjust", method, "--json", "-"}, table);
    // The row's own S = (n - u + 1) p_(u) and F = (n - u + 1) p_(u-1),
    // from its p-values in the table.
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    std::vector<double> selection, filter;
    while (std::getline(lines, line)) {
      std::vector<double> p;
      std::istringstream cells(line);
      std::string cell;
      std::getline(cells, cell, ',');
      while (std::getline(cells, cell, ',')) {
        if (!cell.empty()) p.push_back(std::stod(cell));
      }
      std::sort(p.begin(), p.end());
      const double n = static_cast<double>(p.size()) - 3 + 1;
      selection.push_back(p.size() >= 3 ? n * p[2] : Missing);
      filter.push_back(p.size() >= 3 ? n * p[1] : Missing);
    }
    ASSERT_EQ(selection.size(), rows.size());
    const AdaFilterAdjusted expected = AdaFilterAdjust(selection, filter, *ParseAdjustMethod(method));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (std::isnan(selection[i])) {
        EXPECT_TRUE(rows[i]["adjustedP"].is_null()) << i;
        continue;
      }
      ASSERT_EQ(Bits(Number(rows[i]["adjustedP"])), Bits(expected.adjusted[i])) << "row " << i;
      EXPECT_EQ(rows[i]["adjNumber"].get<std::int64_t>(), expected.number[i]) << i;
      EXPECT_EQ(Bits(Number(rows[i]["selectionP"])), Bits(std::min(1.0, selection[i]))) << i;
      EXPECT_EQ(Bits(Number(rows[i]["filterP"])), Bits(std::min(1.0, filter[i]))) << i;
    }
  }
}

TEST(AdjustedRows, TheSpoolNeverHasANameEvenWhenTheRunIsKilled) {
  const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "parvolane-spool-test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::filesystem::path input = std::filesystem::path(testing::TempDir()) / "parvolane-spool-genes.csv";
  {
    std::ofstream file(input);
    file << GeneTable(400000, 7);
  }
  const auto empty = [&] { return std::filesystem::is_empty(folder); };

  for (const bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "to the end");
    std::vector<std::string> words = CommandFor();
    for (const char* arg : {"apply", "--rows", "--adjust", "bh", "--json"}) words.push_back(arg);
    words.push_back(input.string());
    std::vector<char*> argv = Argv(words);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      setenv("TMPDIR", folder.c_str(), 1);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    // Watched while it runs: no name turns up at any time.
    int status = 0;
    pid_t done = 0;
    // Killed a tenth of a second in, well inside its first pass.
    for (int i = 0; i < (kill ? 10 : 400) && done == 0; ++i) {
      EXPECT_TRUE(empty());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
      if (kill) ::kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    if (kill) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the run ended before the signal";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(empty());
  }
  std::filesystem::remove_all(folder);
  std::filesystem::remove(input);
}

}  // namespace
}  // namespace parvolane
