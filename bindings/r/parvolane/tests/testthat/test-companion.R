# Every value bit for bit as the companion's JSON prints it, every error with
# its message, over a table of calls of the three subcommands.

searches <- list(
  list(), list(alpha = 0.05, tests = 8), list(tests = 20, k_fixed = 5), list(tests = 10, alpha_fixed = 0.1),
  list(alpha = 0.1, tests = 5, precision = 0.001), list(alpha = 0.001, tests = 3, k_fixed = 1, alpha_fixed = 0.0005),
  list(tests = 3, k_fixed = 5), list(alpha = 1.5, tests = 3), list(alpha = 1e-9, tests = 2),
  list(tests = 10, rho = 0.3), list(tests = 10, k_fixed = 6, rho = 0.3, two_sided = TRUE), list(rho = 0),
  list(correlation = equal), list(correlation = unequal, simulations = 2000, seed = 7),
  list(alpha = 0.1, tests = 4, correlation = as.data.frame(unequal), simulations = 1000, two_sided = TRUE),
  list(tests = 10, replicated = 3), list(tests = 10, k_fixed = 8, replicated = 3), list(tests = 10, replicated = 10),
  list(tests = 10, replicated = 3, rho = 0.3))

test_that("pv_search matches the companion", {
  skip_without_companion()
  for (args in searches) {
    theirs <- companion_json(companion(c("search", "--json", option_args(args)))$out)[[1]]
    ours <- do.call(pv_search, args)
    expect_identical(names(ours), names(theirs))
    for (key in names(theirs)) expect_same(ours[[key]], theirs[[key]], paste(deparse(args), key))
    text <- companion(c("search", option_args(args)))$out
    expect_identical(capture.output(print(ours)), text)
  }
})

test_that("pv_search errors match the companion", {
  skip_without_companion()
  cases <- list(
    list(list(tests = 1030), "parvolane_arithmetic_error"),
    list(list(tests = 2000, k_fixed = 3), "parvolane_arithmetic_error"),
    list(list(precision = 0), "parvolane_arithmetic_error"),
    list(list(tests = 4, rho = 1), "parvolane_usage_error"),
    list(list(tests = 4, rho = -0.1), "parvolane_usage_error"),
    list(list(tests = 4, rho = 0.3, correlation = equal), "parvolane_usage_error"),
    list(list(tests = 4, rho = 0.3, simulations = 5000), "parvolane_usage_error"),
    list(list(correlation = unequal, simulations = 500), "parvolane_usage_error"),
    list(list(correlation = not_psd), "parvolane_input_error"),
    list(list(correlation = asymmetric), "parvolane_input_error"),
    list(list(correlation = unequal[1:3, 1:3] * 2 - diag(3)), "parvolane_input_error"),
    list(list(tests = 5, correlation = equal), "parvolane_input_error"),
    list(list(tests = 10, replicated = 11), "parvolane_usage_error"),
    list(list(tests = 10, replicated = 0), "parvolane_usage_error"),
    list(list(tests = 10, k_fixed = 2, replicated = 3), "parvolane_usage_error"))
  for (case in cases) {
    expect_companion_error(do.call(pv_search, case[[1]]), companion(c("search", "--json", option_args(case[[1]]))),
                           case[[2]])
  }
})

rules <- list(
  list(tests = 8), list(tests = 8, effect = 0.5), list(tests = 6, single_power = 0.3, with_effect = 3),
  list(alpha = 0.01, tests = 4, precision = 0.001, effect = 1, with_effect = 2),
  list(alpha = 0.01, tests = 3, precision = 0.25), list(alpha = 0.01, tests = 3, precision = 0.25, effect = 2),
  list(alpha = 1e-9, tests = 2, effect = 0), list(tests = 6, rho = 0.3), list(alpha = 1e-320, tests = 10, rho = 0.3),
  list(tests = 4, rho = 0.2, effect = 0.5, two_sided = TRUE),
  list(correlation = equal, single_power = 0.4, with_effect = 2),
  list(correlation = unequal, simulations = 1000, effect = 0.5),
  list(tests = 10, replicated = 3), list(tests = 10, replicated = 3, effect = 0.5),
  list(tests = 10, replicated = 3, rho = 0.3))

