#pragma once

// The error policy of every Boost.Math call in stats/: Boost reports a
// failure through this policy, which raises the program's own
// ArithmeticError, so Boost's texts never reach a user and no call site
// translates them. Only the error actions differ from Boost's defaults (the
// precision and promotion settings are Boost's own), so every value Boost
// answers is bit for bit the value of its default policy.
//
//   domain error (an argument outside the function's domain)  -> InvalidOperation
//   evaluation error (a series or iteration that did not meet) -> InvalidOperation
//   pole error (the function is infinite there)               -> DivisionByZero
//   overflow, or a result that does not round to its type     -> Overflow
//   underflow, a subnormal or an indeterminate result         -> Boost's value
//
// Pass MathPolicy() to each function and use the distributions' MathPolicy
// form (Normal, Binomial). Boost's Newton iteration alone raises its "no
// root" evaluation error through the default policy, whatever policy its
// caller passed, so the one call that reaches it (ibeta_inv) is guarded at its
// call site.

#include <boost/math/policies/policy.hpp>

#include "core/errors.h"

namespace boost::math::policies {

template <class T>
T user_domain_error(const char*, const char*, const T&) {
  throw parvolane::ArithmeticError(parvolane::ArithmeticKind::InvalidOperation);
}

template <class T>
T user_evaluation_error(const char*, const char*, const T&) {
  throw parvolane::ArithmeticError(parvolane::ArithmeticKind::InvalidOperation);
}

template <class T>
T user_pole_error(const char*, const char*, const T&) {
  throw parvolane::ArithmeticError(parvolane::ArithmeticKind::DivisionByZero);
}

template <class T>
T user_overflow_error(const char*, const char*, const T&) {
  throw parvolane::ArithmeticError(parvolane::ArithmeticKind::Overflow);
}

template <class T, class TargetType>
T user_rounding_error(const char*, const char*, const T&, const TargetType&) {
  throw parvolane::ArithmeticError(parvolane::ArithmeticKind::Overflow);
}

}  // namespace boost::math::policies

namespace parvolane {

using MathPolicy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::user_error>,
    boost::math::policies::evaluation_error<boost::math::policies::user_error>,
    boost::math::policies::pole_error<boost::math::policies::user_error>,
    boost::math::policies::overflow_error<boost::math::policies::user_error>,
    boost::math::policies::rounding_error<boost::math::policies::user_error>>;

}  // namespace parvolane
