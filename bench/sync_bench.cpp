// Cost of sync against the plain write path: branch rows whose column stamps
// total about 100,000 are written on a source store (with_write_tx and
// insert_row, 500 rows per transaction), extracted as a Full batch into
// sealed frames in memory, and applied to a second store. Prints rows/s and
// column changes/s of each step, and each sync step's time against the writes'.
//
//   build/bench/sync_bench [column_changes]     (default: 100000)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_store.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/registry.hpp"
#include "vx/db/rows.hpp"
#include "vx/db/write_tx.hpp"
#include "vx/platform/clock.hpp"
#include "vx/sync/apply.hpp"
#include "vx/sync/extract.hpp"
#include "vx/sync/stream.hpp"

using namespace vx::db;
using namespace vx::sync;

namespace {

constexpr int kRowsPerTx = 500;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void print_rate(const char* step, double seconds, long long rows, long long changes, double write_seconds) {
  std::printf("%-8s %8.3f s  %10.0f rows/s  %10.0f column changes/s  %5.2fx the write time\n", step, seconds,
              static_cast<double>(rows) / seconds, static_cast<double>(changes) / seconds, seconds / write_seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const long long wanted = argc > 1 ? std::atoll(argv[1]) : 100'000;
  const TableSpec* branches = find_table("branches");
  const long long per_row = static_cast<long long>(tracked_columns(*branches).size());
  const int rows = static_cast<int>((wanted + per_row - 1) / per_row);

  std::array<std::uint8_t, vx::core::SEAL_KEY_BYTES> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3 + 1);

  vx::bench::BenchStore source_store;
  auto source = source_store.open([](Connection&) {});
  if (!source) return 1;
  vx::bench::BenchStore target_store;
  auto target = target_store.open([](Connection&) {});
  if (!target) return 1;

  auto t0 = std::chrono::steady_clock::now();
  for (int done = 0; done < rows; done += kRowsPerTx) {
    auto r = with_write_tx(*source, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = done; i < std::min(rows, done + kRowsPerTx); ++i) {
        ColumnValues values = {{"name_ar", std::string("فرع ") + std::to_string(i)},
                               {"name_en", std::string("Branch ") + std::to_string(i)},
                               {"address", std::string("12 El-Tahrir St, Dokki, Giza")},
                               {"phone", std::string("+20225550") + std::to_string(i % 1000)},
                               {"is_default", std::int64_t{0}}};
        if (auto w = insert_row(tx, "branches", vx::core::new_uuid7_text(), values); !w) return w;
      }
      return {};
    });
    if (!r) {
      std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str());
      return 1;
    }
  }
  const double write_s = seconds_since(t0);
  const long long changes = static_cast<long long>(rows) * per_row;

  // Every local insert also wrote an audit row; both travel.
  t0 = std::chrono::steady_clock::now();
  std::vector<std::uint8_t> header_frame;
  std::vector<std::vector<std::uint8_t>> frames;
  auto header = extract_delta(
      *source, std::nullopt, ExtractOptions{std::nullopt, std::nullopt, BatchKind::Full},
      [&](const BatchHeader& h) -> SyncResult<void> {
        auto f = write_batch_header_frame(key, h);
        if (!f) return std::unexpected(f.error());
        header_frame = std::move(*f);
        return {};
      },
      [&](BatchPayload&& body) -> SyncResult<void> {
        auto f = write_batch_body_frame(key, static_cast<std::uint32_t>(frames.size() + 1), body);
        if (!f) return std::unexpected(f.error());
        frames.push_back(std::move(*f));
        return {};
      });
  const double extract_s = seconds_since(t0);
  if (!header) {
    std::fprintf(stderr, "extract failed: %s\n", std::string(header.error().code_text()).c_str());
    return 1;
  }
  std::size_t bytes = header_frame.size();
  for (const auto& f : frames) bytes += f.size();

  t0 = std::chrono::steady_clock::now();
  std::size_t next = 0;
  std::optional<SyncError> detail;
  const std::int64_t now = vx::platform::now_unix_ms();
  ApplyRequest request{*header,
                       now,
                       header->created_at - now,
                       vx::core::parse_uuid(header->org_id).value_or(vx::core::Uuid{}),
                       [&]() -> SyncResult<std::optional<BatchPayload>> {
                         if (next == frames.size()) return std::optional<BatchPayload>{};
                         auto body = decode_batch_frame(key, static_cast<std::uint32_t>(next + 1), frames[next]);
                         ++next;
                         if (!body) return std::unexpected(body.error());
                         return std::optional<BatchPayload>{std::move(*body)};
                       },
                       &detail};
  auto report = apply_batch_tx(*target, request);
  const double apply_s = seconds_since(t0);
  if (!report) {
    std::fprintf(stderr, "apply: %s\n", db_error_display(report.error()).c_str());
    return 1;
  }

  std::printf("%d branch rows, %lld column changes; batch of %llu rows in %zu frames, %zu bytes sealed\n", rows,
              changes, static_cast<unsigned long long>(header->row_count), frames.size(), bytes);
  print_rate("write", write_s, rows, changes, write_s);
  print_rate("extract", extract_s, rows, changes, write_s);
  print_rate("apply", apply_s, rows, changes, write_s);
  return 0;
}
