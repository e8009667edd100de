#pragma once
// The visitor of lambdas for std::visit: Overload{[](const A&) {...}, ...}.
namespace qorv::support {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace qorv::support
