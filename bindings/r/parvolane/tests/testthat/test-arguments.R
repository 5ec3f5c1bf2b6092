# What the package itself refuses: data that is no set of p-values, argument
# values R can hold but the library cannot take, and model arguments the
# companion cannot be given.

test_that("p-values outside [0, 1] and too few of them are input errors", {
  cases <- list(
    list(c(0.1, 1.5), "p[2] = 1.5 is not a p-value: it is above 1"),
    list(c(-1e-4, 0.5), "p[1] = -1e-04 is not a p-value: it is below 0"),
    list(c(0.1, Inf), "p[2] = inf is not a p-value: it is not a finite number"),
    list(c(0.1, NA), "p holds only 1 p-value; at least 2 are needed"),
    list(numeric(), "p holds no p-values"),
    list("0.1", "p must be a numeric vector of p-values"))
  for (case in cases) {
    expect_error(pv_apply(case[[1]]), case[[2]], fixed = TRUE, class = "parvolane_input_error")
  }
})

test_that("a table value outside [0, 1] names its row and column", {
  x <- matrix(c(0.1, 0.1, 0.2, 0.2, 0.3, 1.5), nrow = 2)
  expect_error(pv_apply_rows(x), "row 2, column 3: 1.5 is not a p-value: it is above 1", fixed = TRUE,
               class = "parvolane_input_error")
  expect_error(pv_apply_rows(data.frame(id = "a", s = 0.1)), "only numeric columns", class = "parvolane_input_error")
})

test_that("a log of no p-value is an input error", {
  cases <- list(
    list(quote(pv_apply(c(2, -1), log_p = "log10")), "p[2] = -1 is not a -log10 p-value: it is negative"),
    list(quote(pv_apply(c(-2, 0.5), log_p = "ln")), "p[2] = 0.5 is not an ln p-value: it is positive"),
    list(quote(pv_apply(c(2, -Inf), log_p = "log10")), "p[2] = -inf is not a -log10 p-value: it is negative"),
    list(quote(pv_apply_rows(matrix(c(-3796, 2), 1), log_p = "log10")),
         "row 1, column 1: -3796 is not a -log10 p-value: it is negative"),
    list(quote(pv_apply_rows(rbind(c(-1, -2), c(-1, Inf)), log_p = "ln")),
         "row 2, column 2: inf is not an ln p-value: it is positive"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "parvolane_input_error")
  }
  expect_error(pv_apply(c(2, 3), log_p = 10), "log_p must be one text: log10 or ln", fixed = TRUE,
               class = "parvolane_usage_error")
})

test_that("pv_apply_rows decides each row as pv_apply does", {
  set.seed(20)
  x <- matrix(runif(70000 * 6)^3, ncol = 6)
  x[runif(length(x)) < 0.2] <- NA
  out <- pv_apply_rows(x)
  for (i in c(1, 2, 4096, 4097, 33333, 65536, 65537, 70000)) {
    row <- x[i, !is.na(x[i, ])]
    if (length(row) < 2L) {
      expect_identical(out$note[i], "fewer than 2 p-values")
      next
    }
    d <- pv_apply(row)
    for (key in c("k", "kOpt", "alphaOpt", "level", "alphaCritical", "significant", "reject", "wilkinsonP", "voteP")) {
      expect_true(identical(out[[key]][i], d[[key]], num.eq = FALSE), label = paste(i, key))
    }
  }
})

test_that("counts and numbers are checked in R's terms", {
  expect_error(pv_search(tests = 2.5), "tests must be a whole number, got 2.5", fixed = TRUE,
               class = "parvolane_usage_error")
  expect_error(pv_search(alpha = c(0.05, 0.1)), "alpha must be one number", fixed = TRUE,
               class = "parvolane_usage_error")
  expect_error(pv_rules(tests = 4, effect = 0.5, single_power = 0.5),
               "effect and the single power set the same thing; give one of them", fixed = TRUE,
               class = "parvolane_usage_error")
  expect_error(pv_rules(tests = 4, with_effect = 2), "with_effect needs an effect or a single power",
               fixed = TRUE, class = "parvolane_usage_error")
})

test_that("the replication arguments are checked in R's terms", {
  p <- c(0.01, 0.02, 0.5)
  cases <- list(
    list(quote(pv_search(tests = 4, replicated = 2.5)), "replicated must be a whole number, got 2.5"),
    list(quote(pv_rules(tests = 4, replicated = NA_real_)), "replicated must be a whole number, got NA"),
    list(quote(pv_apply(p, pc_method = 1)),
         "pc_method must be one text: rule, bonferroni, simes, fisher, stouffer or holm-min"),
    list(quote(pv_apply(p, pc_method = c("simes", "fisher"))), "pc_method must be one text"),
    list(quote(pv_apply(p, profile = NA)), "profile must be TRUE or FALSE"),
    list(quote(pv_apply(p, profile = "yes")), "profile must be TRUE or FALSE"),
    list(quote(pv_apply_rows(rbind(p), pc_method = NA_character_)), "pc_method must be one text"),
    list(quote(pv_apply_rows(rbind(p), adjust = TRUE)),
         "adjust must be one text: none, bonferroni, holm, bh, by, adafilter-bonferroni or adafilter-bh"),
    list(quote(pv_apply_rows(rbind(p), adjust = "bh", target = "0.1")), "target must be one number"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "parvolane_usage_error")
  }
})

test_that("model arguments are checked in R's terms, a matrix as the companion's reader does", {
  cases <- list(
    list(quote(pv_search(correlation = c(1, 0.5))), "correlation must be a square numeric matrix or data frame",
         "parvolane_usage_error"),
    list(quote(pv_search(correlation = matrix(c(1, NA, NA, 1), 2))),
         "correlation: row 1, column 2: 'nan' is not a finite number.", "parvolane_input_error"),
    list(quote(pv_search(correlation = unequal[1:2, ])),
         "correlation: row 1 has 4 entries where the matrix has 2 rows; a correlation matrix is square.",
         "parvolane_input_error"),
    list(quote(pv_search(correlation = unequal, seed = -1)),
         "seed must be a whole number from 0 to 18446744073709551615, got -1", "parvolane_usage_error"),
    list(quote(pv_search(correlation = unequal, seed = 1.5)),
         "seed must be a whole number from 0 to 18446744073709551615, got 1.5", "parvolane_usage_error"),
    list(quote(pv_search(rho = "0.3")), "rho must be one number", "parvolane_usage_error"),
    list(quote(pv_search(rho = 0.3, two_sided = NA)), "two_sided must be TRUE or FALSE", "parvolane_usage_error"),
    list(quote(pv_apply(c(0.1, 0.2), correlation = diag(2), meff_method = 1)), "meff_method must be one text",
         "parvolane_usage_error"))
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = case[[3]])
  }
})

test_that("the argument lists are the companion's subcommands'", {
  expect_error(pv_search(tests = 4, meff = 2), "unused argument (meff = 2)", fixed = TRUE)
  expect_error(pv_apply_rows(matrix(c(0.1, 0.2), 1), correlation = diag(2)), "unused argument", fixed = TRUE)
  expect_error(pv_search(tset = 3), "unused argument (tset = 3)", fixed = TRUE)
})

test_that("a correlation matrix as a data frame is the matrix", {
  p <- c(0.01, 0.04, 0.3, 0.9)
  for (args in list(list(simulations = 1000), list(meff_method = "liji"))) {
    a <- do.call(pv_apply, c(list(p, correlation = as.data.frame(unequal)), args))
    b <- do.call(pv_apply, c(list(p, correlation = unequal), args))
    expect_identical(unclass(a), unclass(b))
  }
})
