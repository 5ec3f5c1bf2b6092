// Times the power column of the rule table at the search's largest k, with
// and without building the table itself, so the cost of the power (O(k) per
// row) reads beside the cost of the search it decorates. Run in a Release or
// RelWithDebInfo build:
//   power_bench

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/search.h"
#include "stats/power.h"
#include "stats/rules.h"

namespace {

constexpr double kAlpha = 0.05;
constexpr double kPrecis = 0.0001;

struct Case {
  const char* name;
  std::int32_t k;
  parvolane::EffectModel model;
};

// All tests with a small effect (every power in the middle of (0, 1)), half
// of them with a larger one (both binomial sums long), and one test with
// the effect (the null tests' sum carries it all).
const Case kCases[] = {
    {"k1029_all_delta0.1", 1029, {1029, 1029, 0.1}},
    {"k1029_half_delta0.2", 1029, {1029, 514, 0.2}},
    {"k1029_one_delta3", 1029, {1029, 1, 3}},
    {"k10_all_delta0.5", 10, {10, 10, 0.5}},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    const std::vector<parvolane::RuleRow> rows = parvolane::RuleTable(kAlpha, c.k, kPrecis);
    const parvolane::SearchResult closest = parvolane::SearchOptimum({kAlpha, c.k, 0, 0, kPrecis});
    const parvolane::EffectModel model = c.model;
    benchmark::RegisterBenchmark((std::string("PowerOfRules/") + c.name).c_str(),
                                 [rows, closest, model](benchmark::State& state) {
                                   for (auto _ : state) {
                                     benchmark::DoNotOptimize(parvolane::PowerOfRules(rows, model, kAlpha, closest));
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
    const std::int32_t k = c.k;
    benchmark::RegisterBenchmark((std::string("RuleTableWithPower/") + c.name).c_str(),
                                 [k, model](benchmark::State& state) {
                                   for (auto _ : state) {
                                     const auto table = parvolane::RuleTable(kAlpha, k, kPrecis);
                                     const auto plain = parvolane::SearchOptimum({kAlpha, k, 0, 0, kPrecis});
                                     benchmark::DoNotOptimize(parvolane::PowerOfRules(table, model, kAlpha, plain));
                                   }
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  // One rule alone, the unit the table repeats k times.
  benchmark::RegisterBenchmark("RulePower/k1029_kp500", [](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(parvolane::RulePower({1029, 1029, 0.1}, 500, 0.3));
  })->Unit(benchmark::kMicrosecond);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
