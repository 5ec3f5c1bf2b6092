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

best <- function(run) min(vapply(1:3, function(i) system.time(run())[["elapsed"]], numeric(1)))
ours <- best(function() pv_apply_rows(x))
# Wilkinson's test at the same k' for every row would need one call per
# count; metapod's default (half the p-values, missing ones dropped) does as
# much work per row, which is what is compared.
theirs <- best(function() parallelWilkinson(columns))
cat(sprintf("pv_apply_rows %d x 10: best %.3f s\n", rows, ours))
cat(sprintf("metapod::parallelWilkinson %d x 10: best %.3f s\n", rows, theirs))
cat(sprintf("ratio metapod / parvolane: %.2f (%s)\n", theirs / ours, if (ours < theirs) "faster" else "slower"))