test_that("pv_rules matches the companion", {
  skip_without_companion()
  for (args in rules) {
    theirs <- companion_json(companion(c("rules", "--json", option_args(args)))$out)[[1]]
    table <- do.call(pv_rules, args)
    columns <- names(theirs$rules[[1]])
    expected <- c("kp", "kOpt", "alphaOpt", "level", "alphaCritical", "bestDiff",
                  if ("power" %in% columns) "power", "note",
                  if ("dependence" %in% names(theirs))
                    c("levelStdError", "levelIndependent", "independentAlphaOpt", "independentRuleLevel"))
    expect_identical(names(table), expected)
    expect_identical(nrow(table), length(theirs$rules))
    for (i in seq_along(theirs$rules)) {
      for (column in names(table)) {
        expect_same(table[[column]][i], theirs$rules[[i]][[column]], paste(deparse(args), i, column))
      }
    }
    attributes <- theirs[names(theirs) != "rules"]
    for (key in names(attributes)) {
      value <- attributes[[key]]
      expect_same(attr(table, key), value, paste(deparse(args), key))
    }
  }
})

test_that("pv_rules errors match the companion", {
  skip_without_companion()
  cases <- list(
    list(list(tests = 4, effect = -1), "parvolane_usage_error"),
    list(list(tests = 4, single_power = 1.5), "parvolane_usage_error"),
    list(list(tests = 4, effect = 0.5, with_effect = 9), "parvolane_usage_error"),
    list(list(tests = 4, single_power = 0.5, with_effect = 0), "parvolane_usage_error"),
    list(list(alpha = 1.5, tests = 4, effect = 0.5), "parvolane_usage_error"),
    list(list(tests = 1030), "parvolane_arithmetic_error"),
    list(list(tests = 1030, effect = 0.5), "parvolane_arithmetic_error"),
    list(list(tests = 4, rho = 1.5), "parvolane_usage_error"),
    list(list(correlation = not_psd), "parvolane_input_error"),
    list(list(tests = 10, replicated = 11), "parvolane_usage_error"),
    list(list(tests = 10, replicated = 0), "parvolane_usage_error"))
  for (case in cases) {
    expect_companion_error(do.call(pv_rules, case[[1]]), companion(c("rules", "--json", option_args(case[[1]]))),
                           case[[2]])
  }
})

# Ten p-values of which some five look real: each method's pcP of "fewer
# than 3 are real" lands on its own side of alpha = 0.05 (fisher and stouffer
# reject, the others do not).
ten <- c(0.001, 0.004, 0.01, 0.02, 0.03, 0.2, 0.35, 0.5, 0.7, 0.9)
pc_methods <- c("rule", "bonferroni", "simes", "fisher", "stouffer", "holm-min")

applies <- list(
  list(c(0.01, 0.02, 0.5), list()), list(c(0.001, 0.002, 0.5), list(k_fixed = 2)),
  list(c(0.3, 0.001, 0.04, 0.8, 0.02, 0.6, 0.05, 0.011, 0.9, 0.2), list(alpha = 0.01)),
  list(c(0.01, 0.04, 0.3, 0.9), list(k_fixed = 2, alpha_fixed = 0.05)),
  list(c(0, 1, 0.5), list(precision = 0.001)), list(c(0.2, 0.3), list(alpha = 1.5)),
  list(c(0.01, 0.04, 0.3, 0.9), list(rho = 0.3)),
  list(c(0.01, 0.04, 0.3, 0.9), list(rho = 0.3, two_sided = TRUE, k_fixed = 2)),
  list(c(0.01, 0.04, 0.3, 0.9), list(correlation = equal)),
  list(c(0.01, 0.04, 0.3, 0.9), list(correlation = unequal, simulations = 3000, seed = 11)),
  list(c(0.01, 0.04, 0.3, 0.9), list(correlation = unequal, meff_method = "nyholt")),
  list(c(0.01, 0.04, 0.3, 0.9), list(correlation = unequal, meff_method = "galwey", alpha = 0.1)),
  list(c(0.01, 0.04, 0.3, 0.9), list(meff = 2.5)),
  list(ten, list(replicated = 3)),
  list(ten, list(pc_method = "fisher")), list(ten, list(replicated = 3, rho = 0.3)),
  list(ten, list(pc_method = "holm-min", meff = 5)),
  list(ten, list(profile = TRUE, pc_method = "simes")), list(ten, list(profile = TRUE)),
  list(ten, list(profile = TRUE, k_fixed = 4)))
