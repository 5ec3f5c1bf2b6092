// Times SearchOptimum on the cases that matter for a researcher, and the
// literal steps on the one case where they finish in reasonable time, then
// prints the ratio. Run in a Release or RelWithDebInfo build:
//   search_bench                                 all cases (the reference takes minutes)
//   search_bench --benchmark_filter=-Reference   without the flag-checking reference
//   search_bench --benchmark_filter=Band/        the stall bands only

#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/search.h"
#include "tests/core/reference_search.h"

namespace {

using parvolane::SearchParams;
using parvolane::SearchResult;

bool SameBits(const SearchResult& a, const SearchResult& b) {
  return a.kOpt == b.kOpt && std::bit_cast<std::uint64_t>(a.alphaOpt) == std::bit_cast<std::uint64_t>(b.alphaOpt) &&
         std::bit_cast<std::uint64_t>(a.bestDiff) == std::bit_cast<std::uint64_t>(b.bestDiff);
}

struct Case {
  const char* name;
  SearchParams params;
};

const Case kCases[] = {
    {"defaults", {0.05, 2, 1, 0, 0.0001}},
    {"k50_both_step1e-4", {0.05, 50, 0, 0, 0.0001}},
    {"k200_both_step1e-4", {0.05, 200, 0, 0, 0.0001}},
    {"k1029_both_step1e-4", {0.05, 1029, 0, 0, 0.0001}},
    {"k50_both_step1e-6", {0.05, 50, 0, 0, 0.000001}},
};
const SearchParams kCompared = {0.05, 50, 0, 0, 0.0001};

// The bands where the fences' error bound is as large as the room between
// alpha and the levels that matter: alpha near 1 and subnormal alpha, at the
// largest k. Each run is long enough to time once.
const Case kBandCases[] = {
    {"near1_k1029_step1e-4", {0.9999999999995, 1029, 0, 0, 1e-4}},
    {"near1_k1029_step1e-5", {0.9999999999995, 1029, 0, 0, 1e-5}},
    {"near1_k1029_step1e-6", {0.9999999999995, 1029, 0, 0, 1e-6}},
    {"subnormal_k1029_step1e-4", {1e-320, 1029, 0, 0, 1e-4}},
    {"subnormal_k1029_step1e-5", {1e-320, 1029, 0, 0, 1e-5}},
    {"subnormal_k1029_step1e-6", {1e-320, 1029, 0, 0, 1e-6}},
    // Where the bound stays as large as 1 - alpha: about one evaluated point
    // per grid point near each crossing.
    {"within1e-14of1_k1029_step1e-5", {0.99999999999999, 1029, 0, 0, 1e-5}},
    {"one_k1029_kprime1_step1e-5", {1.0, 1029, 1, 0, 1e-5}},
};

// Records the median (or the single run) of each benchmark in seconds.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  const SearchResult fastCompared = parvolane::SearchOptimum(kCompared);
  for (const Case& c : kCases) {
    const SearchParams params = c.params;
    benchmark::RegisterBenchmark((std::string("FastSearch/") + c.name).c_str(),
                                 [params](benchmark::State& state) {
                                   for (auto _ : state) benchmark::DoNotOptimize(parvolane::SearchOptimum(params));
                                 })
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
  }
  for (const Case& c : kBandCases) {
    const SearchParams params = c.params;
    benchmark::RegisterBenchmark((std::string("Band/") + c.name).c_str(),
                                 [params](benchmark::State& state) {
                                   for (auto _ : state) benchmark::DoNotOptimize(parvolane::SearchOptimum(params));
                                 })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RegisterBenchmark("Band/near1_k1029_step1e-5_each_kprime",
                               [](benchmark::State& state) {
                                 for (auto _ : state) {
                                   benchmark::DoNotOptimize(parvolane::SearchEachKPrime(0.9999999999995, 1029, 1e-5));
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("LiteralSteps/k50_both_step1e-4",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   const SearchResult r = parvolane::reference::LiteralSteps(kCompared);
                                   if (!SameBits(r, fastCompared)) state.SkipWithError("results differ");
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true);
  benchmark::RegisterBenchmark("LiteralReference/k50_both_step1e-4",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   const SearchResult r = parvolane::reference::Search(kCompared);
                                   if (!SameBits(r, fastCompared)) state.SkipWithError("results differ");
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto fast = reporter.seconds.find("FastSearch/k50_both_step1e-4");
  if (fast == reporter.seconds.end()) return 0;
  std::printf("\nk = 50, both scanned, step 0.0001: fast search %.3f us (median)\n", fast->second * 1e6);
  for (const char* literal : {"LiteralReference/k50_both_step1e-4", "LiteralSteps/k50_both_step1e-4"}) {
    const auto it = reporter.seconds.find(literal);
    if (it == reporter.seconds.end()) continue;
    std::printf("  %-36s %10.3f s   ratio %.0fx\n", literal, it->second, it->second / fast->second);
  }
  return 0;
}
