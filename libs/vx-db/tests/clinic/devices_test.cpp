/*
 * Checks the life of a computer's row in the devices table: its registration, naming, listing,
 * last-seen stamp and marking as discarded or revoked, also after a restore. The fixture's store
 * plays the device that created the clinic, while tests of joining and restoring open a second
 * store and join it to the same organisation before registering. Rows of other computers are
 * inserted as synced changes. Results are read back by SQL or list_devices, and the change
 * listener's notes show whether a call wrote at all, since several of these calls must write
 * nothing when the row is already right.
 */
#include "vx/db/clinic/devices.hpp"

#include <gtest/gtest.h>

#include <map>

#include "clinic_fixture.hpp"
#include "vx/db/store/app_kv.hpp"
#include "vx/db/store/join.hpp"
#include "vx/db/store/rows.hpp"

namespace vx::db {
namespace {

using testing::kOrgId;
using testing::outcome;

class DevicesTest : public testing::ClinicFixture {
 protected:
  std::string own_row() {
    // A null key has an empty hex text, which nullif and ifnull turn into 'NULL'. Since
    // last_seen_at has no such cover, a null there would make the whole concatenated text null.
    return q("SELECT coalesce(name, 'NULL') || '|' || status || '|' || ifnull(nullif(hex(device_pubkey), ''), 'NULL') || '|' || "
             "coalesce(app_version, 'NULL') || '|' || last_seen_at FROM devices WHERE id = '" + db_->device_id() + "'");
  }
  std::string local_key() { return q("SELECT hex(device_pubkey) FROM local_device"); }
  std::string reg(const char* name, const char* version) {
    // The result has three outcomes: a row was written, nothing needed writing, or the call
    // failed, in which case the error's text is returned for comparison.
    auto r = register_local_device(*db_, name, version);
    return r ? (*r ? "wrote" : "nothing") : outcome(r);
  }
};

TEST_F(DevicesTest, CreatingDeviceGetsItsKeyOnceAndNothingElseChanges) {
  // Kept from before the first registration, so that the later row comparisons also prove that
  // storing the key leaves last_seen_at alone.
  const std::string seen = q("SELECT last_seen_at FROM devices");
  // Creating the clinic has made this row already, with its name but without a key or version.
  // Registration therefore has to update it here, not insert it.
  EXPECT_EQ(own_row(), "Reception|active|NULL|NULL|" + seen);
  const std::size_t notes_before = notes().size();
  EXPECT_EQ(reg("Quillora PC", "2.0.0"), "wrote");
  EXPECT_EQ(own_row(), "Reception|active|" + local_key() + "|NULL|" + seen);
  EXPECT_EQ(notes().size(), notes_before + 1);
  EXPECT_EQ(notes().back(), std::vector<std::string>{"devices"});
  // The audit names one field: the name and version passed to the call were ignored because the
  // row existed.
  EXPECT_EQ(q("SELECT group_concat(field) FROM audit_log WHERE tbl = 'devices' AND op = 'update'"), "device_pubkey");

  // Same key: no write, whatever name or version is passed.
  EXPECT_EQ(reg("Other name", "3.0.0"), "nothing");
  EXPECT_EQ(notes().size(), notes_before + 1);

  // A key of the same length differing in one byte is written; so is a key
  // gone from local_device.
  {
    // The writer is held just for this block and released before the key is read again and
    // registration writes through the same store.
    auto w = db_->lock_writer();
    auto sel = w->prepare("SELECT device_pubkey FROM local_device");
    ASSERT_TRUE(sel && sel->step().value_or(false));
    std::vector<std::uint8_t> key = sel->column_blob(0);
    ASSERT_EQ(key.size(), 32u);
    // Flipping the lowest bit of the last byte keeps the length at 32, so a comparison by length,
    // or of the leading bytes alone, would miss the change.
    key[31] ^= 0x01;
    auto up = w->prepare("UPDATE local_device SET device_pubkey = ?1");
    ASSERT_TRUE(up && up->bind_blob(1, key) && up->run());
  }
  // Confirms that the two keys really differ now; otherwise the "wrote" below would prove nothing.
  ASSERT_NE(local_key(), q("SELECT hex(device_pubkey) FROM devices"));
  EXPECT_EQ(reg("x", "y"), "wrote");
  EXPECT_EQ(q("SELECT hex(device_pubkey) FROM devices"), local_key());
  {
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec("UPDATE local_device SET device_pubkey = NULL"));
  }
  // Null counts as a value to copy: the row loses its key to match local_device. The next call
  // then finds null on both sides and must treat them as equal, which a plain SQL "=" would not
  // do.
  EXPECT_EQ(reg("x", "y"), "wrote");
  EXPECT_EQ(q("SELECT coalesce(device_pubkey, 'NULL') FROM devices"), "NULL");
  EXPECT_EQ(reg("x", "y"), "nothing");
}

TEST_F(DevicesTest, ASoftDeletedOwnRowIsNeitherRestoredNorInsertedAgain) {
  // The row stays in the table with deleted_at set, so registration can neither find it live nor
  // insert the same id again. The caller gets "not found", and the counts show one row, still
  // deleted.
  apply_as_remote("UPDATE devices SET deleted_at = 1");
  EXPECT_EQ(reg("x", "y"), "not found");
  EXPECT_EQ(qi("SELECT count(*) FROM devices"), 1);
  EXPECT_EQ(qi("SELECT count(*) FROM devices WHERE deleted_at IS NULL"), 0);
}

TEST_F(DevicesTest, AJoiningDeviceInsertsItsFullRow) {
  auto dir = root_ / "joiner";
  std::filesystem::create_directories(dir);
  auto joiner = open_database((dir / "dental.db").string(), key_.span(), "t");
  ASSERT_TRUE(joiner);
  Db& j = **joiner;
  // The fallback of value_or is the opposite of the expected value here and in the similar checks
  // below, so a failed call fails the check too and cannot pass for "nothing written".
  EXPECT_EQ(register_local_device(j, "Front desk", "1.2.3").value_or(true), false);  // no organisation yet
  auto odk = testing::test_odk();
  ASSERT_TRUE(join_organization(j, std::string(kOrgId), odk.span(), std::vector<std::uint8_t>(104, 0)));
  std::vector<std::vector<std::string>> seen;
  // Set after the join, so that seen collects just the changes announced from registration
  // onwards.
  set_change_listener(j, [&](const std::vector<std::string>& t) { seen.push_back(t); });
  EXPECT_EQ(register_local_device(j, "Front desk", "1.2.3").value_or(false), true);
  {
    auto c = j.lock_reader();
    // The comparisons inside the text come out as 1 when true: the row's key equals the local one,
    // and last_seen_at starts equal to created_at.
    EXPECT_EQ(testing::query_text(*c, "SELECT name || '|' || status || '|' || (device_pubkey = (SELECT device_pubkey "
                                      "FROM local_device)) || '|' || app_version || '|' || (last_seen_at = created_at) "
                                      "FROM devices WHERE id = (SELECT device_id FROM local_device)"),
              "Front desk|active|1|1.2.3|1");
  }
  EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{"devices"}}));
  EXPECT_EQ(register_local_device(j, "Front desk", "1.2.3").value_or(true), false);
  // Still one note: the repeated call found the row complete and announced nothing.
  EXPECT_EQ(seen.size(), 1u);
}

