# The R face of the library: argument checks in R's terms, the compiled
# library's answers shaped into lists and data frames with the keys and
# columns of the companion parvolane-search's JSON, and its errors signalled
# as classed conditions.

# A condition of class `class`, also a simpleError, with the companion's message.
parvolane_condition <- function(class, message, call) {
  structure(class = c(class, "simpleError", "error", "condition"),
            list(message = message, call = call))
}

usage_error <- function(message, call) {
  stop(parvolane_condition("parvolane_usage_error", message, call))
}

# The compiled entry points return a "parvolane_failure" list instead of
# raising; it becomes the condition here, in the caller's name.
checked <- function(result, call) {
  if (inherits(result, "parvolane_failure")) {
    stop(parvolane_condition(result$condition, result$message, call))
  }
  result
}

number_arg <- function(value, name, call) {
  if (!is.numeric(value) || length(value) != 1L) {
    usage_error(sprintf("%s must be one number", name), call)
  }
  as.double(value)
}

count_arg <- function(value, name, call) {
  value <- number_arg(value, name, call)
  if (is.na(value) || value != trunc(value) || abs(value) > .Machine$integer.max) {
    usage_error(sprintf("%s must be a whole number, got %s", name, format(value, digits = 15)), call)
  }
  as.integer(value)
}

optional_number <- function(value, name, call) {
  if (is.null(value)) NULL else number_arg(value, name, call)
}

optional_count <- function(value, name, call) {
  if (is.null(value)) NULL else count_arg(value, name, call)
}

# The dependence model's arguments for the compiled code: NULL when the call
# names none, else a list with NULL for each one not given. The library
# checks them against each other and the matrix's entries.
model_args <- function(call, rho = NULL, correlation = NULL, meff = NULL, meff_method = NULL, two_sided = FALSE,
                       simulations = NULL, seed = NULL) {
  if (!is.logical(two_sided) || length(two_sided) != 1L || is.na(two_sided)) {
    usage_error("two_sided must be TRUE or FALSE", call)
  }
  if (!is.null(correlation)) {
    if (is.data.frame(correlation) && all(vapply(correlation, is.numeric, logical(1)))) {
      correlation <- as.matrix(correlation)
    }
    if (!is.matrix(correlation) || !is.numeric(correlation)) {
      usage_error("correlation must be a square numeric matrix or data frame", call)
    }
    if (!is.double(correlation)) storage.mode(correlation) <- "double"
  }
  if (!is.null(meff_method) && (!is.character(meff_method) || length(meff_method) != 1L || is.na(meff_method))) {
    usage_error("meff_method must be one text: nyholt, liji, gao or galwey", call)
  }
  model <- list(rho = optional_number(rho, "rho", call), correlation = correlation,
                meff = optional_number(meff, "meff", call), meff_method = meff_method, two_sided = two_sided,
                simulations = optional_count(simulations, "simulations", call),
                seed = optional_number(seed, "seed", call))
  if (all(vapply(model[names(model) != "two_sided"], is.null, logical(1))) && !two_sided) NULL else model
}

pv_search <- function(alpha = 0.05, tests = 2, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, rho = NULL,
                      correlation = NULL, two_sided = FALSE, simulations = NULL, seed = NULL) {
  call <- match.call()
  model <- model_args(call, rho = rho, correlation = correlation, two_sided = two_sided,
                      simulations = simulations, seed = seed)
  # Left out, tests is the matrix's size when there is a matrix.
  result <- checked(.Call(parvolane_search,
                          number_arg(alpha, "alpha", call), if (missing(tests)) NULL else count_arg(tests, "tests", call),
                          count_arg(k_fixed, "k_fixed", call), number_arg(alpha_fixed, "alpha_fixed", call),
                          number_arg(precision, "precision", call), model), call)
  structure(result, class = "parvolane_search")
}

pv_rules <- function(alpha = 0.05, tests = 2, precision = 1e-4, effect = NULL, single_power = NULL,
                     with_effect = NULL, rho = NULL, correlation = NULL, two_sided = FALSE, simulations = NULL,
                     seed = NULL) {
  call <- match.call()
  model <- model_args(call, rho = rho, correlation = correlation, two_sided = two_sided,
                      simulations = simulations, seed = seed)
  answer <- checked(.Call(parvolane_rules,
                          number_arg(alpha, "alpha", call), if (missing(tests)) NULL else count_arg(tests, "tests", call),
                          number_arg(precision, "precision", call),
                          optional_number(effect, "effect", call),
                          optional_number(single_power, "single_power", call),
                          optional_count(with_effect, "with_effect", call), model),
                    call)
  table <- as.data.frame(answer$columns, stringsAsFactors = FALSE)
  for (name in names(answer$attributes)) {
    # attr<- with NULL would drop the attribute; "no recommendation" stays visible.
    value <- answer$attributes[[name]]
    attr(table, name) <- if (is.null(value)) NA else value
  }
  table
}

pv_apply <- function(p, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, rho = NULL,
                     correlation = NULL, meff = NULL, meff_method = NULL, two_sided = FALSE, simulations = NULL,
                     seed = NULL) {
  call <- match.call()
  model <- model_args(call, rho = rho, correlation = correlation, meff = meff, meff_method = meff_method,
                      two_sided = two_sided, simulations = simulations, seed = seed)
  if (!is.numeric(p)) {
    stop(parvolane_condition("parvolane_input_error", "p must be a numeric vector of p-values", call))
  }
  result <- checked(.Call(parvolane_apply, as.double(p),
                          number_arg(alpha, "alpha", call), count_arg(k_fixed, "k_fixed", call),
                          number_arg(alpha_fixed, "alpha_fixed", call),
                          number_arg(precision, "precision", call), model), call)
  structure(result, class = "parvolane_apply")
}

