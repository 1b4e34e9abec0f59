#pragma once
// Timing for a benchmark: milliseconds since a moment, and one line per
// query giving its row count and the median and worst of several runs.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace vx::bench {

inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Runs `query` (which returns how many rows it read) `runs` times and prints
// "<what> <rows> <counted>  median … ms  worst … ms", the label padded to
// `label_width` and the times to `decimals` places.
struct Report {
  int label_width = 28;
  const char* counted = "rows";
  int decimals = 2;

  template <class F>
  void operator()(const char* what, int runs, F&& query) const {
    std::vector<double> times;
    std::size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      rows = query();
      times.push_back(ms_since(t0));
    }
    std::sort(times.begin(), times.end());
    const int width = decimals + 5;
    std::printf("%-*s %6zu %s  median %*.*f ms  worst %*.*f ms\n", label_width, what, rows, counted, width, decimals,
                times[times.size() / 2], width, decimals, times.back());
  }
};

}  // namespace vx::bench
