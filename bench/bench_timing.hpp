#pragma once
// Timing for a benchmark: milliseconds since a moment, the median, 99th
// percentile and worst of several runs, one line per query giving its row
// count and those three figures, and the verdict of a figure against its aim
// (below it, or above it).

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace vx::bench {

inline double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
  double median = 0, p99 = 0, worst = 0;
};

inline Figures figures(std::vector<double> times) {
  if (times.empty()) return {};
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)], times.back()};
}

// "  aim: <what> < <aim> <unit>: met" (or "MISSED") for a figure and its aim.
inline bool judge(const char* what, double figure, double aim, const char* unit = "ms") {
  const bool met = figure < aim;
  std::printf("  aim: %s < %g %s (is %.2f): %s\n", what, aim, unit, figure, met ? "met" : "MISSED");
  return met;
}

// "  aim: <what> > <aim> <unit>: met" (or "MISSED"), for a figure that must
// rise above its aim (a throughput, a ratio).
inline bool judge_above(const char* what, double figure, double aim, const char* unit = "") {
  const bool met = figure > aim;
  std::printf("  aim: %s > %g%s%s (is %.2f): %s\n", what, aim, *unit != '\0' ? " " : "", unit, figure,
              met ? "met" : "MISSED");
  return met;
}

// Runs `query` (which returns how many rows it read) `runs` times and prints
// "<what> <rows> <counted>  median … ms  p99 … ms  worst … ms", the label
// padded to `label_width` and the times to `decimals` places; with an aim,
// the verdict on the median follows.
struct Report {
  int label_width = 28;
  const char* counted = "rows";
  int decimals = 2;

  template <class F>
  Figures operator()(const char* what, int runs, F&& query, double aim_ms = 0) const {
    std::vector<double> times;
    std::size_t rows = 0;
    for (int i = 0; i < runs; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      rows = query();
      times.push_back(ms_since(t0));
    }
    const Figures f = figures(std::move(times));
    const int width = decimals + 5;
    std::printf("%-*s %6zu %s  median %*.*f ms  p99 %*.*f ms  worst %*.*f ms\n", label_width, what, rows, counted,
                width, decimals, f.median, width, decimals, f.p99, width, decimals, f.worst);
    if (aim_ms > 0) judge("median", f.median, aim_ms);
    return f;
  }
};

}  // namespace vx::bench
