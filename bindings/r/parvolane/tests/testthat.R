library(testthat)
library(parvolane)

test_check("parvolane")
