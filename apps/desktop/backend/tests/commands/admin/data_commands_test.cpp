// The audit log, the trash and the patient categories through the
// dispatcher, on a new clinic whose owner is signed in.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "command_fixture.hpp"
#include "commands/groups.hpp"
#include "vx/core/ids.hpp"
#include "vx/db/store/audit.hpp"
#include "vx/db/store/audit_vocabulary.hpp"
#include "vx/db/store/registry.hpp"
#include "vx/platform/file_read.hpp"
#include "vx/db/clinic/org_settings.hpp"
#include "vx/db/clinic/users.hpp"
#include "vx/db/store/rows.hpp"
#include "vx/db/store/write_tx.hpp"

namespace vx::app {
namespace {

using namespace vx::app::testing;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Runs the audit, trash and category commands through the dispatcher and compares their answers
// with rows read or written directly. Most tests first cause audit entries or deletions, through
// commands or through write transactions under a chosen author, and then read them back as the
// signed-in owner. audit() and ids_of() carry the audit tests; as() gives direct writes their
// author without changing the session. One test leaves the database aside and compares the
// program's audit codes with the interface's list, its own sources and the table's schema.
class DataCommandsTest : public CommandFixture {
 protected:
  std::vector<CommandEntry> commands() override {
    // The user and profile commands of the other group are added because tests here need them to
    // produce entries and deletions.
    auto table = data_commands();
    for (const CommandEntry& e : admin_commands()) table.push_back(e);
    return table;
  }

  void SetUp() override {
    CommandFixture::SetUp();
    create_finished_clinic();
    owner_id_ = q("SELECT id FROM users WHERE is_owner = 1");
    // Reading uses the topics up, so a test starts without those of the setup.
    changed_topics();
  }

  // The filter goes on as it is, malformed or not, so the command's own decoding has to judge it.
  CommandAnswer audit(Json filter) { return call("audit_list", {{"filter", std::move(filter)}}); }

  // Keeps the order of the entries, so comparing two results compares their sorting as well as
  // their content.
  std::vector<std::string> ids_of(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.at("id"));
    return out;
  }

  // Needs a session that may create users; the new user is no owner and has the PIN "1234".
  std::string add_user(const std::string& name) {
    auto a = call("users_create", {{"input", {{"username", name}, {"secretKind", "pin"}, {"secret", "1234"}}}});
    EXPECT_TRUE(a.value) << a.code;
    // After a refusal the recorded failure stands and an empty id goes back, so at() is not called
    // on a missing value.
    return a.value ? a.value->at("id").get<std::string>() : "";
  }

  // The source Ui makes a direct write look like one from the interface; the user given need not
  // be the one signed in.
  vx::db::Actor as(const std::string& user) { return vx::db::Actor{user, vx::db::WriteSource::Ui}; }

