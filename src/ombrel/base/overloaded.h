// One visitor of a variant from several lambdas: std::visit(Overloaded{[](A) {}, [](B) {}}, v).
// With one overload per alternative, a new alternative fails to compile where it is visited.
#pragma once

namespace ombrel {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Compilers without aggregate deduction (clang before 17) need the guide.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace ombrel
