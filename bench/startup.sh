#!/usr/bin/env bash
# The companion's start-up against the floor of any C++ program: the whole
# process of `parvolane-search --version` against a hello-world compiled here
# with the same compiler and hardening, N runs each in one go, and the whole
# process of a search at the largest k.
#   bench/startup.sh [BUILD_DIR] [RUNS]      (defaults: build, 200)
# Prints the median and the fastest wall time and the median CPU time of
# each, their ratios to the hello-world (target for --version: within 1.5x),
# and whether the companion links Cairo (it should load it only for a
# picture). On a busy machine the wall medians follow the scheduler's tick;
# the fastest runs and the CPU times show the programs' own cost.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
runs=${2:-200}
search=$build/cli/parvolane-search
[[ -x $search ]] || { echo "startup.sh: no $search (build the parvolane-search target)" >&2; exit 2; }
cxx=${CXX:-c++}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/hello.cpp" <<'CPP'
#include <iostream>
int main() { std::cout << "hello, world\n"; }
CPP
# Spawns each command once per round, RUNS rounds, so that a machine busy
# with other work slows them alike (output to /dev/null), and prints one line
# per command: the median and the fastest wall time and the median CPU time
# (user + system, which another load disturbs less), in milliseconds.
#   spawn_timer RUNS COMMAND ARG... [-- COMMAND ARG...]...
cat >"$work/spawn_timer.cpp" <<'CPP'
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
extern char** environ;
int main(int argc, char** argv) {
  const int runs = std::atoi(argv[1]);
  std::vector<std::vector<char*>> commands(1);
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  for (auto& command : commands) command.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::vector<double>> ms(commands.size()), cpu(commands.size());
  for (int i = 0; i < runs; ++i) {
    for (std::size_t c = 0; c < commands.size(); ++c) {
      timespec a, b;
      clock_gettime(CLOCK_MONOTONIC, &a);
      pid_t pid;
      if (posix_spawn(&pid, commands[c][0], &actions, nullptr, commands[c].data(), environ) != 0) return 2;
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      clock_gettime(CLOCK_MONOTONIC, &b);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 3;
      ms[c].push_back((b.tv_sec - a.tv_sec) * 1e3 + (b.tv_nsec - a.tv_nsec) / 1e6);
      cpu[c].push_back((usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    }
  }
  for (std::size_t c = 0; c < commands.size(); ++c) {
    std::sort(ms[c].begin(), ms[c].end());
    std::sort(cpu[c].begin(), cpu[c].end());
    std::printf("%.3f %.3f %.3f\n", ms[c][ms[c].size() / 2], ms[c].front(), cpu[c][cpu[c].size() / 2]);
  }
}
CPP
hardening=(-O2 -D_FORTIFY_SOURCE=2 -Wl,-z,relro -Wl,-z,now)
"$cxx" "${hardening[@]}" -o "$work/hello" "$work/hello.cpp"
"$cxx" -O2 -o "$work/spawn_timer" "$work/spawn_timer.cpp"

if readelf -d "$search" | grep -q 'NEEDED.*libcairo'; then
  echo "parvolane-search links Cairo: every start loads it"
else
  echo "parvolane-search does not link Cairo (it loads the drawing module for a picture only)"
fi
echo "$runs runs each, whole process in ms: wall median (fastest), CPU median"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

{
  read -r hello_median hello_fastest hello_cpu
  read -r version_median version_fastest version_cpu
  read -r search_median search_fastest search_cpu
} < <("$work/spawn_timer" "$runs" "$work/hello" -- "$search" --version -- "$search" search --tests 1029 --json)
row() { printf '  %-44s %8.3f (%.3f)  %8.3f\n' "$@"; }
row "C++ hello-world" "$hello_median" "$hello_fastest" "$hello_cpu"
row "parvolane-search --version" "$version_median" "$version_fastest" "$version_cpu"
row "parvolane-search search --tests 1029 --json" "$search_median" "$search_fastest" "$search_cpu"
echo "ratios to the hello-world: wall median (fastest), CPU median:"
printf '  --version                  %sx (%sx)  %sx   target: within 1.5x\n' \
  "$(ratio "$version_median" "$hello_median")" "$(ratio "$version_fastest" "$hello_fastest")" \
  "$(ratio "$version_cpu" "$hello_cpu")"
printf '  search --tests 1029 --json %sx (%sx)  %sx\n' \
  "$(ratio "$search_median" "$hello_median")" "$(ratio "$search_fastest" "$hello_fastest")" \
  "$(ratio "$search_cpu" "$hello_cpu")"

# The same search done the way an R user would: pbinom vectorised over the
# alpha' grid for each k', the best level strictly below alpha kept, timed in
# R's own process (start-up excluded, which favours R). Skipped without R.
if command -v Rscript >/dev/null 2>&1; then
  r_ms=$(Rscript --vanilla -e '
    scan <- function(alpha, k, precis) {
      a <- seq_len(floor(1 / precis) - 1) * precis
      best <- c(0, 0, 1)
      for (kp in k:1) {
        p <- pbinom(kp - 1, k, a, lower.tail = FALSE)
        d <- alpha - p
        i <- which(d > 0)
        if (length(i) > 0) {
          j <- i[which.min(d[i])]
          if (d[j] <= best[3]) best <- c(kp, a[j], d[j])
        }
      }
      best
    }
    times <- replicate(3, system.time(scan(0.05, 1029, 1e-4))[["elapsed"]])
    cat(min(times) * 1000)')
  printf '  R pbinom scan of the same grid, in-process: %.1f ms; the companion'"'"'s fastest whole process is %sx faster (target: 120x)\n' \
    "$r_ms" "$(ratio "$r_ms" "$search_fastest")"
else
  echo "  R is not installed: no comparison with R's pbinom scan"
fi
