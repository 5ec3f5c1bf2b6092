\name{pv_apply}
\alias{pv_apply}
\alias{print.parvolane_apply}
\alias{format.parvolane_apply}
\title{Apply the binomial rule to observed p-values}
\description{
  Finds the rule for k = the number of p-values and decides: reject when at
  least kOpt of them are at most alphaOpt. Wilkinson's combined p-value and
  the vote-count p-value are reported beside the decision.
}
\usage{
pv_apply(p, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4,
         rho = NULL, correlation = NULL, meff = NULL, meff_method = NULL,
         two_sided = FALSE, simulations = NULL, seed = NULL)
\method{print}{parvolane_apply}(x, ...)
\method{format}{parvolane_apply}(x, ...)
}
\arguments{
  \item{p}{a numeric vector of p-values in [0, 1]; \code{NA} is a missing
    value and is left out of k.}
  \item{alpha, k_fixed, alpha_fixed, precision}{as for \code{\link{pv_search}}.}
  \item{rho, correlation, two_sided, simulations, seed}{the dependence
    model, as for \code{\link{pv_search}}; a matrix's size must be the
    number of p-values.}
  \item{meff}{poolr's adjustment instead: a given effective number of tests
    M, 1 <= M <= k. The rule is the search's rule for floor(M) tests and the
    count is rescaled to it.}
  \item{meff_method}{with \code{correlation}: the effective number from the
    matrix's eigenvalues, by \code{"nyholt"}, \code{"liji"}, \code{"gao"}
    or \code{"galwey"}.}
  \item{...}{for \code{print} and \code{format}, ignored.}
  \item{x}{a result of \code{pv_apply}.}
}
\value{
  A list of class \code{parvolane_apply} with the keys of
  \command{parvolane-search apply --json}: \code{alpha}, \code{precis},
  \code{k}, \code{kOpt}, \code{alphaOpt}, \code{level},
  \code{alphaCritical}, \code{significant} (how many p-values are at most
  alphaOpt), \code{reject}, \code{wilkinsonP} and \code{voteP}; its
  attribute \code{kthSmallest} is the kOpt-th smallest p-value. Under a
  model \code{wilkinsonP} and \code{voteP} are the model's (\code{NA} and
  poolr's binomial test under \code{meff}), and \code{levelStdError},
  \code{levelIndependent}, \code{significantScaled} (under \code{meff}
  only: the count rescaled to M tests) and \code{dependence} (a list naming
  the model) follow, as in \command{apply --json}. \code{print} shows the
  companion's text.
}
\section{Errors}{
  \code{parvolane_input_error} for a value outside [0, 1], fewer than 2
  p-values, or a rule that cannot be applied (none below alpha, a fixed k'
  above k) or a matrix that fails its checks or has another size;
  \code{parvolane_usage_error} for a model that makes no sense (\code{meff}
  outside [1, k], \code{meff_method} without \code{correlation}, ...);
  \code{parvolane_arithmetic_error} from 1030 p-values on.
}
\examples{
d <- pv_apply(c(0.01, 0.02, 0.5))
d$reject
d$wilkinsonP
d
# Four endpoints measured on the same patients
r <- matrix(c(1, .6, .3, .1, .6, 1, .4, .2, .3, .4, 1, .5, .1, .2, .5, 1), 4)
pv_apply(c(0.01, 0.04, 0.3, 0.9), correlation = r, simulations = 10000)
pv_apply(c(0.01, 0.04, 0.3, 0.9), correlation = r, meff_method = "nyholt")$voteP
tryCatch(pv_apply(c(0.01, 0.02), k_fixed = 3),
         parvolane_input_error = function(e) conditionMessage(e))
}
