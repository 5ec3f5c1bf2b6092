#pragma once

// The sentences in which every front end words an answer: the reports the
// companion prints and the R package's print methods show, built on the
// window's result message (api/window.h). Numbers in reports read the same
// whatever the regional settings ("." decimals), except in the window's
// message, which shows them as the window's fields do.

#include <cstdint>
#include <string>

#include "api/replies.h"
#include "api/window.h"

namespace parvolane::api {

// The hypothesis a rule for H0^{u/k} tests, in words:
//   ReplicatedHypothesis(3, 10) -> "fewer than 3 of the 10 effects are real"
std::string ReplicatedHypothesis(std::int32_t u, std::int32_t k);

// The line naming the model an answer was found under:
//   "Dependence: equicorrelation rho = 0.3, one-sided p-values."
std::string DependenceLine(const DependenceAnswer& answer);

// The search's report: the result message and, under a model, the line
// naming the model; each line ends with "\n".
std::string SearchReport(const SearchReply& reply);

// The decision in words: the rule, what was observed, the decision, the
// Wilkinson and vote-count p-values (under a model, the model's, and the
// line naming the model). Under an effective number m every count is on
// the scale of the m effective tests, where the decision was taken.
std::string DecisionReport(const ApplyReply& reply);

// The sentences after a rules table with an effect: the effect, the
// recommended rule, the closest rule's power and the reference powers
// (empty without an effect); under a model, then the line naming it.
std::string RulesReport(const RulesReply& reply);

}  // namespace parvolane::api
