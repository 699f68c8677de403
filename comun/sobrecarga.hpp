#pragma once

namespace tirk {

// One callable from several lambdas, for std::visit over a variant: with no catch-all among
// them, a kind the caller does not handle is a compile error where it visits.
template <class... F>
struct Sobrecarga : F... {
    using F::operator()...;
};
template <class... F>
Sobrecarga(F...) -> Sobrecarga<F...>;

}  // namespace tirk
