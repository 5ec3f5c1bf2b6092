// Times what the companion's rules and apply --rows cost at the sizes the
// README promises: the rule table of k = 1029 at precision 1e-4, and 10,000
// rows of 10 studies, each through the whole command (reading, every row's
// search, the output) and through its parts. The rule table is also timed
// against the obvious way of building it (one search and one literal tail
// per k') at a k where that finishes, and the ratio is printed. Run in a
// Release or RelWithDebInfo build:
//   companion_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/companion.h"
#include "core/search.h"
#include "data/pvalue_reader.h"
#include "stats/apply.h"
#include "stats/rules.h"

namespace {

using namespace parvolane;

// 10,000 genes x 10 studies with 17-digit p-values, 2% of them missing.
const std::string& GeneTable() {
  static const std::string table = [] {
    std::mt19937_64 random(20261216);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string text = "gene";
    for (int s = 1; s <= 10; ++s) text += ",s" + std::to_string(s);
    text += "\n";
    char cell[32];
    for (int g = 0; g < 10000; ++g) {
      text += "g" + std::to_string(g);
      for (int s = 0; s < 10; ++s) {
        text += ",";
        if (unit(random) < 0.02) continue;
        std::snprintf(cell, sizeof cell, "%.17g", unit(random));
        text += cell;
      }
      text += "\n";
    }
    return text;
  }();
  return table;
}

void BM_RuleTable(benchmark::State& state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(RuleTable(0.05, k, 0.0001));
}
BENCHMARK(BM_RuleTable)->Arg(200)->Arg(1029)->Unit(benchmark::kMillisecond);

// The obvious table: a separate search and the literal tail per k'.
void BM_RuleTableOneSearchPerKPrime(benchmark::State& state) {
  const auto k = static_cast<std::int32_t>(state.range(0));
  for (auto _ : state) {
    for (std::int32_t kp = 1; kp <= k; ++kp) {
      const SearchResult r = SearchOptimum({0.05, k, kp, 0, 0.0001});
      if (r.kOpt != 0) benchmark::DoNotOptimize(BinomialTail(k, r.kOpt, r.alphaOpt));
    }
  }
}
BENCHMARK(BM_RuleTableOneSearchPerKPrime)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_ReadGeneRows(benchmark::State& state) {
  PValueReadOptions options;
  options.id = "gene";
  for (auto _ : state) benchmark::DoNotOptimize(ReadPValueRows(GeneTable(), options));
}
BENCHMARK(BM_ReadGeneRows)->Unit(benchmark::kMillisecond);

// A search per row, as a plain loop over ApplyRule would do; the command
// searches once per count of p-values instead.
void BM_ApplyEveryGeneRow(benchmark::State& state) {
  PValueReadOptions options;
  options.id = "gene";
  const PValueRows rows = ReadPValueRows(GeneTable(), options);
  for (auto _ : state) {
    for (const PValueRow& row : rows.rows) benchmark::DoNotOptimize(ApplyRule(ApplyParams{}, row.pValues));
  }
}
BENCHMARK(BM_ApplyEveryGeneRow)->Unit(benchmark::kMillisecond);

void BM_CommandApplyRows(benchmark::State& state) {
  const std::vector<std::string_view> args{"apply", "--rows", "--id", "gene"};
  for (auto _ : state) {
    std::istringstream in(GeneTable());
    std::ostringstream out, err;
    if (cli::RunCompanion(args, in, out, err) != 0) state.SkipWithError("apply --rows failed");
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_CommandApplyRows)->Unit(benchmark::kMillisecond);

void BM_CommandRules1029(benchmark::State& state) {
  const std::vector<std::string_view> args{"rules", "--tests", "1029", "--json"};
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out, err;
    if (cli::RunCompanion(args, in, out, err) != 0) state.SkipWithError("rules failed");
    benchmark::DoNotOptimize(out.str());
  }
}
BENCHMARK(BM_CommandRules1029)->Unit(benchmark::kMillisecond);

// Prints the shared table's speed-up over the obvious one at k = 200.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      if (name == "BM_RuleTable/200") shared_ = run.GetAdjustedRealTime();
      if (name == "BM_RuleTableOneSearchPerKPrime/200") obvious_ = run.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (shared_ > 0 && obvious_ > 0) {
      std::printf("rule table at k = 200: one search per k' takes %.1fx the shared table's time\n", obvious_ / shared_);
    }
  }

 private:
  double shared_ = 0;
  double obvious_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
