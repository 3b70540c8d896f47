#pragma once
// One visitor out of several lambdas, for std::visit over the event and request variants.

namespace rk::core {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};
// Spelled out for clang 16 (the fuzz build), which does not deduce an aggregate's arguments.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace rk::core
