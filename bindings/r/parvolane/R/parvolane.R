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

truth_arg <- function(value, name, call) {
  if (!is.logical(value) || length(value) != 1L || is.na(value)) {
    usage_error(sprintf("%s must be TRUE or FALSE", name), call)
  }
  value
}

# Only its type is checked here: the library names the six methods when it
# refuses a name.
pc_method_arg <- function(value, call) {
  if (!is.null(value) && (!is.character(value) || length(value) != 1L || is.na(value))) {
    usage_error("pc_method must be one text: rule, bonferroni, simes, fisher, stouffer or holm-min", call)
  }
  value
}

# As pc_method's: the library names the methods when it refuses a name.
adjust_arg <- function(value, call) {
  if (!is.null(value) && (!is.character(value) || length(value) != 1L || is.na(value))) {
    usage_error(paste("adjust must be one text: none, bonferroni, holm, bh, by, adafilter-bonferroni or",
                      "adafilter-bh"), call)
  }
  value
}

# As pc_method's: "log10" (-log10 p) or "ln" (ln p), named by the library.
log_p_arg <- function(value, call) {
  if (!is.null(value) && (!is.character(value) || length(value) != 1L || is.na(value))) {
    usage_error("log_p must be one text: log10 or ln", call)
  }
  value
}

# The dependence model's arguments for the compiled code: NULL when the call
# names none, else a list with NULL for each one not given. The library
# checks them against each other and the matrix's entries.
model_args <- function(call, rho = NULL, correlation = NULL, meff = NULL, meff_method = NULL, two_sided = FALSE,
                       simulations = NULL, seed = NULL) {
  truth_arg(two_sided, "two_sided", call)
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

pv_search <- function(alpha = 0.05, tests = 2, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, replicated = 1,
                      rho = NULL, correlation = NULL, two_sided = FALSE, simulations = NULL, seed = NULL) {
  call <- match.call()
  model <- model_args(call, rho = rho, correlation = correlation, two_sided = two_sided,
                      simulations = simulations, seed = seed)
  # Left out, tests is the matrix's size when there is a matrix.
  result <- checked(.Call(parvolane_search,
                          number_arg(alpha, "alpha", call), if (missing(tests)) NULL else count_arg(tests, "tests", call),
                          count_arg(k_fixed, "k_fixed", call), number_arg(alpha_fixed, "alpha_fixed", call),
                          number_arg(precision, "precision", call), count_arg(replicated, "replicated", call),
                          model), call)
  structure(result, class = "parvolane_search")
}

pv_rules <- function(alpha = 0.05, tests = 2, precision = 1e-4, effect = NULL, single_power = NULL,
                     with_effect = NULL, replicated = 1, rho = NULL, correlation = NULL, two_sided = FALSE,
                     simulations = NULL, seed = NULL) {
  call <- match.call()
  model <- model_args(call, rho = rho, correlation = correlation, two_sided = two_sided,
                      simulations = simulations, seed = seed)
  answer <- checked(.Call(parvolane_rules,
                          number_arg(alpha, "alpha", call), if (missing(tests)) NULL else count_arg(tests, "tests", call),
                          number_arg(precision, "precision", call),
                          optional_number(effect, "effect", call),
                          optional_number(single_power, "single_power", call),
                          optional_count(with_effect, "with_effect", call),
                          count_arg(replicated, "replicated", call), model),
                    call)
  table <- as.data.frame(answer$columns, stringsAsFactors = FALSE)
  for (name in names(answer$attributes)) {
    # attr<- with NULL would drop the attribute; "no recommendation" stays visible.
    value <- answer$attributes[[name]]
    attr(table, name) <- if (is.null(value)) NA else value
  }
  table
}

pv_apply <- function(p, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, replicated = 1,
                     pc_method = NULL, profile = FALSE, rho = NULL, correlation = NULL, meff = NULL,
                     meff_method = NULL, two_sided = FALSE, simulations = NULL, seed = NULL, log_p = NULL) {
  call <- match.call()
  replicated <- count_arg(replicated, "replicated", call)
  pc_method <- pc_method_arg(pc_method, call)
  profile <- truth_arg(profile, "profile", call)
  log_p <- log_p_arg(log_p, call)
  model <- model_args(call, rho = rho, correlation = correlation, meff = meff, meff_method = meff_method,
                      two_sided = two_sided, simulations = simulations, seed = seed)
  if (!is.numeric(p)) {
    stop(parvolane_condition("parvolane_input_error", "p must be a numeric vector of p-values", call))
  }
  result <- checked(.Call(parvolane_apply, as.double(p),
                          number_arg(alpha, "alpha", call), count_arg(k_fixed, "k_fixed", call),
                          number_arg(alpha_fixed, "alpha_fixed", call),
                          number_arg(precision, "precision", call), replicated, pc_method, profile, model, log_p),
                    call)
  structure(result, class = "parvolane_apply")
}

pv_apply_rows <- function(x, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, replicated = 1,
                          pc_method = NULL, adjust = NULL, target = 0.05, rho = NULL, two_sided = FALSE,
                          log_p = NULL) {
  call <- match.call()
  replicated <- count_arg(replicated, "replicated", call)
  pc_method <- pc_method_arg(pc_method, call)
  adjust <- adjust_arg(adjust, call)
  log_p <- log_p_arg(log_p, call)
  target <- number_arg(target, "target", call)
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
                           number_arg(precision, "precision", call), replicated, pc_method, adjust, target,
                           model, log_p), call)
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

# The companion's report of the answer, worded by the library.
print.parvolane_search <- function(x, ...) {
  cat(attr(x, "report"))
  invisible(x)
}

format.parvolane_apply <- function(x, ...) {
  strsplit(attr(x, "report"), "\n", fixed = TRUE)[[1L]]
}

print.parvolane_apply <- function(x, ...) {
  cat(format(x), sep = "\n")
  invisible(x)
}
