// Joining a clinic from a sync file, from the relay's wrapped key and with
// the key in hand, and the estimate of a join through the relay.

#include <gtest/gtest.h>

#include "clinic_rows.hpp"
#include "file_stores.hpp"
#include "memory_relay.hpp"
#include "relay_stores.hpp"
#include "vx/core/key_wrap.hpp"
#include "vx/core/recovery_code.hpp"
#include "vx/sync/cloud_join.hpp"
#include "vx/sync/file.hpp"

namespace vx::sync::testing {
namespace {

// Cheap costs: the tests prove the paths, not the cost of guessing.
constexpr vx::core::KdfParams kTestKdf{8192, 1, 1};

// The code and the key wrapped with it. The two belong together: the same bytes with another code
// are answered with recovery_mismatch.
struct Wrapped {
  std::string code;
  std::vector<std::uint8_t> bytes;
};

// Wraps data_key() under a fresh code, so a test that joins can compare the key it ends up with
// against data_key(). The checks are EXPECT because gtest's ASSERT macros return without a value
// and do not compile in a function that returns one.
Wrapped wrapped_with_new_code() {
  auto code = vx::core::new_recovery_code();
  EXPECT_TRUE(code);
  auto key = data_key();
  auto bytes = vx::core::wrap_key_with_code(key, *code, kTestKdf);
  EXPECT_TRUE(bytes);
  return {*code, *bytes};
}

// The code as a person might type it: lower case, groups split by spaces.
std::string typed_loosely(std::string code) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char may hold.
  for (char& ch : code) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (char& ch : code)
    if (ch == '-') ch = ' ';
  return code;
}

// Changes only the first character, so length and grouping stay those of a real code and the
// refusal comes from the content. 'A' becomes 'B' and anything else becomes 'A', so the result
// differs from every code given. The code must not be empty.
std::string wrong_code_for(const std::string& code) {
  std::string other = code;
  other[0] = other[0] == 'A' ? 'B' : 'A';
  return other;
}

// True for exactly one row; none or two both read as false.
bool holds_key_row(vx::db::Db& db) { return query_int(db, "SELECT count(*) FROM org_keys") == 1; }

// The wrong and the right code are tried on separate outsider stores, so the second join does not
// depend on what the refusal left behind.
TEST(CloudJoin, FromASyncFileWithTheCodeAsTyped) {
  const Wrapped wrapped = wrapped_with_new_code();
  // The creator store is given the wrapped bytes because the join gets nothing but the file and
  // the code: the wrapped key has to travel inside the file.
  CloudStore a(StoreRole::Creator, kOrgId, wrapped.bytes);
  add_patient(a.db(), pid(1), "Mona");
  const fs::path file = a.blobs() / "clinic.qlsync";
  ASSERT_TRUE(export_sync_file(a.db(), a.blobs(), file, ExportFull{}, {}));

  CloudStore wrong(StoreRole::Outsider);
  auto refused = join_org_from_file(wrong.db(), wrong.blobs(), file, wrong_code_for(wrapped.code), "B", "1.0");
  ASSERT_FALSE(refused);
  // db_error() is a pointer that can be null, so it is checked before the next line reads through
  // it.
  ASSERT_NE(refused.error().db_error(), nullptr);
  EXPECT_EQ(refused.error().db_error()->text(), "recovery_mismatch");
  // A wrong code must leave neither half of a membership behind: no clinic id and no key row.
  EXPECT_FALSE(vx::db::db_org_id(wrong.db()));
  EXPECT_FALSE(holds_key_row(wrong.db()));

  CloudStore b(StoreRole::Outsider);
  auto joined = join_org_from_file(b.db(), b.blobs(), file, typed_loosely(wrapped.code), "Front desk", "1.0");
  ASSERT_TRUE(joined) << joined.error().code_text();
  EXPECT_EQ(vx::db::db_org_id(b.db()), std::optional<std::string>(kOrgId));
  // query_text gives a text value as t'...', an SQL null as NULL and a missing row as NOROW, which
  // is why the expected strings here carry the t and the quotes.
  EXPECT_EQ(query_text(b.db(), "SELECT name_en FROM patients"), "t'Mona'");
  EXPECT_EQ(query_text(b.db(), "SELECT name FROM devices WHERE id = '" + b.device() + "'"), "t'Front desk'");
  EXPECT_GT(joined->apply.changed, 0u);
}

// One outsider store goes through three refusals and then joins, so each refusal must leave it
// still able to join.
TEST(CloudJoin, FromTheRelaysWrappedKey) {
  const Wrapped wrapped = wrapped_with_new_code();
  auto box = std::make_shared<RelayBox>();

  CloudStore none(StoreRole::Outsider);
  MemoryRelay empty(box, none.device());
  // The box holds no wrapped key yet. That is a refusal by the relay, not a database error, so it
  // is told apart by its kind and text.
  auto nothing = join_org_from_relay(none.db(), empty, wrapped.code, "B", "1.0");
  ASSERT_FALSE(nothing);
  EXPECT_TRUE(nothing.error().is(SyncErrorKind::Refused));
  EXPECT_EQ(nothing.error().text(), "no clinic to join");
  EXPECT_FALSE(vx::db::db_org_id(none.db()));

  // The relay object shares the box, so the key set here is what its next answer carries.
  box->odk = OrgKeyAnswer{kOrgId, wrapped.bytes};
  auto mismatch = join_org_from_relay(none.db(), empty, wrong_code_for(wrapped.code), "B", "1.0");
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().db_error()->text(), "recovery_mismatch");
  EXPECT_FALSE(holds_key_row(none.db()));
  // Two bytes cannot be unwrapped by any code. The caller gets the same recovery_mismatch as for a
  // mistyped code and cannot tell the two apart.
  box->odk = OrgKeyAnswer{kOrgId, {0x01, 0x02}};  // not a wrapped key at all
  auto damaged = join_org_from_relay(none.db(), empty, wrapped.code, "B", "1.0");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().db_error()->text(), "recovery_mismatch");

  box->odk = OrgKeyAnswer{kOrgId, wrapped.bytes};
  ASSERT_TRUE(join_org_from_relay(none.db(), empty, typed_loosely(wrapped.code), "Surgery 2", "1.0"));
  EXPECT_EQ(vx::db::db_org_id(none.db()), std::optional<std::string>(kOrgId));
  auto keys = load_org_key(none.db());
  ASSERT_TRUE(keys);
  // Both forms are stored: the opened key, equal to the one wrapped at the start, and the wrapped
  // bytes exactly as the relay gave them.
  EXPECT_TRUE(keys->odk.equals(data_key()));
  EXPECT_EQ(keys->wrapped_odk, wrapped.bytes);
}

