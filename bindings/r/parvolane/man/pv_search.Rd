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
pv_search(alpha = 0.05, tests = 2, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, ...)
\method{print}{parvolane_search}(x, ...)
}
\arguments{
  \item{alpha}{the overall level wanted.}
  \item{tests}{k, the number of independent tests.}
  \item{k_fixed}{a fixed k'; 0 scans k'.}
  \item{alpha_fixed}{a fixed alpha'; 0 scans alpha'.}
  \item{precision}{the step of the alpha' grid.}
  \item{...}{reserved for the dependence models (\code{rho}, \code{meff},
    ...), which this version refuses: it takes the tests as independent.
    For \code{print}, ignored.}
  \item{x}{a result of \code{pv_search}.}
}
\value{
  A list of class \code{parvolane_search} with the keys of
  \command{parvolane-search search --json}: \code{alpha}, \code{nmbTest},
  \code{kfix}, \code{a1fix}, \code{precis} (the request), \code{kOpt} (0
  when no rule lies below alpha), \code{alphaOpt}, \code{bestDiff} (alpha
  minus the level), \code{level} and \code{alphaCritical} (\code{NA} when
  there is no rule) and the program's \code{message}, which \code{print}
  shows. Every number is bit-identical to the companion's.
}
\section{Errors}{
  Conditions of class \code{parvolane_usage_error} (an argument that is not
  a number), \code{parvolane_arithmetic_error} (the search's floating-point
  errors, for example from 1030 tests on), each also a \code{simpleError}.
}
\examples{
r <- pv_search(alpha = 0.05, tests = 8)
r$kOpt
r$alphaOpt
r
tryCatch(pv_search(tests = 1030),
         parvolane_arithmetic_error = function(e) conditionMessage(e))
}