  std::string owner_id_;
};

TEST_F(DataCommandsTest, AuditFilterDecoding) {
  struct Case {
    Json filter;
    bool refused;
  };
  // A filter is an object or an array giving its fields by position: five elements pass, six are
  // too many. The limit must be a whole number from 0 that fits 32 bits, so -1, 2.5 and 4294967296
  // (2^32) are refused. "before" must be a whole number, "beforeId" and "tbl" text. A bare string
  // is no filter.
  const std::vector<Case> cases = {
      {Json::object(), false},
      {{{"op", "insert"}}, false},  // an extra key has no effect
      {{{"limit", -1}}, true},
      {{{"limit", 2.5}}, true},
      {{{"limit", 4294967296LL}}, true},
      {{{"before", 1.5}}, true},
      {{{"before", "yesterday"}}, true},
      {{{"tbl", 5}}, true},
      {{{"before", 10}, {"beforeId", 5}}, true},
      {Json::array({nullptr, nullptr, nullptr, nullptr, 3}), false},
      {Json::array({nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}), true},
      {"users", true},
  };
  for (const auto& c : cases) {
    auto a = audit(c.filter);
    // Only decoding is judged here: whatever a passing filter finds, its code just must not be
    // "bridge".
    EXPECT_EQ(a.code == "bridge", c.refused) << c.filter.dump() << ": " << a.code << " " << a.message;
    if (c.refused) {
      EXPECT_NE(a.message.find("filter"), std::string::npos);
    }
  }
  // An empty filter passes, but the argument itself can't be left out.
  EXPECT_EQ(call("audit_list").code, "bridge");
}

TEST_F(DataCommandsTest, AuditEntriesComeNewestFirstWithNamesAndLimits) {
  auto all = audit({{"limit", 1000}});
  ASSERT_TRUE(all.value) << all.code;
  // Creating the clinic alone leaves at least five entries; the checks with small limits below
  // need some to cut off.
  ASSERT_GE(all.value->size(), 5u);
  const Json& first = all.value->at(0);
  auto one = audit({{"limit", 1}});
  ASSERT_TRUE(one.value);
  const std::string raw = one.raw;
  std::vector<std::size_t> at;
  // The keys are listed in the order the answer must have. The opening quote belongs to the search
  // text, so a short key such as "at" is not found inside a longer one.
  for (const char* key : {"\"id\":", "\"at\":", "\"userId\":", "\"username\":", "\"deviceId\":", "\"deviceName\":",
                          "\"tbl\":", "\"rowId\":", "\"op\":", "\"field\":", "\"oldValue\":", "\"newValue\":",
                          "\"source\":"}) {
    at.push_back(raw.find(key));
    EXPECT_NE(at.back(), std::string::npos) << key;
  }
  // Rising positions mean the keys stand in the listed order. With one entry in the answer, the
  // first place found for a key belongs to that entry.
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << raw;
  for (std::size_t i = 1; i < all.value->size(); ++i) {
    const Json& a = all.value->at(i - 1);
    const Json& b = all.value->at(i);
    // Newest first, and among entries of the same time the greater id first. Without the second
    // part entries of equal time would have no fixed order, and paging relies on one.
    EXPECT_TRUE(a.at("at") > b.at("at") || (a.at("at") == b.at("at") && a.at("id") > b.at("id"))) << i;
  }

  // A limit of 0 gives no entries; it does not mean "no limit".
  EXPECT_EQ(audit({{"limit", 0}}).value, Json::array());
  // An empty table name is a condition that matches nothing, not a missing one.
  EXPECT_EQ(audit({{"tbl", ""}}).value, Json::array());
  EXPECT_EQ(audit({{"tbl", "no_such_table"}}).value, Json::array());
  // A limit above 1000 is cut down, not refused.
  EXPECT_LE(audit({{"limit", 5000}}).value->size(), 1000u);
  EXPECT_EQ(audit({{"limit", 3}, {"op", "x"}}).value->size(), 3u);

  // An entry at `before` is not returned.
  const std::int64_t newest = first.at("at");
  auto older = audit({{"before", newest}, {"limit", 1000}});
  ASSERT_TRUE(older.value);
  // At least the newest entry drops out, as its time equals the bound.
  EXPECT_LT(older.value->size(), all.value->size());
  for (const auto& e : *older.value) EXPECT_LT(e.at("at").get<std::int64_t>(), newest);
  // beforeId without before adds nothing.
  auto same = audit({{"beforeId", first.at("id")}, {"limit", 1000}});
  ASSERT_TRUE(same.value);
  EXPECT_EQ(ids_of(*same.value), ids_of(*all.value));
}

TEST_F(DataCommandsTest, AuditPagesByTimeAndIdGiveEveryEntryOnce) {
  auto all = audit({{"limit", 1000}});
  ASSERT_TRUE(all.value);
  std::vector<std::string> paged;
  // A small page makes the loop cross several page borders, some of which may fall between entries
  // of the same time.
  Json filter = {{"limit", 5}};
  while (true) {
    auto page = audit(filter);
    ASSERT_TRUE(page.value) << page.code;
    // An empty page is the end; back() below needs at least one entry.
    if (page.value->empty()) break;
    for (const auto& id : ids_of(*page.value)) paged.push_back(id);
    // The last entry's time and id together mark the place. If a page ends at time 100 with id
    // "b", the next one holds the entries of time 100 with smaller ids and then the earlier ones.
    // With the time alone the rest of time 100 would be lost.
    filter["before"] = page.value->back().at("at");
    filter["beforeId"] = page.value->back().at("id");
    // Ends the test if the place stops moving; otherwise the loop would fetch the same page
    // without end.
    ASSERT_LT(paged.size(), 2000u);
  }
  // Equality in order shows that no entry was skipped or given twice at a page border.
  EXPECT_EQ(paged, ids_of(*all.value));
}

TEST_F(DataCommandsTest, AuditNamesTheAuthorEvenAfterItsDeletionAndNoneWithoutOne) {
  // The entry has no user, the source System and an empty field: the case in which the answer's
  // user, name and field are null.
  ASSERT_TRUE(vx::db::audit_operation(*db_, vx::db::Actor{std::nullopt, vx::db::WriteSource::System}, "backups",
                                      "backup", "", Json("nightly")));
  auto system = audit({{"tbl", "backups"}});
  ASSERT_TRUE(system.value && system.value->size() == 1) << system.raw;
  EXPECT_EQ(system.value->at(0).at("userId"), nullptr);
  EXPECT_EQ(system.value->at(0).at("username"), nullptr);
  EXPECT_EQ(system.value->at(0).at("field"), nullptr);  // stored empty
  EXPECT_EQ(system.value->at(0).at("source"), "system");

  const std::string nadia = add_user("nadia");
  sign_in_as(*vx::db::user_get(*db_, nadia));
  // Saved in Nadia's session, so the profile's audit entry has her as its author.
  ASSERT_TRUE(call("profile_save", {{"profile", {{"nameEn", "By Nadia"}, {"phones", Json::array()}}}}).value);
  sign_in_as(*vx::db::user_get(*db_, owner_id_));
  // She is deleted before the list is read, so her name has to come from a row in the trash.
  ASSERT_TRUE(call("users_delete", {{"id", nadia}}).value);
  auto by_nadia = audit({{"userId", nadia}});
  ASSERT_TRUE(by_nadia.value && !by_nadia.value->empty()) << by_nadia.raw;
  EXPECT_EQ(by_nadia.value->at(0).at("username"), "nadia");
  EXPECT_EQ(by_nadia.value->at(0).at("deviceName"), "Front desk");
}

TEST_F(DataCommandsTest, AuditEntriesLabelTheRowsTheirValuesName) {
  const vx::db::Actor owner = as(owner_id_);
  // Two categories, so that a later change from one to the other gives an entry with an old and a
  // new value to label.
  const std::string gold = vx::core::new_uuid7_text(), silver = vx::core::new_uuid7_text();
  const std::string patient = vx::core::new_uuid7_text(), alert = vx::core::new_uuid7_text();
  // Stays without a row in any table; its id is used only inside the acknowledgement's text.
  const std::string unknown = vx::core::new_uuid7_text();
  // Rows come after those they refer to: categories, then the patient in "Gold", then the
  // patient's alert. The first failure is returned and ends the seeding.
  auto seeded = vx::db::with_write_tx(*db_, owner, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    for (const auto& [id, name] : {std::pair{gold, "Gold"}, std::pair{silver, "Silver"}}) {
      if (auto r = vx::db::insert_row(tx, "patient_categories", id,
                                      {{"name_en", std::string(name)}, {"active", std::int64_t{1}}});
          !r)
        return r;
    }
    if (auto r = vx::db::insert_row(tx, "patients", patient,
                                    {{"file_number", std::int64_t{7}}, {"name_ar", std::string("كريم")},
                                     {"category_id", gold}});
        !r)
      return r;
    return vx::db::insert_row(tx, "patient_alerts", alert,
                              {{"patient_id", patient}, {"severity", std::string("critical")},
                               {"text", std::string("Penicillin")}, {"active", std::int64_t{1}}});
  });
  // The text after << is evaluated only when the assertion fails, so error() is not called on a
  // successful result.
  ASSERT_TRUE(seeded) << (seeded.error().sqlite() ? seeded.error().sqlite()->describe() : seeded.error().text());
  // A change of category, and a value holding JSON as text that names rows
  // (an acknowledgement's alerts), one of them gone from every table.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, owner, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    // The error is wrapped anew to fit the lambda's own result type.
    if (auto r = vx::db::update_row(tx, "patients", patient, {{"category_id", silver}}); !r)
      return std::unexpected(r.error());
    // The ids lie two levels down, in objects inside an array, and the whole is stored as text
    // through dump(). The second object names the id that has no row.
    const Json alerts = {{"auto", Json::array()},
                         {"manual", Json::array({{{"id", alert}, {"text", "Penicillin"}}, {{"id", unknown}}})}};
    return vx::db::insert_row(tx, "alert_acknowledgements", vx::core::new_uuid7_text(),
                              {{"patient_id", patient}, {"alerts", alerts.dump()}});
  }));
  // Returns the labels of the newest entry of a table with the given op, since the list runs
  // newest first. With no such entry it records a failure and returns an empty map, so the
  // comparison fails as well.
  const auto labels_of = [&](const std::string& tbl, const std::string& op) {
    auto a = audit({{"tbl", tbl}});
    EXPECT_TRUE(a.value) << a.code;
    // value_or hands the loop an empty array after a refusal, so a missing value is not read.
    for (const auto& e : a.value.value_or(Json::array()))
      if (e.at("op") == op) return e.at("labels").get<std::map<std::string, std::string>>();
    ADD_FAILURE() << tbl << " " << op << ": " << a.raw;
    return std::map<std::string, std::string>{};
  };
  // The update names "Gold" as its old and "Silver" as its new category, and both get a label.
  EXPECT_EQ(labels_of("patients", "update"), (std::map<std::string, std::string>{{gold, "Gold"}, {silver, "Silver"}}));
  // The patient is in "Silver" by now, yet the insert is labelled "Gold": labels follow the
  // entry's values, not the row's present state.
  EXPECT_EQ(labels_of("patients", "insert"), (std::map<std::string, std::string>{{gold, "Gold"}}));
  // A patient is labelled by file number and name, an alert by its text. The id without a row is
  // simply left out of the map.
  EXPECT_EQ(labels_of("alert_acknowledgements", "insert"),
            (std::map<std::string, std::string>{{patient, "7 - كريم"}, {alert, "Penicillin"}}));
  // A value naming no row still carries the key, empty.
  auto plain = audit({{"tbl", "patient_categories"}, {"limit", 1}});
  ASSERT_TRUE(plain.value && plain.value->size() == 1);
  EXPECT_EQ(plain.value->at(0).at("labels"), Json::object());
  // A deleted row keeps its label.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, owner, [&](vx::db::WriteTx& tx) {
    return vx::db::soft_delete_row(tx, "patient_categories", gold);
  }));
  // The category is in the trash now; at() would throw if its label were gone.
  EXPECT_EQ(labels_of("patients", "update").at(gold), "Gold");
}