// A restored store makes this computer's row at its next start: named as the
// restore said, else as its row before the restore, else as the caller says.
TEST_F(DevicesTest, ARestoredComputerKeepsItsNameUnderItsNewId) {
  // Both stored values are JSON texts, so the left name carries its own double quotes and the bare
  // 7 is valid JSON that is not a text. A null pointer means that the key is not stored at all.
  struct Case {
    const char* label;
    const char* restored_from;  // the note's value, or null
    const char* left_name;      // kRestoredNameKey's value, or null
    const char* name;
  } cases[] = {
      {"its own backup", R"({"deviceId":"before-restore","at":4})", nullptr, "Reception desk"},
      {"named by the restore", nullptr, R"("Room 2")", "Room 2"},
      {"the restore's name first", R"({"deviceId":"before-restore","at":4})", R"("Room 2")", "Room 2"},
      {"a former row that is not there", R"({"deviceId":"elsewhere","at":4})", nullptr, "vm"},
      {"a left name that is not a text", nullptr, "7", "vm"},
      {"no restore", nullptr, nullptr, "vm"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case needs a store of its own, because the name is chosen when the row is inserted and
    // a second registration in the same store would find that row.
    auto dir = root_ / ("restored-" + std::to_string(n++));
    std::filesystem::create_directories(dir);
    auto opened = open_database((dir / "dental.db").string(), key_.span(), "t");
    ASSERT_TRUE(opened);
    Db& r = **opened;
    auto odk = testing::test_odk();
    ASSERT_TRUE(join_organization(r, std::string(kOrgId), odk.span(), std::vector<std::uint8_t>(104, 0)));
    // The row that "before-restore" points to, present in every case. A note naming "elsewhere"
    // finds no such row, and so the name falls back to the caller's "vm".
    ASSERT_TRUE(testing::apply_as_remote(
        r, "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, name) "
           "SELECT 'before-restore', org_id, 1, 'before-restore', 1, 'before-restore', hlc_last, 'Reception desk' "
           "FROM local_device"));
    {
      // Both keys must be stored before registration, which reads them to choose the name.
      auto w = r.lock_writer();
      if (c.restored_from) {
        ASSERT_TRUE(app_kv_upsert(*w, kRestoredFromKey, c.restored_from));
      }
      if (c.left_name) { ASSERT_TRUE(app_kv_upsert(*w, kRestoredNameKey, c.left_name)); }
    }
    EXPECT_EQ(register_local_device(r, "vm", "1.2.3").value_or(false), true);
    EXPECT_EQ(local_device_name(r), std::optional<std::string>(c.name));
    // Registration uses up the left name: the key must be gone afterwards, also where its value
    // was 7 and could not serve as a name.
    auto left = app_kv_get(r, kRestoredNameKey);
    ASSERT_TRUE(left);
    EXPECT_EQ(*left, std::nullopt) << "the name is the row's now";
  }
}

// The owner's name for any computer's row: trimmed, bounded, a synced change
// of the name alone; a row that is not there is not found.
TEST_F(DevicesTest, TheOwnerRenamesAComputer) {
  apply_as_remote(
      "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, name) "
      "SELECT 'other-pc', org_id, 1, 'other-pc', 1, 'other-pc', hlc_last, 'vm' FROM local_device");
  const std::string eighty(80, 'x');
  // The cases run in order on one store and build on each other. The two refusals expect
  // "Reception desk" because the case before them stored it, so moving a case can change what
  // later ones must find. A null name skips the shared name check.
  struct Case {
    const char* label;
    std::string id;
    std::string typed;
    const char* outcome;
    const char* name;
  } cases[] = {
      {"trimmed", "other-pc", "  \u00a0Reception desk\t", "ok", "Reception desk"},
      {"Arabic, at the bound", "other-pc", std::string("\u0639") + std::string(79, 'x'), "ok", nullptr},
      {"the same name again", "other-pc", "Reception desk", "ok", "Reception desk"},
      {"blank", "other-pc", " \u3000 ", "device_name_required", "Reception desk"},
      {"too long", "other-pc", eighty + "y", "text_too_long|80", "Reception desk"},
      {"this computer", db_->device_id(), "Front desk", "ok", nullptr},
      {"no such computer", "gone-pc", "Front desk", "not found", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = with_write_tx(*db_, Actor{std::string("owner-id"), WriteSource::Ui},
                           [&](WriteTx& tx) { return rename_device(tx, c.id, c.typed); });
    EXPECT_EQ(outcome(r), c.outcome);
    if (c.name) { EXPECT_EQ(q("SELECT name FROM devices WHERE id = 'other-pc'"), c.name); }
    // The Arabic letter takes two bytes in UTF-8, so this name has 80 characters in 81 bytes. Its
    // acceptance shows that the bound of 80 counts characters, and the stored text must come back
    // uncut.
    if (std::string(c.label) == "Arabic, at the bound") {
      EXPECT_EQ(q("SELECT name FROM devices WHERE id = 'other-pc'"), c.typed);
    }
  }
  // The "this computer" case renamed the local row, which the loop does not check as it reads
  // other-pc; local_device_name must give the new name.
  EXPECT_EQ(local_device_name(*db_), std::optional<std::string>("Front desk"));
  // Each rename is the name's own audited change, and nothing else of the row.
  EXPECT_EQ(q("SELECT group_concat(DISTINCT field) FROM audit_log WHERE tbl = 'devices' AND op = 'update' AND "
              "created_by_user = 'owner-id'"),
            "name");
}

TEST_F(DevicesTest, ListShowsLiveRowsOldestFirstAndMarksThisOne) {
  // Rows of other devices as sync brings them, older and newer than this one's.
  apply_as_remote(
      "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, name, "
      "status) SELECT 'old-device', org_id, 1, 'old-device', 1, 'old-device', hlc_last, 'Old', 'retired' "
      "FROM local_device");
  // With created_at 2 this row would come second in the list if soft-deleted rows were not left
  // out.
  apply_as_remote(
      "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
      "deleted_at) SELECT 'gone-device', org_id, 2, 'gone-device', 2, 'gone-device', hlc_last, 3 FROM local_device");
  // The huge creation time puts this row after the local one, as 1 puts old-device before it.
  // Name, status, last_seen_at and app_version are left unset, so the checks below also cover the
  // default status "active" and the absent values.
  apply_as_remote(
      "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc) "
      "SELECT 'new-device', org_id, 9000000000000000, 'new-device', 9000000000000000, 'new-device', hlc_last "
      "FROM local_device");
  auto rows = list_devices(*db_);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].id, "old-device");
  EXPECT_EQ((*rows)[0].status, "retired");
  EXPECT_FALSE((*rows)[0].is_this_device);
  EXPECT_EQ((*rows)[1].id, db_->device_id());
  EXPECT_TRUE((*rows)[1].is_this_device);
  EXPECT_EQ((*rows)[1].name, "Reception");
  EXPECT_EQ((*rows)[2].id, "new-device");
  EXPECT_EQ((*rows)[2].name, std::nullopt);
  EXPECT_FALSE((*rows)[2].is_this_device);
  EXPECT_EQ((*rows)[2].status, "active");
  EXPECT_EQ((*rows)[2].last_seen_at, std::nullopt);
  EXPECT_EQ((*rows)[2].app_version, std::nullopt);
}

