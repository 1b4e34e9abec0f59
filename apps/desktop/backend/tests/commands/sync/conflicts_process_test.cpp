// The sync conflict commands of the real program over its transport, on
// conflicts written beside it as a sync would leave them: the counts, the
// three lists, refused arguments as the bridge's text, refused notes, closing
// a conflict with what it announces, and the overwritten values.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "data_fixture.hpp"
#include "store/remote_change.hpp"
#include "running_program.hpp"
#include "store_beside.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/keystore.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using Topics = std::vector<std::string>;

constexpr std::int64_t kAt = 1'900'000'000'000;  // a morning in 2030
// In milliseconds, matching the 30 written to duration_min. Half of it is also the offset between
// the two bookings made below, which is what makes them overlap.
constexpr std::int64_t kHalfHour = 1'800'000;

// A lost value as sync records it; members are SQL expressions.
struct Lost {
  // Pasted between single quotes by lost_sql, so it is given bare. The other members go into the
  // statement as they are and must bring their own quotes, or be a number or NULL.
  std::string id;
  std::string created_at;
  std::string table = "'patients'";
  std::string row_id;
  std::string field = "'name_en'";
  // Lost values are kept as JSON text, so the SQL literal holds a JSON string with its double
  // quotes: the column ends up with "Old", quotes included.
  std::string old_value = "'\"Old\"'";
  std::string device = "'other-device'";
};

// Builds one insert that takes org_id from local_device, so the row belongs to the clinic of the
// store it runs on. Nothing is escaped: a single quote inside a member would end its literal
// early.
std::string lost_sql(const Lost& v) {
  return "INSERT INTO audit_log (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
         "tbl, row_id, op, field, old_value, source) SELECT '" + v.id + "', org_id, " + v.created_at + ", " +
         v.device + ", 0, " + v.device + ", 'h', " + v.table + ", " + v.row_id + ", 'conflict_lost', " + v.field +
         ", " + v.old_value + ", 'sync' FROM local_device";
}

