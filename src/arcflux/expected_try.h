#pragma once
// ARCFLUX_TRY(expr): returns the error of a std::expected expression from the enclosing
// function, which must return a std::expected with the same error type.

#define ARCFLUX_TRY(expr)                                                        \
  do {                                                                           \
    auto arcflux_try_result = (expr);                                            \
    if (!arcflux_try_result) return std::unexpected(arcflux_try_result.error()); \
  } while (0)
