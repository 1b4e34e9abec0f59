#pragma once
// A clinic's records for the benchmarks, written through the write path so
// that the triggers fill the search indexes, the audit log and the sync
// clocks as in use: patients with Arabic and English names drawn from small
// pools (each Arabic first word and each Arabic family word is held by a
// tenth of the patients, each pair by a hundredth), and appointments linked
// to them.

#include <cstdio>
#include <string>
#include <vector>

#include "vx/core/civil_date.hpp"
#include "vx/core/clinic_time.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/db.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::bench {

inline constexpr const char* kFirstEn[] = {"mohamed", "ahmed", "mahmoud", "mostafa", "omar",  "ali",   "hassan",
                                           "youssef", "karim", "sara",    "mona",    "nour",  "heba",  "mariam",
                                           "fatma",   "aya",   "salma",   "yasmin",  "khaled", "tarek"};
inline constexpr const char* kFamilyEn[] = {"abdelrahman", "elsayed", "ibrahim", "mansour", "fathy",  "kamal",  "said",
                                            "hegazy",      "nasser",  "farouk",  "saleh",   "wahba",  "gamal",  "adel",
                                            "shawky",      "ragab",   "ismail",  "zaki",    "helmy",  "osman"};
inline constexpr const char* kFirstAr[] = {"محمد", "أحمد", "محمود", "مصطفى", "عمر", "علي", "حسن", "يوسف", "سارة", "منى"};
inline constexpr const char* kFamilyAr[] = {"عبدالرحمن", "السيد", "إبراهيم", "منصور", "فتحي",
                                            "كمال",      "سعيد",  "حجازي",   "ناصر",  "فاروق"};
inline constexpr int kPatientsPerTransaction = 2000;

inline std::string phone_of(int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "+2010%08d", (i * 7919) % 100000000);
  return buf;
}
inline std::string nid_of(int i) {
  char buf[20];
  std::snprintf(buf, sizeof buf, "2900101%07d", i);
  return buf;
}
inline std::string name_en_of(int i) {
  return std::string(kFirstEn[i % 20]) + " " + kFirstEn[(i / 20) % 20] + " " + kFamilyEn[(i / 400) % 20];
}
inline std::string name_ar_of(int i) { return std::string(kFirstAr[i % 10]) + " " + kFamilyAr[(i / 10) % 10]; }

// Writes `count` patients with one phone each, every `merged_every`-th one
// (0: none) merged into the one before; their ids in file-number order.
inline vx::db::DbResult<std::vector<std::string>> write_patients(vx::db::Db& db, int count, int merged_every = 0) {
  using namespace vx::db;
  // Imports may number files on any device, so no issuer state is needed.
  const Actor importer{std::nullopt, WriteSource::Import};
  std::vector<std::string> ids(static_cast<std::size_t>(count));
  for (int start = 0; start < count; start += kPatientsPerTransaction) {
    auto r = with_write_tx(db, importer, [&](WriteTx& tx) -> DbResult<void> {
      for (int i = start; i < std::min(count, start + kPatientsPerTransaction); ++i) {
        ids[i] = vx::core::new_uuid7_text();
        ColumnValues cols = {{"file_number", std::int64_t{i + 1}}, {"name_ar", name_ar_of(i)},
                             {"name_en", name_en_of(i)},           {"national_id", nid_of(i)},
                             {"date_of_birth", std::string("1990-01-01")}};
        if (merged_every > 0 && i % merged_every == merged_every - 1) cols.emplace_back("merged_into_id", ids[i - 1]);
        if (auto w = insert_row(tx, "patients", ids[i], cols); !w) return w;
        if (auto w = insert_row(tx, "patient_phones", vx::core::new_uuid7_text(),
                                {{"patient_id", ids[i]}, {"e164", phone_of(i)}, {"is_primary", std::int64_t{1}},
                                 {"sort", std::int64_t{0}}});
            !w)
          return w;
      }
      return {};
    });
    if (!r) return std::unexpected(r.error());
  }
  return ids;
}

// Writes `count` booked appointments of 20 minutes over `days` days from
// `first`, spread over `doctors` (ids "doctor-<n>", which must exist) and
// linked in turn to `patients`.
inline vx::db::DbResult<void> write_appointments(vx::db::Db& db, const std::vector<std::string>& patients, int count,
                                                 vx::core::CivilDate first, int days, int doctors) {
  using namespace vx::db;
  const auto zone = *vx::core::find_time_zone("Africa/Cairo");
  constexpr int kPerTransaction = 2000;
  for (int start = 0; start < count; start += kPerTransaction) {
    auto r = with_write_tx(db, Actor{}, [&](WriteTx& tx) -> DbResult<void> {
      for (int n = start; n < std::min(count, start + kPerTransaction); ++n) {
        const int day = n % days;
        const int slot = (n / days) % 30;
        auto at = vx::core::local_minute_to_utc_ms(zone, *vx::core::date_add_days(first, day),
                                                   static_cast<std::uint32_t>(540 + slot * 20));
        if (!at) return std::unexpected(DbError::validation("invalid_time"));
        ColumnValues c = {{"kind", std::string("booked")},
                          {"status", std::string("booked")},
                          {"doctor_id", "doctor-" + std::to_string(n % doctors)},
                          {"start_at", *at},
                          {"end_at", *at + 20 * 60'000},
                          {"duration_min", std::int64_t{20}}};
        if (patients.empty()) {
          c.emplace_back("walkin_name", std::string("Walk-in"));
        } else {
          c.emplace_back("patient_id", patients[static_cast<std::size_t>(n) % patients.size()]);
        }
        if (auto w = insert_row(tx, "appointments", vx::core::new_uuid7_text(), c); !w) return w;
      }
      return {};
    });
    if (!r) return r;
  }
  return {};
}

// Writes `count` doctors "doctor-0".. with English names.
inline vx::db::DbResult<void> write_doctors(vx::db::WriteTx& tx, int count) {
  for (int d = 0; d < count; ++d) {
    if (auto r = vx::db::insert_row(tx, "doctors", "doctor-" + std::to_string(d), {{"name_en", "Doctor " + std::to_string(d)}}); !r)
      return r;
  }
  return {};
}

}  // namespace vx::bench
