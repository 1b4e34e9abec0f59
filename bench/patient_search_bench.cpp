// Patient search and duplicate detection on a large patient file: 100,000
// patients written through the write path (so the index triggers fill the
// name and digit indexes as in use), names drawn from a small pool so that
// common words match thousands of patients. Prints the median, the 99th
// percentile and the worst time of each query kind, beside one bare index
// lookup of the same term.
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

#include "bench_store.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/db.hpp"
#include "vx/db/modules/duplicate_detection.hpp"
#include "vx/db/modules/patient_search.hpp"
#include "vx/db/rows.hpp"
#include "vx/db/write_tx.hpp"

using namespace vx::db;

namespace {

constexpr const char* kFirstEn[] = {"mohamed", "ahmed", "mahmoud", "mostafa", "omar",  "ali",   "hassan",
                                    "youssef", "karim", "sara",    "mona",    "nour",  "heba",  "mariam",
                                    "fatma",   "aya",   "salma",   "yasmin",  "khaled", "tarek"};
constexpr const char* kFamilyEn[] = {"abdelrahman", "elsayed", "ibrahim", "mansour", "fathy",  "kamal",  "said",
                                     "hegazy",      "nasser",  "farouk",  "saleh",   "wahba",  "gamal",  "adel",
                                     "shawky",      "ragab",   "ismail",  "zaki",    "helmy",  "osman"};
constexpr const char* kFirstAr[] = {"محمد", "أحمد", "محمود", "مصطفى", "عمر", "علي", "حسن", "يوسف", "سارة", "منى"};
constexpr const char* kFamilyAr[] = {"عبدالرحمن", "السيد", "إبراهيم", "منصور", "فتحي",
                                     "كمال",      "سعيد",  "حجازي",   "ناصر",  "فاروق"};
constexpr int kPerTransaction = 2000;
constexpr int kMergedEvery = 500;

std::string phone_of(int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "+2010%08d", (i * 7919) % 100000000);
  return buf;
}
std::string nid_of(int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "2900101%07d", i);
  return buf;
}
std::string name_en_of(int i) {
  return std::string(kFirstEn[i % 20]) + " " + kFirstEn[(i / 20) % 20] + " " + kFamilyEn[(i / 400) % 20];
}
std::string name_ar_of(int i) { return std::string(kFirstAr[i % 10]) + " " + kFamilyAr[(i / 10) % 10]; }

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Figures {
  double median, p99, worst;
};
Figures figures(std::vector<double> t) {
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t[std::min(t.size() - 1, t.size() * 99 / 100)], t.back()};
}

// One bare range or equality lookup, LIMIT 1, for scale.
double bare_lookup(Db& db, const std::string& sql, const std::vector<SqlValue>& params) {
  auto c = db.lock_reader();
  auto t0 = std::chrono::steady_clock::now();
  auto st = c->prepare(sql);
  if (!st) return -1;
  for (std::size_t i = 0; i < params.size(); ++i) (void)bind_sql_value(*st, static_cast<int>(i + 1), params[i]);
  (void)st->step();
  return ms_since(t0);
}

}  // namespace