// An update of a setting names only its `value`: each entry of a settings
// row carries the key the live row holds; a deleted row, one not on this
// device and every other table's entry carry none.
TEST_F(DataCommandsTest, AuditEntriesOfASettingsRowNameTheirSetting) {
  const vx::db::Actor owner = as(owner_id_);
  // Setting values are JSON kept as text, which is why the logo carries its own quotation marks
  // and the number does not.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, owner, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    for (const auto& [key, value] : {std::pair{"vat_rate_bp", "1400"}, std::pair{"doctor_phone_access", "false"},
                                     std::pair{"print_logo", R"("data:image/png;base64,AA==")"}}) {
      if (auto r = vx::db::org_setting_set(tx, key, std::string(value)); !r) return r;
    }
    return {};
  }));
  // Entries name a setting by its row id, so the ids are read to find the entries again.
  const std::string vat = q("SELECT id FROM org_settings WHERE key = 'vat_rate_bp'");
  const std::string phones = q("SELECT id FROM org_settings WHERE key = 'doctor_phone_access'");
  const std::string logo = q("SELECT id FROM org_settings WHERE key = 'print_logo'");
  // A second transaction gives two rows an update each and moves the third to the trash, so
  // inserts, updates and a deletion are all in the log.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, owner, [&](vx::db::WriteTx& tx) -> vx::db::DbResult<void> {
    if (auto r = vx::db::org_setting_set(tx, "vat_rate_bp", std::string("1500")); !r) return r;
    if (auto r = vx::db::org_setting_set(tx, "doctor_phone_access", std::string("true")); !r) return r;
    return vx::db::soft_delete_row(tx, "org_settings", logo);
  }));
  // Writes an entry under "org_settings" that belongs to no row, the case counted as elsewhere at
  // the end.
  ASSERT_TRUE(vx::db::audit_operation(*db_, owner, "org_settings", "update", "value", Json("1600")));
  // Adds entries of another table, which must carry the key with null.
  ASSERT_TRUE(call("profile_save", {{"profile", {{"nameEn", "Smile"}, {"phones", Json::array()}}}}).value);

  auto all = audit({{"limit", 1000}});
  ASSERT_TRUE(all.value) << all.code;
  const auto key_of = [](const Json& e) {
    return e.at("settingKey").is_null() ? std::string("<none>") : e.at("settingKey").get<std::string>();
  };
  std::map<std::string, std::set<std::string>> settings_keys;  // by row
  std::string vat_change;
  for (const auto& e : *all.value) {
    // The key must be there even when it is null; at() below would throw without it.
    ASSERT_TRUE(e.contains("settingKey")) << e.dump();
    if (e.at("tbl") != "org_settings") {
      EXPECT_EQ(e.at("settingKey"), nullptr) << e.dump();
      continue;
    }
    const std::string row = e.at("rowId");
    settings_keys[row].insert(key_of(e));
    // The new value is JSON text of a string, so 1500 shows with its quotation marks.
    if (row == vat && e.at("newValue") == R"("1500")") vat_change = e.at("field").get<std::string>() + " " + key_of(e);
  }
  // The field only says "value"; it takes the setting's key to tell which setting changed.
  EXPECT_EQ(vat_change, "value vat_rate_bp");
  // A set with one member means that the entries of the row agree, its insert as well as its
  // update.
  EXPECT_EQ(settings_keys[vat], std::set<std::string>{"vat_rate_bp"});
  EXPECT_EQ(settings_keys[phones], std::set<std::string>{"doctor_phone_access"});
  // The insert was logged while the row was live and still has no key: the key is looked up when
  // the log is read, not kept with the entry.
  EXPECT_EQ(settings_keys[logo], std::set<std::string>{"<none>"});
  int elsewhere = 0;
  for (const auto& [row, keys] : settings_keys) {
    // The clinic's first settings, each by its own key; the row not here by none.
    const std::string held = q("SELECT key FROM org_settings WHERE id = '" + row + "'");
    if (held == "<no row>") ++elsewhere;
    // The trashed row still has its key in the table, so the comparison below would expect a name
    // for it. It was checked above.
    if (row == logo) continue;
    EXPECT_EQ(keys, std::set<std::string>{held == "<no row>" ? "<none>" : held}) << row;
  }
  // Only the entry written without a row may be missing from the table; a higher count would mean
  // entries that point nowhere.
  EXPECT_EQ(elsewhere, 1);
}

