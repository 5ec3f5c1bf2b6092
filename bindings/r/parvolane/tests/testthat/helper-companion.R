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
                  with_effect = "--with-effect")

# 17 significant digits read back to the same double.
option_args <- function(args) {
  unlist(lapply(names(args), function(name) c(option_names[[name]], sprintf("%.17g", args[[name]]))))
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
  if (is.null(theirs)) {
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
# whole (its context line, then the message).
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
  paste(text, collapse = "\n")
}

expect_companion_error <- function(expr, result, class) {
  condition <- tryCatch({ expr; NULL }, error = function(e) e)
  expect_s3_class(condition, c(class, "simpleError"))
  expect_identical(enc2utf8(conditionMessage(condition)), enc2utf8(companion_message(result)))
}
