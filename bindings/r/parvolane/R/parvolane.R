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

# `...` is where the dependence-model arguments (rho, meff, ...) will go.
refuse_model <- function(model, call) {
  if (length(model) == 0L) return(invisible())
  names <- names(model)
  if (is.null(names) || any(names == "")) {
    stop(simpleError("unused argument without a name", call))
  }
  for (name in names) {
    refusal <- .Call(parvolane_model_refusal, name)
    if (!is.null(refusal)) usage_error(refusal, call)
    stop(simpleError(sprintf("unused argument (%s)", name), call))
  }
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

pv_search <- function(alpha = 0.05, tests = 2, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, ...) {
  call <- match.call()
  refuse_model(list(...), call)
  result <- checked(.Call(parvolane_search,
                          number_arg(alpha, "alpha", call), count_arg(tests, "tests", call),
                          count_arg(k_fixed, "k_fixed", call), number_arg(alpha_fixed, "alpha_fixed", call),
                          number_arg(precision, "precision", call)), call)
  structure(result, class = "parvolane_search")
}

pv_rules <- function(alpha = 0.05, tests = 2, precision = 1e-4, effect = NULL, single_power = NULL,
                     with_effect = NULL, ...) {
  call <- match.call()
  refuse_model(list(...), call)
  answer <- checked(.Call(parvolane_rules,
                          number_arg(alpha, "alpha", call), count_arg(tests, "tests", call),
                          number_arg(precision, "precision", call),
                          optional_number(effect, "effect", call),
                          optional_number(single_power, "single_power", call),
                          if (is.null(with_effect)) NULL else count_arg(with_effect, "with_effect", call)),
                    call)
  table <- as.data.frame(answer$columns, stringsAsFactors = FALSE)
  for (name in names(answer$attributes)) {
    # attr<- with NULL would drop the attribute; "no recommendation" stays visible.
    value <- answer$attributes[[name]]
    attr(table, name) <- if (is.null(value)) NA else value
  }
  table
}

pv_apply <- function(p, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, ...) {
  call <- match.call()
  refuse_model(list(...), call)
  if (!is.numeric(p)) {
    stop(parvolane_condition("parvolane_input_error", "p must be a numeric vector of p-values", call))
  }
  result <- checked(.Call(parvolane_apply, as.double(p),
                          number_arg(alpha, "alpha", call), count_arg(k_fixed, "k_fixed", call),
                          number_arg(alpha_fixed, "alpha_fixed", call),
                          number_arg(precision, "precision", call)), call)
  structure(result, class = "parvolane_apply")
}

pv_apply_rows <- function(x, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, ...) {
  call <- match.call()
  refuse_model(list(...), call)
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
                           number_arg(precision, "precision", call)), call)
  if (!is.null(ids)) columns <- c(columns[1L], list(id = ids), columns[-1L])
  # The columns are already vectors of one length: as.data.frame's checks
  # and copies would cost more than the rows' decisions.
  structure(columns, class = "data.frame", row.names = .set_row_names(nrow(x)))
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
  invisible(x)
}

format.parvolane_apply <- function(x, ...) {
  k <- x$k
  kOpt <- x$kOpt
  alphaOpt <- readable(x$alphaOpt, 15)
  s <- x$significant
  critical <- if (is.na(x$alphaCritical)) "" else
    sprintf(" (exact critical alpha' for level alpha: %s)", readable(x$alphaCritical, 6))
  c(sprintf("Binomial rule for k = %d p-values at overall level alpha = %s (grid step %s):",
            k, readable(x$alpha, 15), readable(x$precis, 15)),
    sprintf("  reject when at least %d of the %d p-values are <= alpha' = %s", kOpt, k, alphaOpt),
    sprintf("  level of the rule: %s%s", readable(x$level, 6), critical),
    sprintf("Observed: %d of the %d p-values are <= %s.", s, k, alphaOpt),
    if (x$reject) sprintf("Decision: reject the combined null hypothesis (%d >= %d).", s, kOpt)
    else sprintf("Decision: do not reject the combined null hypothesis (%d < %d).", s, kOpt),
    sprintf("Wilkinson combined p-value (%s smallest p = %s): %s", ordinal(kOpt),
            readable(attr(x, "kthSmallest"), 6), readable(x$wilkinsonP, 6)),
    sprintf("Vote-count p-value, P(Bin(%d, %s) >= %d): %s", k, alphaOpt, s, readable(x$voteP, 6)))
}

print.parvolane_apply <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}
