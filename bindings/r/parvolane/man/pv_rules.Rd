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
         single_power = NULL, with_effect = NULL, ...)
}
\arguments{
  \item{alpha}{the overall level wanted.}
  \item{tests}{k, the number of independent tests.}
  \item{precision}{the step of the alpha' grid.}
  \item{effect}{the effect delta >= 0 (z scale) of the tests with an effect.}
  \item{single_power}{instead of \code{effect}: the power one test alone has
    at \code{alpha}.}
  \item{with_effect}{how many of the tests carry the effect (default: all).}
  \item{...}{reserved for the dependence models, which this version refuses.}
}
\value{
  A \code{data.frame} with the columns of \command{parvolane-search rules}:
  \code{kp}, \code{kOpt} (0: no rule below alpha), \code{alphaOpt},
  \code{level}, \code{alphaCritical}, \code{bestDiff}, \code{power} (with an
  effect) and \code{note}, \code{NA} where a value is missing. The run's
  \code{alpha}, \code{k}, \code{precis} and, with an effect, \code{effect},
  \code{withEffect}, \code{recommended} (a list, or \code{NA} when no k' has
  a rule), \code{stoufferPower}, \code{singlePower} and \code{closestPower}
  are attributes.
}
\section{Errors}{
  \code{parvolane_usage_error} for an effect that makes no sense (below 0,
  a single power outside (0, 1), both of them, \code{with_effect} outside
  1, ..., k), \code{parvolane_arithmetic_error} as \code{\link{pv_search}}.
}
\examples{
design <- pv_rules(alpha = 0.05, tests = 8, effect = 0.5)
design[, c("kp", "alphaOpt", "level", "power")]
attr(design, "recommended")
attr(design, "stoufferPower")
}