int main(int argc, char** argv) {
  const int patients = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 200;
  vx::bench::BenchStore store;
  auto opened = store.open([](Connection&) {});
  if (!opened) return 1;
  Db& db = *opened;

  // Imports may number files on any device, so no issuer state is needed.
  const Actor importer{std::nullopt, WriteSource::Import};
  std::vector<std::string> ids(patients);
  auto t0 = std::chrono::steady_clock::now();
  for (int start = 0; start < patients; start += kPerTransaction) {
    auto r = with_write_tx(db, importer, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = start; i < std::min(patients, start + kPerTransaction); ++i) {
        ids[i] = vx::core::new_uuid7_text();
        ColumnValues cols = {{"file_number", std::int64_t{i + 1}}, {"name_ar", name_ar_of(i)},
                             {"name_en", name_en_of(i)},           {"national_id", nid_of(i)},
                             {"date_of_birth", std::string("1990-01-01")}};
        if (i % kMergedEvery == kMergedEvery - 1) cols.emplace_back("merged_into_id", ids[i - 1]);
        if (auto w = insert_row(tx, "patients", ids[i], cols); !w) return w;
        if (auto w = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                                {{"patient_id", ids[i]}, {"e164", phone_of(i)}, {"is_primary", std::int64_t{1}},
                                 {"sort", std::int64_t{0}}});
            !w)
          return w;
      }
      return {};
    });
    if (!r) return std::fprintf(stderr, "write: %s\n", db_error_display(r.error()).c_str()), 1;
  }
  std::printf("patients: %d written in %.1f s (%d per transaction)\n", patients, ms_since(t0) / 1000, kPerTransaction);
  (void)db.lock_writer()->exec("ANALYZE");

  std::mt19937 rng(42);
  auto any = [&] { return static_cast<int>(rng() % static_cast<unsigned>(patients)); };
  const std::string name_range = "SELECT patient_rowid FROM patient_name_index WHERE term >= ?1 AND term < ?2 LIMIT 1";
  const std::string digit_range =
      "SELECT patient_rowid FROM patient_digit_index WHERE kind = ?1 AND digits >= ?2 AND digits < ?3 LIMIT 1";
  const std::string max_cp = "\xF4\x8F\xBF\xBF";
  struct Kind {
    const char* name;
    std::function<std::string(int)> query;                                    // the typed query for patient i
    std::function<std::pair<std::string, std::vector<SqlValue>>(int)> bare;  // one lookup of the same term
  };
  const std::vector<Kind> kinds = {
      {"file number", [](int i) { return std::to_string(i + 1); },
       [](int i) { return std::pair{std::string("SELECT rowid FROM patients WHERE file_number = ?1"),
                                    std::vector<SqlValue>{std::int64_t{i + 1}}}; }},
      {"exact phone", [](int i) { return "0" + phone_of(i).substr(3); },
       [](int i) { return std::pair{std::string("SELECT patient_id FROM patient_phones WHERE e164 = ?1"),
                                    std::vector<SqlValue>{phone_of(i)}}; }},
      {"partial phone", [](int i) { return phone_of(i).substr(7, 6); },
       [&](int i) { const std::string d = phone_of(i).substr(7, 6);
                    return std::pair{digit_range, std::vector<SqlValue>{std::int64_t{1}, d, d + ":"}}; }},
      {"exact national id", [](int i) { return nid_of(i); },
       [](int i) { return std::pair{std::string("SELECT rowid FROM patients WHERE national_id = ?1"),
                                    std::vector<SqlValue>{nid_of(i)}}; }},
      {"national id prefix", [](int i) { return nid_of(i).substr(0, 9); },
       [&](int i) { const std::string d = nid_of(i).substr(0, 9);
                    return std::pair{digit_range, std::vector<SqlValue>{std::int64_t{2}, d, d + ":"}}; }},
      {"one name word", [](int i) { return std::string(kFirstEn[i % 20]); },
       [&](int i) { const std::string w = kFirstEn[i % 20];
                    return std::pair{name_range, std::vector<SqlValue>{w, w + max_cp}}; }},
      {"several name words", [](int i) { return name_en_of(i); },
       [&](int i) { const std::string w = kFirstEn[i % 20];
                    return std::pair{name_range, std::vector<SqlValue>{w, w + max_cp}}; }},
      {"empty query", [](int) { return std::string(); },
       [](int) { return std::pair{std::string("SELECT rowid FROM patients ORDER BY updated_at DESC LIMIT 1"),
                                  std::vector<SqlValue>{}}; }},
      {"merged file number", [](int i) { return std::to_string((i / kMergedEvery) * kMergedEvery + kMergedEvery); },
       [](int i) { return std::pair{std::string("SELECT rowid FROM patients WHERE file_number = ?1"),
                                    std::vector<SqlValue>{std::int64_t{(i / kMergedEvery) * kMergedEvery + kMergedEvery}}}; }},
  };
  std::printf("%-22s %9s %9s %9s %12s\n", "kind (ms)", "median", "p99", "worst", "bare median");
  for (const Kind& k : kinds) {
    std::vector<double> times, bare;
    for (int r = 0; r < runs; ++r) {
      const int i = any();
      auto t = std::chrono::steady_clock::now();
      auto found = search_patients(db, k.query(i), 50);
      times.push_back(ms_since(t));
      if (!found) return std::fprintf(stderr, "%s: %s\n", k.name, db_error_display(found.error()).c_str()), 1;
      auto [sql, params] = k.bare(i);
      bare.push_back(bare_lookup(db, sql, params));
    }
    const Figures f = figures(times);
    std::printf("%-22s %9.2f %9.2f %9.2f %12.3f\n", k.name, f.median, f.p99, f.worst, figures(bare).median);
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
      const std::string w = kFamilyEn[(i / 400) % 20];
      bare.push_back(bare_lookup(db, name_range, {w, w + max_cp}));
    }
    const Figures f = figures(times);
    std::printf("%-22s %9.2f %9.2f %9.2f %12.3f\n", "find_duplicate_matches", f.median, f.p99, f.worst,
                figures(bare).median);
  }
  return 0;
}
