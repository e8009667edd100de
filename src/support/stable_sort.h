#pragma once
// Sorts a vector, equal elements keeping their order. A plain sort over
// positions does it without std::stable_sort's temporary buffer, whose
// libstdc++ implementation clang reports as deprecated.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace qorv::support {

template <class T, class Less>
void stable_sort(std::vector<T>& v, Less less) {
  std::vector<std::size_t> order(v.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (less(v[a], v[b])) return true;
    return !less(v[b], v[a]) && a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(v.size());
  for (std::size_t i : order) sorted.push_back(std::move(v[i]));
  v = std::move(sorted);
}

}  // namespace qorv::support