applies <- c(applies, lapply(pc_methods, function(m) list(ten, list(replicated = 3, pc_method = m))))
# The same kind of set as -log10 p and as ln p, led by p = 1e-3796 and
# 1e-400, which binary64 rounds to 0: the p-value keys are then 0 while their
# XLog10 stay finite.
ten_on <- list(log10 = c(3796, 400, 2.3, 2, 1.7, 1.5, 0.7, 0.45, 0.3, 0.05),
               ln = c(-8740.6, -921, -5.3, -4.6, -3.9, -3.5, -1.6, -1, -0.7, -0.1))
for (scale in names(ten_on)) {
  for (args in list(list(), list(replicated = 2, pc_method = "fisher"), list(replicated = 2, pc_method = "stouffer"),
                    list(profile = TRUE), list(rho = 0.3))) {
    applies <- c(applies, list(list(ten_on[[scale]], c(list(log_p = scale), args))))
  }
}
applies <- c(applies, list(list(c(Inf, 0.5, 3, 1.2), list(log_p = "log10", k_fixed = 2))))

apply_input <- function(p) sprintf("%.17g", p)

test_that("pv_apply matches the companion, and prints its text", {
  skip_without_companion()
  for (case in applies) {
    p <- case[[1]]
    args <- case[[2]]
    json <- companion(c("apply", "--json", option_args(args), "-"), apply_input(p))$out
    theirs <- companion_json(json)[[1]]
    ours <- do.call(pv_apply, c(list(c(p, NA)), args))
    expect_identical(names(unclass(ours)), names(theirs))
    for (key in setdiff(names(theirs), "profile")) expect_same(ours[[key]], theirs[[key]], paste(deparse(case), key))
    if ("profile" %in% names(theirs)) {
      # The array of records as jsonlite::fromJSON reads it: a data frame.
      expect_true(identical(ours$profile, jsonlite::fromJSON(json)$profile, num.eq = FALSE),
                  label = paste(deparse(case), "profile"))
    }
    text <- companion(c("apply", option_args(args), "-"), apply_input(p))$out
    expect_identical(capture.output(print(ours)), text)
  }
})