// Counts copies, not bytes. The Arabic letter used below takes two bytes in UTF-8, so 250 copies
// make 500 bytes and 251 make 502.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One long scenario on one store: later steps rely on the rows, statuses and drained events that
// earlier ones leave, so moving a block changes what the following expectations see.
TEST(ConflictsProcess, ReviewAndCloseConflictsOverTheTransport) {
  TempDir root;
  Running app(root.path(), {});
  ASSERT_TRUE(app.ready());
  // Asked before any clinic exists, to show that the session is checked even for plain counts.
  // After the setup below the same command answers.
  ASSERT_EQ(app.post("conflicts_counts").code(), "not_authenticated");
  ASSERT_EQ(app.post("setup_create_org", {{"input", clinic_setup_input("عيادة النور", "Al Noor", "97531")}}).status, 200);
  ASSERT_EQ(app.post("recovery_skip").status, 200);

  EXPECT_EQ(app.post("conflicts_counts").text, R"({"overwritten":0,"schedule":0,"numbers":0,"duplicates":0})");
  for (const char* list : {"conflicts_schedule", "conflicts_numbers", "conflicts_overwritten"})
    EXPECT_EQ(app.post(list).text, "[]") << list;

  // A second handle on the program's own store, opened once setup has created the clinic whose org
  // and device the inserted rows refer to.
  Beside store(root.path());
  ASSERT_TRUE(store.open());
  const std::string doctor = store.insert("doctors", {{"name_en", std::string("Dr Sara")}});
  const std::string patient = store.insert("patients", {{"name_en", std::string("Mona")}, {"file_number", std::int64_t{12}}});
  // Every booking lasts half an hour for the same patient and doctor. Starting at kAt and kAt plus
  // 900,000 ms, the two share fifteen minutes, hence stillOverlapping is true in the list further
  // down.
  auto booking = [&](std::int64_t start) {
    return store.insert("appointments", {{"kind", std::string("booked")}, {"status", std::string("booked")},
                                         {"patient_id", patient}, {"doctor_id", doctor}, {"start_at", start},
                                         {"end_at", start + kHalfHour}, {"duration_min", std::int64_t{30}}});
  };
  const std::string a1 = booking(kAt), a2 = booking(kAt + kHalfHour / 2);
  const std::string schedule = store.insert(
      "schedule_conflicts", {{"appointment_a_id", a1}, {"appointment_b_id", a2}, {"status", std::string("open")}});
  // Same pair and same open status as the conflict above. It differs just by the deletion mark set
  // below, so a count of 2 would mean that deleted rows are being included.
  const std::string closed = store.insert("schedule_conflicts", {{"appointment_a_id", a1}, {"appointment_b_id", a2},
                                                                 {"status", std::string("open")}});
  // record_ids is a JSON array stored as text. The list resolves its ids to records, and the label
  // joins file number and name: 12 and Mona give "12 - Mona".
  const std::string numbers = store.insert("number_conflicts", {{"series", std::string("file_number")},
                                                                {"number", std::string("12")},
                                                                {"record_ids", "[\"" + patient + "\"]"},
                                                                {"status", std::string("open")}});
  store.as_sync("UPDATE schedule_conflicts SET deleted_at = 1 WHERE id = '" + closed + "'");

  EXPECT_EQ(app.post("conflicts_counts").text, R"({"overwritten":0,"schedule":1,"numbers":1,"duplicates":0})");
  EXPECT_EQ(app.post("conflicts_numbers").text, R"([{"id":")" + numbers + R"(","series":"file_number","number":"12",)"
                                                R"("records":[{"id":")" + patient + R"(","label":"12 - Mona"}],)"
                                                R"("resolution":null}])");
  // Parsed keeping the key order, which the interface relies on.
  auto listed = nlohmann::ordered_json::parse(app.post("conflicts_schedule").text);
  // An assertion rather than an expectation, because listed[0] is read next and must exist.
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  // The "b" object is copied from the answer itself, so this comparison pins every field of "a",
  // the order of the keys and the place of "b", while the contents of "b" are left open.
  EXPECT_EQ(listed[0].dump(), R"({"id":")" + schedule + R"(","conflictOn":"","a":{"id":")" + a1 +
                                       R"(","patient":"Mona","doctor":"Dr Sara","chair":null,"startAt":)" +
                                       std::to_string(kAt) + R"(,"endAt":)" + std::to_string(kAt + kHalfHour) +
                                       R"(,"status":"booked"},"b":)" + listed[0]["b"].dump() +
                                       R"(,"stillOverlapping":true})");

  // Opened after the fixture rows are written and before the first resolve command, so the
  // announcements read from here on come from the commands under test.
  auto events = app.events();
  ASSERT_TRUE(events->open());

  // Arguments the bridge refuses, as its plain text.
  struct Bridge {
    const char* command;
    Json args;
    std::string text;
  };
  // Two kinds of refusal: a value of the wrong type, where even the number 1 does not pass for a
  // boolean, and a missing key. The texts are compared whole, including the JSON library's own
  // message.
  const std::vector<Bridge> bridge = {
      {"conflicts_schedule_resolve", {{"id", schedule}, {"ignored", "true"}},
       "invalid args `ignored` for command `conflicts_schedule_resolve`: "
       "[json.exception.type_error.302] type must be boolean, but is string"},
      {"conflicts_schedule_resolve", {{"id", schedule}, {"ignored", 1}},
       "invalid args `ignored` for command `conflicts_schedule_resolve`: "
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {"conflicts_schedule_resolve", {{"id", schedule}},
       "command conflicts_schedule_resolve missing required key ignored"},
      {"conflicts_schedule_resolve", {{"ignored", true}}, "command conflicts_schedule_resolve missing required key id"},
      {"conflicts_number_resolve", {{"id", numbers}}, "command conflicts_number_resolve missing required key resolution"},
      {"conflicts_number_resolve", {{"resolution", "x"}}, "command conflicts_number_resolve missing required key id"},
  };
  for (const Bridge& b : bridge) {
    auto reply = app.post(b.command, b.args);
    // Malformed arguments give 400 with plain text. A well-formed note that breaks a rule gives
    // 422 with a JSON code, as the next loop shows.
    EXPECT_EQ(reply.status, 400) << b.args.dump();
    EXPECT_EQ(reply.text, b.text);
  }

  // Notes: refused before any write, accepted within 500 bytes once trimmed.
  const std::string nbsp = "\u00A0", ideographic = "\u3000";
  // An empty code selects the accepting branch, where stored is the text expected in the row after
  // trimming. For refused notes stored is not looked at.
  struct Note {
    std::string text;
    std::string code;  // empty: accepted
    std::string stored;
  };
  // The limit counts bytes: 250 two-byte letters fit exactly, 251 do not, though both are far
  // below 500 characters. The no-break and ideographic spaces show that trimming goes beyond
  // ASCII. Refused notes come first, while the conflict is still open; the accepted ones then
  // replace each other on a conflict that is already resolved.
  const std::vector<Note> notes = {
      {"", "resolution_required", ""},
      {"    ", "resolution_required", ""},
      {nbsp + nbsp, "resolution_required", ""},
      {repeat("x", 501), "resolution_required", ""},
      {repeat("ع", 251), "resolution_required", ""},
      {repeat("x", 500), "", repeat("x", 500)},
      {repeat("ع", 250), "", repeat("ع", 250)},
      {nbsp + "Renumbered file 12" + ideographic, "", "Renumbered file 12"},
  };
  for (const Note& n : notes) {
    auto reply = app.post("conflicts_number_resolve", {{"id", numbers}, {"resolution", n.text}});
    if (!n.code.empty()) {
      EXPECT_EQ(reply.status, 422) << n.text;
      EXPECT_EQ(reply.text, R"({"code":"resolution_required","message":"validation failed: resolution_required"})");
      // Silence can be shown only by waiting, so the wait is kept short here. It also proves that
      // no late event is left over to be mistaken for the next note's.
      EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(150)).empty()) << "a refusal announces nothing";
    } else {
      EXPECT_EQ(reply.text, "null") << n.text;
      EXPECT_EQ(store.text("SELECT resolution FROM number_conflicts WHERE id = '" + numbers + "'"), n.stored);
      // Reads the announcement of this very note. Leaving it unread would make the emptiness
      // checks that follow fail.
      EXPECT_EQ(events->data_changed(), Topics{R"(["number_conflicts"])"});
    }
  }
  EXPECT_EQ(store.text("SELECT status FROM number_conflicts WHERE id = '" + numbers + "'"), "resolved");
  EXPECT_EQ(app.post("conflicts_numbers").text, "[]");

  // The number of audit rows for this conflict stands in for "something was written": it is taken
  // before the repeated note and must be the same after it.
  const std::string audited = "SELECT count(*) FROM audit_log WHERE row_id = '" + numbers + "'";
  const std::string before = store.text(audited);
  EXPECT_EQ(app.post("conflicts_number_resolve", {{"id", numbers}, {"resolution", "Renumbered file 12"}}).text, "null");
  EXPECT_EQ(store.text(audited), before) << "the same note again writes nothing";
  // The announcement is sent even though the repeated note changed nothing, so listeners cannot
  // take an event as proof of a new value.
  EXPECT_EQ(events->data_changed(), Topics{R"(["number_conflicts"])"});

  // Closing a schedule conflict; the current status is not looked at.
  for (bool ignored : {true, false, false}) {
    // The three rounds go from open to ignored, from ignored to resolved, and from resolved to
    // resolved again. Each succeeds and announces, the last one included.
    EXPECT_EQ(app.post("conflicts_schedule_resolve", {{"id", schedule}, {"ignored", ignored}}).text, "null");
    EXPECT_EQ(store.text("SELECT status FROM schedule_conflicts WHERE id = '" + schedule + "'"),
              ignored ? "ignored" : "resolved");
    EXPECT_EQ(events->data_changed(), Topics{R"(["schedule_conflicts"])"});
  }
  EXPECT_EQ(app.post("conflicts_schedule").text, "[]");

  for (const std::string& id : {std::string("no-such-id"), closed}) {
    // The deleted conflict answers exactly like an id that never existed. For the number command
    // below, its id belongs to another table and is therefore simply unknown.
    EXPECT_EQ(app.post("conflicts_schedule_resolve", {{"id", id}, {"ignored", true}}).text,
              R"({"code":"not_found","message":"not found"})");
    EXPECT_EQ(app.post("conflicts_number_resolve", {{"id", id}, {"resolution", "note"}}).code(), "not_found");
  }
  // The refused call left the deleted row as it was: a write before the check would show "ignored"
  // here.
  EXPECT_EQ(store.text("SELECT status FROM schedule_conflicts WHERE id = '" + closed + "'"), "open");
  EXPECT_TRUE(events->data_changed(std::chrono::milliseconds(150)).empty());
  EXPECT_EQ(app.post("conflicts_counts").text, R"({"overwritten":0,"schedule":0,"numbers":0,"duplicates":0})");

  // Overwritten values: the newest 300, what the record holds now only for
  // declared columns, and the device's name when it is known.
  const std::string p = "'" + patient + "'";
  // Generates old-1 to old-296 with created_at equal to the number. With the five rows added below
  // that makes 301, one more than the list returns. Their lost value is the JSON text null, not an
  // SQL NULL.
  store.as_sync(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 296) "
      "INSERT INTO audit_log (id, org_id, created_at, created_by_device, updated_at, updated_by_device, hlc, "
      "tbl, row_id, op, field, old_value, source) SELECT 'old-' || i, (SELECT org_id FROM local_device), i, "
      "'other-device', 0, 'other-device', 'h', 'patients', " + p + ", 'conflict_lost', 'name_en', 'null', 'sync' "
      "FROM n");
  // This store's own device id, quoted for SQL. The row written with it is the one whose writtenOn
  // can be resolved to a name; 'other-device' has no known name and yields null.
  const std::string here = "'" + store.db().device_id() + "'";
  store.as_sync(lost_sql({.id = "deleted-at", .created_at = "9000", .row_id = p, .field = "'deleted_at'",
                          .old_value = "'123'", .device = here}));
  // A field name with a double quote in it, which no patients column has. It must come back as
  // plain data with no current value, instead of breaking the query that looks the value up.
  store.as_sync(lost_sql({.id = "undeclared", .created_at = "8000", .row_id = p, .field = "'x\"y'"}));
  // The same for the table name. Without a known table there is no record to label, so the label
  // falls back to the table name and the first eight characters of the row id.
  store.as_sync(lost_sql({.id = "quoted", .created_at = "7000", .table = "'pat\"ients'", .row_id = p}));
  // A known table but no such row: the fallback label is "patients 0194b000" and the current value
  // is null.
  store.as_sync(lost_sql({.id = "removed", .created_at = "6000", .row_id = "'0194b000-gone'"}));
  // An SQL NULL field is answered as an empty string, while a NULL lost value stays null.
  store.as_sync(lost_sql({.id = "no-field", .created_at = "5000", .row_id = p, .field = "NULL", .old_value = "NULL"}));

  auto reply = app.post("conflicts_overwritten");
  ASSERT_EQ(reply.status, 200) << reply.text.substr(0, 300);
  const auto values = nlohmann::ordered_json::parse(reply.text);
  ASSERT_EQ(values.size(), 300u);
  auto entry = [&](std::size_t i) { return values[i].dump(); };
  // "currentValue":"null" is a string: the JSON text of a declared column that is empty now. The
  // bare null in the following entries means that no current value could be read.
  EXPECT_EQ(entry(0), R"({"id":"deleted-at","table":"patients","field":"deleted_at","rowId":")" + patient +
                          R"(","record":"12 - Mona","lostValue":"123","currentValue":"null","writtenAt":9000,)"
                          R"("writtenOn":"Reception"})");
  EXPECT_EQ(entry(1), R"({"id":"undeclared","table":"patients","field":"x\"y","rowId":")" + patient +
                          R"(","record":"12 - Mona","lostValue":"\"Old\"","currentValue":null,"writtenAt":8000,)"
                          R"("writtenOn":null})");
  EXPECT_EQ(entry(2), R"({"id":"quoted","table":"pat\"ients","field":"name_en","rowId":")" + patient +
                          R"(","record":"pat\"ients )" + patient.substr(0, 8) +
                          R"(","lostValue":"\"Old\"","currentValue":null,"writtenAt":7000,"writtenOn":null})");
  EXPECT_EQ(entry(3), R"({"id":"removed","table":"patients","field":"name_en","rowId":"0194b000-gone",)"
                      R"("record":"patients 0194b000","lostValue":"\"Old\"","currentValue":null,"writtenAt":6000,)"
                      R"("writtenOn":null})");
  EXPECT_EQ(entry(4), R"({"id":"no-field","table":"patients","field":"","rowId":")" + patient +
                          R"(","record":"12 - Mona","lostValue":null,"currentValue":null,"writtenAt":5000,)"
                          R"("writtenOn":null})");
  // The first generated row, old-296. Its lost value was null, yet the current value is read from
  // the patient and given as JSON text, quotes included.
  EXPECT_EQ(values[5]["currentValue"], "\"Mona\"");
  // Five special rows take places 0 to 4, then old-296 stands at 5 and old-i at 301 - i. Place 299
  // is thus old-2, and old-1 falls off the end.
  EXPECT_EQ(values[299]["id"], "old-2") << "the oldest beyond 300 are left out";
}

}  // namespace
}  // namespace vx::app
