// How long storing a picked logo holds the writing connection: decoding,
// box-averaging into 600 pixels, PNG encoding and the row write, all inside
// the write transaction, for a 4000 × 3000 JPEG photograph and a 4000 × 4000
// 16-bit RGB TIFF (deflate), both smooth gradients. Each picture runs in a child process of its own
// so that its peak memory is its own; the parent only writes the files. The
// aims: the whole transaction under the writers' 5 s busy timeout (a write
// waiting on it longer fails), and the peak above the open store within the
// 512 MiB that decoding a picture is allowed.
//
//   build/bench/print_logo_bench [runs]     (default: 3)

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "picture_files.hpp"
#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/db/print/print_logo.hpp"
#include "vx/db/store/write_tx.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using vx::imaging::testing::Bytes;

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

int run_case(const char* what, const std::filesystem::path& file, int runs) {
  std::ifstream in(file, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  vx::bench::BenchStore store;
  auto db = store.open([](vx::db::Connection&) {});
  if (!db) return 1;
  const long before = peak_rss_kib();
  double worst_ms = 0;
  for (int r = 0; r < runs; ++r) {
    double inside_ms = 0;
    const auto start = Clock::now();
    auto url = vx::db::with_write_tx(*db, vx::db::Actor{"", vx::db::WriteSource::Ui}, [&](vx::db::WriteTx& tx) {
      const auto t = Clock::now();
      auto stored = vx::db::store_print_logo(tx, bytes);
      inside_ms = ms_since(t);
      return stored;
    });
    const double total_ms = ms_since(start);
    worst_ms = std::max(worst_ms, total_ms);
    if (!url) {
      std::fprintf(stderr, "%s: %s\n", what, vx::db::db_error_display(url.error()).c_str());
      return 1;
    }
    std::printf("%-34s file %6.2f MiB  store_print_logo %8.1f ms  whole transaction %8.1f ms  data URL %zu chars\n",
                what, bytes.size() / 1048576.0, inside_ms, total_ms, url->size());
  }
  const long peak = peak_rss_kib();
  std::printf("%-34s peak RSS %.1f MiB (%.1f MiB above the file and the open store)\n", what, peak / 1024.0,
              (peak - before) / 1024.0);
  vx::bench::judge("worst whole transaction", worst_ms, 5000);
  vx::bench::judge("peak above the file and the open store", (peak - before) / 1024.0, 512, "MiB");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "print_logo_bench [runs]     (default: 3)");
  if (auto stop = args.refused()) return *stop;
  const int runs = static_cast<int>(std::max(1LL, args.number(1, 3)));
  const auto dir = std::filesystem::temp_directory_path() / ("vx-logo-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto jpeg = dir / "photo.jpg";
  const auto tiff = dir / "scan.tif";
  {
    const Bytes j = vx::imaging::testing::jpeg_file(vx::imaging::testing::gradient_picture(4000, 3000, 3), 90);
    std::ofstream(jpeg, std::ios::binary).write(reinterpret_cast<const char*>(j.data()), static_cast<long>(j.size()));
    if (!vx::imaging::testing::tiff_file(tiff.string(), vx::imaging::testing::gradient_picture(4000, 4000, 3, 16), 1,
                                    COMPRESSION_ADOBE_DEFLATE)) {
      std::fprintf(stderr, "could not write the TIFF\n");
      return 1;
    }
  }
  malloc_trim(0);
  int status = 0;
  const std::pair<const char*, std::filesystem::path> cases[] = {{"4000 x 3000 JPEG", jpeg},
                                                                 {"4000 x 4000 16-bit RGB TIFF", tiff}};
  for (const auto& [what, file] : cases) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      const int rc = run_case(what, file, runs);
      std::fflush(stdout);
      _exit(rc);
    }
    int child_status = 0;
    waitpid(child, &child_status, 0);
    if (!WIFEXITED(child_status) || WEXITSTATUS(child_status) != 0) status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
