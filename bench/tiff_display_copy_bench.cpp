// How long a clinical image import spends making a TIFF's PNG display copy,
// and the memory it peaks at: a 5000 × 3000 and a 10,000 × 10,000 grey TIFF
// (uncompressed, a smooth gradient). Each picture runs in a child process of
// its own so that its peak memory is its own. The aims: the best time of
// each under 5 s, and the peak above the TIFF within the 512 MiB that
// decoding a picture is allowed.
//
//   build/bench/tiff_display_copy_bench [runs]     (default: 3)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench_args.hpp"
#include "bench_timing.hpp"
#include "tiff_sample.hpp"
#include "vx/imaging/tiff_preview.hpp"

namespace {

using Clock = std::chrono::steady_clock;

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

int run_case(std::uint32_t width, std::uint32_t height, int runs) {
  vx::imaging::testing::TiffSpec spec{.width = width, .height = height, .samples = 1};
  spec.value = [width](std::uint32_t x, std::uint32_t, int) { return static_cast<std::uint16_t>(x * 255 / width); };
  const auto tiff = vx::imaging::testing::make_tiff(spec);
  const long before = peak_rss_kib();
  double best = 1e300, total = 0;
  std::size_t png_bytes = 0;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    auto png = vx::imaging::make_tiff_preview(tiff);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!png) {
      std::fprintf(stderr, "%ux%u: no display copy\n", width, height);
      return 1;
    }
    png_bytes = png->size();
    best = std::min(best, ms);
    total += ms;
  }
  std::printf("%5u x %5u  TIFF %7.1f MiB  PNG %6.1f MiB  best %8.1f ms  mean %8.1f ms  peak +%ld MiB over the TIFF\n",
              width, height, static_cast<double>(tiff.size()) / (1 << 20), static_cast<double>(png_bytes) / (1 << 20),
              best, total / runs, (peak_rss_kib() - before) / 1024);
  vx::bench::judge("best time", best, 5000);
  vx::bench::judge("peak above the TIFF", static_cast<double>(peak_rss_kib() - before) / 1024, 512, "MiB");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "tiff_display_copy_bench [runs]     (default: 3)");
  if (auto stop = args.refused()) return *stop;
  const int runs = static_cast<int>(std::max(1LL, args.number(1, 3)));
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{5000, 3000}, {10000, 10000}};
  int failed = 0;
  for (auto [w, h] : sizes) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int rc = run_case(w, h, runs);
      std::fflush(stdout);  // _Exit flushes nothing
      std::_Exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = 1;
  }
  return failed;
}