// The arguments would fail by themselves: the file does not exist and "X" opens nothing. Getting
// the membership error all the same proves that this check comes first in all three ways of
// joining.
TEST(CloudJoin, AMemberIsRefusedBeforeAnythingIsOpenedOrAsked) {
  CloudStore member;
  auto box = std::make_shared<RelayBox>();
  MemoryRelay relay(box, member.device());
  auto by_file = join_org_from_file(member.db(), member.blobs(), member.blobs() / "absent.qlsync", "X", "B", "1.0");
  auto by_relay = join_org_from_relay(member.db(), relay, "X", "B", "1.0");
  auto by_key = join_org_with_key(member.db(), kOrgId, data_key(), test_wrapped_key(), "B", "1.0");
  for (const auto* r : {&by_relay, &by_key}) {
    ASSERT_FALSE(*r);
    ASSERT_NE(r->error().db_error(), nullptr);
    EXPECT_EQ(r->error().db_error()->text(), "this device already belongs to an organization");
  }
  ASSERT_FALSE(by_file);
  EXPECT_EQ(by_file.error().db_error()->text(), "this device already belongs to an organization");
  // The relay was never asked for the wrapped key, so the refusal was decided from the local
  // database alone.
  EXPECT_EQ(box->count("odk"), 0);
}

// Stored as it is under join.state. It has to be valid JSON, since a text that is not makes the
// whole join fail.
constexpr const char* kWaiting = R"({"at":1700000000000,"done":false})";

std::string join_state_of(vx::db::Db& db) {
  return query_text(db, "SELECT value FROM app_kv WHERE key = 'join.state'");
}