// A computer that has just joined reads "joined" on the others until its row
// is first stamped: that stamp does not wait out the hour between stamps.
TEST_F(DevicesTest, AJoinedComputerIsFirstSeenAtOnceThenHourly) {
  auto dir = root_ / "joiner";
  std::filesystem::create_directories(dir);
  auto joiner = open_database((dir / "dental.db").string(), key_.span(), "t");
  ASSERT_TRUE(joiner);
  Db& j = **joiner;
  auto odk = testing::test_odk();
  ASSERT_TRUE(join_organization(j, std::string(kOrgId), odk.span(), std::vector<std::uint8_t>(104, 0)));
  ASSERT_EQ(register_local_device(j, "Front desk", "1.2.3").value_or(false), true);
  // Gives "1" once last_seen_at is strictly later than created_at. Registration sets the two
  // equal, which reads as "0": joined but not yet seen.
  auto seen_after_join = [&] {
    auto c = j.lock_reader();
    return testing::query_text(*c, "SELECT last_seen_at > created_at FROM devices WHERE id = (SELECT device_id FROM "
                                   "local_device)");
  };
  EXPECT_EQ(seen_after_join(), "0");
  EXPECT_EQ(note_local_device_seen(j, "1.2.3").value_or(false), true);
  EXPECT_EQ(seen_after_join(), "1");
  EXPECT_EQ(note_local_device_seen(j, "1.2.3").value_or(true), false) << "then once an hour";
  // A changed version is written at once, although the previous stamp is far less than an hour
  // old.
  EXPECT_EQ(note_local_device_seen(j, "1.2.4").value_or(false), true) << "or for another version";
}