pv_apply_rows <- function(x, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, rho = NULL,
                          two_sided = FALSE) {
  call <- match.call()
  model <- model_args(call, rho = rho, two_sided = two_sided)
  ids <- NULL
  if (is.data.frame(x)) {
    if (!all(vapply(x, is.numeric, logical(1)))) {
      stop(parvolane_condition("parvolane_input_error",
                               "x must hold only numeric columns (put the identifiers in the row names)", call))
    }
    # Automatic row names (1, 2, ...) identify nothing.
    if (.row_names_info(x) > 0L) ids <- rownames(x)
    x <- as.matrix(x)
  } else if (is.matrix(x) && is.numeric(x)) {
    ids <- rownames(x)
  } else {
    stop(parvolane_condition("parvolane_input_error", "x must be a numeric matrix or data frame", call))
  }
  if (!is.double(x)) storage.mode(x) <- "double"
  columns <- checked(.Call(parvolane_apply_rows, x,
                           number_arg(alpha, "alpha", call), count_arg(k_fixed, "k_fixed", call),
                           number_arg(alpha_fixed, "alpha_fixed", call),
                           number_arg(precision, "precision", call), model), call)
  dependence <- attr(columns, "dependence")
  attr(columns, "dependence") <- NULL
  if (!is.null(ids)) columns <- c(columns[1L], list(id = ids), columns[-1L])
  # The columns are already vectors of one length: as.data.frame's checks
  # and copies would cost more than the rows' decisions.
  table <- structure(columns, class = "data.frame", row.names = .set_row_names(nrow(x)))
  if (!is.null(dependence)) attr(table, "dependence") <- dependence
  table
}

# ---------------------------------------------------------------- printing

# Numbers as the companion's reports show them: %g with `digits`
# significant digits, "." whatever the locale.
readable <- function(value, digits) sprintf("%.*g", digits, value)

ordinal <- function(n) {
  suffix <- if (n %% 100L %in% 11:13) "th" else switch(as.character(n %% 10L), "1" = "st", "2" = "nd",
                                                      "3" = "rd", "th")
  paste0(n, suffix)
}

print.parvolane_search <- function(x, ...) {
  cat(x$message, "\n", sep = "")
  # Under a dependence model the companion's text names it.
  if (!is.null(attr(x, "dependenceLine"))) cat(attr(x, "dependenceLine"), "\n", sep = "")
  invisible(x)
}

format.parvolane_apply <- function(x, ...) {
  k <- x$k
  kOpt <- x$kOpt
  alphaOpt <- readable(x$alphaOpt, 15)
  s <- x$significant
  critical <- if (is.na(x$alphaCritical)) "" else
    sprintf(" (exact critical alpha' for level alpha: %s)", readable(x$alphaCritical, 6))
  if (!is.null(x$significantScaled)) {
    # Under an effective number m the rule is that of m tests and the
    # decision is taken on the count rescaled to m.
    m <- x$dependence$meff
    scaled <- x$significantScaled
    return(c(
      sprintf("Binomial rule for m = %d effective tests of the k = %d p-values at overall level alpha = %s (grid step %s):",
              m, k, readable(x$alpha, 15), readable(x$precis, 15)),
      sprintf("  reject when at least %d of the %d effective tests are <= alpha' = %s", kOpt, m, alphaOpt),
      sprintf("  level of the rule: %s%s", readable(x$level, 6), critical),
      sprintf("Observed: %d of the %d p-values are <= %s, which makes %d of the %d effective tests.",
              s, k, alphaOpt, scaled, m),
      if (x$reject) sprintf("Decision: reject the combined null hypothesis (%d >= %d).", scaled, kOpt)
      else sprintf("Decision: do not reject the combined null hypothesis (%d < %d).", scaled, kOpt),
      sprintf("Vote-count p-value, P(Bin(%d, %s) >= %d): %s", m, alphaOpt, scaled, readable(x$voteP, 6)),
      attr(x, "dependenceLine")))
  }
  c(sprintf("Binomial rule for k = %d p-values at overall level alpha = %s (grid step %s):",
            k, readable(x$alpha, 15), readable(x$precis, 15)),
    sprintf("  reject when at least %d of the %d p-values are <= alpha' = %s", kOpt, k, alphaOpt),
    sprintf("  level of the rule: %s%s", readable(x$level, 6), critical),
    sprintf("Observed: %d of the %d p-values are <= %s.", s, k, alphaOpt),
    if (x$reject) sprintf("Decision: reject the combined null hypothesis (%d >= %d).", s, kOpt)
    else sprintf("Decision: do not reject the combined null hypothesis (%d < %d).", s, kOpt),
    if (is.null(x$dependence)) c(
      sprintf("Wilkinson combined p-value (%s smallest p = %s): %s", ordinal(kOpt),
              readable(attr(x, "kthSmallest"), 6), readable(x$wilkinsonP, 6)),
      sprintf("Vote-count p-value, P(Bin(%d, %s) >= %d): %s", k, alphaOpt, s, readable(x$voteP, 6)))
    else c(
      sprintf("Level of the rule under independence: %s", readable(x$levelIndependent, 6)),
      sprintf("Wilkinson combined p-value under the model (%s smallest p = %s): %s", ordinal(kOpt),
              readable(attr(x, "kthSmallest"), 6), readable(x$wilkinsonP, 6)),
      sprintf("Vote-count p-value under the model, P(S >= %d of %d): %s", s, k, readable(x$voteP, 6)),
      attr(x, "dependenceLine")))
}

print.parvolane_apply <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}
