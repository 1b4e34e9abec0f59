// A clinic typed on one computer reaches a second by each of the ways a
// computer gets its rows (a sync batch, a full sync file, the files since the
// last one, a join from a file, the relay's batches, a join from the relay's
// snapshot), and then a later day's changes by the same way. After each, the
// tables both stores derive from their patients are the same, patient by
// patient, and a search by a phone's last digits finds the same patients.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "file_stores.hpp"
#include "memory_relay.hpp"
#include "patients/varied_clinic.hpp"
#include "relay_stores.hpp"
#include "store/derived_tables.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/cloud_pull.hpp"
#include "vx/sync/cloud_sync_run.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync::testing {
namespace {

using vx::db::testing::derived_tables;
using vx::db::testing::derived_tables_from_rows;
using vx::db::testing::found_ids;
using vx::db::testing::same_derived_tables;
using vx::db::testing::varied_clinic_queries;

// Cheap costs: the tests prove the paths, not the cost of guessing.
constexpr vx::core::KdfParams kCarryKdf{8192, 1, 1};

struct CarryKey {
  std::string code;
  std::vector<std::uint8_t> wrapped;
};

CarryKey new_carry_key() {
  CarryKey k;
  k.code = vx::core::new_recovery_code().value_or("");
  auto key = data_key();
  k.wrapped = vx::core::wrap_key_with_code(key, k.code, kCarryKdf).value_or(std::vector<std::uint8_t>{});
  return k;
}

// The first computer, where the clinic is typed, and the second it reaches.
struct TwoComputers {
  explicit TwoComputers(StoreRole second) : b(second, kOrgId, key.wrapped) {}

  CarryKey key = new_carry_key();
  CloudStore a{StoreRole::Creator, kOrgId, key.wrapped};
  CloudStore b;
  std::shared_ptr<RelayBox> box = std::make_shared<RelayBox>();
  MemoryRelay ra{box, a.device()};
  MemoryRelay rb{box, b.device()};
  TempFolder folder;
  int files = 0;