TEST_F(DevicesTest, AComputerThatStartedOverIsMarkedDiscardedOnce) {
  const std::size_t notes_before = notes().size();
  EXPECT_EQ(mark_device_discarded(*db_, db_->device_id()).value_or(false), true);
  EXPECT_EQ(q("SELECT status FROM devices WHERE id = '" + db_->device_id() + "'"), "discarded");
  EXPECT_EQ(notes().size(), notes_before + 1);
  EXPECT_EQ(mark_device_discarded(*db_, db_->device_id()).value_or(true), false);
  // An id without a row is no error: the call succeeds and reports that nothing was marked.
  EXPECT_EQ(mark_device_discarded(*db_, "unknown-device").value_or(true), false);
  EXPECT_EQ(notes().size(), notes_before + 1) << "no write when there is nothing to mark";
}

// The note a restore of this computer's own backup leaves: the row of its
// former identity is marked in the list, and the first good cloud sync since
// is noted once; a note that does not read as one is none.
TEST_F(DevicesTest, TheFormerIdentityOfARestoredComputerIsKnownAsSuch) {
  apply_as_remote(
      "INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, name) "
      "SELECT 'before-restore', org_id, 1, 'before-restore', 1, 'before-restore', hlc_last, 'Reception' "
      "FROM local_device");
  // Replaces the stored note, so each call starts from a single value. The text is spliced between
  // single quotes and must not contain one itself.
  auto note = [&](const std::string& value) {
    auto w = db_->lock_writer();
    ASSERT_TRUE(w->exec("INSERT OR REPLACE INTO app_kv VALUES ('device.restored_from', '" + value + "')"));
  };
  // Joins the ids of the marked rows into one text, so an empty text means that no row is marked
  // and a second marked row would show up as extra characters.
  auto former_rows = [&] {
    std::string marked;
    for (const DeviceRow& d : list_devices(*db_).value_or(std::vector<DeviceRow>{}))
      if (d.is_former_this_device) marked += d.id;
    return marked;
  };
  EXPECT_EQ(former_rows(), "");
  // Four ways of not being a note: an array instead of an object, an id that is a number, a
  // missing time and an empty id.
  for (const char* odd : {"[]", "{\"deviceId\":7,\"at\":4}", "{\"deviceId\":\"before-restore\"}", "{\"deviceId\":\"\",\"at\":4}"}) {
    SCOPED_TRACE(odd);
    note(odd);
    // The result has two layers: the read itself succeeds, and the optional inside is empty. An
    // unreadable note is thus the same as no note and does not stop the caller.
    auto none = load_former_identity(*db_);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(former_rows(), "");
    EXPECT_EQ(note_former_identity_connected(*db_, 9).value_or(true), false);
  }
  note(R"({"deviceId":"before-restore","at":4})");
  EXPECT_EQ(former_rows(), "before-restore");
  auto former = load_former_identity(*db_);
  ASSERT_TRUE(former && *former);
  EXPECT_EQ((*former)->restored_at, 4);
  EXPECT_EQ((*former)->connected_at, std::nullopt);
  EXPECT_EQ(note_former_identity_connected(*db_, 9).value_or(false), true);
  // The first connection wins: 9 is stored, the later 12 is refused with false, and connected_at
  // still reads 9 below.
  EXPECT_EQ(note_former_identity_connected(*db_, 12).value_or(true), false);
  auto synced = load_former_identity(*db_);
  ASSERT_TRUE(synced && *synced);
  EXPECT_EQ((*synced)->connected_at, 9);
  // Noting the connection keeps the rest of the note, so the former row remains marked.
  EXPECT_EQ(former_rows(), "before-restore");
}

