// Cloud sync through the loopback stand-in of the service: 100,000 changed
// rows (branches, 500 per transaction) written on one device, pushed by its
// cloud sync run through CloudRelay, and pulled by a second device of the
// clinic with its own run. Prints, for each side, the batches, the bytes,
// the seconds and the rows per second, and whether the pushing run built the
// relay's snapshot or skipped it. The aim: each run at least 20,000 rows per
// second (100,000 rows within 5 s each way).
//
//   build/bench/cloud_sync_bench [rows]     (default: 100000)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench_args.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "standin_process.hpp"
#include "vx/cloud/client.hpp"
#include "vx/cloud/relay.hpp"
#include "vx/cloud/signed.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"
#include "vx/platform/random.hpp"
#include "vx/sync/cloud_sync_run.hpp"

using namespace vx::db;
using namespace vx::sync;

namespace {

// The write loop in main steps by this amount, and the last transaction takes what is left: 1,200
// rows go in as 500, 500 and 200.
constexpr int kRowsPerTx = 500;
constexpr const char* kOrg = "0194a000-0000-7000-8000-000000000001";

// The steady clock is not moved by changes to the wall clock, so a time adjustment during a run
// cannot distort the figure.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::unique_ptr<vx::cloud::CloudRelay> relay_for(const standin::StandinProcess& standin, Db& db) {
  std::array<std::uint8_t, 32> seed{};
  (void)vx::platform::fill_random(seed);
  auto signer = std::make_shared<vx::cloud::DeviceSigner>(vx::cloud::device_signer_from_seed(db.device_id(), seed));
  const std::string key = vx::core::base64_encode_with_alphabet(signer->public_key, vx::core::Base64Alphabet::Standard, true);
  if (!standin.control("device", {{"deviceId", db.device_id()}, {"publicKey", key}, {"orgId", kOrg}}).is_object())
    return nullptr;
  auto client = vx::cloud::cloud_client_new(vx::cloud::CloudSettings{standin.url(), standin.api_key()}, standin.transport());
  return std::make_unique<vx::cloud::CloudRelay>(client, signer);
}

std::uint64_t stored_bytes(const standin::StandinProcess& standin) {
  std::uint64_t bytes = 0;
  // Kept in a named variable so that the batches the loop refers to stay alive until it ends.
  const auto state = standin.state();
  for (const auto& b : state["batches"]) bytes += b.value("size", std::uint64_t{0});
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv, "cloud_sync_bench [rows]     (default: 100000)");
  if (auto stop = args.refused()) return *stop;
  const int rows = static_cast<int>(args.number(1, 100'000));
  if (rows < 1) return std::fprintf(stderr, "rows must be positive\n"), 2;
  standin::StandinProcess standin(CLOUD_STANDIN_BIN);
  if (!standin.ok()) {
    std::fprintf(stderr, "the stand-in did not start\n");
    return 1;
  }
  // Both stores get this same repeatable key: bytes 1, 4, 7 and so on up to 94. A failed add on
  // either store ends the benchmark.
  std::array<std::uint8_t, 32> key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3 + 1);

  // Declared before the databases and relays, so these are destroyed first and the stores last.
  vx::bench::BenchStore a_store, b_store;
  auto a = a_store.open([](Connection&) {});
  auto b = b_store.open([](Connection&) {});
  if (!a || !b || !vx::bench::add_org_key(*a, key) || !vx::bench::add_org_key(*b, key)) return 1;
  auto ra = relay_for(standin, *a);
  auto rb = relay_for(standin, *b);
  if (!ra || !rb) return 1;

  for (int done = 0; done < rows; done += kRowsPerTx) {
    auto r = with_write_tx(*a, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      // The upper bound is cut to the row count: with 1,200 rows the third transaction covers
      // 1,000 to 1,199, not 1,499.
      for (int i = done; i < std::min(rows, done + kRowsPerTx); ++i) {
        // Names differ from row to row, while the phone endings repeat after 1,000 rows; each row
        // still gets an id of its own.
        ColumnValues values = {{"name_en", std::string("Branch ") + std::to_string(i)},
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

  const std::filesystem::path no_blobs = std::filesystem::temp_directory_path() / "vx-bench-no-blobs";
  CloudSyncSettings settings;
  // Taken from the database's clock after the rows are written; device b gets a later reading of
  // its own before its run.
  settings.run_at_ms = db_now_ms(*a);
  auto t0 = std::chrono::steady_clock::now();
  auto pushed = run_cloud_sync(*a, no_blobs, *ra, settings);
  const double push_s = seconds_since(t0);
  if (!pushed) {
    std::fprintf(stderr, "push run: %s %s\n", std::string(pushed.error().code_text()).c_str(), pushed.error().text().c_str());
    return 1;
  }
  // Read between the two timed spans, so the query costs neither side time. The pull line prints
  // this same total, not a separate count of downloaded bytes.
  const std::uint64_t bytes = stored_bytes(standin);
  std::printf("push  %4llu batches  %10llu bytes  %8.3f s  %10.0f rows/s  (rows sent %llu)\n",
              static_cast<unsigned long long>(pushed->batches_pushed), static_cast<unsigned long long>(bytes), push_s,
              static_cast<double>(rows) / push_s, static_cast<unsigned long long>(pushed->sent_count));
  // An upload is tested first, so the last text appears only when the run reports neither an
  // upload nor a skip.
  std::printf("snapshot step: %s\n", pushed->snapshot_uploaded ? "built and uploaded"
                                     : pushed->snapshot_skipped ? "skipped (over a size limit)"
                                                                : "not due or not allowed");

  settings.run_at_ms = db_now_ms(*b);
  t0 = std::chrono::steady_clock::now();
  auto pulled = run_cloud_sync(*b, no_blobs, *rb, settings);
  const double pull_s = seconds_since(t0);
  if (!pulled) {
    std::fprintf(stderr, "pull run: %s %s\n", std::string(pulled.error().code_text()).c_str(), pulled.error().text().c_str());
    return 1;
  }
  std::printf("pull  %4llu batches  %10llu bytes  %8.3f s  %10.0f rows/s  (rows changed %llu%s)\n",
              static_cast<unsigned long long>(pulled->batches_applied), static_cast<unsigned long long>(bytes), pull_s,
              static_cast<double>(rows) / pull_s, static_cast<unsigned long long>(pulled->changed),
              pulled->snapshot_applied ? ", from the snapshot" : "");
  // Scales the time to 100,000 rows, so that other row counts meet the same limit: 50,000 rows in
  // 2 s count as 4 s against the 5 s aim.
  vx::bench::judge("push, seconds per 100,000 rows", push_s * 100'000 / rows, 5, "s");
  vx::bench::judge("pull, seconds per 100,000 rows", pull_s * 100'000 / rows, 5, "s");
  return 0;
}
