/*
 * Writes the plain-text reports for the search, rules and apply replies, each line ending in a
 * newline. DecisionReport takes one of three layouts. With an effective number of tests
 * (significantScaled set), counts are rescaled to m. Under independence, the Wilkinson and
 * vote-count lines differ for u = 1 and for the nulls when u > 1. Under another dependence model,
 * the report gives the model's figures and the level under independence. Each layout ends with
 * PcLines for pcP and the profile, and the model layouts then add DependenceLine.
 */
#include "api/reports.h"

#include <cstdio>

#include "core/number_text.h"
#include "stats/replicated.h"

namespace parvolane::api {
namespace {

// The rule and its level: the report's first three lines.
std::string RuleLines(const ApplyReply& reply, const std::string& tests, const std::string& counted) {
  const Decision& d = reply.decision;
  // tests and counted come from the caller, so the same lines serve both k p-values and m
  // effective tests.
  std::string text = "Binomial rule for " + tests + " at overall level alpha = " + Readable(reply.request.alpha, 15) +
                     " (grid step " + Readable(reply.request.precision, 15) + "):\n";
  text += "  reject when at least " + std::to_string(d.rule.kOpt) + " of the " + counted +
          " are <= alpha' = " + Readable(d.rule.alphaOpt, 15) + "\n";
  text += "  level of the rule: " + Readable(d.level, 6);
  // The exact critical alpha' is written only when the decision carries one.
  if (d.alphaCritical) text += " (exact critical alpha' for level alpha: " + Readable(*d.alphaCritical, 6) + ")";
  return text + "\n";
}

// The decision on a count: "reject ... (3 >= 2)." or "do not reject ... (1 < 2).".
std::string DecisionLine(bool reject, std::int32_t count, std::int32_t kOpt) {
  // The sign shown follows reject, not a comparison of the numbers: reject with count 3 and kOpt 2
  // gives "3 >= 2".
  const std::string numbers = std::to_string(count) + (reject ? " >= " : " < ") + std::to_string(kOpt);
  return reject ? "Decision: reject the combined null hypothesis (" + numbers + ").\n"
                : "Decision: do not reject the combined null hypothesis (" + numbers + ").\n";
}

// The line that says which hypothesis a rule for H0^{u/k} tests, u > 1.
std::string HypothesisLine(std::int32_t u, std::int32_t k) {
  // For u = 3 and k = 10 this reads "fewer than 3 of the 10 effects are real (replicated in at
  // least 3)", followed by the level line with 2 significant for sure.
  return "Hypothesis: " + ReplicatedHypothesis(u, k) + " (replicated in at least " + std::to_string(u) +
         "); the level is the largest with " + std::to_string(u - 1) + " of them significant for sure.\n";
}

// (1 - alpha) as a percentage: "95".
std::string Confidence(double alpha) {
  char text[32];
  // %.10g drops trailing zeros and rounds away binary noise in (1 - 0.05) * 100, so alpha 0.05
  // prints as "95".
  std::snprintf(text, sizeof text, "%.10g", (1 - alpha) * 100);
  return text;
}

// The partial-conjunction lines: pcP with its method and, by another
// method than the rule's, the decision it takes; then the profile.
std::string PcLines(const ApplyReply& reply) {
  std::string text;
  const std::int32_t k = reply.decision.k;
  const std::int32_t u = reply.request.replicated;
  const PcMethod method = reply.request.pcMethod.value_or(PcMethod::Rule);
  if (reply.pcP) {
    text += "Partial-conjunction p-value (" + std::string(PcMethodName(method)) + ", at least " + std::to_string(u) +
            " of " + std::to_string(k) + " real): " + Readable(*reply.pcP, 6) + "\n";
    // By the rule, DecisionReport has already written the decision line; only another method adds
    // its comparison with alpha, whose reject DecidePcP set to pcP <= alpha.
    if (method != PcMethod::Rule) {
      text += std::string(reply.decision.reject ? "Decision by it: reject (" : "Decision by it: do not reject (") +
              Readable(*reply.pcP, 6) + (reply.decision.reject ? " <= " : " > ") + "alpha = " +
              Readable(reply.request.alpha, 15) + ").\n";
    }
  }
  if (reply.profile) {
    const ReplicationProfile& profile = *reply.profile;
    text += "Replication profile (" + std::string(PcMethodName(profile.method)) + "):\n  u\tpcP\tmonotone\n";
    for (const ProfilePoint& point : profile.points) {
      // Only the p-scale figures of each point are printed; the points' -log10 figures are not
      // used here.
      text += "  " + std::to_string(point.u) + "\t" + Readable(point.pcP, 6) + "\t" + Readable(point.pcPMonotone, 6) +
              "\n";
    }
    const std::string confidence = Confidence(reply.request.alpha);
    // replicatedAtLeast is 0 when not even u = 1 passes at alpha.
    if (profile.replicatedAtLeast == 0) {
      text += "No effect is shown to be real at " + confidence + " % confidence.\n";
    } else {
      text += "At least " + std::to_string(profile.replicatedAtLeast) + " of the " + std::to_string(k) +
              (profile.replicatedAtLeast == 1 ? " effects is real" : " effects are real") + ", at " + confidence +
              " % confidence.\n";
    }
  }
  return text;
}

}  // namespace

std::string ReplicatedHypothesis(std::int32_t u, std::int32_t k) {
  return "fewer than " + std::to_string(u) + " of the " + std::to_string(k) + " effects are real";
}

std::string DependenceLine(const DependenceAnswer& answer) {
  // Any value of sides other than 2 is written as one-sided.
  const std::string sides = answer.sides == 2 ? "two-sided" : "one-sided";
  switch (answer.model) {
    case DependenceAnswer::Model::Equicorrelation:
      return "Dependence: equicorrelation rho = " + Shortest(answer.rho) + ", " + sides + " p-values.";
    case DependenceAnswer::Model::Correlation:
      return "Dependence: the " + std::to_string(answer.k) + " x " + std::to_string(answer.k) +
             " correlation matrix, " + sides + " p-values; levels from " + std::to_string(answer.simulations) +
             " simulations (seed " + std::to_string(answer.seed) + ").";
    case DependenceAnswer::Model::Meff:
      return "Dependence: effective number of tests " + std::to_string(answer.meff) + " (" + answer.method + ").";
  }
  // Reached only for a model value that no case names, which gives an empty line.
  return "";
}

std::string SearchReport(const SearchReply& reply) {
  std::string text = ResultMessage(reply.answer.rule) + "\n";
  // The hypothesis line is added only for u > 1, with k read from params.nmbTest.
  if (reply.answer.replicated != 1) text += HypothesisLine(reply.answer.replicated, reply.answer.params.nmbTest);
  if (reply.dependence) text += DependenceLine(*reply.dependence) + "\n";
  return text;
}

std::string DecisionReport(const ApplyReply& reply) {
  const Decision& d = reply.decision;
  const std::string k = std::to_string(d.k);
  const std::string alphaOpt = Readable(d.rule.alphaOpt, 15);
  const std::string observed = "Observed: " + std::to_string(d.significant) + " of the " + k +
                               " p-values are <= " + alphaOpt;
  // This branch reads reply.dependence->meff, so it relies on the model answer that comes with a
  // scaled count.
  if (reply.significantScaled) {
    // The rule is that of m tests and the decision is taken on the count
    // rescaled to m: every count shown after the observation is on that scale.
    const std::string m = std::to_string(reply.dependence->meff);
    const std::int32_t scaled = *reply.significantScaled;
    std::string text = RuleLines(reply, "m = " + m + " effective tests of the k = " + k + " p-values",
                                 m + " effective tests");
    text += observed + ", which makes " + std::to_string(scaled) + " of the " + m + " effective tests.\n";
    // The scaled count, not d.significant, is compared with kOpt.
    text += DecisionLine(d.reject, scaled, d.rule.kOpt);
    text += "Vote-count p-value, P(Bin(" + m + ", " + alphaOpt + ") >= " + std::to_string(scaled) +
            "): " + Readable(d.voteP, 6) + "\n";
    return text + PcLines(reply) + DependenceLine(*reply.dependence) + "\n";
  }
  const std::int32_t u = reply.request.replicated;
  // For u > 1 the hypothesis line comes before the rule's lines.
  std::string text = u == 1 ? std::string() : HypothesisLine(u, d.k);
  text += RuleLines(reply, "k = " + k + " p-values", k + " p-values");
  text += observed + ".\n";
  // By another method than the rule's the decision is pcP's, in PcLines.
  const bool byRule = reply.request.pcMethod.value_or(PcMethod::Rule) == PcMethod::Rule;
  if (byRule) text += DecisionLine(d.reject, d.significant, d.rule.kOpt);
  // kth names the kOpt-th order statistic that the Wilkinson p-value is read from.
  const std::string kth = Ordinal(d.rule.kOpt) + " smallest p = " + Readable(d.kthSmallest, 6);
  if (!reply.dependence) {
    if (u == 1) {
      text += "Wilkinson combined p-value (" + kth + "): " + Readable(d.wilkinsonP, 6) + "\n";
      text += "Vote-count p-value, P(Bin(" + k + ", " + alphaOpt + ") >= " + std::to_string(d.significant) +
              "): " + Readable(d.voteP, 6) + "\n";
    } else {
      // The nulls' figures: n = k - u + 1 tests, counts less the sure effects.
      const std::string n = std::to_string(d.k - u + 1);
      text += "Wilkinson p-value of the rule for the " + n + " nulls (" + kth + "): " + Readable(d.wilkinsonP, 6) +
              "\n";
      text += "Vote-count p-value, P(Bin(" + n + ", " + alphaOpt + ") >= " +
              std::to_string(std::max(0, d.significant - u + 1)) + "): " + Readable(d.voteP, 6) + "\n";
    }
    return text + PcLines(reply);
  }
  // value_or(0) prints 0 where the model's reply leaves a figure empty.
  text += "Level of the rule under independence: " + Readable(reply.levelIndependent.value_or(0), 6) + "\n";
  text += "Wilkinson combined p-value under the model (" + kth + "): " + Readable(reply.wilkinsonP.value_or(0), 6) +
          "\n";
  text += "Vote-count p-value under the model, P(S >= " + std::to_string(d.significant) + " of " + k +
          "): " + Readable(d.voteP, 6) + "\n";
  return text + PcLines(reply) + DependenceLine(*reply.dependence) + "\n";
}

std::string RulesReport(const RulesReply& reply) {
  const RulesAnswer& answer = reply.answer;
  // For u > 1 the report opens with a blank line and then the hypothesis.
  std::string text = answer.replicated == 1 ? std::string() : "\n" + HypothesisLine(answer.replicated, answer.k);
  if (answer.power) {
    const RulePowers& power = *answer.power;
    // effect is dereferenced whenever power is present, because both come from an effect request.
    const EffectModel& effect = *answer.effect;
    const std::string k = std::to_string(effect.k);
    text += "\nEffect: " + std::to_string(effect.withEffect) + " of the " + k + " tests with delta = " +
            Readable(effect.delta, 6) + " (z scale), the others null.\n";
    // No recommendation exists when no k' has a rule below alpha.
    if (power.recommended) {
      const PowerRecommendation& r = *power.recommended;
      text += "Recommended rule (largest power): at least " + std::to_string(r.kp) + " of " + k + " at alpha' = " +
              Readable(r.alphaOpt, 15) + ", level " + Readable(r.level, 6) + ", power " + Readable(r.power, 6) + "\n";
    } else {
      text += "Recommended rule: none (no k' has a rule below alpha)\n";
    }
    // The closest rule is shown only when its power was computed, using the plain search's rule in
    // answer.closest.
    if (power.closestPower) {
      text += "Closest rule (the search's answer): at least " + std::to_string(answer.closest.kOpt) + " of " + k +
              " at alpha' = " + Readable(answer.closest.alphaOpt, 15) + ", power " +
              Readable(*power.closestPower, 6) + "\n";
    }
    text += "Combined z-test (Stouffer) at alpha: power " + Readable(power.stoufferPower, 6) + "\n";
    text += "One test alone at alpha: power " + Readable(power.singlePower, 6) + "\n";
  }
  // Under a model the rules report ends with the model's line.
  if (reply.dependence) text += DependenceLine(*reply.dependence) + "\n";
  return text;
}

}  // namespace parvolane::api