// Membership, key and waiting mark are stored before the device is registered and survive its
// failure, so the mark shows that the join has not finished.
TEST(CloudJoin, AFailedRegistrationLeavesTheMembershipMarkedAsWaiting) {
  CloudStore b(StoreRole::Outsider);
  {
    // A TEMP trigger exists only on the connection that created it, so it is made on the writer,
    // where the join will insert. The block ends before the join so that the writer lock is free
    // again.
    auto c = b.db().lock_writer();
    ASSERT_TRUE(c->exec("CREATE TEMP TRIGGER refuse_devices BEFORE INSERT ON devices BEGIN "
                        "SELECT RAISE(ABORT, 'devices refused'); END"));
  }
  auto joined = join_org_with_key(b.db(), kOrgId, data_key(), test_wrapped_key(), "B", "1.0", kWaiting);
  ASSERT_FALSE(joined);
  EXPECT_EQ(vx::db::db_org_id(b.db()), std::optional<std::string>(kOrgId));
  EXPECT_TRUE(holds_key_row(b.db()));
  EXPECT_EQ(join_state_of(b.db()), std::string("t'") + kWaiting + "'");
}

// The join state is stored together with the membership, all or nothing: a state that is refused
// takes the clinic id and the key row with it.
TEST(CloudJoin, AJoinStateThatCannotBeStoredStoresNoMembership) {
  CloudStore b(StoreRole::Outsider);
  auto joined = join_org_with_key(b.db(), kOrgId, data_key(), test_wrapped_key(), "B", "1.0", "not json");
  ASSERT_FALSE(joined);
  EXPECT_FALSE(vx::db::db_org_id(b.db()));
  EXPECT_FALSE(holds_key_row(b.db()));
  // NULL and not NOROW: the device's own row exists before any join, only its clinic is unset.
  EXPECT_EQ(query_text(b.db(), "SELECT org_id FROM local_device"), "NULL");
}

// Where the damage is found decides what stays. The header is judged before the membership is
// stored, the stream only while it is imported, after it.
TEST(CloudJoin, AFileThatFailsAfterTheMembershipLeavesAWaitingJoin) {
  const Wrapped wrapped = wrapped_with_new_code();
  CloudStore a(StoreRole::Creator, kOrgId, wrapped.bytes);
  add_patient(a.db(), pid(1), "Mona");
  const fs::path file = a.blobs() / "clinic.qlsync";
  ASSERT_TRUE(export_sync_file(a.db(), a.blobs(), file, ExportFull{}, {}));

  struct Case {
    const char* name;
    // Edits the copied file in place.
    std::function<void(const fs::path&)> damage;
    std::string code;
    bool member;  // whether the membership and its waiting mark are stored
  };
  const std::vector<Case> cases = {
      {"a header of a newer schema", [](const fs::path& f) { rewrite_head(f, [](Manifest& m) { m.schema_version = 21; }); },
       "sync_update_app", false},
      {"one byte flipped in the stream", flip_stream_byte,
       "sync_corrupt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites this copy from the intact export, so one damage never adds to another.
    const fs::path copy = a.blobs() / "damaged.qlsync";
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    c.damage(copy);
    CloudStore b(StoreRole::Outsider);
    auto joined = join_org_from_file(b.db(), b.blobs(), copy, wrapped.code, "B", "1.0", kWaiting);
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error().code_text(), c.code);
    EXPECT_EQ(vx::db::db_org_id(b.db()).has_value(), c.member);
    EXPECT_EQ(holds_key_row(b.db()), c.member);
    EXPECT_EQ(join_state_of(b.db()), c.member ? std::string("t'") + kWaiting + "'" : "NOROW");
    // No patient stays in either case, even where the membership does: a broken stream leaves no
    // part of its rows behind.
    EXPECT_EQ(query_int(b.db(), "SELECT count(*) FROM patients"), 0);
  }
}

TEST(CloudJoin, AFileJoinReportsTheImportsProgress) {
  const Wrapped wrapped = wrapped_with_new_code();
  CloudStore a(StoreRole::Creator, kOrgId, wrapped.bytes);
  for (int n = 1; n <= 30; ++n) add_patient(a.db(), pid(n), "Patient " + std::to_string(n));
  const fs::path file = a.blobs() / "clinic.qlsync";
  auto exported = export_sync_file(a.db(), a.blobs(), file, ExportFull{}, {});
  ASSERT_TRUE(exported);
  CloudStore b(StoreRole::Outsider);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  // No join state is passed here, so the last check finds no join.state row at all.
  auto joined = join_org_from_file(b.db(), b.blobs(), file, wrapped.code, "B", "1.0", std::nullopt,
                                   [&](std::uint64_t done, std::uint64_t total) { seen.emplace_back(done, total); });
  ASSERT_TRUE(joined) << joined.error().code_text();
  ASSERT_FALSE(seen.empty());
  // The last report has to reach its total, and the total is the number of rows the export
  // counted, so progress is measured in rows and not in bytes.
  EXPECT_EQ(seen.back().first, seen.back().second);
  EXPECT_EQ(seen.back().second, exported->rows);
  EXPECT_EQ(join_state_of(b.db()), "NOROW");
}

