// Patient search and duplicate detection on a large patient file: 100,000
// patients written through the write path (so the index triggers fill the
// name and digit indexes as in use), names drawn from a small pool so that
// common words match thousands of patients; the Arabic two-word query names
// two words each held by a tenth of the patients and both by a hundredth.
// Prints the median, the 99th percentile and the worst time of each query
// kind, with the aim of a p99 under 20 ms for each; then the one-time upkeep
// of the indexes at open, on the whole store and on one that lacks every
// phone entry (as a computer that got its patients by an earlier sync). Its anchor ("scans") is the same work without the ranking: the index
// range scans of the query's terms, each capped at the search's 500
// candidates, with nothing joined, grouped or sorted. (Through the running
// program, with the server's elapsedMs: ipc_round_trip_bench.)
//
//   build/bench/patient_search_bench [patients] [runs per kind]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_args.hpp"
#include "bench_clinic.hpp"
#include "bench_store.hpp"
#include "bench_timing.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/patients/duplicate_detection.hpp"
#include "vx/db/patients/patient_search.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/search_index_upkeep.hpp"
#include "vx/db/store/write_tx.hpp"

using namespace vx::db;

using namespace vx::bench;

namespace {

constexpr int kMergedEvery = 500;
constexpr int kCandidateCap = 500;

// The range scans of one query without the ranking: each statement run to
// its end (the name and digit scans capped as the search caps them).
using Scan = std::pair<std::string, std::vector<SqlValue>>;
double scans(Db& db, const std::vector<Scan>& statements) {
  auto c = db.lock_reader();
  auto t0 = std::chrono::steady_clock::now();
  for (const auto& [sql, params] : statements) {
    auto st = c->prepare(sql);
    if (!st) return -1;
    for (std::size_t i = 0; i < params.size(); ++i) (void)bind_sql_value(*st, static_cast<int>(i + 1), params[i]);
    while (st->step().value_or(false)) {
    }
  }
  return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const Args args(argc, argv, "patient_search_bench [patients] [runs per kind]     (default: 100000 200)");
  if (auto stop = args.refused()) return *stop;
  const int patients = static_cast<int>(args.number(1, 100000));
  const int runs = static_cast<int>(args.number(2, 200));
  if (patients < 1 || runs < 1) return std::fprintf(stderr, "patients and runs must be positive\n"), 2;
  vx::bench::BenchStore store;
  auto opened = store.open([](Connection&) {});
  if (!opened) return 1;
  Db& db = *opened;

  auto t0 = std::chrono::steady_clock::now();
  auto written = write_patients(db, patients, kMergedEvery);
  if (!written) return std::fprintf(stderr, "write: %s\n", db_error_display(written.error()).c_str()), 1;
  std::printf("patients: %d written in %.1f s (%d per transaction)\n", patients, ms_since(t0) / 1000,
              kPatientsPerTransaction);
  (void)db.lock_writer()->exec("ANALYZE");

  std::mt19937 rng(42);
  auto any = [&] { return static_cast<int>(rng() % static_cast<unsigned>(patients)); };
  // The search's own range scans, capped at its 500 candidates; terms go
  // through the same normaliser as the index.
  const std::string cap = " LIMIT " + std::to_string(kCandidateCap);
  const std::string name_range =
      "SELECT patient_rowid FROM patient_name_index WHERE term >= vx_normalize(?1) AND term < vx_normalize(?1) || "
      "char(1114111)" + cap;
  const std::string digit_range =
      "SELECT patient_rowid FROM patient_digit_index WHERE kind = ?1 AND digits >= ?2 AND digits < ?3" + cap;
  const std::string by_rowid = "SELECT rowid FROM patients WHERE ";
  const auto words = [&](const std::string& text) {
    std::vector<Scan> out;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      out.push_back({name_range, {text.substr(at, end - at)}});
      at = end + 1;
    }
    return out;
  };
  struct Kind {
    const char* name;
    std::function<std::string(int)> query;            // the typed query for patient i
    std::function<std::vector<Scan>(int)> scans;      // its range scans without the ranking
  };
  const std::vector<Kind> kinds = {
      {"file number", [](int i) { return std::to_string(i + 1); },
       [&](int i) { return std::vector<Scan>{{by_rowid + "file_number = ?1", {std::int64_t{i + 1}}}}; }},
      {"exact phone", [](int i) { return "0" + phone_of(i).substr(3); },
       [](int i) { return std::vector<Scan>{{"SELECT patient_id FROM patient_phones WHERE e164 = ?1", {phone_of(i)}}}; }},
      {"partial phone", [](int i) { return phone_of(i).substr(7, 6); },
       [&](int i) { const std::string d = phone_of(i).substr(7, 6);
                    return std::vector<Scan>{{digit_range, {std::int64_t{1}, d, d + ":"}}}; }},
      {"exact national id", [](int i) { return nid_of(i); },
       [&](int i) { return std::vector<Scan>{{by_rowid + "national_id = ?1", {nid_of(i)}}}; }},
      {"national id prefix", [](int i) { return nid_of(i).substr(0, 9); },
       [&](int i) { const std::string d = nid_of(i).substr(0, 9);
                    return std::vector<Scan>{{digit_range, {std::int64_t{2}, d, d + ":"}}}; }},
      {"one name word", [](int i) { return std::string(kFirstEn[i % 20]); },
       [&](int i) { return words(kFirstEn[i % 20]); }},
      {"several name words", [](int i) { return name_en_of(i); }, [&](int i) { return words(name_en_of(i)); }},
      {"Arabic two words", [](int i) { return name_ar_of(i); }, [&](int i) { return words(name_ar_of(i)); }},
      {"empty query", [](int) { return std::string(); },
       [](int) { return std::vector<Scan>{{"SELECT rowid FROM patients ORDER BY updated_at DESC LIMIT 50", {}}}; }},
      {"merged file number", [](int i) { return std::to_string((i / kMergedEvery) * kMergedEvery + kMergedEvery); },
       [&](int i) { return std::vector<Scan>{
                        {by_rowid + "file_number = ?1", {std::int64_t{(i / kMergedEvery) * kMergedEvery + kMergedEvery}}}}; }},
  };
  std::vector<std::pair<const char*, double>> p99s;
  std::printf("%-22s %9s %9s %9s %12s\n", "kind (ms)", "median", "p99", "worst", "scans median");
  for (const Kind& k : kinds) {
    std::vector<double> times, bare;
    for (int r = 0; r < runs; ++r) {
      const int i = any();
      auto t = std::chrono::steady_clock::now();
      auto found = search_patients(db, k.query(i), 50);
      times.push_back(ms_since(t));
      if (!found) return std::fprintf(stderr, "%s: %s\n", k.name, db_error_display(found.error()).c_str()), 1;
      bare.push_back(scans(db, k.scans(i)));
    }
    const Figures f = figures(times);
    std::printf("%-22s %9.2f %9.2f %9.2f %12.3f\n", k.name, f.median, f.p99, f.worst, figures(bare).median);
    p99s.emplace_back(k.name, f.p99);
  }
  {
    std::vector<double> times, bare;
    for (int r = 0; r < runs; ++r) {
      const int i = any();
      DuplicateProbe probe;
      probe.phones = {phone_of(patients + i)};
      probe.name_ar = name_ar_of(i);
      probe.name_en = name_en_of(i);
      probe.national_id = "2950505" + std::to_string(1000000 + i);
      probe.date_of_birth = "1995-05-05";
      {
        auto c = db.lock_reader();
        auto t = std::chrono::steady_clock::now();
        auto found = find_duplicate_matches(*c, probe, std::nullopt);
        times.push_back(ms_since(t));
        if (!found) return std::fprintf(stderr, "duplicates: %s\n", db_error_display(found.error()).c_str()), 1;
      }
      bare.push_back(scans(db, words(name_en_of(i))));
    }
    const Figures f = figures(times);
    std::printf("%-22s %9.2f %9.2f %9.2f %12.3f\n", "find_duplicate_matches", f.median, f.p99, f.worst,
                figures(bare).median);
  }
  {
    auto c = db.lock_writer();
    const auto count_rows = [&] {
      auto st = c->prepare("SELECT (SELECT count(*) FROM patient_digit_index) + (SELECT count(*) FROM patient_name_index)");
      return st && st->step().value_or(false) ? st->column_int64(0) : -1;
    };
    const std::int64_t whole = count_rows();
    for (const char* lack : {"", "DELETE FROM patient_digit_index WHERE kind = 1;"}) {
      if (!c->exec(std::string(lack) + "DELETE FROM app_kv WHERE key = 'search_index.generation'")) return 1;
      auto t = std::chrono::steady_clock::now();
      auto r = reconcile_search_indexes(*c);
      const double ms = ms_since(t);
      if (!r) return std::fprintf(stderr, "upkeep: %s\n", db_error_display(r.error()).c_str()), 1;
      std::printf("index upkeep at open, %-20s %9.0f ms (%lld index rows, %lld before)\n",
                  *lack ? "every phone lacking:" : "nothing lacking:", ms, static_cast<long long>(count_rows()),
                  static_cast<long long>(whole));
    }
  }
  for (const auto& [kind, p99] : p99s) judge((std::string(kind) + " p99").c_str(), p99, 20);
  return 0;
}
