\name{parvolane-package}
\alias{parvolane-package}
\alias{parvolane}
\docType{package}
\title{Binomial rules that combine k independent tests}
\description{
  A binomial rule rejects the combined null hypothesis of k independent
  tests when at least k' of them are significant at a partial level alpha'.
  \code{\link{pv_search}} finds the rule whose level lies strictly below
  alpha and closest to it, \code{\link{pv_rules}} tabulates every k' with
  its power, \code{\link{pv_apply}} and \code{\link{pv_apply_rows}} apply the
  rule to observed p-values. The numbers are those of the program Parvolane
  and its companion \command{parvolane-search}, bit for bit. The functions
  carry the prefix \code{pv_} so that base R's \code{search} and
  \code{apply} stay visible.
}
\examples{
design <- pv_rules(tests = 6, effect = 0.8)
attr(design, "recommended")$kp
pv_apply(c(0.004, 0.03, 0.2, 0.01, 0.6, 0.04))
}
