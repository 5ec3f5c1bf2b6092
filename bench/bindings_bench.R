# pv_apply_rows against metapod's parallelWilkinson on the same 1,000,000 x 10
# matrix in the same session (metapod: Debian's r-bioc-metapod, installed by
# bench/bindings_bench.sh when missing). Prints the best of three runs of
# each and their ratio.
#   R_LIBS=BUILD/r/library Rscript bench/bindings_bench.R [ROWS]
suppressPackageStartupMessages({
  library(parvolane)
  library(metapod)
})
args <- commandArgs(trailingOnly = TRUE)
rows <- if (length(args)) as.integer(args[[1]]) else 1000000L
set.seed(1)
x <- matrix(runif(rows * 10)^2, ncol = 10)
x[runif(length(x)) < 0.1] <- NA
columns <- lapply(seq_len(ncol(x)), function(j) x[, j])

# The best of three wall times, and the CPU time (every thread) of that run.
best <- function(run) {
  times <- vapply(1:3, function(i) {
    t <- system.time(run())
    c(t[["elapsed"]], t[["user.self"]] + t[["sys.self"]])
  }, numeric(2))
  times[, which.min(times[1, ])]
}
ours <- best(function() pv_apply_rows(x))
# Wilkinson's test at the same k' for every row would need one call per
# count; metapod's default (half the p-values, missing ones dropped) does as
# much work per row, which is what is compared.
theirs <- best(function() parallelWilkinson(columns))
cat(sprintf("pv_apply_rows %d x 10: best %.3f s (CPU %.3f s)\n", rows, ours[1], ours[2]))
cat(sprintf("metapod::parallelWilkinson %d x 10: best %.3f s (CPU %.3f s)\n", rows, theirs[1], theirs[2]))
cat(sprintf("ratio metapod / parvolane, wall: %.2f (%s); CPU: %.2f\n", theirs[1] / ours[1],
            if (ours[1] < theirs[1]) "faster" else "slower", theirs[2] / ours[2]))
# The package aims at 1.5 times metapod's speed or better, by both clocks.
met <- theirs[1] / ours[1] >= 1.5 && theirs[2] / ours[2] >= 1.5
cat(sprintf("target at least 1.5 times faster, wall and CPU: %s\n", if (met) "met" else "missed"))