// The interface keeps the codes an audit entry can carry, to give each a
// text in both languages; a table or operation added here must reach it.
TEST_F(DataCommandsTest, TheInterfaceKnowsEveryAuditCode) {
  // The environment names the top of the source tree; without it the path is taken from the
  // working directory, three levels up.
  const char* root = std::getenv("VX_SOURCE_DIR");
  const std::filesystem::path source(root != nullptr ? root : "../../..");
  const std::filesystem::path file = source / "apps/desktop/ui/src/features/audit/native_codes.json";
  // Reads up to 1 MiB, since 1 << 20 is 1048576 bytes.
  auto text = vx::platform::read_file_text(file, "audit codes", std::size_t{1} << 20);
  ASSERT_TRUE(text) << file;
  const Json codes = Json::parse(*text);
  // The audited tables in registry order, then the areas of whole operations. The lists are
  // compared in order, so a new entry must stand at the same place in the interface's file.
  std::vector<std::string> tables;
  for (const auto& t : vx::db::TABLES)
    if (t.audited) tables.emplace_back(t.name);
  for (const auto area : vx::db::AUDIT_OPERATION_AREAS) tables.emplace_back(area);
  EXPECT_EQ(codes.at("tables").get<std::vector<std::string>>(), tables);
  const std::vector<std::string> ops(std::begin(vx::db::AUDIT_OPS), std::end(vx::db::AUDIT_OPS));
  EXPECT_EQ(codes.at("ops").get<std::vector<std::string>>(), ops);
  const std::vector<std::string> kinds(std::begin(vx::db::AUDIT_OPERATION_KINDS), std::end(vx::db::AUDIT_OPERATION_KINDS));
  EXPECT_EQ(codes.at("kinds").get<std::vector<std::string>>(), kinds);

  // Every whole-operation entry the program writes names an area, an op and
  // a kind of these lists (a kind held in a variable is a backup's, "auto" or "manual").
  const std::regex call(R"re(audit_operation\([^;]*?,\s*"([a-z_]*)",\s*"([a-z_]*)",\s*(?:"([a-z_]*)"|kind_text))re");
  // Takes any of the code lists together with a captured text, as it needs only begin and end.
  const auto listed = [](const auto& list, const std::string& code) {
    return std::find(std::begin(list), std::end(list), code) != std::end(list);
  };
  // Counts the calls found, for the check after the loops.
  std::size_t writers = 0;
  for (const char* folder : {"apps/desktop/backend", "libs"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source / folder)) {
      const auto path = entry.path().string();
      // Only program sources count; tests may write entries of their own making.
      if (entry.path().extension() != ".cpp" || path.find("/tests/") != std::string::npos) continue;
      auto code = vx::platform::read_file_text(entry.path(), "source", std::size_t{1} << 22);
      ASSERT_TRUE(code) << path;
      // Here "call" is the pattern, which hides the fixture's method of that name. It skips the
      // leading arguments without crossing a semicolon and captures the quoted area, op and kind.
      for (auto it = std::sregex_iterator(code->begin(), code->end(), call); it != std::sregex_iterator(); ++it) {
        ++writers;
        EXPECT_TRUE(listed(vx::db::AUDIT_OPERATION_AREAS, (*it)[1])) << path << ": " << (*it)[1];
        EXPECT_TRUE(listed(vx::db::AUDIT_OPS, (*it)[2])) << path << ": " << (*it)[2];
        // The third group stays unmatched when the call passes kind_text, and then there is no
        // literal to look up.
        if ((*it)[3].matched) {
          EXPECT_TRUE(listed(vx::db::AUDIT_OPERATION_KINDS, (*it)[3])) << path << ": " << (*it)[3];
        }
      }
    }
  }
  // Without this a pattern that no longer fits the calls would find nothing, and the loops would
  // pass without a check.
  EXPECT_GE(writers, 1u) << "no audit_operation call found under " << source;

  // The ops are those the table admits.
  const std::string schema = q("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'audit_log'");
  // SQLite keeps the text of CREATE TABLE in sqlite_master, so the ops the table admits can be
  // read from its own condition "op IN (...)".
  std::smatch check;
  ASSERT_TRUE(std::regex_search(schema, check, std::regex(R"(op IN \(([^)]*)\))"))) << schema;
  std::vector<std::string> admitted;
  // A named copy is needed: the iterators below point into this string and must not outlive it.
  const std::string list = check[1];
  const std::regex quoted("'([a-z_]+)'");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted); it != std::sregex_iterator(); ++it)
    admitted.push_back((*it)[1]);
  // The vocabulary and the table's condition must agree in order as well as in content; an op
  // added to one belongs in the other.
  EXPECT_EQ(admitted, ops);
}