// A row a restore left behind is told from one of a computer that started
// over, on any computer, by who set its status: the restored computer marks
// its former row under its new identity, one that starts over marks its own.
TEST_F(DevicesTest, ARowARestoreLeftBehindNamesTheComputerItBecame) {
  // SQLite names the columns of a VALUES list column1, column2 and so on. Joining that one-row
  // list with local_device lets the id be given once and used for the row and both of its device
  // columns.
  for (const char* id : {"before-restore", "after-restore", "started-over", "revoked-pc", "gone-pc", "orphan"}) {
    apply_as_remote(std::string("INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, "
                                "updated_by_device, hlc, name) SELECT column1, org_id, 1, column1, 1, column1, "
                                "hlc_last, 'Reception' FROM local_device, (VALUES ('") + id + "'))");
  }
  apply_as_remote("UPDATE devices SET deleted_at = 3 WHERE id = 'gone-pc'");
  apply_as_remote("UPDATE devices SET status = 'discarded' WHERE id IN ('before-restore', 'started-over', 'orphan')");
  apply_as_remote("UPDATE devices SET status = 'revoked' WHERE id = 'revoked-pc'");
  // What the sync brought with each status: the computer that set it.
  {
    auto w = db_->lock_writer();
    // The origin_device of the status column decides the outcome. For before-restore it is another
    // live computer, for started-over the row itself, and for orphan the soft-deleted gone-pc. The
    // row revoked-pc also has another origin, but its status is not "discarded".
    ASSERT_TRUE(w->exec(
        "INSERT INTO sync_clock (tbl, row_id, col, hlc, origin_device, origin_seq) VALUES "
        "('devices', 'before-restore', 'status', 'h', 'after-restore', 1), "
        "('devices', 'started-over', 'status', 'h', 'started-over', 2), "
        "('devices', 'revoked-pc', 'status', 'h', 'after-restore', 3), "
        "('devices', 'orphan', 'status', 'h', 'gone-pc', 4)"));
  }
  // This computer restored over the row of "here-before", as a restore marks it.
  apply_as_remote("INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
                  "name) SELECT 'here-before', org_id, 1, 'here-before', 1, 'here-before', hlc_last, 'Reception' "
                  "FROM local_device");
  // Marked by a local call and not by a synced change, so the computer that set the status is this
  // one, and here-before must name this device's id.
  ASSERT_EQ(mark_device_discarded(*db_, "here-before").value_or(false), true);

  // Keyed by id so that the list's order does not matter, with "-" for a row that became no other
  // computer. The soft-deleted gone-pc is not listed and must be missing from the map.
  std::map<std::string, std::string> became;
  for (const DeviceRow& d : list_devices(*db_).value_or(std::vector<DeviceRow>{}))
    became[d.id] = d.restored_as.value_or("-");
  EXPECT_EQ(became, (std::map<std::string, std::string>{{"before-restore", "after-restore"},
                                                        {"after-restore", "-"},
                                                        {"started-over", "-"},
                                                        {"revoked-pc", "-"},
                                                        {"orphan", "-"},
                                                        {"here-before", db_->device_id()},
                                                        {db_->device_id(), "-"}}));
}

