\name{pv_apply_rows}
\alias{pv_apply_rows}
\title{Apply the binomial rule to every row of a table}
\description{
  \code{\link{pv_apply}} on every row of a matrix or data frame, each row its
  own set of p-values (a gene and its studies, say). The rule of each count
  of p-values is searched once; rows are decided on two threads.
}
\usage{
pv_apply_rows(x, alpha = 0.05, k_fixed = 0, alpha_fixed = 0, precision = 1e-4,
              replicated = 1, pc_method = NULL, adjust = NULL, target = 0.05,
              rho = NULL, two_sided = FALSE, log_p = NULL)
}
\arguments{
  \item{x}{a numeric matrix or a data frame of numeric columns, values in
    [0, 1], \code{NA} missing. Row names become the \code{id} column.}
  \item{alpha, k_fixed, alpha_fixed, precision}{as for \code{\link{pv_search}}.}
  \item{replicated, pc_method}{as for \code{\link{pv_apply}}, for each
    row; a row with fewer than \code{replicated} p-values has no decision.}
  \item{adjust}{error control across the rows that have a \code{pcP}, as
    the companion's \option{--adjust}: \code{"bonferroni"}, \code{"holm"},
    \code{"bh"} or \code{"by"} adjust the rows' \code{pcP} as
    \code{\link[stats]{p.adjust}} does; \code{"adafilter-bonferroni"} and
    \code{"adafilter-bh"} (with \code{replicated} of 2 or more) adjust each
    row's selection p-value \eqn{(n - u + 1) p_{(u)}}, counting the rows
    whose filter p-value \eqn{(n - u + 1) p_{(u-1)}} passes. \code{NULL} or
    \code{"none"}: no adjustment.}
  \item{target}{with \code{adjust}: the error rate, strictly between 0 and
    1; a row is selected when its \code{adjustedP} is at most
    \code{target}.}
  \item{rho, two_sided}{the equicorrelation model, as for
    \code{\link{pv_search}}: each row's count of p-values is its own k. The
    other models do not apply to rows.}
  \item{log_p}{\code{"log10"} or \code{"ln"}, as for \code{\link{pv_apply}}:
    \code{x} holds \eqn{-\log_{10} p} or \eqn{\ln p}, and each p-value
    column \code{X} is followed by \code{XLog10}.}
}
\value{
  A \code{data.frame} with the columns of \command{parvolane-search apply
  --rows}: \code{line} (the row number), \code{id} (when \code{x} has row
  names), \code{k}, \code{kOpt}, \code{alphaOpt}, \code{level},
  \code{alphaCritical}, \code{significant}, \code{reject},
  \code{wilkinsonP}, \code{voteP} and \code{note}. A row with fewer than 2
  p-values, or whose count has no rule, has \code{NA} in the decision's
  columns and says why in \code{note}. Under \code{rho} the rules are the
  model's, the columns \code{levelStdError} (\code{NA}: the levels are
  exact) and \code{levelIndependent} follow, and the attribute
  \code{dependence} names the model. With \code{replicated} above 1 or a
  \code{pc_method} the column \code{pcP} follows \code{note} (\code{NA}
  for a row without a decision), and \code{reject} is decided as
  \code{\link{pv_apply}} decides it. With \code{adjust} the columns
  \code{adjustedP} and \code{selected} come last (\code{NA} for a row
  without \code{pcP}); with an adaFilter method \code{selectionP} and
  \code{filterP} (capped at 1) follow \code{pcP}, and \code{adjNumber}
  (the count of rows that pass the filter) comes before \code{adjustedP}.
}
\section{Errors}{
  \code{parvolane_input_error} for a value outside [0, 1] (naming its row and
  column); \code{parvolane_usage_error} for a \code{rho} outside [0, 1), a
  \code{replicated} below 1, a \code{pc_method} not among the six, an
  \code{adjust} not among the seven, a \code{target} outside (0, 1) or an
  adaFilter method with \code{replicated} below 2;
  \code{parvolane_arithmetic_error} for a row of 1030 p-values or more
  (naming the row).
}
\examples{
genes <- rbind(BRCA1 = c(0.001, 0.002, 0.5, 0.04),
               TP53  = c(0.4, NA, 0.7, 0.02),
               EGFR  = c(NA, NA, 0.3, NA))
pv_apply_rows(genes)
# Studies whose statistics share a correlation of 0.2
attr(pv_apply_rows(genes, rho = 0.2), "dependence")
# Real in at least 2 of the studies, by Simes' partial conjunction
pv_apply_rows(genes, replicated = 2, pc_method = "simes")[, c("k", "reject", "pcP")]
# The genes replicated at a false discovery rate of 10\%
pv_apply_rows(genes, replicated = 2, pc_method = "simes", adjust = "bh",
              target = 0.1)[, c("pcP", "adjustedP", "selected")]
}