TEST_F(DataCommandsTest, TrashListsAndRestoresOneRow) {
  EXPECT_EQ(call("trash_list").value, Json::array());
  const std::string nadia = add_user("nadia");
  const std::string omar = add_user("omar");
  // Omar is deleted by Nadia, who is deleted afterwards and still named.
  sign_in_as(*vx::db::user_get(*db_, nadia));
  // Runs in Nadia's session, so she is recorded as the one who deleted Omar. Her own deletion has
  // to come after it and from the owner.
  ASSERT_TRUE(call("users_delete", {{"id", omar}}).value);
  sign_in_as(*vx::db::user_get(*db_, owner_id_));
  ASSERT_TRUE(call("users_delete", {{"id", nadia}}).value);
  changed_topics();

  auto listed = call("trash_list");
  ASSERT_TRUE(listed.value) << listed.code;
  ASSERT_EQ(listed.value->size(), 2u);
  std::set<std::string> labels;
  // The labels go into a set, which leaves the order of the two items open; the names are checked
  // item by item.
  for (const auto& item : *listed.value) {
    labels.insert(item.at("label"));
    EXPECT_EQ(item.at("tbl"), "users");
    // Omar's entry names Nadia although she is in the trash herself; hers names the owner, "sara".
    EXPECT_EQ(item.at("deletedByName"), item.at("id") == omar ? "nadia" : "sara");
  }
  EXPECT_EQ(labels, (std::set<std::string>{"nadia", "omar"}));
  // The first nine characters end just after the opening quote of the first value, so this pins
  // "tbl" as the first key.
  EXPECT_EQ(listed.raw.substr(0, 9), R"([{"tbl":")");

  // Counted before the restore so that the check afterwards can ask for exactly one entry more.
  const std::string restores = q("SELECT count(*) FROM audit_log WHERE op = 'restore'");
  auto restored = call("trash_restore", {{"tbl", "users"}, {"id", nadia}});
  ASSERT_TRUE(restored.value) << restored.code << " " << restored.message;
  EXPECT_EQ(restored.raw, "null");
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["users"])"});
  EXPECT_EQ(q("SELECT count(*) FROM audit_log WHERE op = 'restore'"), std::to_string(std::stoi(restores) + 1));
  // The entry belongs to the user who restored the row, not to the one who deleted it, and names
  // deleted_at as the field that changed.
  EXPECT_EQ(q("SELECT created_by_user || ' ' || source || ' ' || field FROM audit_log WHERE op = 'restore' AND row_id = '" +
              nadia + "'"),
            owner_id_ + " ui deleted_at");
  // Restoring Nadia does not bring back Omar, whom she had deleted.
  EXPECT_EQ(call("trash_list").value->size(), 1u);

  struct Case {
    Json args;
    std::string code;
    std::string message;
  };
  // A table is looked up by its exact name: "Users" and a name with SQL in it get the same answer
  // as a table that has no trash. A row that is live, already restored or unknown answers
  // "not_found". An empty message means that only the code is compared.
  const std::vector<Case> refusals = {
      {{{"tbl", "users"}, {"id", nadia}}, "not_found", "not found"},          // restored already
      {{{"tbl", "users"}, {"id", owner_id_}}, "not_found", "not found"},      // live
      {{{"tbl", "users"}, {"id", "nobody"}}, "not_found", "not found"},
      {{{"tbl", "invoice_lines"}, {"id", omar}}, "forbidden", "forbidden: table has no trash"},
      {{{"tbl", "audit_log"}, {"id", omar}}, "forbidden", "forbidden: table has no trash"},
      {{{"tbl", "Users"}, {"id", omar}}, "forbidden", "forbidden: table has no trash"},
      {{{"tbl", "users\"; DROP TABLE users; --"}, {"id", omar}}, "forbidden", "forbidden: table has no trash"},
      {{{"tbl", "users"}}, "bridge", ""},
      {{{"tbl", 5}, {"id", omar}}, "bridge", ""},
  };
  // Compared again after the loop, to show that the refused restores did not move the device's
  // sequence on.
  const std::string seq = q("SELECT origin_seq FROM local_device");
  for (const auto& c : refusals) {
    auto a = call("trash_restore", c.args);
    EXPECT_EQ(a.code, c.code) << c.args.dump();
    if (!c.message.empty()) {
      EXPECT_EQ(a.message, c.message);
    }
  }
  EXPECT_EQ(q("SELECT origin_seq FROM local_device"), seq);
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(DataCommandsTest, ALockedClinicalNoteStaysInTheTrash) {
  const std::string other = add_user("dina");
  const std::string note = vx::core::new_uuid7_text();
  // Written in-process under the other user's name, while the owner stays signed in. That makes
  // the note someone else's for the command below.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, as(other), [&](vx::db::WriteTx& tx) {
    return vx::db::insert_row(tx, "clinical_notes", note, {{"body", std::string("note of dina")}});
  }));
  // The deletion is done by the note's own author, soon after writing, so the lock does not stand
  // in its way.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, as(other), [&](vx::db::WriteTx& tx) {
    return vx::db::soft_delete_row(tx, "clinical_notes", note);
  }));
  auto a = call("trash_restore", {{"tbl", "clinical_notes"}, {"id", note}});
  // The note is fresh, so it is the foreign author that refuses the restore, not the 24 hours; one
  // message covers both.
  EXPECT_EQ(a.code, "rule");
  EXPECT_EQ(a.message, "clinical notes are locked 24 hours after they were written, or when written by someone else");
  // The row still has its time of deletion, so the refusal changed nothing.
  EXPECT_EQ(q("SELECT deleted_at IS NOT NULL FROM clinical_notes WHERE id = '" + note + "'"), "1");
}