TEST_F(DevicesTest, MarkingRevokedChangesOnlyLiveRowsNotRevokedYetInOneWrite) {
  // Rows of other computers as sync brings them: live, already revoked, soft-deleted.
  for (const char* row : {"('live-device', NULL)", "('revoked-device', NULL)", "('gone-device', 3)"}) {
    apply_as_remote(std::string("INSERT INTO devices (id, org_id, created_at, created_by_device, updated_at, "
                                "updated_by_device, hlc, deleted_at) SELECT column1, org_id, 1, column1, 1, column1, "
                                "hlc_last, column2 FROM local_device, (VALUES ") + row + ")");
  }
  apply_as_remote("UPDATE devices SET status = 'revoked' WHERE id = 'revoked-device'");
  const std::size_t notes_before = notes().size();
  // The one row to change comes last, after a revoked, a deleted and an unknown id, so skipping
  // those must not end the work early. The count returned is of rows changed, 1, not of the 4 ids
  // passed.
  auto marked = mark_devices_revoked(*db_, {"revoked-device", "gone-device", "unknown-device", "live-device"});
  ASSERT_TRUE(marked) << outcome(marked);
  EXPECT_EQ(*marked, 1u);
  // The soft-deleted row keeps its "active" status. The expected text relies on this device's id
  // sorting before "gone-device".
  EXPECT_EQ(q("SELECT group_concat(id || ':' || status, ' ') FROM (SELECT id, status FROM devices ORDER BY id)"),
            db_->device_id() + ":active gone-device:active live-device:revoked revoked-device:revoked");
  EXPECT_EQ(notes().size(), notes_before + 1);
  // Just the local marking is audited: revoked-device got its status through apply_as_remote and
  // left no audit entry.
  EXPECT_EQ(q("SELECT group_concat(row_id || '.' || field) FROM audit_log WHERE tbl = 'devices' AND op = 'update'"),
            "live-device.status");

  // Nothing left to mark: no write at all.
  auto again = mark_devices_revoked(*db_, {"live-device", "revoked-device"});
  // Having nothing to mark is a success with a count of 0, not an error.
  ASSERT_TRUE(again) << outcome(again);
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(notes().size(), notes_before + 1);
}

}  // namespace
}  // namespace vx::db
