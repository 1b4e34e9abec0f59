// Cost of writing a backup of a clinic store: P patients (default 100,000)
// with a phone each, A appointments linked to them (default 36,500), their
// audit and sync clock rows as the write path leaves them, and B stored files
// of M MiB (default 80 of 4 MiB). In each of R rounds (default 3) the
// database and blob files are copied with an fsync of each copy, from a cold
// cache and warm; the floor (the same bytes read, hashed with SHA-256, sealed
// with XChaCha20-Poly1305, written and fsynced) is taken; and a backup is
// written, cold and warm, with its phase trace on (echoed on standard error).
// Prints min, median and max of each time and of each phase, and the ratios
// of each round's backup to its copy.
//
// Then, side by side on the backup just written: SHA-256 over the database's
// bytes with libsodium and with libcrypto, and the writer's verification as
// it was (the read-back writing the database out, that copy opened and
// counted) and as it is (the read-back alone, the sealed image counted).
//
// Last, the writes beside a backup of a grown store, at two paces: one-row
// changes one after another, and one every 100 ms as a busy clinic makes
// them. Each time the write-ahead log is first grown as a sync import leaves
// it (every patient's notes changed, the automatic checkpoint held back as
// the import holds it), then a thread makes one-row changes (a patient's
// notes, through the write path) while a backup runs, and after it for as
// long without one; the longest change beside the backup, against the
// longest without it, and the time the backup's locked checkpoint held the
// writer (as the writer tells it) are how long the backup held the clinic's
// writes.
//
// Aim: backup at most 3x the copy with fsync, cold and warm (medians of the
// rounds' ratios).
//
//   build/bench/backup_bench [--keep DIR] [--rounds R] [patients] [appointments] [blobs] [MiB per blob]
//
// With --keep the store is generated into DIR once and used again by later
// runs (the sizes then come from the kept store), so that two builds can be
// compared on the same bytes.

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "vx/core/seal.hpp"
#include "vx/core/secret_bytes.hpp"
#include "vx/db/backup/backup_reader.hpp"
#include "vx/db/backup/backup_writer.hpp"
#include "vx/db/store/blobs.hpp"
#include "vx/db/store/sha256_stream.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/platform/unique_fd.hpp"

namespace fs = std::filesystem;
using namespace vx::db;
using vx::platform::UniqueFd;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int fail(const char* what, const DbError& e) {
  std::fprintf(stderr, "%s: %s\n", what, db_error_display(e).c_str());
  return 1;
}