TEST_F(DataCommandsTest, CategoryRules) {
  auto create = [&](Json input) { return call("categories_create", {{"input", std::move(input)}}); };
  // These two build a discount around any JSON value, so a case can also pass a number that isn't
  // whole.
  auto percent = [](Json value) { return Json{{"kind", "percent"}, {"value", std::move(value)}}; };
  auto amount = [](Json value) { return Json{{"kind", "amount"}, {"value", std::move(value)}}; };
  struct Case {
    Json input;
    std::string code;  // "" passes
  };
  // A blank name counts as missing, and the name is checked before the discount: with neither name
  // and percent 0 the answer is "name_required". Percent runs up to 10000 and an amount up to
  // 10,000,000,000; one more is refused, as are 0 percent and an amount of -5. A fraction, an
  // unknown kind, a missing value or a missing "active" fails in decoding. Two cases pass with the
  // same name, so names need not be unique.
  const std::vector<Case> cases = {
      {{{"active", true}}, "name_required"},
      {{{"nameAr", "  "}, {"nameEn", ""}, {"active", true}}, "name_required"},
      {{{"nameAr", nullptr}, {"active", true}, {"defaultDiscount", percent(0)}}, "name_required"},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", percent(10000)}}, ""},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", percent(0)}}, "invalid_discount"},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", percent(10001)}}, "invalid_discount"},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", amount(10'000'000'000LL)}}, ""},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", amount(10'000'000'001LL)}}, "invalid_discount"},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", amount(-5)}}, "invalid_discount"},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", amount(2.5)}}, "bridge"},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", {{"kind", "fixed"}, {"value", 5}}}}, "bridge"},
      {{{"nameEn", "Staff"}, {"active", true}, {"defaultDiscount", {{"kind", "amount"}}}}, "bridge"},
      {{{"nameEn", "Staff"}}, "bridge"},
      {{{"nameEn", 5}, {"active", true}}, "bridge"},
  };
  for (const auto& c : cases) {
    auto a = create(c.input);
    EXPECT_EQ(a.code, c.code) << c.input.dump() << ": " << a.message;
    // Decoding errors have a message of their own form, so only rule refusals are compared word
    // for word.
    if (!c.code.empty() && c.code != "bridge") {
      EXPECT_EQ(a.message, "validation failed: " + c.code);
    }
  }
  EXPECT_EQ(changed_topics(1s).size(), 2u);  // the two that passed
}