test_that("pv_apply errors match the companion", {
  skip_without_companion()
  cases <- list(
    list(c(0.01, 0.02, 0.5), list(k_fixed = 5), "parvolane_input_error"),
    list(c(0.01, 0.02), list(alpha = 1e-9), "parvolane_input_error"),
    list(c(0.01, 0.02), list(k_fixed = 2, alpha_fixed = 0.5), "parvolane_input_error"),
    list(rep(0.5, 1030), list(), "parvolane_arithmetic_error"),
    list(c(0.01, 0.04, 0.3, 0.9), list(meff = 5), "parvolane_usage_error"),
    list(c(0.01, 0.04, 0.3, 0.9), list(meff = 0.5), "parvolane_usage_error"),
    list(c(0.01, 0.04, 0.3, 0.9), list(meff_method = "nyholt"), "parvolane_usage_error"),
    list(c(0.01, 0.04, 0.3, 0.9), list(correlation = unequal, meff_method = "cheverud"), "parvolane_usage_error"),
    list(c(0.01, 0.04, 0.3, 0.9), list(meff = 2, rho = 0.3), "parvolane_usage_error"),
    list(c(0.01, 0.04, 0.3), list(correlation = equal), "parvolane_input_error"),
    list(c(0.01, 0.04, 0.3, 0.9), list(correlation = not_psd), "parvolane_input_error"),
    list(ten, list(replicated = 11), "parvolane_usage_error"),
    list(ten, list(replicated = 0), "parvolane_usage_error"),
    list(ten, list(replicated = 2, profile = TRUE), "parvolane_usage_error"),
    list(ten, list(meff = 5, profile = TRUE), "parvolane_usage_error"),
    list(ten, list(meff = 5, replicated = 2), "parvolane_usage_error"),
    list(ten, list(log_p = "log2"), "parvolane_usage_error"))
  for (case in cases) {
    result <- companion(c("apply", "--json", option_args(case[[2]]), "-"), apply_input(case[[1]]))
    expect_companion_error(do.call(pv_apply, c(list(case[[1]]), case[[2]])), result, case[[3]])
  }
})

# TTN and NF1 have adaFilter selection and filter p-values above 1 (1.8 and
# 1.5, 1.2 and 0.9 with replicated = 2): adjusted from the capped values, NF1
# would count TTN's filter among those at or below its selection p-value.
genes <- data.frame(
  s1 = c(0.001, 0.4, NA, 0.03, 0.2, NA, 0.0001, 0.5, 0.45),
  s2 = c(0.002, NA, NA, 0.04, 0.6, 0.01, 0.0002, 0.6, 0.6),
  s3 = c(0.5, 0.7, 0.3, 0.05, NA, NA, 0.9, 0.7, NA),
  s4 = c(0.04, 0.02, NA, 0.001, 0.3, NA, 0.8, 0.8, 0.9),
  row.names = c("BRCA1", "TP53", "EGFR", "MYC", "KRAS", "PTEN", "APC", "TTN", "NF1"))

# genes as -log10 p and as ln p, with p = 1e-3796 for BRCA1 in s1, p = 0 for
# APC in s2, and MYC's p-values raised to the 200th power (1e-600 and
# below): rows whose pcP, selection and filter p-values are 0 in binary64.
genes_on <- list(log10 = -log10(genes), ln = log(genes))
for (scale in names(genes_on)) {
  genes_on[[scale]]["MYC", ] <- genes_on[[scale]]["MYC", ] * 200
  genes_on[[scale]]["BRCA1", "s1"] <- if (scale == "log10") 3796 else -8740.6
  genes_on[[scale]]["APC", "s2"] <- if (scale == "log10") Inf else -Inf
}

genes_tsv <- function(x) {
  cells <- ifelse(is.na(as.matrix(x)), "", sprintf("%.17g", as.matrix(x)))
  c(paste(c("id", names(x)), collapse = "\t"), apply(cbind(rownames(x), cells), 1L, paste, collapse = "\t"))
}

test_that("an unknown pc_method is a usage error", {
  skip_without_companion()
  # The companion's option parser refuses it in words of its own; the
  # package names the methods as it does for meff_method.
  message <- "pc_method must be rule, bonferroni, simes, fisher, stouffer or holm-min, got 'Simes'"
  cases <- list(list(quote(pv_apply(ten, replicated = 3, pc_method = "Simes")), c("--replicated", "3")),
                list(quote(pv_apply(ten, profile = TRUE, pc_method = "Simes")), "--profile"),
                list(quote(pv_apply_rows(rbind(ten), pc_method = "Simes")), "--rows"))
  for (case in cases) {
    result <- companion(c("apply", case[[2]], "--pc-method", "Simes", "--json", "-"), apply_input(ten))
    expect_identical(result$status, 2L)
    expect_error(eval(case[[1]]), message, fixed = TRUE, class = "parvolane_usage_error")
  }
})

