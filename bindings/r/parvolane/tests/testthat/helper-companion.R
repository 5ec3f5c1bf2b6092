# The companion parvolane-search of the build (PARVOLANE_SEARCH, set by the
# project's test command); the comparisons are skipped without it.
companion_path <- function() Sys.getenv("PARVOLANE_SEARCH")

skip_without_companion <- function() {
  skip_if(companion_path() == "" || !file.exists(companion_path()), "PARVOLANE_SEARCH names no companion")
  skip_if_not_installed("jsonlite")
}

# The companion's option for each argument.
option_names <- c(alpha = "--alpha", tests = "--tests", k_fixed = "--k-fixed", alpha_fixed = "--alpha-fixed",
                  precision = "--precision", effect = "--effect", single_power = "--single-power",
                  with_effect = "--with-effect", rho = "--rho", correlation = "--correlation", meff = "--meff",
                  meff_method = "--meff-method", two_sided = "--two-sided", simulations = "--simulations",
                  seed = "--seed", replicated = "--replicated", pc_method = "--pc-method", profile = "--profile",
                  adjust = "--adjust", target = "--target", log_p = "--log-p")
flag_names <- c("two_sided", "profile")

# Correlation matrices of four tests: all correlations equal (the exact
# route, as rho = 0.25), unequal (simulated), and one that is symmetric with
# unit diagonal but not positive semidefinite.
equal <- matrix(0.25, 4, 4) + diag(0.75, 4)
unequal <- matrix(c(1, .6, .3, .1, .6, 1, .4, .2, .3, .4, 1, .5, .1, .2, .5, 1), 4)
not_psd <- matrix(c(1, .9, -.9, 0, .9, 1, .9, 0, -.9, .9, 1, 0, 0, 0, 0, 1), 4)
asymmetric <- matrix(0.3, 4, 4) + diag(0.7, 4)
asymmetric[3, 2] <- 0.31

# The matrix as the companion's --correlation reads it, one row a line.
matrix_file <- function(x) {
  path <- tempfile(fileext = ".txt")
  writeLines(apply(x, 1L, function(row) paste(sprintf("%.17g", row), collapse = " ")), path)
  path
}

# 17 significant digits read back to the same double.
option_args <- function(args) {
  unlist(lapply(names(args), function(name) {
    value <- args[[name]]
    if (name %in% flag_names) return(if (isTRUE(value)) option_names[[name]])
    if (name == "correlation") return(c(option_names[[name]], matrix_file(value)))
    c(option_names[[name]], if (is.character(value)) value else sprintf("%.17g", value))
  }))
}

companion <- function(args, input = NULL) {
  out <- tempfile()
  err <- tempfile()
  stdin <- ""
  if (!is.null(input)) {
    stdin <- tempfile()
    writeLines(input, stdin)
  }
  status <- system2(companion_path(), args, stdout = out, stderr = err, stdin = stdin)
  list(status = status, out = readLines(out, warn = FALSE), err = readLines(err, warn = FALSE, encoding = "UTF-8"))
}

companion_json <- function(lines) lapply(lines, jsonlite::parse_json)

# One value against the companion's JSON value (NULL for null), doubles by
# bit pattern.
expect_same <- function(ours, theirs, where) {
  if (is.list(theirs)) {
    expect_identical(names(ours), names(theirs), label = where)
    for (key in names(theirs)) expect_same(ours[[key]], theirs[[key]], paste(where, key))
  } else if (is.null(theirs)) {
    expect_true(is.null(ours) || is.na(ours), label = where)
  } else if (is.logical(theirs)) {
    expect_identical(as.logical(ours), theirs, label = where)
  } else if (is.integer(theirs)) {
    expect_true(is.integer(ours), label = where)
    expect_identical(ours, theirs, label = where)
  } else if (is.double(theirs)) {
    expect_true(identical(ours, theirs, num.eq = FALSE),
                label = sprintf("%s: %s vs %s", where, sprintf("%a", ours), sprintf("%a", theirs)))
  } else {
    expect_identical(ours, theirs, label = where)
  }
}

# The companion's message as the package words it: a usage error's first
# line with the option's name turned into the argument's, any other error
# whole (its context line, then the message); a matrix file's error names the
# argument instead of the file and its line.
companion_message <- function(result) {
  text <- sub("^parvolane-search: ", "", result$err)
  if (result$status == 2L) {
    text <- text[1L]
    for (name in names(option_names)) {
      prefix <- paste0(option_names[[name]], " ")
      if (startsWith(text, prefix)) text <- paste0(name, " ", substring(text, nchar(prefix) + 1L))
    }
    return(text)
  }
  if (startsWith(text[1L], "the correlation matrix \"")) {
    return(paste0("correlation: ", sub("^line [0-9]+: ", "", paste(text[-1L], collapse = "\n"))))
  }
  paste(text, collapse = "\n")
}

expect_companion_error <- function(expr, result, class) {
  condition <- tryCatch({ expr; NULL }, error = function(e) e)
  expect_s3_class(condition, c(class, "simpleError"))
  expect_identical(enc2utf8(conditionMessage(condition)), enc2utf8(companion_message(result)))
}