TEST_F(DataCommandsTest, CategoriesAreListedChangedAndDeleted) {
  EXPECT_EQ(call("categories_list").raw, "[]");
  auto staff = call("categories_create", {{"input", {{"nameAr", "  موظفون "}, {"active", true},
                                                    {"defaultDiscount", {{"kind", "percent"}, {"value", 1500}}}}}});
  ASSERT_TRUE(staff.value) << staff.code;
  // The answer to a creation is the new id as plain text, not an object.
  const std::string staff_id = *staff.value;
  auto company = call("categories_create", {{"input", {{"nameEn", "Acme"}, {"active", false}}}});
  ASSERT_TRUE(company.value);
  // Two commands give two events, even with the same topic; they are not merged into one.
  EXPECT_EQ(changed_topics(1s), (std::vector<std::string>{R"(["patient_categories"])", R"(["patient_categories"])"}));
  EXPECT_EQ(q("SELECT name_ar || '|' || coalesce(name_en, '<null>') FROM patient_categories WHERE id = '" + staff_id + "'"),
            "موظفون|<null>");

  auto listed = call("categories_list");
  ASSERT_TRUE(listed.value);
  ASSERT_EQ(listed.value->size(), 2u);
  EXPECT_EQ(listed.value->at(0).at("nameEn"), "Acme");  // "Acme" sorts before the Arabic name
  EXPECT_EQ(listed.value->at(0).at("active"), false);
  // The time differs from run to run, so it is taken from the answer and set into the expected
  // text.
  const std::string updated_at = std::to_string(listed.value->at(1).at("updatedAt").get<std::int64_t>());
  // Cuts from the start of this category to the end of the answer. It is the last of the list, so
  // the closing bracket belongs to the expected text.
  EXPECT_EQ(listed.raw.substr(listed.raw.find("{\"id\":\"" + staff_id)),
            "{\"id\":\"" + staff_id + R"(","nameAr":"موظفون","nameEn":null,"active":true,)" +
                R"("defaultDiscount":{"kind":"percent","value":1500},"updatedAt":)" + updated_at + "}]");

  // A whole replacement: a null discount clears both columns.
  ASSERT_TRUE(call("categories_update", {{"id", staff_id}, {"input", {{"nameAr", "موظفون"}, {"active", true}}}}).value);
  // Both columns need their own coalesce, since || with a NULL would make the whole result NULL.
  EXPECT_EQ(q("SELECT coalesce(discount_kind, '<null>') || coalesce(discount_value, '<null>') FROM patient_categories "
              "WHERE id = '" + staff_id + "'"),
            "<null><null>");
  EXPECT_EQ(call("categories_update", {{"input", {{"active", true}}}}).code, "bridge");  // id first

  // A patient keeps the reference to a deleted category.
  const std::string patient = vx::core::new_uuid7_text();
  // Written directly, because the command table of this fixture is about categories and users. The
  // topics are emptied afterwards, so that only the deletion's event is left to see.
  ASSERT_TRUE(vx::db::with_write_tx(*db_, as(owner_id_), [&](vx::db::WriteTx& tx) {
    return vx::db::insert_row(tx, "patients", patient, {{"name_en", std::string("Mona")}, {"category_id", staff_id}});
  }));
  changed_topics();
  ASSERT_TRUE(call("categories_delete", {{"id", staff_id}}).value);
  EXPECT_EQ(changed_topics(1s), std::vector<std::string>{R"(["patient_categories"])"});
  // Deleting moves the category to the trash and does not touch the patient, so the reference
  // still leads to a row.
  EXPECT_EQ(q("SELECT category_id FROM patients WHERE id = '" + patient + "'"), staff_id);
  EXPECT_EQ(call("categories_list").value->size(), 1u);
  // A category in the trash counts as missing for a second deletion and for an update.
  EXPECT_EQ(call("categories_delete", {{"id", staff_id}}).code, "not_found");
  EXPECT_EQ(call("categories_update", {{"id", staff_id}, {"input", {{"nameEn", "x"}, {"active", true}}}}).code,
            "not_found");
  EXPECT_TRUE(changed_topics().empty());
}