// Leaves the batch list empty and the snapshot unset, so the plan can come only from the two
// pending totals.
PullList pending(std::uint64_t bytes, std::uint64_t batches) {
  PullList list;
  list.pending_bytes = bytes;
  list.pending_batches = batches;
  return list;
}

TEST(CloudJoin, ThePlanInWholeMebibytesAndBatches) {
  struct PlanCase {
    const char* name;
    PullList list;
    // True for a device that has nothing yet; only then does the snapshot's size count.
    bool from_nothing;
    // Batches, bytes, estimated milliseconds, and whether the estimate is above 900,000. The time
    // is 6000 for each whole mebibyte plus 150 for each batch: 3,500,000 bytes are 3 whole
    // mebibytes, so with 40 batches 18,000 + 6,000 = 24,000. Exactly 900,000 does not set the
    // flag, 900,150 does.
    JoinPlan plan;
  };
  PullList snapshot_only;
  snapshot_only.latest_snapshot = SnapshotMeta{"s", {}, 10'485'760, "d", 0};
  PullList many;
  many.pending_batches = 7000;
  PullList exactly;
  exactly.pending_batches = 6000;
  PullList small;
  small.pending_bytes = 1'048'575;
  PullList listed;
  // The two listed batches outnumber the one pending, so the listed count wins and their sizes add
  // up to 5,000,000 bytes, 4 whole mebibytes. The 90,000,000 byte snapshot must not show in the
  // result.
  listed.batches = {BatchMeta{"b1", "o", 0, 1, 3'000'000, "o", 0, 0, false},
                    BatchMeta{"b2", "o", 1, 2, 2'000'000, "o", 0, 0, false}};
  listed.pending_batches = 1;
  listed.latest_snapshot = SnapshotMeta{"s", {}, 90'000'000, "d", 0};
  const PlanCase cases[] = {
      {"a snapshot of 10 MiB", snapshot_only, true, {0, 10'485'760, 60'000, false}},
      {"7000 batches", many, false, {7000, 0, 1'050'000, true}},
      {"6000 batches", exactly, false, {6000, 0, 900'000, false}},
      {"less than a mebibyte", small, false, {0, 1'048'575, 0, false}},
      {"listed above pending, snapshot ignored with a vector", listed, false, {2, 5'000'000, 4 * 6000 + 300, false}},
      {"3,500,000 bytes in 40 batches", pending(3'500'000, 40), false, {40, 3'500'000, 24'000, false}},
      {"150 MiB in no batch", pending(157'286'400, 0), false, {0, 157'286'400, 900'000, false}},
      {"150 MiB in one batch", pending(157'286'400, 1), false, {1, 157'286'400, 900'150, true}},
      {"149.9 MiB in 40 batches", pending(157'181'542, 40), false, {40, 157'181'542, 900'000, false}},
      {"900 KB in 10 batches", pending(900'000, 10), false, {10, 900'000, 1'500, false}},
  };
  for (const PlanCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(join_plan_of(k.list, k.from_nothing), k.plan);
  }

  // Through the relay: the vector sent decides whether the snapshot counts.
  auto box = std::make_shared<RelayBox>();
  box->snapshot = SnapshotMeta{"s", {}, 10'485'760, "d", 0};
  MemoryRelay relay(box, "device");
  auto fresh = cloud_join_plan(relay, {});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->bytes, 10'485'760u);
  auto behind = cloud_join_plan(relay, {{"o", 3}});
  ASSERT_TRUE(behind);
  EXPECT_EQ(behind->bytes, 0u);
  // A list that fails gives an error, not a plan of zero that would look like nothing to fetch.
  box->fail("list", SyncError::offline("down"));
  EXPECT_FALSE(cloud_join_plan(relay, {}));
}

}  // namespace
}  // namespace vx::sync::testing
