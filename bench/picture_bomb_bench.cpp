// The peak memory of each decode path given a picture bomb: small files whose
// headers declare canvases above the path's bound, as header alone and as a
// whole uniform picture. For each, what the path answers and how far the call
// raised the peak resident set of a child process of its own; beside it, the
// same file decoded with no bound, which is what the bound saves.
//
//   build/bench/picture_bomb_bench

#include <cstdio>
#include <string>

#include "picture_bombs.hpp"
#include "vx/db/print/print_logo.hpp"
#include "vx/imaging/tiff_preview.hpp"
#include "vx/test_support/peak_memory.hpp"

namespace {

using vx::imaging::testing::PictureBomb;
using vx::imaging::testing::picture_bombs;
using vx::test_support::peak_growth_kib;

double mib(std::optional<long> kib) { return kib ? static_cast<double>(*kib) / 1024.0 : -1.0; }

void logo_row(const PictureBomb& b) {
  auto made = vx::db::make_logo_png(b.bytes);
  const std::string answer = made ? "stored" : made.error().text();
  const auto bounded = peak_growth_kib([&] { (void)vx::db::make_logo_png(b.bytes); });
  const auto unbounded = peak_growth_kib([&] { (void)vx::imaging::decode_picture(b.bytes, UINT64_MAX); });
  std::printf("logo      %-32s %8.1f KiB  %-16s peak %7.1f MiB   unbounded decode %7.1f MiB\n", b.what.c_str(),
              b.bytes.size() / 1024.0, answer.c_str(), mib(bounded), mib(unbounded));
}

void clinical_row(const PictureBomb& b) {
  // Only a TIFF is decoded on import (for its display copy); a PNG or a JPEG
  // is kept as its file and shown as it is.
  const bool tiff = b.what.find("TIFF") != std::string::npos;
  if (!tiff) {
    std::printf("clinical  %-32s %8.1f KiB  %-16s (not decoded)\n", b.what.c_str(), b.bytes.size() / 1024.0, "kept as file");
    return;
  }
  const std::string answer = vx::imaging::make_tiff_preview(b.bytes) ? "display copy" : "unreadable_image";
  const auto bounded = peak_growth_kib([&] { (void)vx::imaging::make_tiff_preview(b.bytes); });
  const auto unbounded = peak_growth_kib([&] { (void)vx::imaging::decode_picture(b.bytes, UINT64_MAX); });
  std::printf("clinical  %-32s %8.1f KiB  %-16s peak %7.1f MiB   unbounded decode %7.1f MiB\n", b.what.c_str(),
              b.bytes.size() / 1024.0, answer.c_str(), mib(bounded), mib(unbounded));
}

}  // namespace

int main() {
  std::printf("logo bound: %llu pixels (4096 x 4096); clinical bound: %llu pixels\n",
              static_cast<unsigned long long>(vx::db::kMaxLogoPixels),
              static_cast<unsigned long long>(vx::imaging::DECODE_MAX_PIXELS));
  for (const auto& b : picture_bombs(4097, 4096, true)) logo_row(b);
  for (const auto& b : picture_bombs(10240, 10240, true)) logo_row(b);
  for (const auto& b : picture_bombs(10001, 10000, true)) clinical_row(b);
  return 0;
}
