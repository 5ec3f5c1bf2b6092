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
         replicated = 1, pc_method = NULL, profile = FALSE, rho = NULL,
         correlation = NULL, meff = NULL, meff_method = NULL, two_sided = FALSE,
         simulations = NULL, seed = NULL, log_p = NULL)
\method{print}{parvolane_apply}(x, ...)
\method{format}{parvolane_apply}(x, ...)
}
\arguments{
  \item{p}{a numeric vector of p-values in [0, 1]; \code{NA} is a missing
    value and is left out of k.}
  \item{alpha, k_fixed, alpha_fixed, precision}{as for \code{\link{pv_search}}.}
  \item{replicated}{u, 1 <= u <= k: decide \dQuote{fewer than u of the k
    effects are real} by the rule for it (see \code{\link{pv_search}});
    \code{wilkinsonP} is then that rule's p-value and \code{voteP} the
    count's level under that null.}
  \item{pc_method}{the partial-conjunction p-value \code{pcP} of that
    null: \code{"rule"} (the rule's own, \code{wilkinsonP}),
    \code{"bonferroni"}, \code{"simes"}, \code{"fisher"},
    \code{"stouffer"} or \code{"holm-min"} (valid under any dependence).
    Any method but the rule's decides: reject when \code{pcP <= alpha}.
    \code{NULL}: the rule's, when \code{replicated} is above 1.}
  \item{profile}{\code{TRUE}: \code{pcP} for every u = 1, ..., k at once
    (by \code{pc_method}, each u's own rule by default), with
    \code{replicated} left at 1.}
  \item{rho, correlation, two_sided, simulations, seed}{the dependence
    model, as for \code{\link{pv_search}}; a matrix's size must be the
    number of p-values.}
  \item{meff}{poolr's adjustment instead: a given effective number of tests
    M, 1 <= M <= k. The rule is the search's rule for floor(M) tests and the
    count is rescaled to it.}
  \item{meff_method}{with \code{correlation}: the effective number from the
    matrix's eigenvalues, by \code{"nyholt"}, \code{"liji"}, \code{"gao"}
    or \code{"galwey"}.}
  \item{log_p}{\code{"log10"} when \code{p} holds \eqn{-\log_{10} p},
    \code{"ln"} when it holds \eqn{\ln p}: the rule decides on the p-values
    they round to, and every p-value element \code{X} gains \code{XLog10},
    its \eqn{-\log_{10}}, which stays exact where \code{X} underflows.}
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
  the model) follow, as in \command{apply --json}.

  With \code{replicated} above 1 \code{replicated} and \code{hypothesis}
  follow \code{k}; with \code{replicated} above 1 or a \code{pc_method},
  \code{pcMethod} and \code{pcP} follow \code{voteP}. With
  \code{profile = TRUE}, \code{pcMethod}, \code{profile} (a
  \code{data.frame} of \code{u}, \code{pcP} and \code{pcPMonotone}, the
  largest \code{pcP} up to u, as \code{jsonlite::fromJSON} reads the
  companion's array) and \code{replicatedAtLeast} (the largest u whose
  \code{pcPMonotone} is at most alpha: at least that many effects are real,
  with confidence 1 - alpha) follow. \code{print} shows the companion's
  text.
}
\section{Errors}{
  \code{parvolane_input_error} for a value outside [0, 1], fewer than 2
  p-values, or a rule that cannot be applied (none below alpha, a fixed k'
  above k) or a matrix that fails its checks or has another size;
  \code{parvolane_usage_error} for a \code{replicated} outside 1, ..., k, a
  \code{pc_method} not among the six, \code{profile} with
  \code{replicated}, or a model that makes no sense (\code{meff}
  outside [1, k], \code{meff_method} without \code{correlation}, the rule's
  own \code{pcP} under \code{meff}, ...);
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
# Replicated in at least 3 of 10 studies?
p10 <- c(0.001, 0.004, 0.01, 0.02, 0.03, 0.2, 0.35, 0.5, 0.7, 0.9)
pv_apply(p10, replicated = 3, pc_method = "simes")
pv_apply(p10, profile = TRUE, pc_method = "simes")$profile
tryCatch(pv_apply(c(0.01, 0.02), k_fixed = 3),
         parvolane_input_error = function(e) conditionMessage(e))
}