test_that("the defaults add no replication keys", {
  plain <- pv_apply(ten)
  expect_identical(pv_apply(ten, replicated = 1, pc_method = NULL, profile = FALSE), plain)
  expect_identical(pv_search(tests = 10, replicated = 1), pv_search(tests = 10))
  expect_length(intersect(names(plain), c("replicated", "hypothesis", "pcMethod", "pcP", "profile",
                                          "replicatedAtLeast")), 0L)
  expect_false("pcP" %in% names(pv_apply_rows(rbind(ten), replicated = 1)))
})

test_that("pv_apply_rows matches the companion", {
  skip_without_companion()
  calls <- list(list(), list(k_fixed = 3), list(alpha = 0.01, precision = 0.001), list(alpha = 1e-9), list(rho = 0.3),
                list(rho = 0.5, two_sided = TRUE, k_fixed = 2), list(rho = 0),
                list(replicated = 3, pc_method = "simes"), list(replicated = 2), list(pc_method = "fisher"),
                list(replicated = 2, pc_method = "stouffer", rho = 0.3),
                list(replicated = 2, pc_method = "simes", adjust = "bh", target = 0.12), list(adjust = "bh"),
                list(adjust = "none"), list(replicated = 2, adjust = "adafilter-bh"),
                list(replicated = 2, adjust = "adafilter-bonferroni", target = 0.4, rho = 0.3))
  calls <- c(calls, lapply(c("bh", "by", "holm", "bonferroni"),
                           function(m) list(replicated = 2, pc_method = "simes", adjust = m)))
  for (scale in names(genes_on)) {
    calls <- c(calls, list(list(log_p = scale, adjust = "bh"), list(log_p = scale, replicated = 2, adjust = "adafilter-bh"),
                           list(log_p = scale, replicated = 2, pc_method = "fisher", adjust = "by", rho = 0.3)))
  }
  for (args in calls) {
    table <- if (is.null(args$log_p)) genes else genes_on[[args$log_p]]
    result <- companion(c("apply", "--rows", "--id", "id", "--json", option_args(args), "-"), genes_tsv(table))
    theirs <- companion_json(result$out)
    ours <- do.call(pv_apply_rows, c(list(table), args))
    plain <- do.call(pv_apply_rows, c(list(unname(as.matrix(table))), args))
    # The companion's rows also carry the request and the model, which the
    # data frame does not repeat; the model is its attribute.
    columns <- setdiff(names(theirs[[1]]), c("alpha", "precis", "replicated", "pcMethod", "dependence"))
    expect_same(attr(ours, "dependence"), theirs[[1]]$dependence, paste(deparse(args), "dependence"))
    expect_same(attr(plain, "dependence"), theirs[[1]]$dependence, paste(deparse(args), "matrix dependence"))
    expect_identical(names(ours), columns)
    expect_identical(names(plain), setdiff(columns, "id"))
    for (i in seq_along(theirs)) {
      # The companion counts the header as line 1; the package counts rows.
      expect_identical(ours$line[i], theirs[[i]]$line - 1L)
      for (column in columns[-1L]) {
        expect_same(ours[[column]][i], theirs[[i]][[column]], paste(deparse(args), i, column))
        if (column != "id") expect_same(plain[[column]][i], theirs[[i]][[column]], paste("matrix", i, column))
      }
    }
  }
})

test_that("pv_apply_rows request errors match the companion", {
  skip_without_companion()
  for (args in list(list(rho = 1), list(replicated = 0), list(adjust = "fdr"), list(adjust = "bh", target = 1),
                    list(adjust = "adafilter-bh"), list(log_p = "log2"))) {
    result <- companion(c("apply", "--rows", "--json", option_args(args), "-"), genes_tsv(genes))
    expect_companion_error(do.call(pv_apply_rows, c(list(genes), args)), result, "parvolane_usage_error")
  }
})
