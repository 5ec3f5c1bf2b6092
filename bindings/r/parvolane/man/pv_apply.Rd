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
pv_apply(p, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4, ...)
\method{print}{parvolane_apply}(x, ...)
\method{format}{parvolane_apply}(x, ...)
}
\arguments{
  \item{p}{a numeric vector of p-values in [0, 1]; \code{NA} is a missing
    value and is left out of k.}
  \item{alpha, k_fixed, alpha_fixed, precision}{as for \code{\link{pv_search}}.}
  \item{...}{reserved for the dependence models, which this version
    refuses. For \code{print} and \code{format}, ignored.}
  \item{x}{a result of \code{pv_apply}.}
}
\value{
  A list of class \code{parvolane_apply} with the keys of
  \command{parvolane-search apply --json}: \code{alpha}, \code{precis},
  \code{k}, \code{kOpt}, \code{alphaOpt}, \code{level},
  \code{alphaCritical}, \code{significant} (how many p-values are at most
  alphaOpt), \code{reject}, \code{wilkinsonP} and \code{voteP}; its
  attribute \code{kthSmallest} is the kOpt-th smallest p-value. \code{print}
  shows the companion's text.
}
\section{Errors}{
  \code{parvolane_input_error} for a value outside [0, 1], fewer than 2
  p-values, or a rule that cannot be applied (none below alpha, a fixed k'
  above k); \code{parvolane_arithmetic_error} from 1030 p-values on.
}
\examples{
d <- pv_apply(c(0.01, 0.02, 0.5))
d$reject
d$wilkinsonP
d
tryCatch(pv_apply(c(0.01, 0.02), k_fixed = 3),
         parvolane_input_error = function(e) conditionMessage(e))
}