// The database file and every stored file: what a backup carries.
std::vector<fs::path> store_files(const fs::path& db_file, const fs::path& blobs) {
  std::vector<fs::path> files{db_file};
  std::error_code ec;
  for (fs::recursive_directory_iterator it(blobs, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  return files;
}

std::uint64_t total_bytes(const std::vector<fs::path>& files) {
  std::uint64_t total = 0;
  for (const auto& f : files) total += fs::file_size(f);
  return total;
}

// Drops the files' pages from the page cache, so the next read comes from disk.
void drop_cached(const std::vector<fs::path>& files) {
  for (const auto& f : files) {
    UniqueFd fd(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.ok()) continue;
    ::fdatasync(fd.get());
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  }
}

// Reads every file in 1 MiB pieces, hands each piece to `piece` (which gives
// the bytes to write) and writes them to one file in `out_dir`; fsyncs each output.
template <class F>
bool stream_files(const std::vector<fs::path>& files, const fs::path& out_dir, F&& piece) {
  fs::create_directories(out_dir);
  std::vector<std::uint8_t> buffer(1 << 20);
  int n = 0;
  for (const auto& f : files) {
    UniqueFd in(::open(f.c_str(), O_RDONLY | O_CLOEXEC));
    UniqueFd out(::open((out_dir / std::to_string(n++)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!in.ok() || !out.ok()) return false;
    for (;;) {
      const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
      if (got < 0) return false;
      if (got == 0) break;
      const std::vector<std::uint8_t>& bytes = piece(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)));
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t put = ::write(out.get(), bytes.data() + at, bytes.size() - at);
        if (put <= 0) return false;
        at += static_cast<std::size_t>(put);
      }
    }
    if (::fsync(out.get()) != 0) return false;
  }
  return true;
}

// Runs `f` with standard error going to `file`, then echoes and returns what
// it wrote there (the backup's phase trace).
template <class F>
std::string capture_stderr(const fs::path& file, F&& f) {
  std::fflush(stderr);
  const int saved = ::dup(2);
  UniqueFd sink(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (saved < 0 || !sink.ok() || ::dup2(sink.get(), 2) < 0) {
    if (saved >= 0) ::close(saved);
    f();
    return {};
  }
  f();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  auto bytes = vx::platform::read_file_bytes(file, "trace", 1 << 20);
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  std::fputs(text.c_str(), stderr);
  return text;
}

// The steps of a trace ("backup <step> <seconds> s" lines) with the seconds
// since the backup began, in trace order.
std::vector<std::pair<std::string, double>> trace_steps(const std::string& trace) {
  std::vector<std::pair<std::string, double>> steps;
  std::size_t at = 0;
  while (at < trace.size()) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    std::string text = trace.substr(at, end - at);
    at = end + 1;
    if (text.rfind("backup ", 0) != 0 || text.size() < 10 || text.substr(text.size() - 2) != " s") continue;
    text = text.substr(7, text.size() - 9);
    const std::size_t number = text.find_last_of(' ');
    if (number == std::string::npos) continue;
    std::string name = text.substr(0, number);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    steps.emplace_back(name, std::atof(text.c_str() + number + 1));
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  const vx::bench::Args args(argc, argv,
                             "backup_bench [--keep DIR] [--rounds R] [patients] [appointments] [blobs] [MiB per blob]");
  if (auto stop = args.refused(0)) return *stop;
  std::optional<fs::path> keep;
  int rounds = 3;
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (arg == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else sizes.push_back(std::atoi(argv[i]));
  }
  const auto size_arg = [&](std::size_t at, int fallback) { return at < sizes.size() ? sizes[at] : fallback; };
  const int patients = size_arg(0, 100000);
  const int appointments = size_arg(1, 36500);
  const int blob_count = size_arg(2, 80);
  const int blob_mib = size_arg(3, 4);

  vx::core::SecretBytes odk(32);
  for (std::size_t i = 0; i < 32; ++i) odk[i] = static_cast<std::uint8_t>(0x80 + i);
  std::optional<vx::bench::BenchStore> kept_store, scratch_store;
  if (keep) kept_store.emplace(*keep, vx::bench::BenchStore::Kept{});
  else scratch_store.emplace();
  vx::bench::BenchStore& store = keep ? *kept_store : *scratch_store;
  const fs::path generated = store.dir() / "generated";
  const bool reuse = keep && fs::exists(generated);
  auto opened = store.open([&](Connection& c) {
    auto keys = c.prepare(
        "INSERT OR REPLACE INTO org_keys (singleton, odk, wrapped_odk, created_at) VALUES (1, ?1, ?2, 0)");
    std::vector<std::uint8_t> wrapped(104, 0x57);
    if (!keys || !keys->bind_blob(1, odk.span()) || !keys->bind_blob(2, wrapped) || !keys->run())
      std::fprintf(stderr, "org_keys row failed\n");
  });
  if (!opened) return 1;
  Db& db = *opened;

  auto t0 = std::chrono::steady_clock::now();
  const fs::path blobs = store.dir() / "blobs";
  if (!reuse) {
    std::error_code ec;
    fs::remove_all(store.dir() / "out", ec);
    auto ids = vx::bench::write_patients(db, patients);
    if (!ids) return fail("patients", ids.error());
    if (auto r = with_write_tx(db, Actor{}, [](WriteTx& tx) { return vx::bench::write_doctors(tx, 8); }); !r)
      return fail("doctors", r.error());
    if (auto r = vx::bench::write_appointments(db, *ids, appointments, vx::core::CivilDate{2024, 1, 1}, 365, 8); !r)
      return fail("appointments", r.error());
    std::mt19937_64 rng(7);
    std::vector<std::uint8_t> content(static_cast<std::size_t>(blob_mib) << 20);
    for (int b = 0; b < blob_count; ++b) {
      for (auto& byte : content) byte = static_cast<std::uint8_t>(rng());
      if (auto r = put_blob(blobs, db, content, "image/tiff"); !r) return fail("blob", r.error());
    }
    if (keep) std::ofstream(generated) << "ok\n";
  }
  (void)db.lock_writer()->exec("PRAGMA wal_checkpoint(TRUNCATE)");
  const std::vector<fs::path> files = store_files(store.path(), blobs);
  const std::uint64_t bytes = total_bytes(files);
  {
    auto c = db.lock_reader();
    auto audit = c->prepare("SELECT (SELECT count(*) FROM audit_log), (SELECT count(*) FROM sync_clock)");
    auto people = c->prepare("SELECT (SELECT count(*) FROM patients), (SELECT count(*) FROM appointments)");
    if (audit && audit->step().value_or(false) && people && people->step().value_or(false)) {
      std::printf("store: %lld patients, %lld appointments, %lld audit rows, %lld clock rows, %zu files "
                  "(%s in %.0f s)\n",
                  static_cast<long long>(people->column_int64(0)), static_cast<long long>(people->column_int64(1)),
                  static_cast<long long>(audit->column_int64(0)), static_cast<long long>(audit->column_int64(1)),
                  list_stored_blobs(blobs).size(), reuse ? "kept, opened" : "filled", seconds_since(t0));
    }
  }
  std::printf("bytes carried: database %.1f MiB + files %.1f MiB = %.1f MiB\n",
              static_cast<double>(fs::file_size(store.path())) / 1048576.0,
              static_cast<double>(bytes - fs::file_size(store.path())) / 1048576.0,
              static_cast<double>(bytes) / 1048576.0);

  const auto copy = [](std::span<const std::uint8_t> piece) -> const std::vector<std::uint8_t>& {
    static std::vector<std::uint8_t> out;
    out.assign(piece.begin(), piece.end());
    return out;
  };
  // The floor: every byte read, hashed, sealed, written and fsynced once
  // (sealed in the 1 MiB pieces read: the cost per byte is the same).
  Sha256Stream digest;
  std::uint32_t piece_number = 0;
  const auto seal = [&](std::span<const std::uint8_t> piece) -> const std::vector<std::uint8_t>& {
    static std::vector<std::uint8_t> out;
    digest.update(piece);
    const std::string ad = backup_associated_data("org", "db", piece_number++);
    auto sealed = vx::core::seal_bytes(std::span<const std::uint8_t, 32>(odk.data(), 32),
                                       std::span(reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size()), piece);
    out = sealed ? std::move(*sealed) : std::vector<std::uint8_t>{};
    return out;
  };

  // Rounds of copy and backup, cold then warm, taken in turn so that a change
  // of the machine's load falls on both sides; each ratio is of one round.
  ::setenv("VX_BACKUP_TRACE", "", 1);
  const fs::path trace_file = store.dir() / "trace.txt";
  std::vector<double> cp_times[2], backup_times[2], ratios[2], floor_times;
  std::map<std::string, std::vector<double>> phase_times[2];
  std::uint64_t backup_bytes = 0;
  for (int round = 0; round < rounds; ++round) {
    for (int warm = 0; warm < 2; ++warm) {
      if (!warm) drop_cached(files);
      const fs::path out_dir = store.dir() / (warm ? "copy-warm" : "copy-cold");
      t0 = std::chrono::steady_clock::now();
      if (!stream_files(files, out_dir, copy)) return std::fprintf(stderr, "copy failed\n"), 1;
      cp_times[warm].push_back(seconds_since(t0));
    }
    fs::remove_all(store.dir() / "copy-cold");
    fs::remove_all(store.dir() / "copy-warm");
    t0 = std::chrono::steady_clock::now();
    if (!stream_files(files, store.dir() / "floor", seal)) return std::fprintf(stderr, "floor failed\n"), 1;
    floor_times.push_back(seconds_since(t0));
    fs::remove_all(store.dir() / "floor");
    for (int warm = 0; warm < 2; ++warm) {
      if (!warm) drop_cached(files);
      DbResult<BackupInfo> info = std::unexpected(DbError::not_found());
      const std::string trace = capture_stderr(trace_file, [&] {
        t0 = std::chrono::steady_clock::now();
        info = write_backup_file(db, store.key(), blobs, store.dir() / "out" / "bench.qlbak", "bench");
        backup_times[warm].push_back(seconds_since(t0));
      });
      if (!info) return fail("backup", info.error());
      backup_bytes = info->size_bytes;
      ratios[warm].push_back(backup_times[warm].back() / cp_times[warm].back());
      double before = 0;
      for (const auto& [step, at] : trace_steps(trace)) {
        phase_times[warm][step].push_back(at - before);
        before = at;
      }
      phase_times[warm]["(rename, folder sync)"].push_back(backup_times[warm].back() - before);
    }
  }
  (void)digest.finish_hex();

  const auto line = [](const char* what, const std::vector<double>& times) {
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-44s %8.2f %8.2f %8.2f\n", what, sorted.front(), sorted[sorted.size() / 2], sorted.back());
    return sorted[sorted.size() / 2];
  };
  std::printf("\n%d rounds (seconds)%26s %8s %8s %8s\n", rounds, "", "min", "median", "max");
  line("copy + fsync, cold cache", cp_times[0]);
  line("copy + fsync, warm cache", cp_times[1]);
  line("floor: read, seal, SHA-256, write, fsync", floor_times);
  line("write_backup_file, cold cache", backup_times[0]);
  const double warm_median = line("write_backup_file, warm cache", backup_times[1]);
  std::printf("  (%.1f MiB written)\n", static_cast<double>(backup_bytes) / 1048576.0);
  for (int warm = 0; warm < 2; ++warm) {
    std::printf("phases, %s cache:\n", warm ? "warm" : "cold");
    // In the order the trace gives them.
    for (const char* step : {"snapshot written", "row counts", "database sealed", "file written", "verified",
                             "(rename, folder sync)"}) {
      if (phase_times[warm].count(step)) line((std::string("  ") + step).c_str(), phase_times[warm][step]);
    }
  }
  const double cold_ratio = line("backup ÷ copy+fsync, cold (ratio)", ratios[0]);
  const double warm_ratio = line("backup ÷ copy+fsync, warm (ratio)", ratios[1]);
  std::printf("backup ÷ copy+fsync, medians of the rounds: cold %.1fx, warm %.1fx (aim: at most 3x): %s\n",
              cold_ratio, warm_ratio, cold_ratio <= 3 && warm_ratio <= 3 ? "met" : "MISSED");
  std::sort(floor_times.begin(), floor_times.end());
  std::printf("backup ÷ floor (warm, medians): %.1fx\n", warm_median / floor_times[floor_times.size() / 2]);

  // One-row changes until `stop`, each call timed: one after another, or one
  // every `period` (a clinic's pace).
  const std::string changed_patient = [&] {
    auto c = db.lock_reader();
    auto st = c->prepare("SELECT id FROM patients ORDER BY id LIMIT 1");
    return st && st->step().value_or(false) ? st->column_text(0) : std::string();
  }();
  // Each call's time, and when the longest so far began.
  struct Calls {
    std::vector<double> times;
    double longest = -1;
    std::chrono::steady_clock::time_point longest_began{};
  };
  const auto write_loop = [&](const std::atomic<bool>& stop, Calls& calls, std::chrono::microseconds period) {
    std::vector<double>& times = calls.times;
    auto next = std::chrono::steady_clock::now();
    for (int n = 0; !stop.load() && n < 1'000'000; ++n) {
      if (period.count() > 0) {
        std::this_thread::sleep_until(next);
        next += period;
      }
      const auto w0 = std::chrono::steady_clock::now();
      auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
        auto up = update_row(tx, "patients", changed_patient, {{"notes", "note " + std::to_string(n)}});
        if (!up) return std::unexpected(up.error());
        return {};
      });
      if (!r) return;
      const double took = seconds_since(w0);
      if (took > calls.longest) {
        calls.longest = took;
        calls.longest_began = w0;
      }
      times.push_back(took);
    }
  };
  const auto longest = [](std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return std::pair{times.empty() ? 0.0 : times.back(), times.empty() ? 0.0 : times[times.size() * 99 / 100]};
  };
  std::vector<std::string> patient_ids;
  {
    auto c = db.lock_reader();
    auto st = c->prepare("SELECT id FROM patients");
    while (st && st->step().value_or(false)) patient_ids.push_back(st->column_text(0));
  }
  std::int64_t autocheckpoint_pages = 1000;
  {
    auto w = db.lock_writer();
    if (auto st = w->prepare("PRAGMA wal_autocheckpoint"); st && st->step().value_or(false))
      autocheckpoint_pages = st->column_int64(0);
  }
  // The writes beside a backup of a grown store at one pace: the log grown as
  // a sync import leaves it (every patient's notes changed, the automatic
  // checkpoint held back as the import holds it), a backup with the changes
  // going on beside it, then as long without one.
  const auto beside_a_backup = [&](const char* pace, std::chrono::microseconds period) -> int {
    if (!db.lock_writer()->exec("PRAGMA wal_autocheckpoint = 0"))
      return std::fprintf(stderr, "holding the checkpoint failed\n"), 1;
    // Text of this run's own, so a kept store's notes change too.
    const std::string run_mark =
        std::string(pace) + std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
    for (std::size_t from = 0; from < patient_ids.size(); from += 5000) {
      auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
        for (std::size_t i = from; i < std::min(patient_ids.size(), from + 5000); ++i) {
          auto up = update_row(tx, "patients", patient_ids[i], {{"notes", "grown " + run_mark + " " + std::to_string(i)}});
          if (!up) return std::unexpected(up.error());
        }
        return {};
      });
      if (!r) return fail("growing the log", r.error());
    }
    std::error_code wal_ec;
    const auto grown_wal = fs::file_size(store.path() + "-wal", wal_ec);
    Calls beside, quiet;
    double beside_s = 0;
    std::chrono::steady_clock::time_point beside_t0{};
    double held = -1;
    int passes = -1;
    {
      std::atomic<bool> stop{false};
      std::thread writer([&] { write_loop(stop, beside, period); });
      BackupWriteOptions options;
      options.writer_held = [&](std::chrono::steady_clock::duration d, int unlocked) {
        held = std::chrono::duration<double>(d).count();
        passes = unlocked;
      };
      beside_t0 = std::chrono::steady_clock::now();
      auto info = write_backup_file(db, store.key(), blobs, store.dir() / "out" / "beside.qlbak", "bench", options);
      beside_s = seconds_since(beside_t0);
      stop = true;
      writer.join();
      if (!info) return fail("backup beside writes", info.error());
    }
    // What the changes beside the backup left in the log is copied out first,
    // so the changes without a backup do not meet that checkpoint either.
    {
      auto w = db.lock_writer();
      (void)w->exec("PRAGMA wal_autocheckpoint = " + std::to_string(autocheckpoint_pages));
      (void)w->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    {
      std::atomic<bool> stop{false};
      std::thread writer([&] { write_loop(stop, quiet, period); });
      std::this_thread::sleep_for(std::chrono::duration<double>(beside_s));
      stop = true;
      writer.join();
    }
    const auto [beside_max, beside_p99] = longest(beside.times);
    const auto [quiet_max, quiet_p99] = longest(quiet.times);
    std::printf("one-row changes %s beside a backup of a grown store (log %.1f MiB, backup %.2f s): %zu (%.0f a second), "
                "longest %.3f s (from %.2f s into the backup), p99 %.4f s; without it: %zu, longest %.3f s, p99 %.4f s; "
                "the locked checkpoint held the writer %.4f s, after %d unlocked ones\n",
                pace, static_cast<double>(wal_ec ? 0 : grown_wal) / 1048576.0, beside_s, beside.times.size(),
                static_cast<double>(beside.times.size()) / beside_s, beside_max,
                std::chrono::duration<double>(beside.longest_began - beside_t0).count(), beside_p99,
                quiet.times.size(), quiet_max, quiet_p99, held, passes);
    return 0;
  };
  if (int failed = beside_a_backup("back to back", std::chrono::microseconds(0))) return failed;
  // A busy clinic's computers together: a change every 100 ms.
  if (int failed = beside_a_backup("at a clinic's pace", std::chrono::microseconds(100'000))) return failed;

  // Side by side: the hash, and the verification before and after.
  const fs::path dest = store.dir() / "out" / "bench.qlbak";
  std::span<const std::uint8_t, 32> odk_span(odk.data(), 32);
  auto image_bytes = vx::platform::read_file_bytes(store.path(), "database file", std::size_t{1} << 36);
  if (!image_bytes) return std::fprintf(stderr, "read failed\n"), 1;
  t0 = std::chrono::steady_clock::now();
  std::uint8_t sodium_digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(sodium_digest, image_bytes->data(), image_bytes->size());
  const double sodium_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  Sha256Stream evp;
  evp.update(*image_bytes);
  (void)evp.finish_hex();
  const double evp_s = seconds_since(t0);
  const double mib_hashed = static_cast<double>(image_bytes->size()) / 1048576.0;
  std::printf("SHA-256 of %.0f MiB: libsodium %.2f s, libcrypto %.2f s (%.1fx faster)\n", mib_hashed, sodium_s, evp_s,
              sodium_s / evp_s);

  const fs::path image = store.dir() / "image.db", copy_out = store.dir() / "verify-copy.db";
  if (auto r = read_backup_file(dest, odk_span, ExtractTargets{image, std::nullopt}); !r) return fail("extract", r.error());
  const auto count_rows = [&](const fs::path& path) -> bool {
    auto conn = open_keyed_database_file(path.string(), store.key());
    return conn && count_registry_rows(*conn).has_value();
  };
  drop_cached({dest});
  t0 = std::chrono::steady_clock::now();
  if (!read_backup_file(dest, odk_span, ExtractTargets{copy_out, std::nullopt}) || !count_rows(copy_out)) return 1;
  const double verify_before = seconds_since(t0);
  fs::remove(copy_out);
  drop_cached({dest});
  t0 = std::chrono::steady_clock::now();
  if (!read_backup_file(dest, odk_span, ExtractTargets{}) || !count_rows(image)) return 1;
  const double verify_now = seconds_since(t0);
  std::printf("verification: writing the database out and opening the copy %.2f s, the read-back alone and the "
              "image counted %.2f s (%.1fx)\n",
              verify_before, verify_now, verify_before / verify_now);
  return 0;
}