  fs::path next_file() { return folder.path() / ("clinic-" + std::to_string(++files) + ".qlsync"); }
};

void export_clinic_file(TwoComputers& w, const fs::path& file, const ExportScope& scope) {
  auto exported = export_sync_file(w.a.db(), w.a.blobs(), file, scope, {});
  ASSERT_TRUE(exported) << exported.error().code_text() << " " << exported.error().text();
}

void import_clinic_file(TwoComputers& w, const fs::path& file) {
  auto imported = import_sync_file(w.b.db(), w.b.blobs(), file, {});
  ASSERT_TRUE(imported) << imported.error().code_text() << " " << imported.error().text();
}

void carry_sync_file(TwoComputers& w, const ExportScope& scope) {
  const fs::path file = w.next_file();
  export_clinic_file(w, file, scope);
  import_clinic_file(w, file);
}

void run_cloud_once(CloudStore& s, const Relay& relay) {
  CloudSyncSettings settings;
  settings.run_at_ms = vx::db::db_now_ms(s.db());
  auto r = run_cloud_sync(s.db(), s.blobs(), relay, settings);
  ASSERT_TRUE(r) << r.error().code_text() << " " << r.error().text();
}

struct CarryWay {
  const char* name;
  StoreRole second;
  // Carries what the first computer holds now to the second; `first` for
  // the clinic as a whole, else for a later day's changes.
  std::function<void(TwoComputers&, bool first)> carry;
};

const CarryWay kCarryWays[] = {
    {"a sync batch", StoreRole::Joined,
     [](TwoComputers& w, bool) {
       auto batch = extract(w.a.db(), BatchKind::Delta, local_vv(w.b.db()));
       ASSERT_TRUE(batch);
       auto sealed = seal(*batch);
       ASSERT_TRUE(sealed);
       const ApplyOutcome applied = apply_sealed(w.b.db(), *sealed);
       ASSERT_TRUE(applied.result) << describe(applied);
     }},
    {"a full sync file", StoreRole::Joined, [](TwoComputers& w, bool) { carry_sync_file(w, ExportFull{}); }},
    {"the sync files since the last one", StoreRole::Joined,
     [](TwoComputers& w, bool) { carry_sync_file(w, ExportSinceLastFile{}); }},
    {"a join from a sync file", StoreRole::Outsider,
     [](TwoComputers& w, bool first) {
       if (!first) return carry_sync_file(w, ExportSinceLastFile{});
       const fs::path file = w.next_file();
       export_clinic_file(w, file, ExportFull{});
       auto joined = join_org_from_file(w.b.db(), w.b.blobs(), file, w.key.code, "Front desk", "1.0");
       ASSERT_TRUE(joined) << joined.error().code_text() << " " << joined.error().text();
     }},
    {"the relay's batches", StoreRole::Joined,
     [](TwoComputers& w, bool) {
       run_cloud_once(w.a, w.ra);
       run_cloud_once(w.b, w.rb);
     }},
    {"a join from the relay's snapshot", StoreRole::Outsider,
     [](TwoComputers& w, bool first) {
       if (!first) {
         run_cloud_once(w.a, w.ra);
         return run_cloud_once(w.b, w.rb);
       }
       auto batch = extract(w.a.db(), BatchKind::Snapshot);
       ASSERT_TRUE(batch);
       auto key = data_key();
       auto bytes = encode_batch_stream(batch->header, batch->bodies, key);
       ASSERT_TRUE(bytes);
       {
         std::lock_guard lock(w.box->mu);
         w.box->snapshot =
             SnapshotMeta{vx::core::new_uuid7_text(), batch->header.sender_vv, bytes->size(), w.a.device(), 1};
         w.box->snapshot_bytes = std::move(*bytes);
         w.box->odk = OrgKeyAnswer{kOrgId, w.key.wrapped};
       }
       auto joined = join_org_from_relay(w.b.db(), w.rb, w.key.code, "Surgery 2", "1.0");
       ASSERT_TRUE(joined) << joined.error().code_text() << " " << joined.error().text();
       SyncReport report;
       ASSERT_TRUE(apply_pulled_batch(w.b.db(), w.rb, &Relay::relay_snapshot_url, w.box->snapshot->id, key, report));
       ASSERT_TRUE(report.snapshot_applied);
     }},
};

void expect_derived_alike(vx::db::Db& a, vx::db::Db& b, const std::string& moment) {
  SCOPED_TRACE(moment);
  ASSERT_EQ(query_int(b, "SELECT count(*) FROM patients"), query_int(a, "SELECT count(*) FROM patients"));
  ASSERT_EQ(query_int(b, "SELECT count(*) FROM patient_phones"), query_int(a, "SELECT count(*) FROM patient_phones"));
  EXPECT_TRUE(same_derived_tables(derived_tables(a), derived_tables_from_rows(a))) << "on the first computer";
  EXPECT_TRUE(same_derived_tables(derived_tables(a), derived_tables(b))) << "first against second";
  for (const std::string& query : varied_clinic_queries())
    EXPECT_EQ(found_ids(b, query), found_ids(a, query)) << "searching " << query;
}

TEST(DerivedTables, ASecondComputerDerivesWhatTheFirstDoesWhicheverWayTheClinicCame) {
  for (const CarryWay& way : kCarryWays) {
    SCOPED_TRACE(way.name);
    TwoComputers w(way.second);
    auto clinic = vx::db::testing::write_varied_clinic(w.a.db());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    way.carry(w, true);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    expect_derived_alike(w.a.db(), w.b.db(), "the clinic");
    // Guards that the search itself finds what the desk typed.
    EXPECT_EQ(found_ids(w.b.db(), "112233"), std::vector<std::string>{clinic.survivor});
    vx::db::testing::write_later_day(w.a.db(), clinic);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    way.carry(w, false);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    expect_derived_alike(w.a.db(), w.b.db(), "a later day");
    EXPECT_EQ(found_ids(w.b.db(), "121234"), std::vector<std::string>{clinic.patients.back()});
  }
}

}  // namespace
}  // namespace vx::sync::testing
