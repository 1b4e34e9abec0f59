/*
 * Checks the creation of a clinic on a device that has none. One call to create_organization
 * writes the profile, branch, device, file number, owner, settings and key rows, binds the device
 * and announces the changed tables once. The tests count rows over all these tables to show that a
 * refused or failed creation leaves nothing behind. The order matters, because a device takes one
 * organisation: after a success a second creation is forbidden, while after a failure it can be
 * tried again.
 */
#include "vx/db/clinic/organization.hpp"

#include <gtest/gtest.h>

#include "clinic_fixture.hpp"
#include "vx/db/clinic/file_number.hpp"
#include "vx/db/clinic/org_keys.hpp"

namespace vx::db {
namespace {

using testing::creation_actor;
using testing::kOrgId;
using testing::kOwnerId;
using testing::kRecoveryCode;
using testing::new_org_for;
using testing::outcome;
using testing::query_int;
using testing::query_text;

// Built on StoreFixture and not on ClinicFixture, because these tests need a database that has no
// clinic yet.
class OrganizationTest : public testing::StoreFixture {
 protected:
  // The base part must run first, as open() relies on the fixture being set up. The listener is
  // attached before a test creates a clinic, so notes_ also catches the announcement of the
  // creation.
  void SetUp() override {
    StoreFixture::SetUp();
    db_ = open();
    ASSERT_TRUE(db_);
    set_change_listener(*db_, [this](const std::vector<std::string>& tables) { notes_.push_back(tables); });
  }
  // The reader is released when the call returns, so a test can query between two writes without
  // holding a connection.
  std::string q(const std::string& sql) {
    auto c = db_->lock_reader();
    return query_text(*c, sql);
  }
  std::int64_t qi(const std::string& sql) {
    auto c = db_->lock_reader();
    return query_int(*c, sql);
  }
  // Rows of every synced table the creation writes, and the key row.
  std::int64_t rows_written() {
    // A single sum is enough because the tests only compare it with zero or with an earlier sum.
    // Counting audit_log and sync_tx as well catches a log entry left behind without its row.
    return qi("SELECT (SELECT count(*) FROM org_profile) + (SELECT count(*) FROM branches) + "
              "(SELECT count(*) FROM devices) + (SELECT count(*) FROM file_number_state) + "
              "(SELECT count(*) FROM users) + (SELECT count(*) FROM org_settings) + (SELECT count(*) FROM org_keys) + "
              "(SELECT count(*) FROM audit_log) + (SELECT count(*) FROM sync_tx)");
  }
  std::unique_ptr<Db> db_;
  std::vector<std::vector<std::string>> notes_;
};

TEST_F(OrganizationTest, WritesEveryRowOfANewClinicInOneTransaction) {
  NewOrganization org = new_org_for(*db_);
  // A blank English name is allowed next to the Arabic one and has to be stored as NULL.
  org.profile.name_en = "  ";
  org.file_number_start = 1;
  org.app_version = "1.0.0";
  ASSERT_EQ(outcome(create_organization(*db_, creation_actor(), org)), "ok");

  const std::string dev = db_->device_id();
  // The creation time of the profile serves as the reference: last_seen_at of the device and
  // created_at of the keys must equal it.
  const std::string stamp = q("SELECT created_at FROM org_profile");
  // Each query returns one text. Columns that may be NULL go through coalesce, since one NULL
  // would otherwise empty the whole text and hide which column was wrong.
  struct Row {
    const char* what;
    std::string sql;
    std::string expected;
  } rows[] = {
      {"device bound", "SELECT org_id FROM local_device", std::string(kOrgId)},
      {"profile", "SELECT id || '|' || name_ar || '|' || coalesce(name_en, 'NULL') || '|' || coalesce(phones, 'NULL') FROM org_profile",
       std::string(kOrgId) + "|عيادة النيل|NULL|NULL"},
      {"branch", "SELECT count(*) || '|' || name_ar || '|' || name_en || '|' || is_default FROM branches",
       "1|الفرع الرئيسي|Main branch|1"},
      {"device row",
       "SELECT id || '|' || name || '|' || status || '|' || last_seen_at || '|' || "
       "coalesce(device_pubkey, 'NULL') || coalesce(app_version, 'NULL') FROM devices",
       dev + "|Reception|active|" + stamp + "|NULL1.0.0"},
      {"issuer",
       "SELECT id || '|' || issuer_device_id || '|' || last_issued || '|' || epoch || '|' || "
       "coalesce(handoff_to_device_id, 'NULL') || coalesce(handoff_at_number, 'NULL') FROM file_number_state",
       "49e39a54-6bef-5a0d-9e9c-19411efa2023|" + dev + "|0|1|NULLNULL"},
      {"owner", "SELECT id || '|' || username || '|' || is_owner || '|' || active FROM users",
       std::string(kOwnerId) + "|owner|1|1"},
      {"settings", "SELECT count(*) FROM org_settings", "14"},
      {"weekend stored", "SELECT value FROM org_settings WHERE key = 'weekend_days'", "[5]"},
      {"keys",
       "SELECT length(odk) || '|' || length(wrapped_odk) || '|' || recovery_code || '|' || "
       "coalesce(recovery_confirmed_at, 'NULL') || '|' || (created_at = " + stamp + ") FROM org_keys",
       "32|104|" + std::string(kRecoveryCode) + "|NULL|1"},
      {"created by the owner", "SELECT count(DISTINCT created_by_user) || created_by_user FROM branches",
       "1" + std::string(kOwnerId)},
      {"audit source", "SELECT group_concat(DISTINCT source) FROM audit_log", "system"},
      {"one stamp", "SELECT count(DISTINCT hlc) FROM (SELECT hlc FROM users UNION SELECT hlc FROM devices UNION "
                    "SELECT hlc FROM org_settings)", "1"},
      {"no write context left", "SELECT count(*) FROM _write_ctx", "0"},
  };
  for (const auto& r : rows) EXPECT_EQ(q(r.sql), r.expected) << r.what;

  // The open handle knows the new organisation at once, without being reopened.
  EXPECT_EQ(db_org_id(*db_), std::string(kOrgId));
  EXPECT_EQ(org_setup_stage(*db_).value_or(9), 1);
  // One announcement for the whole creation, with the table names in alphabetical order. org_keys
  // is not in it, although its row was written.
  ASSERT_EQ(notes_.size(), 1u);
  EXPECT_EQ(notes_[0], (std::vector<std::string>{"branches", "devices", "file_number_state", "org_profile",
                                                 "org_settings", "users"}));
  auto sheet = load_recovery_sheet(*db_);
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->recovery_code, kRecoveryCode);
}

// The table keeps the last number issued and not the next one, so a start of 1 is stored as 0 and
// a start of 999,999,999 as 999,999,998.
TEST_F(OrganizationTest, FileNumberStartIsTheFirstNumberIssued) {
  struct Case {
    std::int64_t start;
    std::int64_t last_issued;
  } cases[] = {{1, 0}, {999'999'999, 999'999'998}};
  for (const auto& c : cases) {
    // A database accepts one organisation, so each start value needs a directory and a database of
    // its own.
    auto fresh = root_ / ("start-" + std::to_string(c.start));
    std::filesystem::create_directories(fresh);
    auto db = open_database((fresh / "dental.db").string(), key_.span(), "t");
    ASSERT_TRUE(db);
    NewOrganization org = new_org_for(**db);
    org.file_number_start = c.start;
    ASSERT_TRUE(create_organization(**db, creation_actor(), org));
    auto conn = (*db)->lock_reader();
    EXPECT_EQ(query_int(*conn, "SELECT last_issued FROM file_number_state"), c.last_issued);
  }
}

TEST(FileNumberStateId, IsTheSameOnEveryDeviceOfTheOrganisation) {
  const std::string expected = "49e39a54-6bef-5a0d-9e9c-19411efa2023";  // version 5 of "file_number_state"
  // A version 5 UUID is computed from its input, so the same organisation id gives this text on
  // any device. The creation test expects the same id in the issuer row.
  EXPECT_EQ(file_number_state_id(*vx::core::parse_uuid(kOrgId)), expected);
}

TEST_F(OrganizationTest, ASecondCreationIsForbiddenAndWritesNothing) {
  ASSERT_TRUE(create_organization(*db_, creation_actor(), new_org_for(*db_)));
  // Counted after the first creation, so the comparison shows what the second one adds.
  const std::int64_t before = rows_written();
  NewOrganization other = new_org_for(*db_);
  // The second clinic has its own organisation and owner ids, so the refusal cannot come from a
  // duplicate id.
  other.org_id = "0194a000-0000-7000-8000-0000000000ff";
  other.owner_id = vx::core::new_uuid7_text();
  auto r = create_organization(*db_, creation_actor(), other);
  ASSERT_FALSE(r);
  EXPECT_EQ(db_error_display(r.error()), "forbidden: this device already belongs to an organization");
  EXPECT_EQ(rows_written(), before);
  EXPECT_EQ(db_org_id(*db_), std::string(kOrgId));
  // The one announcement is from the first creation, and the refused one sends none.
  EXPECT_EQ(notes_.size(), 1u);
}

// The four cases spoil different parts of the input, and each must end with an empty database and
// stage 0. INT64_MIN is the start from which 1 cannot be subtracted without overflow, so it has to
// be refused before last_issued is computed.
TEST_F(OrganizationTest, AFailureInsideLeavesTheDeviceWithoutAClinic) {
  struct Case {
    const char* what;
    void (*spoil)(NewOrganization&);
    const char* outcome;
  } cases[] = {
      {"settings", [](NewOrganization& o) { o.settings.currency = "USD"; }, "invalid_currency"},
      {"data key", [](NewOrganization& o) { o.odk = vx::core::SecretBytes(31); }, "key store error: bad ODK length"},
      {"wrapped key", [](NewOrganization& o) { o.wrapped_odk.resize(103); }, "recovery_blob_invalid"},
      {"start", [](NewOrganization& o) { o.file_number_start = INT64_MIN; }, "invalid_file_number_start"},
  };
  for (const auto& c : cases) {
    // A new valid input in each round, so that only the spoiled part can cause the failure. The
    // database is shared by the rounds, so a leftover would also show in the next one.
    NewOrganization org = new_org_for(*db_);
    c.spoil(org);
    EXPECT_EQ(outcome(create_organization(*db_, creation_actor(), org)), c.outcome) << c.what;
    EXPECT_EQ(rows_written(), 0) << c.what;
    EXPECT_EQ(q("SELECT coalesce(org_id, 'NULL') FROM local_device"), "NULL") << c.what;
    // Asks the handle as well as the table, because it must not go on reporting an organisation
    // whose creation failed.
    EXPECT_EQ(db_org_id(*db_), std::nullopt) << c.what;
    EXPECT_EQ(org_setup_stage(*db_).value_or(9), 0) << c.what;
  }
  EXPECT_TRUE(notes_.empty());
  // Setup can then be tried again.
  EXPECT_EQ(outcome(create_organization(*db_, creation_actor(), new_org_for(*db_))), "ok");
}

}  // namespace
}  // namespace vx::db
