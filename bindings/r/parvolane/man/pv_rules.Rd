\name{pv_rules}
\alias{pv_rules}
\title{The rule of every k', with its power against an effect}
\description{
  Tabulates, for k' = 1, ..., k, the search's rule with that k' fixed, its
  level, the exact critical alpha' and, when an effect is given, the power
  of each rule, the recommended rule and the reference powers.
}
\usage{
pv_rules(alpha = 0.05, tests = 2, precision = 1e-4, effect = NULL,
         single_power = NULL, with_effect = NULL, replicated = 1, rho = NULL,
         correlation = NULL, two_sided = FALSE, simulations = NULL, seed = NULL)
}
\arguments{
  \item{alpha}{the overall level wanted.}
  \item{tests}{k, the number of tests; left out with \code{correlation}, the
    matrix's size.}
  \item{precision}{the step of the alpha' grid.}
  \item{effect}{the effect delta >= 0 (z scale) of the tests with an effect.}
  \item{single_power}{instead of \code{effect}: the power one test alone has
    at \code{alpha}.}
  \item{with_effect}{how many of the tests carry the effect (default: all).}
  \item{replicated}{u, as for \code{\link{pv_search}}: the rules for
    \dQuote{fewer than u of the k effects are real}, one row for each
    k' = u, ..., k; the power is that of declaring replication.}
  \item{rho, correlation, two_sided, simulations, seed}{the dependence
    model, as for \code{\link{pv_search}}.}
}
\value{
  A \code{data.frame} with the columns of \command{parvolane-search rules}:
  \code{kp}, \code{kOpt} (0: no rule below alpha), \code{alphaOpt},
  \code{level}, \code{alphaCritical}, \code{bestDiff}, \code{power} (with an
  effect) and \code{note}, \code{NA} where a value is missing. The run's
  \code{alpha}, \code{k}, \code{precis} and, with an effect, \code{effect},
  \code{withEffect}, \code{recommended} (a list, or \code{NA} when no k' has
  a rule), \code{stoufferPower}, \code{singlePower} and \code{closestPower}
  are attributes, with \code{replicated} and \code{hypothesis} after
  \code{precis} when \code{replicated} is above 1. Under a model the rules, levels and powers are the
  model's; the columns \code{levelStdError}, \code{levelIndependent},
  \code{independentAlphaOpt} (the independence rule's alpha' for that k')
  and \code{independentRuleLevel} (that rule's level under the model)
  follow, and the attribute \code{dependence} names the model.
}
\section{Errors}{
  \code{parvolane_usage_error} for an effect that makes no sense (below 0,
  a single power outside (0, 1), both of them, \code{with_effect} outside
  1, ..., k), a \code{replicated} outside 1, ..., k or a dependence model
  that makes no sense,
  \code{parvolane_input_error} for a matrix that fails its checks,
  \code{parvolane_arithmetic_error} as \code{\link{pv_search}}.
}
\examples{
design <- pv_rules(alpha = 0.05, tests = 8, effect = 0.5)
design[, c("kp", "alphaOpt", "level", "power")]
# How far the independence rules miss when the tests' correlation is 0.3
under <- pv_rules(alpha = 0.05, tests = 8, rho = 0.3)
under[, c("kp", "alphaOpt", "independentAlphaOpt", "independentRuleLevel")]
attr(design, "recommended")
attr(design, "stoufferPower")
}
