\name{pv_search}
\alias{pv_search}
\alias{print.parvolane_search}
\title{The binomial rule closest to the wanted level}
\description{
  Finds the rule \dQuote{reject the combined null hypothesis when at least
  k' of the k tests are significant at alpha'} whose overall level lies
  strictly below \code{alpha} and closest to it, scanning k' and the grid
  alpha' = m * \code{precision}.
}
\usage{
pv_search(alpha = 0.05, tests = 2, k_fixed = 0, alpha_fixed = 0, precision = 1e-4,
          replicated = 1, rho = NULL, correlation = NULL, two_sided = FALSE,
          simulations = NULL, seed = NULL)
\method{print}{parvolane_search}(x, ...)
}
\arguments{
  \item{alpha}{the overall level wanted.}
  \item{tests}{k, the number of tests; left out with \code{correlation}, the
    matrix's size.}
  \item{k_fixed}{a fixed k'; 0 scans k'.}
  \item{alpha_fixed}{a fixed alpha'; 0 scans alpha'.}
  \item{precision}{the step of the alpha' grid.}
  \item{replicated}{u, 1 <= u <= k: the rule tests replication, the null
    \dQuote{fewer than u of the k effects are real}. Its level is the
    largest with u - 1 tests significant for sure, so the rule is the one
    for the k - u + 1 other tests with k' shifted by u - 1; a fixed k' must
    lie in u, ..., k. 1 (the default) is the plain combined null.}
  \item{rho}{the dependence model \dQuote{every pair of test statistics has
    correlation \code{rho}}, 0 <= \code{rho} < 1 (exact). \code{NULL}: the
    tests are independent.}
  \item{correlation}{instead of \code{rho}: the k x k correlation matrix of
    the test statistics, a numeric matrix or data frame, checked as the
    companion's \option{--correlation} file is (square, symmetric, unit
    diagonal, entries in [-1, 1], positive semidefinite). All off-diagonal
    entries equal: the exact \code{rho} route; else levels by simulation.}
  \item{two_sided}{under a model, whether the p-values are two-sided.}
  \item{simulations, seed}{a simulated matrix only: the number of draws
    (1000 to 1e8, default 100000) and their seed (default 1).}
  \item{...}{for \code{print}, ignored.}
  \item{x}{a result of \code{pv_search}.}
}
\value{
  A list of class \code{parvolane_search} with the keys of
  \command{parvolane-search search --json}: \code{alpha}, \code{nmbTest},
  \code{kfix}, \code{a1fix}, \code{precis} (the request), \code{kOpt} (0
  when no rule lies below alpha), \code{alphaOpt}, \code{bestDiff} (alpha
  minus the level), \code{level} and \code{alphaCritical} (\code{NA} when
  there is no rule) and the program's \code{message}, which \code{print}
  shows. Under a model (\code{rho}, \code{correlation} or
  \code{two_sided = TRUE}) the rule is the closest one under the model, and
  \code{levelStdError} (simulated levels, else \code{NA}),
  \code{levelIndependent} (the rule's level under independence) and
  \code{dependence} (a list: \code{model}, \code{rho} or \code{k},
  \code{sides}, \code{simulations}, \code{seed}) follow, as in
  \command{search --rho ... --json}. With \code{replicated} above 1,
  \code{replicated} (u) and \code{hypothesis} (the null in words) follow
  \code{precis}, and \code{print} names the hypothesis, as
  \command{search --replicated U --json} does. Every number is
  bit-identical to the companion's.
}
\section{Errors}{
  Conditions of class \code{parvolane_usage_error} (an argument that is not
  a number, \code{replicated} outside 1, ..., k, a model that makes no
  sense: \code{rho} outside [0, 1),
  \code{rho} with \code{correlation}, \code{simulations} out of range or
  without a simulated matrix), \code{parvolane_input_error} (a matrix that
  fails a check, naming the row and column of the first bad entry, or whose
  size is not \code{tests}), \code{parvolane_arithmetic_error} (the search's floating-point
  errors, for example from 1030 tests on), each also a \code{simpleError}.
}
\examples{
r <- pv_search(alpha = 0.05, tests = 8)
r$kOpt
r$alphaOpt
r
# Ten tests whose statistics have a common correlation of 0.3
dependent <- pv_search(alpha = 0.05, tests = 10, rho = 0.3)
dependent[c("kOpt", "alphaOpt", "level", "levelIndependent")]
# Real effects in at least 3 of 10 studies
pv_search(alpha = 0.05, tests = 10, replicated = 3)$kOpt
tryCatch(pv_search(tests = 1030),
         parvolane_arithmetic_error = function(e) conditionMessage(e))
}