TEST_F(DataCommandsTest, EveryCommandPassesTheGate) {
  // Each entry decodes, so that the refusals come from the gate. The id "x" need not exist, since
  // no command gets as far as looking for it.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"audit_list", {{"filter", Json::object()}}},
      {"trash_list", Json::object()},
      {"trash_restore", {{"tbl", "users"}, {"id", "x"}}},
      {"categories_list", Json::object()},
      {"categories_create", {{"input", {{"nameEn", "x"}, {"active", true}}}}},
      {"categories_update", {{"id", "x"}, {"input", {{"nameEn", "x"}, {"active", true}}}}},
      {"categories_delete", {{"id", "x"}}},
  };
  ASSERT_TRUE(call("auth_lock").value);
  for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).code, "locked") << name;
  // The id is missing and the session is locked; "bridge" shows that the arguments are read before
  // the gate is asked.
  EXPECT_EQ(call("trash_restore", {{"tbl", "users"}}).code, "bridge");
  ASSERT_TRUE(call("auth_logout").value);
  // Once signed out there is no session left to unlock, and the same calls answer
  // "not_authenticated".
  for (const auto& [name, args] : calls) EXPECT_EQ(call(name, args).code, "not_authenticated") << name;
}

}  // namespace
}  // namespace vx::app
